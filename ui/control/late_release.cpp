#include "ui/control/late_release.h"

#include "platform/main_loop.h"

namespace kes {

TLateRelease::~TLateRelease() {
    ReleaseNow();
}

void TLateRelease::Keep(std::shared_ptr<void> object) {
    held_.push_back(std::move(object));
    if (posted_) return;
    posted_ = true;
    MainLoop::instance().post([this] { ReleaseNow(); }, this);
}

void TLateRelease::ReleaseNow() {
    // A destructor may hand over another object: it goes in the same call.
    while (!held_.empty()) {
        std::vector<std::shared_ptr<void>> going = std::move(held_);
        held_.clear();
        going.clear();
    }
    if (posted_ && MainLoop::hasInstance()) MainLoop::instance().removePosted(this);
    posted_ = false;
}

}  // namespace kes
