/*
 * Starts a helper process with a socket as its standard input and output, and matches the answers
 * it sends back to the callers waiting for them. A caller registers an id with Expect, sends its
 * frame with Send and waits on the TPending it was given; ReadLoop, on a thread of its own, fills
 * that record in and wakes the caller. A second thread keeps the end of the error stream for the
 * death reason. m_ guards the request table and the state flags, each TPending's M guards its
 * answer, and writeM_ keeps frames whole. When the stream ends, ReadLoop fails the requests still
 * in the table.
 */
#include "html/xquery_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "html/xquery_protocol.h"

extern char** environ;

namespace kes::xquery {

using namespace xquery_protocol;

namespace {

// A stream socket may hand over a frame in pieces, so each recv continues where the last one
// stopped. The end of the stream counts as failure, even in the middle of a frame.
bool ReadAll(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

TEngineProcess::~TEngineProcess() {
    Stop();
}

bool TEngineProcess::Dead() {
    std::lock_guard lock(m_);
    return dead_ || killed_;
}

bool TEngineProcess::Usable() {
    std::lock_guard lock(m_);
    return !dead_ && !killed_ && !retired_;
}

bool TEngineProcess::Retired() {
    std::lock_guard lock(m_);
    return retired_;
}

void TEngineProcess::Retire() {
    bool idle = false;
    std::vector<std::shared_ptr<TPending>> waiting;
    {
        std::lock_guard lock(m_);
        retired_ = true;
        // Erasing under m_ settles who completes a request: once it is out of the table, the
        // reader no longer finds its id and drops a late frame for it.
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second->Started) {
                ++it;
                continue;
            }
            waiting.push_back(it->second);
            it = pending_.erase(it);
        }
        idle = pending_.empty();
    }
    for (auto& p : waiting) {
        std::lock_guard lock(p->M);
        if (p->Done) continue;
        p->Status = kStatusProcessEnded;
        p->Text = "the query engine was replaced before it took the query up";
        p->Done = true;
        p->Cv.notify_all();
    }
    if (idle) Kill();
}

std::chrono::steady_clock::time_point TEngineProcess::LastFrame() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastFrame_.load()));
}

int TEngineProcess::Running() {
    std::lock_guard lock(m_);
    int n = 0;
    for (const auto& [id, p] : pending_) n += p->Started ? 1 : 0;
    return n;
}

std::string TEngineProcess::DeathReason() {
    std::lock_guard lock(m_);
    return deathReason_;
}

void TEngineProcess::Run() {
    reader_ = std::thread([this] { ReadLoop(); });
    errReader_ = std::thread([this] { ReadErrors(); });
}

// Must come before Send for the same id, or a quick answer finds no entry and is dropped. On a
// dead process the record comes back already done, so nobody waits for a reader that has finished.
std::shared_ptr<TPending> TEngineProcess::Expect(std::uint64_t id) {
    auto p = std::make_shared<TPending>();
    std::lock_guard lock(m_);
    if (dead_) {
        p->Done = true;
        p->Status = kStatusProcessEnded;
        p->Text = deathReason_;
    } else {
        pending_[id] = p;
    }
    return p;
}

void TEngineProcess::Forget(std::uint64_t id) {
    std::lock_guard lock(m_);
    pending_.erase(id);
}

bool TEngineProcess::Send(const std::string& body) {
    std::string len;
    PutU32(len, static_cast<std::uint32_t>(body.size()));
    // Length and body go out under one hold of the lock, so frames from different threads cannot
    // mix. After a failed write the helper may hold half a frame and could not tell where the next
    // one begins, so the stream is given up.
    std::lock_guard lock(writeM_);
    if (SendAll(len) && SendAll(body)) return true;
    Kill();
    return false;
}

void TEngineProcess::Kill() {
    std::lock_guard lock(m_);
    killed_ = true;
    if (Pid > 0 && !reaped_) ::kill(Pid, SIGKILL);
}

// The shutdown wakes a reader blocked in recv, and the descriptors are closed after both threads
// are joined, so neither reads from a number the system has since given to something else. It must
// not run on one of these two threads, which cannot join themselves.
void TEngineProcess::Stop() {
    if (Fd >= 0) ::shutdown(Fd, SHUT_RDWR);
    Kill();
    if (reader_.joinable()) reader_.join();
    if (errReader_.joinable()) errReader_.join();
    if (Fd >= 0) ::close(Fd);
    if (ErrFd >= 0) ::close(ErrFd);
    Fd = ErrFd = -1;
}

