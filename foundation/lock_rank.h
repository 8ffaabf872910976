#pragma once
// The one order in which a thread takes the locks the threads share: the database's (the
// project's connection), then the page store's, then the link graph's. A thread that holds one
// of them takes only locks of a later place (or re-enters one it holds), so no two threads can
// each wait for the other. A try that never waits is let through.
//
// A debug build (NDEBUG not defined) and a build configured with KESTROVA_LOCK_RANKS check it
// at every acquisition: each thread keeps the locks it holds, and taking a lock whose place is
// not after every one it holds aborts the program with both names. Other builds check nothing.
#include <mutex>

namespace kes {

// The locks that keep the order; their order is lock_rank.cpp's (one place to read it).
enum class TLockRank : int {
    None,  // not checked
    Database,
    PageStore,
    LinkGraph,
};

// Whether this build checks the order.
bool LockRanksChecked();

// Before the thread waits for the lock: aborts when the thread holds a lock of the same or a
// higher rank other than this one (a lock it holds it re-enters).
void LockRankWanted(const void* lock, TLockRank rank, const char* name);
// Once the thread has the lock (also after a try that got it), and once it lets go of it.
void LockRankTaken(const void* lock, TLockRank rank, const char* name);
void LockRankReleased(const void* lock, TLockRank rank);

// A re-entrant mutex that keeps the order (std::lock_guard and std::unique_lock take it).
class TRankedMutex {
public:
    TRankedMutex() = default;
    TRankedMutex(TLockRank rank, const char* name) : rank_(rank), name_(name) {}
    TRankedMutex(const TRankedMutex&) = delete;
    TRankedMutex& operator=(const TRankedMutex&) = delete;

    // Before any thread takes it.
    void SetRank(TLockRank rank, const char* name) {
        rank_ = rank;
        name_ = name;
    }

    void lock() {
        LockRankWanted(this, rank_, name_);
        m_.lock();
        LockRankTaken(this, rank_, name_);
    }
    bool try_lock() {
        if (!m_.try_lock()) return false;
        LockRankTaken(this, rank_, name_);
        return true;
    }
    void unlock() {
        LockRankReleased(this, rank_);
        m_.unlock();
    }

private:
    std::recursive_mutex m_;
    TLockRank rank_ = TLockRank::None;
    const char* name_ = "";
};

}  // namespace kes
