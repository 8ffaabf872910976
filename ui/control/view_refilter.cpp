#include "ui/control/view_refilter.h"

#include "foundation/locked_object.h"

namespace kes {

TViewRefilter::TViewRefilter(TFilteredPageList& store, std::function<void()> done)
    : store_(store), done_(std::move(done)) {}

TViewRefilter::~TViewRefilter() {
    Cancel();
}

void TViewRefilter::Request() {
    ++generation_;
    if (step_.Busy()) {
        pending_ = true;
        return;
    }
    Start();
}

void TViewRefilter::Invalidate() {
    ++generation_;
    if (step_.Busy()) pending_ = true;
}

void TViewRefilter::Cancel() {
    step_.Join();
    pending_ = false;
}

void TViewRefilter::Start() {
    pending_ = false;
    const unsigned generation = generation_;
    auto result = std::make_shared<TFilteredView>();
    step_.Run(
        [this, result] {
            TReadLock r(store_);
            *result = FilteredPages(store_);
        },
        [this, result, generation](const std::string&) {
            if (generation == generation_) {
                bool replaced;
                {
                    TWriteLock w(store_);
                    replaced = ReplaceView(store_, *result);
                }
                // Pages left the store meanwhile: the pass runs again on what is there now.
                if (!replaced)
                    pending_ = true;
                else if (done_)
                    done_();
            }
            if (pending_) Start();
        });
}

}  // namespace kes
