#pragma once
// Installs a PlainMainLoop as the process-wide loop for one test's lifetime.
#include "platform/plain_main_loop.h"

namespace kes::test {

class ScopedMainLoop {
public:
    ScopedMainLoop() { MainLoop::setInstance(&loop_); }
    ~ScopedMainLoop() {
        loop_.shutdown();
        MainLoop::setInstance(nullptr);
    }
    PlainMainLoop& loop() { return loop_; }

private:
    PlainMainLoop loop_;
};

}  // namespace kes::test
