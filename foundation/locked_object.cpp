/*
 * Implements a re-entrant read/write lock that prefers writers, and a set of unique strings built
 * on it. The Unranked methods do the locking: they change the holder and waiter fields under
 * mutex_, sleep on one of three condition variables, and on a release use WhomToWake to choose
 * which waiters can go on. The methods without that suffix wrap them with the lock rank calls.
 * Each successful Begin needs its matching End on the same thread, since holds are counted by
 * thread id.
 */
#include "foundation/locked_object.h"

#include <stdexcept>

#include "foundation/file_string_stream.h"

namespace kes {

// Call it with mutex_ held. A pending upgrade comes before plain writers, and its thread still
// counts as a reader, so it can go on at a reader count of 1, while a plain writer needs 0.
// Readers are chosen only when no writer waits, as they would go back to sleep otherwise.
TLockedObject::TWake TLockedObject::WhomToWake() const {
    if (writer_ != std::thread::id{}) return TWake::None;
    if (upgrader_ != std::thread::id{}) return readDepth_.size() == 1 ? TWake::Upgrader : TWake::None;
    if (waitingPlainWriters_ > 0) return readDepth_.empty() ? TWake::Writer : TWake::None;
    return TWake::Readers;
}

void TLockedObject::Wake(TWake whom) {
    switch (whom) {
        case TWake::Upgrader:
            upgraderWait_.notify_one();
            break;
        case TWake::Writer:
            writerWait_.notify_one();
            break;
        case TWake::Readers:
            readerWait_.notify_all();
            break;
        case TWake::None:
            break;
    }
}

void TLockedObject::BeginReadUnranked() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (writer_ == self) {
        ++readDepth_[self];
        return;
    }
    // A thread that already reads goes in past waiting writers: they wait for its hold to end, so
    // making it wait for them would block both.
    if (auto it = readDepth_.find(self); it != readDepth_.end()) {
        ++it->second;
        return;
    }
    readerWait_.wait(lock, [&] { return writer_ == std::thread::id{} && waitingWriters_ == 0; });
    readDepth_[self] = 1;
}

bool TLockedObject::TryBeginReadUnranked() {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    if (writer_ == self) {
        ++readDepth_[self];
        return true;
    }
    if (auto it = readDepth_.find(self); it != readDepth_.end()) {
        ++it->second;
        return true;
    }
    if (writer_ != std::thread::id{} || waitingWriters_ != 0) return false;
    readDepth_[self] = 1;
    return true;
}

void TLockedObject::EndReadUnranked() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    auto it = readDepth_.find(self);
    if (it == readDepth_.end()) throw std::logic_error("TLockedObject::EndRead without BeginRead");
    if (--it->second == 0) {
        readDepth_.erase(it);
        // Readers never wait for readers: only a writer can be let in by this.
        const TWake whom = WhomToWake();
        lock.unlock();
        if (whom != TWake::Readers) Wake(whom);
    }
}

// Returns false when the thread had to give up its read hold to wait: another thread may have
// written meanwhile, so what it read before must be read again. With readers A and B both asking,
// A keeps its hold as upgrader; B drops its own, the count falls from 2 to 1, A writes first, and
// B then gets false.
bool TLockedObject::BeginWriteUnranked() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (writer_ == self) {
        ++writeDepth_;
        return true;
    }
    const auto mine = readDepth_.find(self);
    const bool upgrading = mine != readDepth_.end();

    if (upgrading && upgrader_ == std::thread::id{}) {
        // The one pending upgrade: keep the read hold and wait to be the only reader.
        upgrader_ = self;
        ++waitingWriters_;
        upgraderWait_.wait(lock, [&] { return writer_ == std::thread::id{} && readDepth_.size() == 1; });
        --waitingWriters_;
        upgrader_ = std::thread::id{};
        writer_ = self;
        writeDepth_ = 1;
        return true;
    }

    int savedDepth = 0;
    if (upgrading) {
        // Another upgrade is pending and waits for us to stop reading: step aside.
        savedDepth = mine->second;
        readDepth_.erase(mine);
        if (WhomToWake() == TWake::Upgrader) upgraderWait_.notify_one();
    }
    ++waitingWriters_;
    ++waitingPlainWriters_;
    writerWait_.wait(lock, [&] {
        return writer_ == std::thread::id{} && readDepth_.empty() && upgrader_ == std::thread::id{};
    });
    --waitingPlainWriters_;
    --waitingWriters_;
    writer_ = self;
    writeDepth_ = 1;
    if (savedDepth > 0) readDepth_[self] = savedDepth;
    return savedDepth == 0;
}

