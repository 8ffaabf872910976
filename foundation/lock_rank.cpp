#include "foundation/lock_rank.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

// The build decides for this file alone (CMake gives it KESTROVA_LOCK_RANKS), so turning the
// checks on rebuilds nothing else.
#if !defined(NDEBUG) || defined(KESTROVA_LOCK_RANKS)
#define KESTROVA_CHECK_LOCK_RANKS 1
#else
#define KESTROVA_CHECK_LOCK_RANKS 0
#endif

namespace kes {

namespace {

#if KESTROVA_CHECK_LOCK_RANKS
// A thread takes a lock only while it holds locks of lower places.
int Place(TLockRank rank) {
    switch (rank) {
        case TLockRank::Database:
            return 1;
        case TLockRank::PageStore:
            return 2;
        case TLockRank::LinkGraph:
            return 3;
        case TLockRank::None:
            break;
    }
    return 0;
}

struct THeld {
    const void* Lock;
    TLockRank Rank;
    const char* Name;
};

// The ranked locks the thread holds, in the order it took them (a re-entry once more). Plain
// data, never destroyed: a lock taken while the thread or the program ends (a static
// connection closed at exit) still finds it. Holds past its size are not followed.
struct THeldList {
    THeld Items[64];
    int Count;
    int Past;  // holds taken once the list was full
};
thread_local THeldList held{};
#endif

}  // namespace

bool LockRanksChecked() {
    return KESTROVA_CHECK_LOCK_RANKS != 0;
}

void LockRankWanted([[maybe_unused]] const void* lock, [[maybe_unused]] TLockRank rank,
                    [[maybe_unused]] const char* name) {
#if KESTROVA_CHECK_LOCK_RANKS
    if (rank == TLockRank::None) return;
    const THeld* begin = held.Items;
    const THeld* end = held.Items + held.Count;
    if (std::any_of(begin, end, [&](const THeld& h) { return h.Lock == lock; })) return;
    for (const THeld* h = begin; h != end; ++h) {
        if (Place(h->Rank) < Place(rank)) continue;
        std::fprintf(stderr, "Lock order broken: %s taken while %s is held\n", name, h->Name);
        std::fflush(stderr);
        std::abort();
    }
#endif
}

void LockRankTaken([[maybe_unused]] const void* lock, [[maybe_unused]] TLockRank rank,
                   [[maybe_unused]] const char* name) {
#if KESTROVA_CHECK_LOCK_RANKS
    if (rank == TLockRank::None) return;
    if (held.Count < static_cast<int>(std::size(held.Items)))
        held.Items[held.Count++] = {lock, rank, name};
    else
        ++held.Past;
#endif
}

void LockRankReleased([[maybe_unused]] const void* lock, [[maybe_unused]] TLockRank rank) {
#if KESTROVA_CHECK_LOCK_RANKS
    if (rank == TLockRank::None) return;
    if (held.Past > 0) {
        --held.Past;
        return;
    }
    // The last hold of it: locks may be let go in any order.
    for (int i = held.Count - 1; i >= 0; --i)
        if (held.Items[i].Lock == lock) {
            for (int j = i; j + 1 < held.Count; ++j) held.Items[j] = held.Items[j + 1];
            --held.Count;
            return;
        }
#endif
}

}  // namespace kes
