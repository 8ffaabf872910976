#pragma once
// THashedHContainer: the H1 texts of one page on one duplicate storage, as references to
// the storage's slots in the order the texts were added. One text (the usual case) needs no
// allocation.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/field_status.h"
#include "model/hashed_storage.h"

namespace kes {

class THashedHContainer {
public:
    explicit THashedHContainer(THashedStorage* storage) : storage_(storage) {}
    ~THashedHContainer();
    THashedHContainer(const THashedHContainer&) = delete;
    THashedHContainer& operator=(const THashedHContainer&) = delete;

    // The caller holds the storage's lock when other threads may use it.
    TStringHashSlot* AddPage(std::string_view key, TURIItem* page);
    // Files under a key another storage already holds, sharing its bytes.
    TStringHashSlot* AddPage(const TSharedKey& key, TURIItem* page);
    TFieldStatus GetStringValue(int index, std::string& value) const;
    void GetText(std::string& text, int& textLen) const;
    TFieldStatus GetEscapedText(std::string& out) const;
    void SetEscapedText(std::string_view value, TURIItem* page);
    int GetDupesCount(int index) const;
    bool HaveAnyDupes() const;
    int Count() const { return static_cast<int>(count_); }
    TStringHashSlot* Slot(int i) const { return cap_ <= 1 ? one_ : many_[i]; }
    THashedStorage* Storage() const { return storage_; }
    // Forgets the slots (the storage keeps them).
    void Reset();

    static std::string Escape(std::string_view s);
    static std::string Unescape(std::string_view s);

private:
    void Append(TStringHashSlot* slot);
    THashedStorage* storage_;
    std::uint32_t count_ = 0;
    std::uint32_t cap_ = 0;
    union {
        TStringHashSlot* one_ = nullptr;
        TStringHashSlot** many_;
    };
};

}  // namespace kes