bool TEngineProcess::SendAll(const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error return instead of a SIGPIPE,
        // which by default ends the program.
        ssize_t w = ::send(Fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        at += static_cast<size_t>(w);
    }
    return true;
}

void TEngineProcess::ReadLoop() {
    for (;;) {
        char head[4];
        if (!ReadAll(Fd, head, 4)) break;
        std::uint32_t len = 0;
        for (char c : head) len = (len << 8) | static_cast<unsigned char>(c);
        // The lower bound guarantees the id and body[8] read below; the upper one keeps a garbled
        // length from asking for a huge string. Head bytes 0, 0, 1, 2 give (1 << 8) | 2 = 258: 9
        // bytes of id and status, then 249 of text.
        if (len < kAnswerHeadBytes || len > kMaxFrameBytes) break;
        std::string body(len, '\0');
        if (!ReadAll(Fd, body.data(), len)) break;
        const auto now = std::chrono::steady_clock::now();
        lastFrame_ = now.time_since_epoch().count();
        const std::uint64_t id = GetU64(body);
        std::shared_ptr<TPending> p;
        bool drained = false;
        if (body[8] == kStatusStarted) {
            {
                std::lock_guard lock(m_);
                auto it = pending_.find(id);
                if (it == pending_.end()) continue;
                p = it->second;
                // Set under m_ because Retire reads it there to choose between letting a request
                // finish and failing it.
                p->Started = true;
            }
            std::lock_guard lock(p->M);
            p->StartedAt = now;
            p->Cv.notify_all();
            continue;
        }
        {
            std::lock_guard lock(m_);
            auto it = pending_.find(id);
            if (it == pending_.end()) continue;
            p = it->second;
            pending_.erase(it);
            drained = retired_ && pending_.empty();
        }
        {
            std::lock_guard lock(p->M);
            p->Status = body[8];
            // An answer may be tens of MB: it is handed on, not copied.
            body.erase(0, kAnswerHeadBytes);
            p->Text = std::move(body);
            p->Done = true;
            p->Cv.notify_all();
        }
        if (drained) Kill();
    }
    // The process ended (or was ended): say how, and fail whatever still waits.
    ::shutdown(Fd, SHUT_RDWR);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(Pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    {
        // The error stream closes with the process; its last line says why it ended.
        std::unique_lock lock(m_);
        // The wait gives m_ up, which ReadErrors needs to append its text and set errDone_. The
        // time limit keeps an error stream that stays open from holding up the waiting requests.
        errCv_.wait_for(lock, std::chrono::seconds(2), [&] { return errDone_; });
    }
    std::string how = r != Pid ? "the query engine stopped"
                      : WIFSIGNALED(status)
                          ? "the query engine was ended by signal " + std::to_string(WTERMSIG(status))
                      : WEXITSTATUS(status) == 0
                          ? "the query engine stopped"
                          : "the query engine stopped with exit code " + std::to_string(WEXITSTATUS(status));
    std::unordered_map<std::uint64_t, std::shared_ptr<TPending>> waiting;
    // The error stream's last line says why only when the process ended by itself; one ended
    // by a signal (the client's kill, the system's out-of-memory killer) has nothing of its own
    // there.
    const bool ownEnd = r == Pid && WIFEXITED(status) && WEXITSTATUS(status) != 0;
    {
        // dead_ is set and the table emptied in one hold: a concurrent Expect either lands in the
        // table before the swap and is failed below, or sees dead_ and returns a finished record.
        std::lock_guard lock(m_);
        reaped_ = true;
        std::string tail = ownEnd ? errTail_ : std::string();
        while (!tail.empty() && (tail.back() == '\n' || tail.back() == ' ')) tail.pop_back();
        // Keeps the last line: with exit code 1 and the lines "loading" and "no memory", the
        // reason becomes "the query engine stopped with exit code 1: no memory".
        if (size_t nl = tail.rfind('\n'); nl != std::string::npos) tail = tail.substr(nl + 1);
        deathReason_ = tail.empty() ? how : how + ": " + tail;
        dead_ = true;
        waiting.swap(pending_);
    }
    for (auto& [id, p] : waiting) {
        std::lock_guard lock(p->M);
        p->Status = kStatusProcessEnded;
        // DeathReason takes m_ itself, so m_ must not be held here. The order is M first, then m_;
        // taking M while holding m_ elsewhere could deadlock.
        p->Text = DeathReason();
        p->Done = true;
        p->Cv.notify_all();
    }
}

void TEngineProcess::ReadErrors() {
    char buf[1024];
    for (;;) {
        ssize_t r = ::read(ErrFd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        std::lock_guard lock(m_);
        errTail_.append(buf, static_cast<size_t>(r));
        // Cuts to the last 2048 bytes once past 4096: 4000 bytes plus 200 new ones make 4200, and
        // the first 2152 go.
        if (errTail_.size() > 4096) errTail_.erase(0, errTail_.size() - 2048);
    }
    std::lock_guard lock(m_);
    errDone_ = true;
    errCv_.notify_all();
}

long HeapBoundMb() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    // In MB: a 4 GB machine gives 4096 / 8 = 512, 1 GB gives 128, raised to 256, and 16 GB gives
    // 2048, lowered to 1024. If the system does not tell its memory, 1024 is used.
    long mb = pages > 0 && pageSize > 0
                  ? static_cast<long>((static_cast<long long>(pages) * pageSize) >> 20) / 8
                  : 1024;
    return std::clamp(mb, 256L, 1024L);
}

long ProcessBoundMb() {
    constexpr long kRuntimeMb = 192;
    // The fixed part is 8 * 16 + 48 + 128 + 192 = 496, so the result lies between 752 and 1520.
    return HeapBoundMb() + kQueryThreads * kQueryStackMb + kCodeCacheMb + kMetaspaceMb + kRuntimeMb;
}

std::shared_ptr<TEngineProcess> StartEngineProcess(std::vector<std::string> args, std::uint64_t generation,
                                                   std::chrono::seconds startTimeout, std::string& error) {
    const std::string java = args.at(0);
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        error = std::string("the query engine could not be started: ") + std::strerror(errno);
        return nullptr;
    }
    int ep[2];
    if (::pipe2(ep, O_CLOEXEC) != 0) {
        error = std::string("the query engine could not be started: ") + std::strerror(errno);
        ::close(sv[0]);
        ::close(sv[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The socket and pipe ends are close-on-exec but the copies dup2 makes are not, so of these
    // the child keeps just 0, 1 and 2.
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
    posix_spawn_file_actions_adddup2(&fa, ep[1], 2);
    // Nothing of the program's working folder reaches the helper, not even in a message.
    posix_spawn_file_actions_addchdir_np(&fa, "/");
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A child inherits its parent's blocked and ignored signals; the empty mask and default
    // SIGPIPE undo that.
    sigset_t none, def;
    sigemptyset(&none);
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Few malloc arenas: each thread's own would keep what the runtime freed.
    std::string arenas = "MALLOC_ARENA_MAX=2";
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "MALLOC_ARENA_MAX=", 17) != 0) envp.push_back(*e);
    envp.push_back(arenas.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, java.c_str(), &fa, &attr, argv.data(), envp.data());
    // The child's ends are closed here as well: while this process held them, its readers would
    // not see the streams end.
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(sv[1]);
    ::close(ep[1]);
    if (rc != 0) {
        ::close(sv[0]);
        ::close(ep[0]);
        error = "the query engine could not be started (" + java + "): " + std::strerror(rc);
        return nullptr;
    }
    auto p = std::make_shared<TEngineProcess>();
    p->Gen = generation;
    p->Pid = pid;
    p->Fd = sv[0];
    p->ErrFd = ep[0];
    // Registered before the reader starts, or an early greeting would find no entry and be
    // dropped.
    auto hello = p->Expect(kGreetingId);
    p->Run();
    std::unique_lock lock(hello->M);
    // A helper that dies early does not use up the timeout: ReadLoop finishes the record with the
    // death reason, which the status check below passes on.
    if (!hello->Cv.wait_for(lock, startTimeout, [&] { return hello->Done; })) {
        lock.unlock();
        p->Kill();
        error = "the query engine did not start within " + std::to_string(startTimeout.count()) + " s";
        return nullptr;
    }
    if (hello->Status != kStatusOk) {
        error = "the query engine could not be started: " + hello->Text;
        return nullptr;
    }
    return p;
}

}  // namespace kes::xquery
