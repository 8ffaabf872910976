#include "ui/control/background_step.h"

#include <exception>

#include "platform/main_loop.h"

namespace kes {

TBackgroundStep::~TBackgroundStep() {
    Join();
}

void TBackgroundStep::Join() {
    if (thread_.joinable()) thread_.join();
    if (MainLoop::hasInstance()) MainLoop::instance().removePosted(this);
    busy_ = false;
}

bool TBackgroundStep::Run(TWork work, TFinished finished) {
    if (busy_) return false;
    if (thread_.joinable()) thread_.join();
    busy_ = true;
    thread_ = std::thread([this, work = std::move(work), finished = std::move(finished)]() mutable {
        std::string error;
        try {
            work();
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty()) error = "Unknown error";
        } catch (...) {
            error = "Unknown error";
        }
        MainLoop::instance().post(
            [this, finished = std::move(finished), error] {
                if (thread_.joinable()) thread_.join();
                busy_ = false;
                if (finished) finished(error);
            },
            this);
    });
    return true;
}

}  // namespace kes
