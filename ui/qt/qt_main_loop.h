#pragma once
// MainLoop on the Qt event loop of the GUI thread. Queued calls run in passes from one queued
// meta-call; a pass that leaves calls behind schedules the next one, so Qt's timers and input
// get their turn in between.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/main_loop.h"

namespace kes {

class QtMainLoop : public QObject, public MainLoop {
    Q_OBJECT
public:
    explicit QtMainLoop(QObject* parent = nullptr);
    ~QtMainLoop() override;

    void post(Task task, const void* owner = nullptr) override;
    void removePosted(const void* owner) override;
    bool callAndWait(Task task, const void* owner = nullptr) override;
    bool isMainThread() const override;
    TimerId startTimer(std::chrono::milliseconds interval, Task task, bool singleShot = false) override;
    void stopTimer(TimerId id) override;
    void processEvents(std::chrono::milliseconds maxWait = std::chrono::milliseconds(0)) override;

    // Stop accepting synchronous calls; callers waiting get false.
    void shutdown();

private:
    struct Call;
    void runQueued();
    // Runs the calls queued before it began (counted into ran); true when later ones are left.
    bool runPass(int* ran = nullptr);
    void schedule();

    std::mutex mutex_;
    std::deque<std::shared_ptr<Call>> queue_;
    std::uint64_t nextSeq_ = 1;
    bool scheduled_ = false;
    bool shutdown_ = false;
    std::map<TimerId, QTimer*> timers_;
    TimerId nextTimer_ = 1;
};

}  // namespace kes
