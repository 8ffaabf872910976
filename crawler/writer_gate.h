#pragma once
// Holds a crawl's workers while the page writer falls behind.
//
// The backlog is the pages handed to the writer and not yet written, both counted over the same
// span, so it grows only while pages come faster than the writer stores them. Workers are held
// once it passes the high mark and let go as soon as a commit brings it down to the low mark:
// while they wait the writer still has a batch or more in hand, so it never idles, and a writer
// that keeps up never reaches the mark and never holds anyone.
#include <cstdint>
#include <mutex>

#include "foundation/lightweight_event.h"

namespace kes {

class TWriterGate {
public:
    // Whole batches of the page writer: a writer that keeps up has at most one batch being
    // written and the next one filling.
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
    // Pages left the backlog: written, rolled back and reported, or held for their canonical.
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
