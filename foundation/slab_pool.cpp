/*
 * Serves small records from one allocator per size and larger ones from malloc. The byte count
 * alone picks the size class, so Free finds the right one only if it gets a matching count. A
 * class hands out a freed record first, then the rest of its current slab, then the start of a new
 * slab, all under its own lock.
 */
#include "foundation/slab_pool.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KES_SLABS_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KES_SLABS_OFF 1
#endif
#endif

namespace kes {

namespace {

constexpr std::size_t kStep = 8;
constexpr std::size_t kClasses = TSlabPool::kMaxBytes / kStep;
constexpr std::size_t kSlabBytes = std::size_t(64) << 10;

// Laid over the first bytes of a freed record, so the free list needs no memory of its own. This
// is why a record can't be smaller than a pointer.
struct TFreeRecord {
    TFreeRecord* next;
};

class TSizeClass {
public:
    void* Allocate(std::size_t recordBytes) {
        std::lock_guard g(m_);
        // Counted before memory is found, so both failure paths below must take it back; otherwise
        // the count would never reach zero and the slabs would never be released.
        ++live_;
        if (free_) {
            TFreeRecord* r = free_;
            free_ = r->next;
            return r;
        }
        // Before the first slab both pointers are null and the difference is 0, so a slab is
        // fetched. A tail too short for a record is left unused: with 24-byte records a slab holds
        // 2730 and 16 bytes remain.
        if (end_ - next_ < static_cast<std::ptrdiff_t>(recordBytes)) {
            auto* slab = static_cast<char*>(std::malloc(kSlabBytes));
            if (!slab) {
                --live_;
                throw std::bad_alloc();
            }
            // A slab that is missing from slabs_ could never be freed, so it is given back when
            // the list can't grow.
            try {
                slabs_.push_back(slab);
            } catch (...) {
                std::free(slab);
                --live_;
                throw;
            }
            bytes_.fetch_add(kSlabBytes, std::memory_order_relaxed);
            next_ = slab;
            end_ = slab + kSlabBytes;
        }
        void* r = next_;
        next_ += recordBytes;
        return r;
    }

    void Free(void* p) noexcept {
        std::lock_guard g(m_);
        if (--live_ == 0) {
            // The last record of this size is gone: the slabs go back to the C heap.
            for (char* s : slabs_) std::free(s);
            bytes_.fetch_sub(slabs_.size() * kSlabBytes, std::memory_order_relaxed);
            slabs_.clear();
            slabs_.shrink_to_fit();
            // The free list and the unused range both point into the slabs just freed, so they are
            // reset before the lock is released.
            free_ = nullptr;
            next_ = end_ = nullptr;
            return;
        }
        auto* r = static_cast<TFreeRecord*>(p);
        r->next = free_;
        free_ = r;
    }

    std::size_t Live() {
        std::lock_guard g(m_);
        return live_;
    }
    // Atomic, so a report can read it without waiting for the lock.
    std::size_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }

private:
    std::mutex m_;
    TFreeRecord* free_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t live_ = 0;
    std::vector<char*> slabs_;
    std::atomic<std::size_t> bytes_{0};
};

// Never destroyed: records may be freed by destructors of other statics at exit.
std::array<TSizeClass, kClasses>& Classes() {
    static auto* classes = new std::array<TSizeClass, kClasses>();
    return *classes;
}

// Sizes 1 to 8 give class 0, 9 gives class 1 and 512 gives class 63, the last one. Size 0 shares
// class 0.
[[maybe_unused]] std::size_t ClassOf(std::size_t bytes) {
    return bytes == 0 ? 0 : (bytes - 1) / kStep;
}

}  // namespace

void* TSlabPool::Allocate(std::size_t bytes) {
#ifndef KES_SLABS_OFF
    if (bytes <= kMaxBytes) {
        const std::size_t c = ClassOf(bytes);
        // Rounds up to the full step: 20 bytes fall in class 2 and get a 24-byte record.
        return Classes()[c].Allocate((c + 1) * kStep);
    }
#endif
    // malloc(0) may return null, which the next line would take for a lack of memory.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void TSlabPool::Free(void* p, std::size_t bytes) noexcept {
    if (!p) return;
#ifndef KES_SLABS_OFF
    if (bytes <= kMaxBytes) {
        Classes()[ClassOf(bytes)].Free(p);
        return;
    }
#else
    (void)bytes;
#endif
    std::free(p);
}

std::size_t TSlabPool::SlabBytes() {
    std::size_t n = 0;
    for (auto& c : Classes()) n += c.Bytes();
    return n;
}

std::size_t TSlabPool::LiveRecords() {
    std::size_t n = 0;
    for (auto& c : Classes()) n += c.Live();
    return n;
}

}  // namespace kes
