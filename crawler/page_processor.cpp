#include "crawler/page_processor.h"

#include "model/uri_item.h"

namespace kes {

TPageProcessor& TPageProcessThread::Processor() const {
    return *static_cast<TPageProcessor*>(Pool);
}

void TPageProcessThread::Execute() {
    for (;;) {
        TURIItem* p = Processor().NextPage();
        // Asked to end: the page just taken stays unhandled.
        if (Terminated() || !p) break;
        Pool->IncItemsProcessed();
        ProcessPage(p, Pool->ItemsProcessed());
    }
}

TPageProcessor::TPageProcessor(TPageProcessThreadClass pageProcessorClass, std::int32_t requestDelayMs)
    : TProcessingPool(std::move(pageProcessorClass), requestDelayMs) {}

// The threads read the queue: stop and join them before it goes.
TPageProcessor::~TPageProcessor() {
    JoinWorkers();
}

void TPageProcessor::Start(int count) {
    AddThreads(count);
    TProcessingPool::Start();
}

TURIItem* TPageProcessor::NextPage() {
    std::lock_guard g(queueMutex_);
    while (ndx_ < queue_.Count()) {
        TURIItem* p = queue_[ndx_++];
        if (p && p->GetPageType() == ptHTML) return p;
    }
    return nullptr;
}

}  // namespace kes
