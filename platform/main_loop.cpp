#include "platform/main_loop.h"

#include <atomic>
#include <stdexcept>

namespace kes {

namespace {
std::atomic<MainLoop*> g_instance{nullptr};
}

MainLoop& MainLoop::instance() {
    MainLoop* loop = g_instance.load(std::memory_order_acquire);
    if (!loop) throw std::logic_error("no main loop installed");
    return *loop;
}

void MainLoop::setInstance(MainLoop* loop) {
    g_instance.store(loop, std::memory_order_release);
}

bool MainLoop::hasInstance() {
    return g_instance.load(std::memory_order_acquire) != nullptr;
}

bool MainLoop::waitWhileProcessing(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (waitDepth_ > 0) return false;
    ++waitDepth_;
    struct Guard {
        int& d;
        ~Guard() { --d; }
    } guard{waitDepth_};
    const auto start = std::chrono::steady_clock::now();
    const bool unlimited = timeout == std::chrono::milliseconds::max();
    while (!done()) {
        auto slice = std::chrono::milliseconds(10);
        if (!unlimited) {
            auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start);
            if (left <= std::chrono::milliseconds(0)) return done();
            if (left < slice) slice = left;
        }
        processEvents(slice);
    }
    return true;
}

}  // namespace kes
