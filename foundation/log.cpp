#include "foundation/log.h"

#include "platform/main_loop.h"

namespace kes {

namespace {
const std::array<const char*, kMessageLvlCount> kDefaultLevelTexts = {"Info", "Warning", "Error",
                                                                      "Project adding", "Project scanning"};
std::array<std::string, kMessageLvlCount> g_levelTexts = {"Info", "Warning", "Error", "Project adding",
                                                          "Project scanning"};
}  // namespace

std::string LogLevelText(TMessageLvl lvl) {
    return lvl < kMessageLvlCount ? g_levelTexts[lvl] : std::string();
}

void SetLogLevelText(TMessageLvl lvl, std::string text) {
    if (lvl < kMessageLvlCount) g_levelTexts[lvl] = std::move(text);
}

void ResetLogLevelTexts() {
    for (int i = 0; i < kMessageLvlCount; ++i) g_levelTexts[i] = kDefaultLevelTexts[i];
}

TLogMessage::TLogMessage() : time_(std::chrono::system_clock::now()) {}

TThreadWithLog::~TThreadWithLog() {
    // A drain not yet run reads the buffer that goes now.
    if (MainLoop::hasInstance()) MainLoop::instance().removePosted(this);
}

void TThreadWithLog::DoSyncLogMessage(TMessageLvl lvl, const std::string& title, const std::string& msg) {
    if (!MainLoop::hasInstance()) {
        // Headless use without a loop: deliver on the caller's thread.
        DoLogMessage(lvl, title, msg);
        return;
    }
    MainLoop& loop = MainLoop::instance();
    if (loop.isMainThread()) {
        DoLogMessage(lvl, title, msg);
        return;
    }
    bool first = false;
    {
        std::lock_guard lock(logMutex_);
        first = pendingLog_.empty();
        pendingLog_.push_back({lvl, title, msg});
    }
    // Tagged with this thread object: its destructor removes a drain not yet run.
    if (first) loop.post([this] { DrainLog(); }, this);
}

void TThreadWithLog::DrainLog() {
    std::vector<TPendingLine> lines;
    {
        std::lock_guard lock(logMutex_);
        lines.swap(pendingLog_);
    }
    for (const TPendingLine& l : lines) DoLogMessage(l.Lvl, l.Title, l.Msg);
}

}  // namespace kes
