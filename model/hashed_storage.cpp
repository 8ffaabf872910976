#include "model/hashed_storage.h"

#include <cstdlib>
#include <cstring>

namespace kes {

namespace {
std::string_view Bytes(std::span<const std::uint8_t> k) {
    return {reinterpret_cast<const char*>(k.data()), k.size()};
}
}  // namespace

std::uint32_t OneAtATimeHash(std::string_view bytes) {
    std::uint32_t h = 0;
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
    if (cap_ > 1) std::free(many_);
}

void TGenericHashSlot::Link(TURIItem* obj) {
    if (cap_ <= 1 && count_ == 0) {
        one_ = obj;
        count_ = 1;
        cap_ = 1;
        return;
    }
    if (cap_ == 1) {
        auto** m = static_cast<TURIItem**>(std::malloc(4 * sizeof(TURIItem*)));
        if (!m) throw std::bad_alloc();
        m[0] = one_;
        many_ = m;
        cap_ = 4;
    } else if (count_ == cap_) {
        auto** m = static_cast<TURIItem**>(std::realloc(many_, 2 * cap_ * sizeof(TURIItem*)));
        if (!m) throw std::bad_alloc();
        many_ = m;
        cap_ *= 2;
    }
    many_[count_++] = obj;
}

bool TGenericHashSlot::UnlinkFirst(TURIItem* obj) {
    if (count_ == 0) return false;
    if (cap_ <= 1) {
        if (one_ != obj) return false;
        one_ = nullptr;
        count_ = 0;
        return true;
    }
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (many_[i] == obj) {
            std::memmove(many_ + i, many_ + i + 1, (count_ - i - 1) * sizeof(TURIItem*));
            --count_;
            return true;
        }
    }
    return false;
}

THashedGenericStorage::THashedGenericStorage(int bits) : maskBits_(bits) {
    if (bits < 1 || bits > 24) throw std::runtime_error("Неверно указано количество бит ключа");
    items_.assign(std::size_t(1) << bits, nullptr);
    mask_ = static_cast<std::int32_t>((std::uint32_t(1) << bits) - 1);
}

THashedGenericStorage::~THashedGenericStorage() { THashedGenericStorage::Clear(); }

TGenericHashSlot* THashedGenericStorage::Find(TGenericHashSlot::Kind kind, std::string_view bytes,
                                              std::uint32_t hash) const {
    for (TGenericHashSlot* s = items_[hash & mask_]; s; s = s->ChainNext)
        if (s->SlotKind() == kind && s->SharedKey().view() == bytes) return s;
    return nullptr;
}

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

TGenericHashSlot* THashedGenericStorage::Place(TGenericHashSlot* slot, std::uint32_t hash) {
    std::int32_t b = static_cast<std::int32_t>(hash & mask_);
    slot->ChainIndex = b;
    slot->ChainNext = items_[b];
    items_[b] = slot;
    slot->Prev = last_;
    slot->Next = nullptr;
    if (last_) last_->Next = slot;
    else first_ = slot;
    last_ = slot;
    ++count_;
    return slot;
}

TStringHashSlot* THashedGenericStorage::Add(std::string_view key) {
    return Add(key, OneAtATimeHash(key));
}

TStringHashSlot* THashedGenericStorage::Add(std::string_view key, std::uint32_t hash) {
    if (unique_ && Find(TGenericHashSlot::Kind::String, key, hash))
        throw std::runtime_error("Элемент уже есть в наборе");
    return static_cast<TStringHashSlot*>(Place(new TStringHashSlot(TSharedKey(key)), hash));
}

TMD5HashSlot* THashedGenericStorage::Add(std::span<const std::uint8_t> key) {
    std::uint32_t h = OneAtATimeHash(Bytes(key));
    if (unique_ && Find(TGenericHashSlot::Kind::Bytes, Bytes(key), h))
        throw std::runtime_error("Элемент уже есть в наборе");
    return static_cast<TMD5HashSlot*>(Place(new TMD5HashSlot(TSharedKey(Bytes(key))), h));
}

