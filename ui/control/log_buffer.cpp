/*
 * Keeps the newest messages at the front of a deque, drops the oldest past the limit and then
 * calls the window's callback. Callbacks from Handler may outlive the buffer, so they look at a
 * shared flag that the destructor clears before they add a line.
 */
#include "ui/control/log_buffer.h"

#include <utility>

#include "foundation/lang_msg.h"

namespace kes {

TLogBuffer::TLogBuffer(std::function<void()> changed) : changed_(std::move(changed)) {}

TLogBuffer::~TLogBuffer() {
    *alive_ = false;
}

void TLogBuffer::Add(TMessageLvl lvl, const std::string& title, const std::string& msg) {
    TLogMessage m;
    m.Lvl = lvl;
    m.Title = title.empty() ? LogLevelText(lvl) : title;
    m.Msg.reserve(msg.size());
    for (char c : msg) {
        if (c == '\t')
            m.Msg += "   ";
        else
            m.Msg += c;
    }
    lines_.push_front(std::move(m));
    while (lines_.size() > kMaxLines) lines_.pop_back();
    if (changed_) changed_();
}

void TLogBuffer::AddLoc(TMessageLvl lvl, const std::string& title, const std::string& msg) {
    // An empty title is passed on without a lookup, so that Add puts the level's name in its
    // place.
    Add(lvl, title.empty() ? title : GetLangMsg(title), GetLangMsg(msg));
}

TLogMessageEvent2 TLogBuffer::Handler() {
    // Held weakly, so a stored callback does not keep the flag alive; an expired or cleared flag
    // drops the message.
    std::weak_ptr<bool> alive = alive_;
    return [this, alive](TMessageLvl lvl, const std::string& title, const std::string& msg) {
        if (auto a = alive.lock(); a && *a) Add(lvl, title, msg);
    };
}

void TLogBuffer::ApplyLanguage() {
    SetLogLevelText(Lvl_Info, GetLangMsg("Info"));
    SetLogLevelText(Lvl_Warning, GetLangMsg("Warning"));
    SetLogLevelText(Lvl_Error, GetLangMsg("Error"));
    SetLogLevelText(Lvl_Project_Add, GetLangMsg("Project adding"));
    SetLogLevelText(Lvl_Project_Scan, GetLangMsg("Project scanning"));
}

}  // namespace kes
