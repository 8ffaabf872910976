#pragma once
// TPageProcessor: a batch job over pages already crawled. The owner queues pages (on the main
// thread, before Start); each thread takes the next HTML page and hands it to ProcessPage of
// its class (page-speed scores, text uniqueness, ...). Threads, counters, speed, stopping and
// OnDone are the processing pool's.
#include <cstdint>
#include <mutex>

#include "foundation/processing_pool.h"
#include "foundation/url_task_result.h"
#include "model/page_lists.h"

namespace kes {

class TURIItem;
class TPageProcessor;

class TPageProcessThread : public TProcessingThread {
public:
    // The per-page step, on the processing thread. numberValue: the pool's item count after this
    // page was counted (two threads may see the same number).
    virtual void ProcessPage(TURIItem* pageValue, int numberValue) {
        (void)pageValue;
        (void)numberValue;
    }

protected:
    void Execute() override;
    TPageProcessor& Processor() const;
};

using TPageProcessThreadClass = TProcessingThreadClass;

class TPageProcessor : public TProcessingPool {
public:
    explicit TPageProcessor(TPageProcessThreadClass pageProcessorClass, std::int32_t requestDelayMs = 0);
    ~TPageProcessor() override;

    // Main thread, before Start; no lock, no duplicate test. The pages stay the store's.
    void AddToQueue(TURIItem* AURIItem) { queue_.Add(AURIItem); }
    TSimplePagesList& Queue() { return queue_; }
    void Start(int countValue);

    // The next HTML page not yet handed out (other entries are passed over for good); null at
    // the end. Any thread.
    TURIItem* NextPage();

private:
    std::mutex queueMutex_;
    TSimplePagesList queue_;
    int ndx_ = 0;
};

}  // namespace kes
