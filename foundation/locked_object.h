#pragma once
// TLockedObject: the base of objects that threads share behind one multi-reader,
// exclusive-writer lock.
//
//  - Any number of threads may read at once; a writer is alone.
//  - Re-entrant: a thread that holds the lock (for reading or writing) may take it again
//    for reading or writing. Every Begin* is balanced by its End* on the same thread.
//  - A reader may take the write lock (upgrade). It waits until it is the only reader.
//
// Two readers upgrading at the same time would each wait for the other to stop reading.
// Upgrades are therefore serialised: the first upgrader keeps its read hold and waits for
// the others to leave; a thread that asks to upgrade while another upgrade is pending
// lets go of its own read hold while it waits, so the first can go through. That second
// thread gets the write lock after the first has finished writing, with its read depth
// restored, and BeginWrite returns false to tell it that another writer may have changed
// the data since it read it (it should re-check what it read before acting on it).
// BeginWrite returns true whenever no such release took place.
//
// New readers wait while a writer is waiting, so a stream of readers cannot starve it;
// threads that already hold the lock never wait for their own re-entry.
//
// Unbalanced End* calls (on a thread that holds nothing) throw std::logic_error.
//
// TUniqStringListHashed: a set of texts (exact, case-sensitive comparison) behind that lock.
// Plain operations assume the caller holds the right lock; the *Locked ones take it.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "foundation/lock_rank.h"

namespace kes {

class TLockedObject {
public:
    TLockedObject() = default;
    virtual ~TLockedObject() = default;
    TLockedObject(const TLockedObject&) = delete;
    TLockedObject& operator=(const TLockedObject&) = delete;

    void BeginRead();
    // BeginRead that never waits: false (nothing taken) while a writer holds or awaits the lock.
    // For a thread that must stay responsive and can as well look again later.
    bool TryBeginRead();
    void EndRead();
    // True when the caller's read hold (if any) was kept throughout; false when it had to be
    // released for a concurrent upgrade (see above).
    bool BeginWrite();
    // BeginWrite that never waits: false (nothing taken) while another thread reads, writes or
    // awaits the lock. The caller's own read hold is kept (an upgrade when it is the only reader).
    bool TryBeginWrite();
    void EndWrite();

    // Introspection for assertions and tests: whether the calling thread holds the lock.
    bool IsReadingThread() const;
    bool IsWritingThread() const;

    // The lock's place in the order threads take locks in (foundation/lock_rank.h): set before
    // any thread takes it. Without one it is not checked.
    void SetLockRank(TLockRank rank, const char* name);

private:
    void BeginReadUnranked();
    bool TryBeginReadUnranked();
    void EndReadUnranked();
    bool BeginWriteUnranked();
    bool TryBeginWriteUnranked();
    void EndWriteUnranked();

    // Wakes only whom the lock's state now lets in: the pending upgrader, else one writer,
    // else every reader. Caller holds mutex_; the wake-up itself runs after it is released.
    enum class TWake { None, Upgrader, Writer, Readers };
    TWake WhomToWake() const;
    void Wake(TWake whom);

    mutable std::mutex mutex_;
    std::condition_variable readerWait_, writerWait_, upgraderWait_;
    int waitingPlainWriters_ = 0;                         // writers other than the pending upgrader
    std::unordered_map<std::thread::id, int> readDepth_;  // threads holding read, with depth
    std::thread::id writer_{};
    int writeDepth_ = 0;
    int waitingWriters_ = 0;
    std::thread::id upgrader_{};  // the reader waiting to upgrade, if any
    TLockRank rank_ = TLockRank::None;
    const char* name_ = "";
};

// Scoped holds for code that wants the lock released on every way out.
class TReadLock {
public:
    explicit TReadLock(TLockedObject& obj) : obj_(obj) { obj_.BeginRead(); }
    ~TReadLock() { obj_.EndRead(); }
    TReadLock(const TReadLock&) = delete;
    TReadLock& operator=(const TReadLock&) = delete;

private:
    TLockedObject& obj_;
};

// A read hold taken only if it can be had at once; Held() tells.
class TTryReadLock {
public:
    explicit TTryReadLock(TLockedObject& obj) : obj_(obj), held_(obj_.TryBeginRead()) {}
    ~TTryReadLock() {
        if (held_) obj_.EndRead();
    }
    TTryReadLock(const TTryReadLock&) = delete;
    TTryReadLock& operator=(const TTryReadLock&) = delete;
    bool Held() const { return held_; }

private:
    TLockedObject& obj_;
    bool held_;
};

// A write hold taken only if it can be had at once; Held() tells.
class TTryWriteLock {
public:
    explicit TTryWriteLock(TLockedObject& obj) : obj_(obj), held_(obj_.TryBeginWrite()) {}
    ~TTryWriteLock() {
        if (held_) obj_.EndWrite();
    }
    TTryWriteLock(const TTryWriteLock&) = delete;
    TTryWriteLock& operator=(const TTryWriteLock&) = delete;
    bool Held() const { return held_; }

private:
    TLockedObject& obj_;
    bool held_;
};

class TWriteLock {
public:
    explicit TWriteLock(TLockedObject& obj) : obj_(obj) { kept_ = obj_.BeginWrite(); }
    ~TWriteLock() { obj_.EndWrite(); }
    TWriteLock(const TWriteLock&) = delete;
    TWriteLock& operator=(const TWriteLock&) = delete;
    // See TLockedObject::BeginWrite.
    bool ReadHoldKept() const { return kept_; }

private:
    TLockedObject& obj_;
    bool kept_ = true;
};

class TUniqStringListHashed : public TLockedObject {
public:
    // True when the text was new; false when it was already there (the set is unchanged).
    bool Add(std::string_view str);
    bool AddLocked(std::string_view str);
    // Callers hold the read lock.
    bool IsInList(std::string_view str) const;
    bool IsInListLocked(std::string_view str);
    // Only while no other thread uses the set.
    void Clear();
    std::size_t Count() const { return items_.size(); }
    // One text per line (CR LF), in the table's order; replaces the file as a whole.
    void SaveToFile(const std::filesystem::path& fileName) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> items_;
};

}  // namespace kes
