#pragma once
// TSlabPool: memory for the small records a project keeps until it is closed (page records,
// graph nodes, their link arrays). They come by the million, one or more per URL, and would
// otherwise sit in the C heap between the parser's short-lived strings: the heap's free lists
// then fragment and each allocation of a crawl's later pages costs more than one of its first.
// Here a record of each size (in steps of 8 bytes) is cut from 64 KB slabs of that size alone,
// carries no header, and a freed one is reused by the next of its size. A size class hands its
// slabs back once its last record is freed (a closed project returns its memory).
//
// Thread-safe; each size class has its own lock. Sizes above kMaxBytes go to the C heap. With
// AddressSanitizer every request goes to the C heap, so use-after-free stays visible.
#include <cstddef>
#include <cstdint>

namespace kes {

class TSlabPool {
public:
    static constexpr std::size_t kMaxBytes = 512;

    // Never null (throws std::bad_alloc). bytes may be 0.
    static void* Allocate(std::size_t bytes);
    // bytes must be what Allocate was asked for (or any size of the same 8-byte step).
    static void Free(void* p, std::size_t bytes) noexcept;

    // Bytes in slabs (live records, freed ones awaiting reuse, and slack), for memory reports.
    static std::size_t SlabBytes();
    // Records now allocated from slabs.
    static std::size_t LiveRecords();
};

// Base for classes whose objects the pool holds: `new` and `delete` of the class and every
// class derived from it go through TSlabPool (the destructor must be virtual when objects are
// deleted through a base pointer, so the size freed is the object's own).
struct TSlabAllocated {
    static void* operator new(std::size_t bytes) { return TSlabPool::Allocate(bytes); }
    static void operator delete(void* p, std::size_t bytes) noexcept { TSlabPool::Free(p, bytes); }
};

}  // namespace kes
