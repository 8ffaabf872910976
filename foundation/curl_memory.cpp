#include "foundation/curl_memory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kes::curl_memory {

namespace {

// Every block starts with this head; 16 bytes keep the payload aligned as malloc's.
struct alignas(16) THead {
    std::size_t Size;     // payload bytes of a block outside the classes
    std::uint32_t Class;  // kDirect for such a block
};
static_assert(sizeof(THead) == 16);

constexpr unsigned kMinShift = 5;   // 32-byte blocks (16 of them payload)
constexpr unsigned kMaxShift = 16;  // 64 KB: a download buffer and more
constexpr unsigned kClasses = kMaxShift - kMinShift + 1;
constexpr std::uint32_t kDirect = 0xFFFFFFFFu;

// How many free blocks of a class a thread keeps: many small ones, few large ones, so a
// thread never holds more than about 250 KB that libcurl does not use.
constexpr std::uint16_t KeepOf(unsigned cls) {
    const unsigned shift = cls + kMinShift;
    return shift <= 10 ? 32 : shift <= 15 ? 2 : 1;
}

struct TFreeBlock {
    TFreeBlock* Next;
};

struct TCache {
    std::array<TFreeBlock*, kClasses> Head{};
    std::array<std::uint16_t, kClasses> Count{};
    ~TCache();
};

// Trivially destructible, so it still reads true after the cache is gone at thread exit.
thread_local bool tCacheGone = false;
thread_local TCache tCache;

TCache::~TCache() {
    tCacheGone = true;
    for (TFreeBlock* b : Head)
        while (b) {
            TFreeBlock* next = b->Next;
            std::free(reinterpret_cast<THead*>(b) - 1);
            b = next;
        }
}

void* Payload(THead* h) {
    return h + 1;
}

THead* HeadOf(void* block) {
    return static_cast<THead*>(block) - 1;
}

std::size_t CapacityOf(const THead* h) {
    return h->Class == kDirect ? h->Size : (std::size_t{1} << (h->Class + kMinShift)) - sizeof(THead);
}

}  // namespace

void* Malloc(std::size_t size) {
    const std::size_t whole = size + sizeof(THead);
    if (whole < size) return nullptr;
    if (whole > (std::size_t{1} << kMaxShift)) {
        auto* h = static_cast<THead*>(std::malloc(whole));
        if (!h) return nullptr;
        h->Size = size;
        h->Class = kDirect;
        return Payload(h);
    }
    const unsigned shift = std::max<unsigned>(kMinShift, static_cast<unsigned>(std::bit_width(whole - 1)));
    const unsigned cls = shift - kMinShift;
    if (!tCacheGone) {
        if (TFreeBlock* b = tCache.Head[cls]) {
            tCache.Head[cls] = b->Next;
            --tCache.Count[cls];
            return b;
        }
    }
    auto* h = static_cast<THead*>(std::malloc(std::size_t{1} << shift));
    if (!h) return nullptr;
    h->Size = 0;
    h->Class = cls;
    return Payload(h);
}

void Free(void* block) {
    if (!block) return;
    THead* h = HeadOf(block);
    if (h->Class != kDirect && !tCacheGone && tCache.Count[h->Class] < KeepOf(h->Class)) {
        auto* b = static_cast<TFreeBlock*>(block);
        b->Next = tCache.Head[h->Class];
        tCache.Head[h->Class] = b;
        ++tCache.Count[h->Class];
        return;
    }
    std::free(h);
}

void* Realloc(void* block, std::size_t size) {
    if (!block) return Malloc(size);
    THead* h = HeadOf(block);
    const std::size_t capacity = CapacityOf(h);
    if (size <= capacity && size > 0) return block;
    void* grown = Malloc(size == 0 ? 1 : size);
    if (!grown) return nullptr;
    std::memcpy(grown, block, std::min(capacity, size));
    Free(block);
    return grown;
}

char* Strdup(const char* text) {
    const std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(Malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void* Calloc(std::size_t count, std::size_t size) {
    if (size && count > static_cast<std::size_t>(-1) / size) return nullptr;
    void* block = Malloc(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

std::size_t CachedBlocks() {
    if (tCacheGone) return 0;
    std::size_t n = 0;
    for (std::uint16_t c : tCache.Count) n += c;
    return n;
}

}  // namespace kes::curl_memory
