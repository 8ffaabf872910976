#pragma once
// Holds a FixtureServer's answers for chosen paths until the test opens the gate, so a test
// can act while those requests are under way, whatever the machine's speed.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace kes::test {

class PathGate {
public:
    void Close(std::set<std::string> paths) {
        std::lock_guard g(m_);
        held_ = std::move(paths);
    }
    void Open() {
        {
            std::lock_guard g(m_);
            held_.clear();
        }
        cv_.notify_all();
    }
    // Called by the server's handler: returns once the path is not held.
    void Pass(const std::string& path) {
        std::unique_lock g(m_);
        // The bound only frees the server's thread of a test that failed before it opened.
        cv_.wait_for(g, std::chrono::seconds(120), [&] { return !held_.contains(path); });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::set<std::string> held_;
};

}  // namespace kes::test
