#pragma once
// Refiltering the page store's view off the main thread: a worker reads which pages pass under
// the store's read lock, and the main thread puts the result into the view and tells the grid.
// A request while one runs is remembered and run once the first ends; a result whose request
// was overtaken, or that was computed before a page was removed, is dropped.
#include <functional>
#include <memory>

#include "model/page_view_rules.h"
#include "ui/control/background_step.h"

namespace kes {

class TViewRefilter {
public:
    // done: main thread, after the view changed (the grid takes the whole view again).
    TViewRefilter(TFilteredPageList& store, std::function<void()> done);
    ~TViewRefilter();

    // Main thread.
    void Request();
    // Pages are about to be removed: drops a result computed before.
    void Invalidate();
    bool Running() const { return step_.Busy(); }
    // Waits for a running worker and drops its result (shutdown, tests).
    void Cancel();

private:
    void Start();

    TFilteredPageList& store_;
    std::function<void()> done_;
    TBackgroundStep step_;
    std::shared_ptr<TFilteredView> result_;
    unsigned generation_ = 0;
    bool pending_ = false;
};

}  // namespace kes
