#pragma once
// Holds a crawl's workers while the page writer falls behind.
//
// The backlog is the pages handed to the writer that it has not yet taken into a batch. It grows
// only while pages come faster than the writer takes them: workers are held once a whole batch
// and more waits, and let go as soon as the writer takes the waiting pages for its next
// transaction, so they fetch while it writes. The writer never idles while anyone is held (a
// full batch wakes it), a writer that keeps up never reaches the mark, and the pages not yet
// written stay under twice the mark, which bounds the work left when the crawl ends.
#include <cstdint>
#include <mutex>

#include "foundation/lightweight_event.h"

namespace kes {

class TWriterGate {
public:
    // In pages waiting for the writer: a few full batches (see TDBPageWriter::kQueueSize); the
    // writer takes all that wait, so its batches grow while it is behind.
    static constexpr std::int64_t kHighMark = 6000;
    static constexpr std::int64_t kLowMark = 4000;

    // The event workers wait on: set while they may go on.
    explicit TWriterGate(TLightweightEvent& open) : open_(open) {}

    // Off: the gate stays open whatever the backlog (in-memory projects, lists of links).
    void SetEnabled(bool on) {
        std::lock_guard g(m_);
        enabled_ = on;
        Apply();
    }
    // A page was handed to the writer.
    void Pushed(std::int64_t n = 1) {
        std::lock_guard g(m_);
        backlog_ += n;
        Apply();
    }
    // The writer took pages into a batch.
    void Written(std::int64_t n) {
        std::lock_guard g(m_);
        backlog_ = backlog_ > n ? backlog_ - n : 0;
        Apply();
    }
    // The writer has ended: nobody may wait for it any more.
    void Release() {
        std::lock_guard g(m_);
        enabled_ = false;
        Apply();
    }
    std::int64_t Backlog() const {
        std::lock_guard g(m_);
        return backlog_;
    }
    bool Holding() const {
        std::lock_guard g(m_);
        return holding_;
    }

private:
    void Apply() {
        if (!enabled_ || backlog_ <= kLowMark)
            holding_ = false;
        else if (backlog_ >= kHighMark)
            holding_ = true;
        if (holding_)
            open_.ResetEvent();
        else
            open_.SetEvent();
    }

    TLightweightEvent& open_;
    mutable std::mutex m_;
    std::int64_t backlog_ = 0;
    bool enabled_ = false;
    bool holding_ = false;
};

}  // namespace kes
