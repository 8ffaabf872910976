#pragma once
// The XPath 3.1 / XQuery helper process: started with its arguments, fed frames through a
// socket, its answers matched to the requests waiting for them by a reader thread of its own,
// and its error stream kept for the reason it gives when it ends.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kes::xquery {

// A request waiting for its answer.
struct TPending {
    std::mutex M;
    std::condition_variable Cv;
    bool Done = false;
    char Status = 0;  // xquery_protocol's statuses
    std::string Text;
    // A query thread has taken the request up; StartedAt (under M) says when.
    std::atomic<bool> Started{false};
    std::chrono::steady_clock::time_point StartedAt;
};

class TEngineProcess {
public:
    TEngineProcess() = default;
    TEngineProcess(const TEngineProcess&) = delete;
    TEngineProcess& operator=(const TEngineProcess&) = delete;
    std::uint64_t Gen = 0;
    pid_t Pid = -1;
    int Fd = -1;
    int ErrFd = -1;

    ~TEngineProcess();

    // Also true for a process that was told to end and is not gone yet.
    bool Dead();
    // Whether new requests may go to this process.
    bool Usable();
    bool Retired();
    // After a query stopped at its limit or out of memory: the process takes no new requests
    // and ends once those it is running are answered (each has its own time limit there, and
    // the client's wait for it a bound of its own), so every page keeps its own answer or
    // reason. Requests it has not taken up yet end at once with kStatusProcessEnded (and
    // Started false), to be asked again on the next process.
    void Retire();
    // When the process last sent anything: a process that runs or answers queries sends.
    std::chrono::steady_clock::time_point LastFrame() const;
    // Its requests that a query thread has taken up and not answered.
    int Running();

    std::string DeathReason();

    void Run();

    std::shared_ptr<TPending> Expect(std::uint64_t id);
    void Forget(std::uint64_t id);

    // One frame; a failed write ends the process (its reader then fails every request).
    bool Send(const std::string& body);

    void Kill();

    void Stop();

private:
    std::mutex m_, writeM_;
    std::unordered_map<std::uint64_t, std::shared_ptr<TPending>> pending_;
    std::condition_variable errCv_;
    bool errDone_ = false;
    bool dead_ = false;
    bool killed_ = false;
    bool retired_ = false;
    bool reaped_ = false;
    std::string deathReason_;
    std::string errTail_;
    std::thread reader_, errReader_;
    std::atomic<std::chrono::steady_clock::rep> lastFrame_{
        std::chrono::steady_clock::now().time_since_epoch().count()};

    bool SendAll(const std::string& s);

    void ReadLoop();

    void ReadErrors();
};

// The heap bound for the helper: an eighth of the machine's memory, between 256 MB and 1 GB.
long HeapBoundMb();
// The helper's query threads (more requests wait for one) and each one's stack: a deep
// recursion fills its stack, so together they bound what the threads hold.
inline constexpr int kQueryThreads = 8;
inline constexpr long kQueryStackMb = 16;
// The helper's compiled code and class data.
inline constexpr long kCodeCacheMb = 48;
inline constexpr long kMetaspaceMb = 128;
// The bound on the helper's whole resident memory: heap, thread stacks, code, class data, and
// what the Java runtime itself keeps (its libraries, collector and compiler).
long ProcessBoundMb();

// Starts the helper (args[0] the Java program) and waits for its greeting; null with the
// reason when it cannot start or does not greet within startTimeout.
std::shared_ptr<TEngineProcess> StartEngineProcess(std::vector<std::string> args, std::uint64_t generation,
                                                   std::chrono::seconds startTimeout, std::string& error);

}  // namespace kes::xquery
