#pragma once
// Calls a worker hands to the main thread, batched: the first call into an empty buffer posts
// one drain to the main loop, which runs everything gathered by then. A worker reporting each
// of ten thousand steps costs a handful of posted calls, not ten thousand. Calls not yet run
// when the object goes are dropped; its owner stops the workers that use it first.
#include <functional>
#include <mutex>
#include <vector>

namespace kes {

class TMainThreadCalls {
public:
    using TCall = std::function<void()>;
    TMainThreadCalls() = default;
    ~TMainThreadCalls();
    TMainThreadCalls(const TMainThreadCalls&) = delete;
    TMainThreadCalls& operator=(const TMainThreadCalls&) = delete;

    // Any thread.
    void Post(TCall call);
    // Main thread: drops the calls not yet run.
    void Clear();

private:
    void Drain();

    std::mutex mutex_;
    std::vector<TCall> calls_;
};

}  // namespace kes
