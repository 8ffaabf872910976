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
    if (posted_ && MainLoop::hasInstance()) MainLoop::instance().removePosted(this);
    posted_ = false;
    // A destructor that hands over another object starts a new round, not this one.
    while (!held_.empty()) {
        std::vector<std::shared_ptr<void>> going = std::move(held_);
        held_.clear();
        going.clear();
    }
}

}  // namespace kes
