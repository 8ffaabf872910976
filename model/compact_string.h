#pragma once
// Small string holders for texts that millions of page records keep: one pointer wide, the
// length stored in front of the characters. Texts may hold NUL (a compressed URL starts with
// its flag character, which can be 0), so every access goes through explicit lengths.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace kes {

// An owned, immutable text; empty costs no allocation.
class TCompactStr {
public:
    TCompactStr() = default;
    explicit TCompactStr(std::string_view s) { assign(s); }
    TCompactStr(const TCompactStr& o) { assign(o.view()); }
    TCompactStr(TCompactStr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    TCompactStr& operator=(const TCompactStr& o) {
        if (this != &o) assign(o.view());
        return *this;
    }
    TCompactStr& operator=(TCompactStr&& o) noexcept {
        if (this != &o) {
            std::free(p_);
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    TCompactStr& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    ~TCompactStr() { std::free(p_); }

    std::string_view view() const {
        if (!p_) return {};
        std::uint32_t n;
        std::memcpy(&n, p_, sizeof n);
        return {p_ + sizeof n, n};
    }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return p_ == nullptr; }
    void clear() {
        std::free(p_);
        p_ = nullptr;
    }

private:
    void assign(std::string_view s) {
        char* n = nullptr;
        if (!s.empty()) {
            n = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + s.size()));
            if (!n) throw std::bad_alloc();
            auto len = static_cast<std::uint32_t>(s.size());
            std::memcpy(n, &len, sizeof len);
            std::memcpy(n + sizeof len, s.data(), s.size());
        }
        std::free(p_);
        p_ = n;
    }
    char* p_ = nullptr;
};

// An immutable text shared by reference count, so the plain and the canonical-aware
// duplicate storages can file one title under the same bytes.
class TSharedKey {
public:
    TSharedKey() = default;
    explicit TSharedKey(std::string_view s) {
        if (s.empty()) return;
        void* mem = std::malloc(sizeof(Rep) + s.size());
        if (!mem) throw std::bad_alloc();
        r_ = new (mem) Rep;
        r_->len = static_cast<std::uint32_t>(s.size());
        std::memcpy(reinterpret_cast<char*>(r_ + 1), s.data(), s.size());
    }
    TSharedKey(const TSharedKey& o) : r_(o.r_) {
        if (r_) r_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    TSharedKey(TSharedKey&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    TSharedKey& operator=(TSharedKey o) noexcept {
        std::swap(r_, o.r_);
        return *this;
    }
    ~TSharedKey() { release(); }

    std::string_view view() const {
        return r_ ? std::string_view(reinterpret_cast<const char*>(r_ + 1), r_->len) : std::string_view();
    }
    bool empty() const { return r_ == nullptr; }

private:
    struct Rep {
        std::atomic<std::uint32_t> refs{1};
        std::uint32_t len = 0;
    };
    void release() {
        if (r_ && r_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            r_->~Rep();
            std::free(r_);
        }
        r_ = nullptr;
    }
    Rep* r_ = nullptr;
};

// Code points of a UTF-8 text (bytes that start no sequence are counted as one each).
inline std::size_t Utf8Length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace kes
