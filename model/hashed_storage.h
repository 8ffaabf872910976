#pragma once
// Duplicate storages: a chained hash table of key slots (titles, descriptions, headings,
// content digests) that also keeps its slots in insertion order, and, on top, the linking
// of pages to slots with the duplicate counters.
//
// A storage does no locking of its own; callers that can run beside another thread take
// Lock()/UnLock() (re-entrant) around their use.
#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "model/compact_string.h"

namespace kes {

class TURIItem;

class TGenericHashSlot {
public:
    enum class Kind : std::uint8_t { String, Bytes };
    explicit TGenericHashSlot(Kind k, TSharedKey key) : key_(std::move(key)), kind_(k) {}
    ~TGenericHashSlot();
    TGenericHashSlot(const TGenericHashSlot&) = delete;
    TGenericHashSlot& operator=(const TGenericHashSlot&) = delete;

    std::uint32_t LinkedCount() const { return count_; }
    TURIItem* FirstLinkedObject() const { return count_ == 0 ? nullptr : LinkedObject(0); }
    TURIItem* LinkedObject(std::uint32_t i) const { return cap_ <= 1 ? one_ : many_[i]; }
    void Link(TURIItem* obj);
    bool UnlinkFirst(TURIItem* obj);  // removes the first link to obj; false when none
    // Copies the list and chain neighbours (not the key or the links).
    void Assign(const TGenericHashSlot& o) {
        Prev = o.Prev;
        Next = o.Next;
        ChainNext = o.ChainNext;
        ChainIndex = o.ChainIndex;
    }
    Kind SlotKind() const { return kind_; }
    const TSharedKey& SharedKey() const { return key_; }

    TGenericHashSlot* Prev = nullptr;
    TGenericHashSlot* Next = nullptr;
    TGenericHashSlot* ChainNext = nullptr;
    std::int32_t ChainIndex = -1;

protected:
    TSharedKey key_;

private:
    std::uint32_t count_ = 0;
    std::uint32_t cap_ = 0;  // 0 or 1: the link sits in one_; above: many_ holds cap_ entries
    union {
        TURIItem* one_ = nullptr;
        TURIItem** many_;
    };
    Kind kind_;
};

class TStringHashSlot : public TGenericHashSlot {
public:
    explicit TStringHashSlot(TSharedKey key) : TGenericHashSlot(Kind::String, std::move(key)) {}
    std::string_view Key() const { return key_.view(); }
};

class TMD5HashSlot : public TGenericHashSlot {
public:
    explicit TMD5HashSlot(TSharedKey key) : TGenericHashSlot(Kind::Bytes, std::move(key)) {}
    std::span<const std::uint8_t> Key() const {
        auto v = key_.view();
        return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size()};
    }
};

// Jenkins' one-at-a-time hash.
std::uint32_t OneAtATimeHash(std::string_view bytes);

class THashedGenericStorage {
public:
    // Throws std::runtime_error for a bit count outside 1..24.
    explicit THashedGenericStorage(int maskBitsCount);
    virtual ~THashedGenericStorage();
    THashedGenericStorage(const THashedGenericStorage&) = delete;
    THashedGenericStorage& operator=(const THashedGenericStorage&) = delete;

    TStringHashSlot* HashSlotByKey(std::string_view key, std::uint32_t* fullHash = nullptr) const;
    TMD5HashSlot* HashSlotByKey(std::span<const std::uint8_t> key, std::uint32_t* fullHash = nullptr) const;
    TStringHashSlot* Add(std::string_view key);
    TStringHashSlot* Add(std::string_view key, std::uint32_t hash);
    TMD5HashSlot* Add(std::span<const std::uint8_t> key);
    bool HasItem(std::string_view key) const { return HashSlotByKey(key) != nullptr; }
    bool HasItem(std::span<const std::uint8_t> key) const { return HashSlotByKey(key) != nullptr; }
    void Delete(TGenericHashSlot* slot);
    void Delete(std::string_view key);
    void MoveToLast(TGenericHashSlot* slot);
    virtual void Clear();

    void Lock() { monitor_.lock(); }
    void UnLock() { monitor_.unlock(); }

    TGenericHashSlot* First() const { return first_; }
    TGenericHashSlot* Last() const { return last_; }
    int MaskBitsCount() const { return maskBits_; }
    std::int32_t Count() const { return count_; }
    bool Unique() const { return unique_; }
    void SetUnique(bool u) { unique_ = u; }

protected:
    TGenericHashSlot* Find(TGenericHashSlot::Kind kind, std::string_view bytes, std::uint32_t hash) const;
    TGenericHashSlot* Place(TGenericHashSlot* slot, std::uint32_t hash);

private:
    std::vector<TGenericHashSlot*> items_;
    std::int32_t mask_;
    TGenericHashSlot* first_ = nullptr;
    TGenericHashSlot* last_ = nullptr;
    int maskBits_;
    std::int32_t count_ = 0;
    bool unique_ = true;
    std::recursive_mutex monitor_;
};

// Scoped monitor of a storage.
class TStorageLock {
public:
    explicit TStorageLock(THashedGenericStorage& s) : s_(s) { s_.Lock(); }
    ~TStorageLock() { s_.UnLock(); }
    TStorageLock(const TStorageLock&) = delete;
    TStorageLock& operator=(const TStorageLock&) = delete;

private:
    THashedGenericStorage& s_;
};

class THashedStorage : public THashedGenericStorage {
public:
    THashedStorage();
    void Clear() override;

    TStringHashSlot* AddPage(std::string_view key, TURIItem* page);
    // Files under a key whose bytes another storage already holds (shared, not copied).
    TStringHashSlot* AddPage(const TSharedKey& key, TURIItem* page);
    TMD5HashSlot* AddPage(std::span<const std::uint8_t> key, TURIItem* page);
    bool RemovePage(TURIItem* page);

    std::int32_t TotalDupes() const { return totalDupes_; }
    std::int32_t TotalCalculated() const { return totalCalculated_; }

private:
    void CountLink(const TGenericHashSlot* slot, bool emptyKeyNeverCounts);
    std::int32_t totalDupes_ = 0;
    std::int32_t totalCalculated_ = 0;
};

}  // namespace kes
