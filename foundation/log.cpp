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
    loop.post([this, lvl, title, msg] { DoLogMessage(lvl, title, msg); }, this);
}

}  // namespace kes
