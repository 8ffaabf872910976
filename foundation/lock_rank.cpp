#include "foundation/lock_rank.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// The ranked locks the thread holds, in the order it took them (a re-entry once more).
std::vector<THeld>& Held() {
    thread_local std::vector<THeld> held;
    return held;
}
#endif

}  // namespace

bool LockRanksChecked() {
    return KESTROVA_CHECK_LOCK_RANKS != 0;
}

void LockRankWanted([[maybe_unused]] const void* lock, [[maybe_unused]] TLockRank rank,
                    [[maybe_unused]] const char* name) {
#if KESTROVA_CHECK_LOCK_RANKS
    if (rank == TLockRank::None) return;
    const std::vector<THeld>& held = Held();
    if (std::any_of(held.begin(), held.end(), [&](const THeld& h) { return h.Lock == lock; })) return;
    for (const THeld& h : held) {
        if (Place(h.Rank) < Place(rank)) continue;
        std::fprintf(stderr, "Lock order broken: %s taken while %s is held\n", name, h.Name);
        std::fflush(stderr);
        std::abort();
    }
#endif
}

void LockRankTaken([[maybe_unused]] const void* lock, [[maybe_unused]] TLockRank rank,
                   [[maybe_unused]] const char* name) {
#if KESTROVA_CHECK_LOCK_RANKS
    if (rank != TLockRank::None) Held().push_back({lock, rank, name});
#endif
}

void LockRankReleased([[maybe_unused]] const void* lock, [[maybe_unused]] TLockRank rank) {
#if KESTROVA_CHECK_LOCK_RANKS
    if (rank == TLockRank::None) return;
    std::vector<THeld>& held = Held();
    // The last hold of it: locks may be let go in any order.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        if (it->Lock == lock) {
            held.erase(std::next(it).base());
            return;
        }
#endif
}

}  // namespace kes
