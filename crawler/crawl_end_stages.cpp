/*
 * Keeps one process-wide observer under a mutex; passing a stage copies it out and calls the copy.
 */
#include "crawler/crawl_end_stages.h"

#include <mutex>
#include <utility>

namespace kes {

namespace {

std::mutex& ObserverMutex() {
    static std::mutex m;
    return m;
}

TCrawlEndStageObserver& Observer() {
    static TCrawlEndStageObserver o;
    return o;
}

}  // namespace

void SetCrawlEndStageObserver(TCrawlEndStageObserver observer) {
    std::lock_guard g(ObserverMutex());
    Observer() = std::move(observer);
}

void PassCrawlEndStage(TCrawlEndStage stage) {
    TCrawlEndStageObserver o;
    {
        std::lock_guard g(ObserverMutex());
        o = Observer();
    }
    // Called with the mutex released, so an observer may itself set another without deadlock.
    if (o) o(stage);
}

}  // namespace kes