bool TLockedObject::TryBeginWriteUnranked() {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    if (writer_ == self) {
        ++writeDepth_;
        return true;
    }
    if (writer_ != std::thread::id{} || waitingWriters_ != 0) return false;
    // Readers other than the caller: it would have to wait for them.
    const auto mine = readDepth_.find(self);
    // A caller that reads passes with a count of 1 (1 > 1 is false); one that does not is refused
    // by a single reader (1 > 0).
    if (readDepth_.size() > (mine != readDepth_.end() ? 1U : 0U)) return false;
    writer_ = self;
    writeDepth_ = 1;
    return true;
}

void TLockedObject::EndWriteUnranked() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (writer_ != self || writeDepth_ <= 0)
        throw std::logic_error("TLockedObject::EndWrite without BeginWrite");
    if (--writeDepth_ == 0) {
        writer_ = std::thread::id{};
        // The thread's own read holds outlast the write. If it has one, a waiting plain writer is
        // not woken here but after the last reader leaves.
        const TWake whom = WhomToWake();
        lock.unlock();
        Wake(whom);
    }
}

// Call it before the lock is in use: the fields are written without mutex_, and a hold must be
// released under the rank it was taken with.
void TLockedObject::SetLockRank(TLockRank rank, const char* name) {
    rank_ = rank;
    name_ = name;
}

void TLockedObject::BeginRead() {
    // Comes before the wait, so that a wrong order aborts in a checking build instead of possibly
    // hanging.
    LockRankWanted(this, rank_, name_);
    BeginReadUnranked();
    LockRankTaken(this, rank_, name_);
}

bool TLockedObject::TryBeginRead() {
    if (!TryBeginReadUnranked()) return false;
    LockRankTaken(this, rank_, name_);
    return true;
}

void TLockedObject::EndRead() {
    EndReadUnranked();
    LockRankReleased(this, rank_);
}

bool TLockedObject::BeginWrite() {
    LockRankWanted(this, rank_, name_);
    const bool kept = BeginWriteUnranked();
    LockRankTaken(this, rank_, name_);
    return kept;
}

bool TLockedObject::TryBeginWrite() {
    if (!TryBeginWriteUnranked()) return false;
    LockRankTaken(this, rank_, name_);
    return true;
}

void TLockedObject::EndWrite() {
    EndWriteUnranked();
    LockRankReleased(this, rank_);
}

bool TLockedObject::IsReadingThread() const {
    std::lock_guard lock(mutex_);
    return readDepth_.count(std::this_thread::get_id()) > 0;
}

bool TLockedObject::IsWritingThread() const {
    std::lock_guard lock(mutex_);
    return writer_ == std::this_thread::get_id();
}

// Takes no lock, as do IsInList, Clear and SaveToFile; where threads share the list, the caller
// must hold one.
bool TUniqStringListHashed::Add(std::string_view str) {
    if (items_.find(str) != items_.end()) return false;
    items_.emplace(str);
    return true;
}

bool TUniqStringListHashed::AddLocked(std::string_view str) {
    TWriteLock lock(*this);
    return Add(str);
}

bool TUniqStringListHashed::IsInList(std::string_view str) const {
    return items_.find(str) != items_.end();
}

bool TUniqStringListHashed::IsInListLocked(std::string_view str) {
    TReadLock lock(*this);
    return IsInList(str);
}

void TUniqStringListHashed::Clear() {
    items_.clear();
}

void TUniqStringListHashed::SaveToFile(const std::filesystem::path& fileName) const {
    TFileStringStream out(fileName);
    for (const auto& s : items_) out.WriteLine(s);
    out.Close();
}

}  // namespace kes
