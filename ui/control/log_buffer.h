#pragma once
// The main window's log: newest line first, bounded so that a crawl of millions of pages
// cannot grow it without end. Lines are added on the main thread; LogHandler() gives workers a
// callback that stays harmless once the buffer is gone.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "foundation/log.h"

namespace kes {

class TLogBuffer {
public:
    static constexpr std::size_t kMaxLines = 10000;

    // changed: the window's log list has new rows.
    explicit TLogBuffer(std::function<void()> changed);
    ~TLogBuffer();
    TLogBuffer(const TLogBuffer&) = delete;
    TLogBuffer& operator=(const TLogBuffer&) = delete;

    void Add(TMessageLvl lvl, const std::string& title, const std::string& msg);
    void Add(TMessageLvl lvl, const std::string& msg) { Add(lvl, "", msg); }
    // The same with the title and text looked up in the current language.
    void AddLoc(TMessageLvl lvl, const std::string& title, const std::string& msg);
    void AddLoc(TMessageLvl lvl, const std::string& msg) { AddLoc(lvl, "", msg); }
    const std::deque<TLogMessage>& Lines() const { return lines_; }
    TLogMessageEvent2 Handler();

    // The level names new lines take, after a language switch.
    static void ApplyLanguage();

private:
    std::deque<TLogMessage> lines_;
    std::function<void()> changed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kes
