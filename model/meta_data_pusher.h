#pragma once
// TMetaDataPusher: files the titles, descriptions and H1 texts of pages loaded from the
// database into the duplicate storages on its own thread, so a large load does not wait for
// them. Items are worked off newest first; each page files its keys once, so order does not
// matter.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/thread.h"
#include "model/string_containers.h"

namespace kes {

class TPageModel;
class TURIHTML;

class TMetaDataContainer {
public:
    explicit TMetaDataContainer(TURIHTML* page) : Page(page) {}
    void Clear() {
        for (auto& d : data_) d.Clear();
        H1.Clear();
    }
    TStringWithTrigger& Description() { return data_[0]; }
    TStringWithTrigger& Title() { return data_[1]; }

    TURIHTML* Page;
    TStringWithTrigger data_[3];  // 0 description, 1 title, 2 unused
    TStringWithTrigger H1;        // escaped heading text
};

class TMetaDataPusher : public TThread {
public:
    // Files into the H1 storages of model, which outlives it.
    explicit TMetaDataPusher(TPageModel& model);
    ~TMetaDataPusher() override;

    void Push(std::unique_ptr<TMetaDataContainer> item);
    // Drops every queued item and returns only once no item is being filed any more, so the
    // caller may free the pages afterwards.
    void Clear();
    void Stop();
    bool ItemsInQueue() const;
    // Waits up to the time-out for the queue to be worked off; true when it was.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // Called on the feed's thread before each item is filed (tests hold the feed up with it).
    void SetBeforeFiling(std::function<void()> hook);

protected:
    void Execute() override;

private:
    void File(TMetaDataContainer& c);

    TPageModel& model_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<TMetaDataContainer>> incoming_;
    bool busy_ = false;  // an item is taken and being filed
    bool idle_ = false;
    bool stop_ = false;
    std::function<void()> beforeFiling_;
};

}  // namespace kes
