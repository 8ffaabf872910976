/*
 * Maps compressed URL text to THashedURL pointers, which the table neither copies nor deletes.
 * Lookups, insertions and removals go through Find, which yields the key's slot or an encoded free
 * one; Insert then fills a slot and RemoveAt closes the gap an entry leaves. A key equal to its
 * value's URL is read through the pointer, so a stored object must stay alive with that URL
 * unchanged. Other keys live in ownKeys_, and freeKeys_ recycles their vacated indexes.
 */
#include "model/url_dictionary.h"

#include "model/hashed_url.h"

namespace kes {

TBasicURLDictionary::TBasicURLDictionary(int capacityValue) {
    if (capacityValue < 0) throw EListError("Argument out of range");
    SetCapacity(capacityValue);
}

std::string_view TBasicURLDictionary::KeyOf(const TItem& s) const {
    if (s.ownKey != kNoOwnKey) return ownKeys_[s.ownKey];
    return s.value ? s.value->CompressedURL() : std::string_view();
}

// The mask needs a power-of-two slot count, and an empty slot is what ends an unsuccessful probe.
// A miss ending at slot 5 returns -6, from which Insert recovers 5; the extra 1 keeps free slot 0
// distinct from a hit there.
std::int64_t TBasicURLDictionary::Find(std::int32_t hash, std::string_view key) const {
    if (slots_.empty()) return -1;
    std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    for (;;) {
        const TItem& s = slots_[i];
        if (s.hash == -1) return -static_cast<std::int64_t>(i) - 1;
        if (s.hash == hash && KeyOf(s) == key) return static_cast<std::int64_t>(i);
        i = (i + 1) & mask;
    }
}

std::uint32_t TBasicURLDictionary::StoreKey(std::string_view key) {
    if (!freeKeys_.empty()) {
        std::uint32_t k = freeKeys_.back();
        freeKeys_.pop_back();
        ownKeys_[k].assign(key);
        return k;
    }
    ownKeys_.emplace_back(key);
    return static_cast<std::uint32_t>(ownKeys_.size() - 1);
}

void TBasicURLDictionary::DropKey(std::uint32_t k) {
    if (k == kNoOwnKey) return;
    // The string is emptied in place, because erasing it would shift the indexes other slots hold.
    ownKeys_[k].clear();
    ownKeys_[k].shrink_to_fit();
    freeKeys_.push_back(k);
}

void TBasicURLDictionary::Insert(std::int32_t hash, std::string_view key, THashedURL* value) {
    // Growing comes first, since it moves entries and would make an already found slot stale.
    // Without slots the threshold is 0, so the first insertion allocates 4.
    if (count_ >= growThreshold_) Rehash(slots_.empty() ? 4 : slots_.size() * 2);
    std::int64_t f = Find(hash, key);
    std::size_t slot = static_cast<std::size_t>(-f - 1);
    TItem& s = slots_[slot];
    s.hash = hash;
    s.value = value;
    // A null value has no URL to lend, so its key is stored here.
    s.ownKey = (value && value->CompressedURL() == key) ? kNoOwnKey : StoreKey(key);
    ++count_;
}

void TBasicURLDictionary::Rehash(std::size_t n) {
    if (n == slots_.size()) return;
    std::vector<TItem> old;
    old.swap(slots_);
    slots_.assign(n, TItem{});
    // For 8 slots this is 4 + 2 = 6, so the seventh insertion doubles the table first.
    growThreshold_ = static_cast<int>(n / 2 + n / 4);
    if (n == 0) return;
    std::size_t mask = n - 1;
    for (const TItem& s : old) {
        if (s.hash == -1) continue;
        // The keys are already distinct, so the first free slot will do and no text is compared.
        std::size_t i = static_cast<std::size_t>(s.hash) & mask;
        while (slots_[i].hash != -1) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void TBasicURLDictionary::RemoveAt(std::size_t gap) {
    std::size_t mask = slots_.size() - 1;
    DropKey(slots_[gap].ownKey);
    std::size_t i = gap;
    for (;;) {
        i = (i + 1) & mask;
        TItem& s = slots_[i];
        if (s.hash == -1) break;
        std::size_t home = static_cast<std::size_t>(s.hash) & mask;
        // The entry stays when its home lies cyclically after the gap and at or before it.
        bool stays = gap < i ? (home > gap && home <= i) : (home > gap || home <= i);
        // With 8 slots and the gap at 6, an entry at 1 with home 7 stays, since 7 > 6. One with
        // home 6 moves into the gap; otherwise a search starting at 6 would stop at the empty slot
        // and miss it.
        if (stays) continue;
        slots_[gap] = s;
        gap = i;
    }
    slots_[gap] = TItem{};
    --count_;
}

void TBasicURLDictionary::Add(THashedURL* Value) {
    if (!Value) throw EListError("Argument out of range");
    if (Find(Value->Hash(), Value->CompressedURL()) >= 0) throw EListError("Duplicates not allowed");
    Insert(Value->Hash(), Value->CompressedURL(), Value);
}

void TBasicURLDictionary::AddOrSetValue(std::string_view Key, THashedURL* Value) {
    std::int32_t h = HashCompressedURL(Key);
    std::int64_t f = Find(h, Key);
    if (f >= 0) {
        SetItem(Key, Value);
        return;
    }
    Insert(h, Key, Value);
}

void TBasicURLDictionary::SetItem(std::string_view Key, THashedURL* Value) {
    std::int64_t f = Find(HashCompressedURL(Key), Key);
    if (f < 0) throw EListError("Item not found");
    TItem& s = slots_[static_cast<std::size_t>(f)];
    // Keep the key text before the value (which may be the key's owner) changes.
    std::string key(Key);
    DropKey(s.ownKey);
    // The slot's hash is left alone because the key stays the same.
    s.value = Value;
    s.ownKey = (Value && Value->CompressedURL() == key) ? kNoOwnKey : StoreKey(key);
}

bool TBasicURLDictionary::TryGetValue(std::string_view Key, THashedURL*& Value) const {
    std::int64_t f = Find(HashCompressedURL(Key), Key);
    // Null can also be a stored value, so only the returned bool tells a miss from an entry
    // holding null.
    Value = f >= 0 ? slots_[static_cast<std::size_t>(f)].value : nullptr;
    return f >= 0;
}

bool TBasicURLDictionary::TryGetValue(const THashedURL& valueValue, THashedURL*& Value) const {
    std::int64_t f = Find(valueValue.Hash(), valueValue.CompressedURL());
    Value = f >= 0 ? slots_[static_cast<std::size_t>(f)].value : nullptr;
    return f >= 0;
}

THashedURL* TBasicURLDictionary::GetItem(std::string_view Key) const {
    THashedURL* v;
    if (!TryGetValue(Key, v)) throw EListError("Item not found");
    return v;
}

bool TBasicURLDictionary::ContainsKey(std::string_view Key) const {
    return Find(HashCompressedURL(Key), Key) >= 0;
}
bool TBasicURLDictionary::ContainsKey(const THashedURL& Value) const {
    return Find(Value.Hash(), Value.CompressedURL()) >= 0;
}

bool TBasicURLDictionary::ContainsValue(const THashedURL* Value) const {
    // Compares addresses only, in a scan whose length depends on the slot count rather than the
    // entry count.
    for (const auto& s : slots_)
        if (s.hash != -1 && s.value == Value) return true;
    return false;
}

void TBasicURLDictionary::Remove(std::string_view Key) {
    std::int64_t f = Find(HashCompressedURL(Key), Key);
    if (f >= 0) RemoveAt(static_cast<std::size_t>(f));
}

void TBasicURLDictionary::Remove(const THashedURL& Value) {
    std::int64_t f = Find(Value.Hash(), Value.CompressedURL());
    if (f >= 0) RemoveAt(static_cast<std::size_t>(f));
}

std::pair<std::string, THashedURL*> TBasicURLDictionary::ExtractPair(std::string_view Key) {
    std::int64_t f = Find(HashCompressedURL(Key), Key);
    if (f < 0) return {std::string(Key), nullptr};
    THashedURL* v = slots_[static_cast<std::size_t>(f)].value;
    // Copied before removal, because the view may point into an ownKeys_ string that RemoveAt
    // empties.
    std::string k(KeyOf(slots_[static_cast<std::size_t>(f)]));
    RemoveAt(static_cast<std::size_t>(f));
    return {k, v};
}

std::pair<std::string, THashedURL*> TBasicURLDictionary::ExtractPair(const THashedURL& Value) {
    std::string key(Value.CompressedURL());
    std::int64_t f = Find(Value.Hash(), key);
    if (f < 0) return {key, nullptr};
    THashedURL* v = slots_[static_cast<std::size_t>(f)].value;
    RemoveAt(static_cast<std::size_t>(f));
    return {key, v};
}

void TBasicURLDictionary::Clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    ownKeys_.clear();
    // Stale free indexes would make StoreKey write past the end of the emptied ownKeys_.
    freeKeys_.clear();
    count_ = 0;
    growThreshold_ = 0;
}

void TBasicURLDictionary::TrimExcess() {
    // The extra one leaves a free slot even when the count is a power of two: 8 entries ask for 9
    // and get 16 slots.
    SetCapacity(count_ + 1);
}

void TBasicURLDictionary::SetCapacity(int capacityValue) {
    if (capacityValue < count_ || capacityValue < 0) throw EListError("Argument out of range");
    std::size_t n = 0;
    // A request for 5 becomes 8 slots; zero, accepted only while the table is empty, leaves none.
    if (capacityValue > 0) {
        n = 4;
        while (n < static_cast<std::size_t>(capacityValue)) n *= 2;
    }
    Rehash(n);
}

std::vector<std::string> TBasicURLDictionary::Keys() const {
    std::vector<std::string> r;
    r.reserve(static_cast<std::size_t>(count_));
    ForEach([&](std::string_view k, THashedURL*) { r.emplace_back(k); });
    return r;
}

std::vector<THashedURL*> TBasicURLDictionary::Values() const {
    std::vector<THashedURL*> r;
    r.reserve(static_cast<std::size_t>(count_));
    ForEach([&](std::string_view, THashedURL* v) { r.push_back(v); });
    return r;
}

std::size_t TBasicURLDictionary::MemoryBytes() const {
    std::size_t n = slots_.capacity() * sizeof(TItem);
    for (const auto& k : ownKeys_) n += sizeof(std::string) + k.capacity();
    return n;
}

}  // namespace kes
