#pragma once
// Objects that must not be destroyed inside their own end handler (a crawl session, a finished
// analysis) but may not outlive what they point at either: kept here until the main loop's
// current call has returned, or until the keeper goes, whichever comes first. The keeper belongs
// to the part that made them, so they always go before the project data that part holds.
#include <memory>
#include <vector>

namespace kes {

class TLateRelease {
public:
    TLateRelease() = default;
    ~TLateRelease();
    TLateRelease(const TLateRelease&) = delete;
    TLateRelease& operator=(const TLateRelease&) = delete;

    // Main thread. Destroyed on a later turn of the main loop, or by ReleaseNow.
    template <class T>
    void Release(std::unique_ptr<T> object) {
        if (object) Keep(std::shared_ptr<void>(std::move(object)));
    }
    // Destroys everything held now; the queued release is dropped.
    void ReleaseNow();
    bool Holds() const { return !held_.empty(); }

private:
    void Keep(std::shared_ptr<void> object);

    std::vector<std::shared_ptr<void>> held_;
    bool posted_ = false;
};

}  // namespace kes