void THashedGenericStorage::Delete(TGenericHashSlot* slot) {
    if (!slot) return;
    if (slot->Prev) slot->Prev->Next = slot->Next;
    else first_ = slot->Next;
    if (slot->Next) slot->Next->Prev = slot->Prev;
    else last_ = slot->Prev;
    TGenericHashSlot** link = &items_[slot->ChainIndex];
    while (*link && *link != slot) link = &(*link)->ChainNext;
    if (*link) *link = slot->ChainNext;
    delete slot;
    --count_;
}

void THashedGenericStorage::Delete(std::string_view key) { Delete(HashSlotByKey(key)); }

void THashedGenericStorage::MoveToLast(TGenericHashSlot* slot) {
    if (count_ == 0) throw std::runtime_error("Некорректный параметр");
    if (count_ == 1 || slot == last_ || !slot) return;
    if (slot->Prev) slot->Prev->Next = slot->Next;
    else first_ = slot->Next;
    slot->Next->Prev = slot->Prev;
    slot->Prev = last_;
    slot->Next = nullptr;
    last_->Next = slot;
    last_ = slot;
}

void THashedGenericStorage::Clear() {
    for (TGenericHashSlot* s = first_; s;) {
        TGenericHashSlot* n = s->Next;
        delete s;
        s = n;
    }
    std::fill(items_.begin(), items_.end(), nullptr);
    first_ = last_ = nullptr;
    count_ = 0;
}

THashedStorage::THashedStorage() : THashedGenericStorage(20) {}

void THashedStorage::Clear() {
    THashedGenericStorage::Clear();
    totalDupes_ = 0;
    totalCalculated_ = 0;
}

void THashedStorage::CountLink(const TGenericHashSlot* slot, bool emptyKeyNeverCounts) {
    if (!slot) return;
    if (emptyKeyNeverCounts && slot->SharedKey().empty()) return;
    if (slot->LinkedCount() == 1) totalDupes_ += 2;
    else if (slot->LinkedCount() >= 2) totalDupes_ += 1;
}

TStringHashSlot* THashedStorage::AddPage(std::string_view key, TURIItem* page) {
    ++totalCalculated_;
    std::uint32_t h = 0;
    TStringHashSlot* slot = HashSlotByKey(key, &h);
    CountLink(slot, true);
    if (!slot) slot = static_cast<TStringHashSlot*>(Place(new TStringHashSlot(TSharedKey(key)), h));
    slot->Link(page);
    return slot;
}

TStringHashSlot* THashedStorage::AddPage(const TSharedKey& key, TURIItem* page) {
    ++totalCalculated_;
    std::uint32_t h = 0;
    TStringHashSlot* slot = HashSlotByKey(key.view(), &h);
    CountLink(slot, true);
    if (!slot) slot = static_cast<TStringHashSlot*>(Place(new TStringHashSlot(key), h));
    slot->Link(page);
    return slot;
}

TMD5HashSlot* THashedStorage::AddPage(std::span<const std::uint8_t> key, TURIItem* page) {
    ++totalCalculated_;
    std::uint32_t h = 0;
    TMD5HashSlot* slot = HashSlotByKey(key, &h);
    CountLink(slot, false);
    if (!slot) slot = static_cast<TMD5HashSlot*>(Place(new TMD5HashSlot(TSharedKey(Bytes(key))), h));
    slot->Link(page);
    return slot;
}

bool THashedStorage::RemovePage(TURIItem* page) {
    bool any = false;
    for (TGenericHashSlot* s = First(); s; s = s->Next) {
        std::uint32_t c = s->LinkedCount();
        if (!s->UnlinkFirst(page)) continue;
        any = true;
        --totalCalculated_;
        // The empty text key never counted as a duplicate when added, so it uncounts nothing.
        if (s->SlotKind() == TGenericHashSlot::Kind::String && s->SharedKey().empty()) continue;
        if (c > 2) totalDupes_ -= 1;
        else if (c == 2) totalDupes_ -= 2;
    }
    return any;
}

}  // namespace kes
