/*
 * Files pages under text or byte keys and keeps running totals of duplicates. Slots live in chunks
 * and are named by numbers, with 0 meaning none. Each live slot is on two lists at once: a bucket
 * chain through chainNext_ for look-up, and an ordered list through next_ from first_ to last_ for
 * walking. Adding a page looks the key up, updates the totals from the link count so far, makes a
 * slot if needed and only then links the page. Nothing here takes a lock.
 */
#include "model/hashed_storage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kes {

namespace {
std::string_view Bytes(std::span<const std::uint8_t> k) {
    return {reinterpret_cast<const char*>(k.data()), k.size()};
}
}  // namespace

std::uint32_t OneAtATimeHash(std::string_view bytes) {
    std::uint32_t h = 0;
    // Bytes are read unsigned, so values above 127 add the same amount whether or not char is
    // signed.
    for (unsigned char c : bytes) {
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    if (bytes.empty()) return 0;
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

TGenericHashSlot::~TGenericHashSlot() {
    if (capLog_ > 0) std::free(many_);
}

// Keeps pages in the order of linking, duplicates included. A capLog_ of 0 means one inline
// pointer, otherwise the array has room for 2^capLog_: the second link allocates 4 (capLog_ 2),
// the fifth doubles it to 8.
void TGenericHashSlot::Link(TURIItem* obj) {
    if (capLog_ == 0 && count_ == 0) {
        one_ = obj;
        count_ = 1;
        return;
    }
    if (capLog_ == 0) {
        auto** m = static_cast<TURIItem**>(std::malloc(4 * sizeof(TURIItem*)));
        if (!m) throw std::bad_alloc();
        m[0] = one_;
        many_ = m;
        capLog_ = 2;
    } else if (count_ == (1u << capLog_)) {
        auto** m =
            static_cast<TURIItem**>(std::realloc(many_, (std::size_t(2) << capLog_) * sizeof(TURIItem*)));
        if (!m) throw std::bad_alloc();
        many_ = m;
        ++capLog_;
    }
    many_[count_++] = obj;
}

// Takes away one link only, so a page linked twice stays once. An array that becomes empty is
// kept, and Link goes on filling it.
bool TGenericHashSlot::UnlinkFirst(TURIItem* obj) {
    if (count_ == 0) return false;
    if (capLog_ == 0) {
        if (one_ != obj) return false;
        one_ = nullptr;
        count_ = 0;
        return true;
    }
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (many_[i] == obj) {
            // Closing the gap by moving the tail keeps the remaining pages in order.
            std::memmove(many_ + i, many_ + i + 1, (count_ - i - 1) * sizeof(TURIItem*));
            --count_;
            return true;
        }
    }
    return false;
}

// Does in one pass what UnlinkFirst would do for each page of the set. For every link removed,
// removedAt receives the count just before that removal, which the duplicate totals are worked out
// from.
void TGenericHashSlot::UnlinkFirstOfEach(const std::unordered_set<const TURIItem*>& objs,
                                         std::vector<std::uint32_t>& removedAt) {
    if (count_ == 0) return;
    if (capLog_ == 0) {
        if (objs.contains(one_)) {
            removedAt.push_back(count_);
            one_ = nullptr;
            count_ = 0;
        }
        return;
    }
    std::unordered_set<const TURIItem*> taken;
    std::uint32_t w = 0;
    for (std::uint32_t i = 0; i < count_; ++i) {
        TURIItem* o = many_[i];
        // The insert succeeds only on a page's first appearance; later links of the same page are
        // kept.
        if (objs.contains(o) && taken.insert(o).second) {
            // With 5 links and two removals, taken.size() is 1 and then 2, which gives 5 and then
            // 4.
            removedAt.push_back(count_ - static_cast<std::uint32_t>(taken.size()) + 1);
            continue;
        }
        many_[w++] = o;
    }
    count_ = w;
}

THashedGenericStorage::THashedGenericStorage(int bits) : maskBits_(bits) {
    if (bits < 1 || bits > 24) throw std::runtime_error("Неверно указано количество бит ключа");
    ResetBuckets();
}

void THashedGenericStorage::ResetBuckets() {
    // A storage of a small site never needs its full table: it starts small and doubles as keys
    // come, up to the bit count it was made with.
    const int bits = std::min(maskBits_, kStartBits);
    std::vector<std::uint32_t>(std::size_t(1) << bits, 0).swap(items_);
    // The table size is a power of two, so size minus one masks a hash to a bucket index.
    mask_ = static_cast<std::int32_t>((std::uint32_t(1) << bits) - 1);
}

// Doubles the table and redistributes every slot; at the bit limit it does nothing and chains
// simply get longer. Slots stay where they are in memory, so pointers to them remain valid.
void THashedGenericStorage::GrowBuckets() {
    const std::size_t oldSize = items_.size();
    if (oldSize >= (std::size_t(1) << maskBits_)) return;
    std::vector<std::uint32_t> grown(oldSize * 2, 0);
    std::vector<std::uint32_t> tails(oldSize * 2, 0);
    const std::uint32_t mask = static_cast<std::uint32_t>(grown.size() - 1);
    // Each new bucket takes keys of one old bucket only; appending at its tail keeps the
    // chain's order, so a look-up finds the same slot first as before.
    for (std::uint32_t head : items_) {
        for (std::uint32_t n = head; n;) {
            TGenericHashSlot* s = Ptr(n);
            const std::uint32_t next = s->chainNext_;
            // The hash is not stored in the slot, so it is worked out again. One more mask bit
            // counts now: hash 13 was in bucket 5 of 8 and goes to bucket 13 of 16.
            const std::uint32_t b = OneAtATimeHash(s->SharedKey().view()) & mask;
            // The old link is cut, after next was saved, so that the last slot of each new chain
            // ends in 0.
            s->chainNext_ = 0;
            if (tails[b])
                Ptr(tails[b])->chainNext_ = n;
            else
                grown[b] = n;
            tails[b] = n;
            n = next;
        }
    }
    items_.swap(grown);
    mask_ = static_cast<std::int32_t>(mask);
}

THashedGenericStorage::~THashedGenericStorage() {
    THashedGenericStorage::Clear();
}

// Reuses the most recently released number first. The memory is raw, so the caller has to
// construct the slot in it.
std::uint32_t THashedGenericStorage::Allocate() {
    if (!free_.empty()) {
        std::uint32_t n = free_.back();
        free_.pop_back();
        return n;
    }
    if ((used_ >> kChunkBits) >= chunks_.size())
        chunks_.push_back(std::make_unique<unsigned char[]>(sizeof(TGenericHashSlot) << kChunkBits));
    // Incrementing first makes numbers start at 1 and leaves 0 free to mean none.
    return ++used_;
}

// Ends the slot's life but keeps its memory for reuse; it has to be off both lists by then.
void THashedGenericStorage::Release(std::uint32_t n) {
    Ptr(n)->~TGenericHashSlot();
    free_.push_back(n);
}

// Walks the ordered list, so its cost grows with the number of slots. Null or a slot of another
// storage gives 0.
std::uint32_t THashedGenericStorage::NumberOf(const TGenericHashSlot* slot) const {
    for (std::uint32_t n = first_; n; n = Ptr(n)->next_)
        if (Ptr(n) == slot) return n;
    return 0;
}

TGenericHashSlot* THashedGenericStorage::Find(TGenericHashSlot::Kind kind, std::string_view bytes,
                                              std::uint32_t hash) const {
    for (std::uint32_t n = items_[hash & mask_]; n;) {
        TGenericHashSlot* s = Ptr(n);
        // Text and byte keys share the buckets, so the kind is compared too and equal bytes of
        // different kinds never meet.
        if (s->SlotKind() == kind && s->SharedKey().view() == bytes) return s;
        n = s->chainNext_;
    }
    return nullptr;
}

// The hash is handed back even when no slot is found, so that the caller can pass it to Place
// without hashing again.
TStringHashSlot* THashedGenericStorage::HashSlotByKey(std::string_view key, std::uint32_t* fullHash) const {
    std::uint32_t h = OneAtATimeHash(key);
    if (fullHash) *fullHash = h;
    return static_cast<TStringHashSlot*>(Find(TGenericHashSlot::Kind::String, key, h));
}

TMD5HashSlot* THashedGenericStorage::HashSlotByKey(std::span<const std::uint8_t> key,
                                                   std::uint32_t* fullHash) const {
    std::uint32_t h = OneAtATimeHash(Bytes(key));
    if (fullHash) *fullHash = h;
    return static_cast<TMD5HashSlot*>(Find(TGenericHashSlot::Kind::Bytes, Bytes(key), h));
}

// Makes a slot without looking for an equal key; that check is the caller's. The slot goes to the
// head of its bucket chain, so among equal keys the newest is found first, and to the end of the
// ordered list.
TGenericHashSlot* THashedGenericStorage::Place(TGenericHashSlot::Kind kind, TSharedKey key,
                                               std::uint32_t hash) {
    std::uint32_t n = Allocate();
    auto* slot = new (Ptr(n)) TGenericHashSlot(kind, std::move(key));
    std::uint32_t b = hash & static_cast<std::uint32_t>(mask_);
    slot->chainNext_ = items_[b];
    items_[b] = n;
    if (last_)
        Ptr(last_)->next_ = n;
    else
        first_ = n;
    last_ = n;
    ++count_;
    // Growth keeps the average at one slot per bucket or less until the bit limit: 1024 buckets
    // double on the 1025th slot.
    if (static_cast<std::size_t>(count_) > items_.size()) GrowBuckets();
    return slot;
}

TStringHashSlot* THashedGenericStorage::Add(std::string_view key) {
    return Add(key, OneAtATimeHash(key));
}

// The hash must be OneAtATimeHash of the key, because growing and deleting compute it afresh to
// find the bucket. Only a unique storage refuses a repeated key.
TStringHashSlot* THashedGenericStorage::Add(std::string_view key, std::uint32_t hash) {
    if (unique_ && Find(TGenericHashSlot::Kind::String, key, hash))
        throw std::runtime_error("Элемент уже есть в наборе");
    return static_cast<TStringHashSlot*>(Place(TGenericHashSlot::Kind::String, TSharedKey(key), hash));
}

TMD5HashSlot* THashedGenericStorage::Add(std::span<const std::uint8_t> key) {
    std::uint32_t h = OneAtATimeHash(Bytes(key));
    if (unique_ && Find(TGenericHashSlot::Kind::Bytes, Bytes(key), h))
        throw std::runtime_error("Элемент уже есть в наборе");
    return static_cast<TMD5HashSlot*>(Place(TGenericHashSlot::Kind::Bytes, TSharedKey(Bytes(key)), h));
}

void THashedGenericStorage::Delete(TGenericHashSlot* slot) {
    std::uint32_t n = NumberOf(slot);
    if (!n) return;
    // Ordered list.
    std::uint32_t prev = 0;
    // The list is singly linked, so the predecessor has to be found by walking from the start.
    for (std::uint32_t k = first_; k != n; k = Ptr(k)->next_) prev = k;
    if (prev)
        Ptr(prev)->next_ = slot->next_;
    else
        first_ = slot->next_;
    if (last_ == n) last_ = prev;
    // Bucket chain.
    std::uint32_t b = OneAtATimeHash(slot->SharedKey().view()) & static_cast<std::uint32_t>(mask_);
    std::uint32_t* link = &items_[b];
    while (*link && *link != n) link = &Ptr(*link)->chainNext_;
    if (*link) *link = slot->chainNext_;
    // Comes last, since the steps above still read the slot's key and links.
    Release(n);
    --count_;
}

void THashedGenericStorage::Delete(std::string_view key) {
    // A key that is not there gives a null slot, for which the other Delete does nothing.
    Delete(HashSlotByKey(key));
}

// Changes the ordered list only; the bucket chain, and so look-up, stays as it was. A foreign slot
// or the last one is left alone, but an empty storage throws.
void THashedGenericStorage::MoveToLast(TGenericHashSlot* slot) {
    if (count_ == 0) throw std::runtime_error("Некорректный параметр");
    std::uint32_t n = NumberOf(slot);
    if (count_ == 1 || !n || n == last_) return;
    std::uint32_t prev = 0;
    for (std::uint32_t k = first_; k != n; k = Ptr(k)->next_) prev = k;
    if (prev)
        Ptr(prev)->next_ = slot->next_;
    else
        first_ = slot->next_;
    slot->next_ = 0;
    Ptr(last_)->next_ = n;
    last_ = n;
}

void THashedGenericStorage::Clear() {
    for (std::uint32_t n = first_; n;) {
        std::uint32_t next = Ptr(n)->next_;
        // Chunks are plain bytes and run no destructors, so each live slot is destroyed by hand
        // before they go. Released slots are off the list and were destroyed already.
        Ptr(n)->~TGenericHashSlot();
        n = next;
    }
    ResetBuckets();
    chunks_.clear();
    free_.clear();
    used_ = 0;
    first_ = last_ = 0;
    count_ = 0;
}

// Slot pointers stay valid but belong to the other storage afterwards. The bit limit and the
// unique flag are not exchanged.
void THashedGenericStorage::SwapContents(THashedGenericStorage& other) noexcept {
    items_.swap(other.items_);
    chunks_.swap(other.chunks_);
    free_.swap(other.free_);
    std::swap(used_, other.used_);
    std::swap(mask_, other.mask_);
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
    std::swap(count_, other.count_);
}

THashedStorage::THashedStorage() : THashedGenericStorage(20) {}

void THashedStorage::SwapContents(THashedStorage& other) noexcept {
    THashedGenericStorage::SwapContents(other);
    std::swap(totalDupes_, other.totalDupes_);
    std::swap(totalCalculated_, other.totalCalculated_);
}

void THashedStorage::Clear() {
    THashedGenericStorage::Clear();
    totalDupes_ = 0;
    totalCalculated_ = 0;
}

// Must run before the new link is made. The total is the sum of links on slots with two or more:
// the second page adds 2, itself and the first, and each later one adds 1, so three pages under
// one key make 3.
void THashedStorage::CountLink(const TGenericHashSlot* slot, bool emptyKeyNeverCounts) {
    if (!slot) return;
    if (emptyKeyNeverCounts && slot->SharedKey().empty()) return;
    if (slot->LinkedCount() == 1)
        totalDupes_ += 2;
    else if (slot->LinkedCount() >= 2)
        totalDupes_ += 1;
}

TStringHashSlot* THashedStorage::AddPage(std::string_view key, TURIItem* page) {
    ++totalCalculated_;
    std::uint32_t h = 0;
    TStringHashSlot* slot = HashSlotByKey(key, &h);
    // Pages with an empty text are filed together but never counted as duplicates of each other.
    CountLink(slot, true);
    if (!slot)
        slot = static_cast<TStringHashSlot*>(Place(TGenericHashSlot::Kind::String, TSharedKey(key), h));
    slot->Link(page);
    return slot;
}

TStringHashSlot* THashedStorage::AddPage(const TSharedKey& key, TURIItem* page) {
    ++totalCalculated_;
    std::uint32_t h = 0;
    TStringHashSlot* slot = HashSlotByKey(key.view(), &h);
    CountLink(slot, true);
    if (!slot) slot = static_cast<TStringHashSlot*>(Place(TGenericHashSlot::Kind::String, key, h));
    slot->Link(page);
    return slot;
}

TMD5HashSlot* THashedStorage::AddPage(std::span<const std::uint8_t> key, TURIItem* page) {
    ++totalCalculated_;
    std::uint32_t h = 0;
    TMD5HashSlot* slot = HashSlotByKey(key, &h);
    // Unlike an empty text, an empty byte key does count.
    CountLink(slot, false);
    if (!slot)
        slot = static_cast<TMD5HashSlot*>(Place(TGenericHashSlot::Kind::Bytes, TSharedKey(Bytes(key)), h));
    slot->Link(page);
    return slot;
}

// Files shared key bytes as a byte key; AddPage with the same argument types files them as text.
TMD5HashSlot* THashedStorage::AddBytesPage(const TSharedKey& key, TURIItem* page) {
    ++totalCalculated_;
    std::uint32_t h = OneAtATimeHash(key.view());
    auto* slot = static_cast<TMD5HashSlot*>(Find(TGenericHashSlot::Kind::Bytes, key.view(), h));
    CountLink(slot, false);
    if (!slot) slot = static_cast<TMD5HashSlot*>(Place(TGenericHashSlot::Kind::Bytes, key, h));
    slot->Link(page);
    return slot;
}

// Touches only the given slots, which must belong to this storage, instead of walking them all.
// Slots left without pages stay in place.
void THashedStorage::RemovePages(const std::unordered_set<const TURIItem*>& pages,
                                 const std::unordered_set<TGenericHashSlot*>& slots) {
    std::vector<std::uint32_t> removedAt;
    for (TGenericHashSlot* s : slots) {
        removedAt.clear();
        s->UnlinkFirstOfEach(pages, removedAt);
        for (const std::uint32_t c : removedAt) CountRemoval(*s, c);
    }
}

// Goes through every slot and takes one link of the page from each. Emptied slots remain, so
// pointers held elsewhere stay valid.
bool THashedStorage::RemovePage(TURIItem* page) {
    bool any = false;
    for (TGenericHashSlot* s = First(); s; s = NextSlot(s)) {
        // Read before unlinking, because CountRemoval needs the earlier count.
        std::uint32_t c = s->LinkedCount();
        if (!s->UnlinkFirst(page)) continue;
        any = true;
        CountRemoval(*s, c);
    }
    return any;
}

// Mirrors CountLink: going from 3 links to 2 takes off 1, and from 2 to 1 takes off 2, as the page
// left alone is no duplicate any more.
void THashedStorage::CountRemoval(const TGenericHashSlot& slot, std::uint32_t linkedBefore) {
    --totalCalculated_;
    // The empty text key never counted as a duplicate when added, so it uncounts nothing.
    if (slot.SlotKind() == TGenericHashSlot::Kind::String && slot.SharedKey().empty()) return;
    if (linkedBefore > 2)
        totalDupes_ -= 1;
    else if (linkedBefore == 2)
        totalDupes_ -= 2;
}

}  // namespace kes
