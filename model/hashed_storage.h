#pragma once
// Duplicate storages: a chained hash table of key slots (titles, descriptions, headings,
// content digests) that also keeps its slots in insertion order, and, on top, the linking
// of pages to slots with the duplicate counters.
//
// A storage does no locking of its own; callers that can run beside another thread take
// Lock()/UnLock() (re-entrant) around their use.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/compact_string.h"

namespace kes {

class TURIItem;

// One key of a storage with the pages that carry it. Slots live in their storage's pools and
// are addressed there by 32-bit numbers, which keeps a slot at 32 bytes: a crawl files up to
// eight keys per page.
class TGenericHashSlot {
public:
    enum class Kind : std::uint8_t { String, Bytes };
    TGenericHashSlot(Kind k, TSharedKey key) : key_(std::move(key)), kind_(k) {}
    ~TGenericHashSlot();
    TGenericHashSlot(const TGenericHashSlot&) = delete;
    TGenericHashSlot& operator=(const TGenericHashSlot&) = delete;

    std::uint32_t LinkedCount() const { return count_; }
    TURIItem* FirstLinkedObject() const { return count_ == 0 ? nullptr : LinkedObject(0); }
    TURIItem* LinkedObject(std::uint32_t i) const { return capLog_ == 0 ? one_ : many_[i]; }
    void Link(TURIItem* obj);
    bool UnlinkFirst(TURIItem* obj);  // removes the first link to obj; false when none
    // Removes the first link to each object of the set; the slot's counts before each removal,
    // in order, go to removedAt.
    void UnlinkFirstOfEach(const std::unordered_set<const TURIItem*>& objs,
                           std::vector<std::uint32_t>& removedAt);
    Kind SlotKind() const { return kind_; }
    const TSharedKey& SharedKey() const { return key_; }

protected:
    TSharedKey key_;

private:
    friend class THashedGenericStorage;
    std::uint32_t next_ = 0;       // ordered list (insertion order), 0 = none
    std::uint32_t chainNext_ = 0;  // bucket chain, 0 = none
    std::uint32_t count_ = 0;
    std::uint8_t capLog_ = 0;  // 0: the one link sits in one_; n: many_ holds 2^n entries
    Kind kind_;
    union {
        TURIItem* one_ = nullptr;
        TURIItem** many_;
    };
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
static_assert(sizeof(TStringHashSlot) == sizeof(TGenericHashSlot) &&
              sizeof(TMD5HashSlot) == sizeof(TGenericHashSlot));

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
    // Delete and MoveToLast walk the ordered list to find the slot before; pages never
    // need them, so the slots carry no back links.
    void Delete(TGenericHashSlot* slot);
    void Delete(std::string_view key);
    void MoveToLast(TGenericHashSlot* slot);
    virtual void Clear();
    // Exchanges the keys and slots (not the lock, the bit count or the unique flag) with
    // other, in constant time: a storage is emptied at once and its keys freed elsewhere.
    // The caller holds both locks when others may use either.
    void SwapContents(THashedGenericStorage& other) noexcept;

    void Lock() { monitor_.lock(); }
    void UnLock() { monitor_.unlock(); }

    TGenericHashSlot* First() const { return Ptr(first_); }
    TGenericHashSlot* Last() const { return Ptr(last_); }
    TGenericHashSlot* NextSlot(const TGenericHashSlot* s) const { return s ? Ptr(s->next_) : nullptr; }
    // The most bits the bucket table grows to.
    int MaskBitsCount() const { return maskBits_; }
    std::int32_t Count() const { return count_; }
    bool Unique() const { return unique_; }
    void SetUnique(bool u) { unique_ = u; }

protected:
    TGenericHashSlot* Find(TGenericHashSlot::Kind kind, std::string_view bytes, std::uint32_t hash) const;
    TGenericHashSlot* Place(TGenericHashSlot::Kind kind, TSharedKey key, std::uint32_t hash);

private:
    static constexpr int kChunkBits = 10;
    static constexpr int kStartBits = 10;
    void ResetBuckets();
    void GrowBuckets();
    TGenericHashSlot* Ptr(std::uint32_t n) const {
        if (n == 0) return nullptr;
        --n;
        return reinterpret_cast<TGenericHashSlot*>(chunks_[n >> kChunkBits].get()) +
               (n & ((1u << kChunkBits) - 1));
    }
    std::uint32_t NumberOf(const TGenericHashSlot* s) const;
    std::uint32_t Allocate();
    void Release(std::uint32_t n);

    std::vector<std::uint32_t> items_;  // bucket heads, 0 = empty; at most one key a bucket on average
    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
    std::vector<std::uint32_t> free_;
    std::uint32_t used_ = 0;  // numbers handed out so far
    std::int32_t mask_;
    std::uint32_t first_ = 0, last_ = 0;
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
    void SwapContents(THashedStorage& other) noexcept;

    TStringHashSlot* AddPage(std::string_view key, TURIItem* page);
    // Files under a key whose bytes another storage already holds (shared, not copied).
    TStringHashSlot* AddPage(const TSharedKey& key, TURIItem* page);
    TMD5HashSlot* AddPage(std::span<const std::uint8_t> key, TURIItem* page);
    TMD5HashSlot* AddBytesPage(const TSharedKey& key, TURIItem* page);
    bool RemovePage(TURIItem* page);
    // RemovePage of every page of the set, where the pages' slots are known: only those slots
    // are visited, so the cost follows the pages and their slots, not the storage.
    void RemovePages(const std::unordered_set<const TURIItem*>& pages,
                     const std::unordered_set<TGenericHashSlot*>& slots);

    std::int32_t TotalDupes() const { return totalDupes_; }
    std::int32_t TotalCalculated() const { return totalCalculated_; }

private:
    // Counts one page taken out of slot, which linked linkedBefore pages before.
    void CountRemoval(const TGenericHashSlot& slot, std::uint32_t linkedBefore);
    void CountLink(const TGenericHashSlot* slot, bool emptyKeyNeverCounts);
    std::int32_t totalDupes_ = 0;
    std::int32_t totalCalculated_ = 0;
};

}  // namespace kes
