#pragma once
// The text lookup every user-visible text goes through: the key's text in the current
// language, else the key itself. Safe on any thread.
#include <initializer_list>
#include <string>
#include <string_view>

namespace kes {

std::string GetLangMsg(std::string_view key);
std::string GetLangMsgDots(std::string_view key);        // + "..."
std::string GetLangMsgColon(std::string_view key);       // + ":"
std::string GetLangMsgColonSpace(std::string_view key);  // + ": "
std::string GetLangMsgSpace(std::string_view key);       // + " "
std::string GetLangMsgSpaced(std::string_view key);      // " " + text + " "

// A translated pattern with "%s" filled in. The pattern comes from a language file, so it is
// never handed to printf: each "%s" takes the next argument (an empty text once they run
// out), "%%" is a percent sign, anything else stays as written.
std::string FormatLangText(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace kes
