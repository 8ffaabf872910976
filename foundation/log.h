#pragma once
// Log levels, log entries and the two bases that carry a log handler: TClassWithLog for
// objects driven on the main thread, TThreadWithLog for background threads, whose lines are
// posted to the main thread and never block the poster.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/thread.h"

namespace kes {

enum TMessageLvl : std::uint8_t {
    Lvl_Info = 0,
    Lvl_Warning = 1,
    Lvl_Error = 2,
    Lvl_Project_Add = 3,
    Lvl_Project_Scan = 4,
};
constexpr int kMessageLvlCount = 5;

using TLogMessageEvent = std::function<void(TMessageLvl, const std::string&)>;
using TLogMessageEvent2 = std::function<void(TMessageLvl, const std::string& title, const std::string& msg)>;

// Texts of the levels, the default title of a log line. Filled with the English texts at
// start-up; translation overwrites them. Written and read on the main thread.
std::string LogLevelText(TMessageLvl lvl);
void SetLogLevelText(TMessageLvl lvl, std::string text);
void ResetLogLevelTexts();

class TLogMessage {
public:
    TLogMessage();
    std::chrono::system_clock::time_point Time() const { return time_; }
    std::string Title;
    std::string Msg;
    TMessageLvl Lvl = Lvl_Info;

    static std::string MessageLvlText(TMessageLvl lvl) { return LogLevelText(lvl); }

private:
    std::chrono::system_clock::time_point time_;
};

class TClassWithLog {
public:
    virtual ~TClassWithLog() = default;
    TLogMessageEvent2 OnLogMessage;

    void LogMessage(TMessageLvl lvl, const std::string& msg) { DoLogMessage(lvl, "", msg); }
    void DoLogMessage(TMessageLvl lvl, const std::string& title, const std::string& msg) {
        if (OnLogMessage) OnLogMessage(lvl, title, msg);
    }
    // A handler that forwards to this object's DoLogMessage, for threads it starts.
    TLogMessageEvent2 LogForwarder() {
        return [this](TMessageLvl l, const std::string& t, const std::string& m) { DoLogMessage(l, t, m); };
    }
};

class TThreadWithLog : public TThread {
public:
    ~TThreadWithLog() override;
    // Read on the main thread when a line is delivered, so it may be set after posting.
    TLogMessageEvent2 OnLogMessage;

    void LogMessage(TMessageLvl lvl, const std::string& msg) { DoSyncLogMessage(lvl, "", msg); }
    // On a background thread: buffers the line and returns at once; the line that finds the
    // buffer empty posts one drain to the main thread, which delivers all lines gathered by
    // then, in order. On the main thread: delivers it before returning.
    void DoSyncLogMessage(TMessageLvl lvl, const std::string& title, const std::string& msg);
    void DoLogMessage(TMessageLvl lvl, const std::string& title, const std::string& msg) {
        if (OnLogMessage) OnLogMessage(lvl, title, msg);
    }

private:
    struct TPendingLine {
        TMessageLvl Lvl;
        std::string Title;
        std::string Msg;
    };
    void DrainLog();

    std::mutex logMutex_;
    std::vector<TPendingLine> pendingLog_;
};

}  // namespace kes
