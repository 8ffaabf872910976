#pragma once
// Waiting for another thread's work in tests without an event loop: polls a condition, with a
// bound that matters only when the code under test is wrong.
#include <chrono>
#include <thread>

namespace kes::test {

// True once done() holds; false when bound has passed first.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace kes::test
