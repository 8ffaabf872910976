#pragma once
// Installs a QtMainLoop as the process-wide loop for one test's lifetime: windows bring their
// workers' results back through it.
#include "support/qt_test_app.h"
#include "ui/qt/qt_main_loop.h"

namespace kes::test {

class ScopedQtMainLoop {
public:
    ScopedQtMainLoop() {
        QtTestApp();
        loop_ = std::make_unique<QtMainLoop>();
        MainLoop::setInstance(loop_.get());
    }
    ~ScopedQtMainLoop() {
        loop_->shutdown();
        MainLoop::setInstance(nullptr);
    }
    ScopedQtMainLoop(const ScopedQtMainLoop&) = delete;
    ScopedQtMainLoop& operator=(const ScopedQtMainLoop&) = delete;

private:
    std::unique_ptr<QtMainLoop> loop_;
};

}  // namespace kes::test
