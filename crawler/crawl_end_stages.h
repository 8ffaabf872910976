#pragma once
// The points a crawl passes on its way to its end. Whoever must see the project as it stands
// at one of them (a copy of the database taken there shows what a program killed at that point
// leaves behind) registers an observer; none is registered in the program itself.
#include <functional>

namespace kes {

enum class TCrawlEndStage {
    LastBatchWritten,  // the page writer has stored the crawl's last pages, before its final pass
    WriterDone,        // the writer and the graph writer have ended; the end steps follow
    EndStepsDone,      // the end steps have run; the project's save follows
};

using TCrawlEndStageObserver = std::function<void(TCrawlEndStage)>;

// Replaces the observer (an empty one removes it). Call while no crawl runs.
void SetCrawlEndStageObserver(TCrawlEndStageObserver observer);
// Tells the observer, on the calling thread, that the crawl has reached the stage.
void PassCrawlEndStage(TCrawlEndStage stage);

}  // namespace kes
