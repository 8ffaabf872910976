#pragma once
// The text lookup every user-visible text goes through: the key's text in the current
// language, else the key itself. Safe on any thread.
#include <cstdint>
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

// Counted words. A language file gives a counted word one line per form, the key with "#one",
// "#few", "#many" or "#other" after it ("Pages#few=Страницы"); the language's rule picks the form
// for a number (English: one for 1, other otherwise; Russian, Ukrainian, Belarusian: one for 1, 21,
// 101, few for 2-4, 22-24, many for 0, 5-20, 11-14, 25). A missing form falls back to "#other",
// then to the key's own text.
std::string_view PluralForm(std::string_view language, std::int64_t n);
std::string GetLangPlural(std::string_view key, std::int64_t n);
// The count as the language writes it, then its word: "19,824 Pages", "19 824 Страницы".
std::string FormatCountOf(std::int64_t n, std::string_view key);

}  // namespace kes
