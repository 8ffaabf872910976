/*
 * Looks up interface texts by key, fills their placeholders and picks plural forms. GetLangMsg is
 * the base of the decorated variants and the last resort of GetLangPlural, and it returns the key
 * itself when there is no text, so a missing translation stays visible. IsKeyTextInAnyLanguage
 * goes beyond the current language and compares a text with the entries of the listed language
 * files.
 */
#include "foundation/lang_msg.h"

#include "foundation/lang_any.h"
#include "foundation/language.h"
#include "foundation/lng_file.h"
#include "foundation/number_format.h"
#include "foundation/text_messages.h"

namespace kes {

std::string GetLangMsg(std::string_view key) {
    auto text = TextMessages().GetSMsg(key);
    return text ? std::move(*text) : std::string(key);
}

std::string GetLangMsgDots(std::string_view key) {
    return GetLangMsg(key) + "...";
}
std::string GetLangMsgColon(std::string_view key) {
    return GetLangMsg(key) + ":";
}
std::string GetLangMsgColonSpace(std::string_view key) {
    return GetLangMsg(key) + ": ";
}
std::string GetLangMsgSpace(std::string_view key) {
    return GetLangMsg(key) + " ";
}
std::string GetLangMsgSpaced(std::string_view key) {
    return " " + GetLangMsg(key) + " ";
}

// "%s of 100%%" with the argument "5" gives "5 of 100%". A "%s" with no argument left gives
// nothing, surplus arguments are ignored, and any other "%" is copied as it stands. Inserted
// arguments are not scanned for placeholders.
std::string FormatLangText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 's') {
                if (next != args.end()) out += *next++;
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

bool IsKeyTextInAnyLanguage(std::string_view text, std::string_view key, std::string_view english) {
    if (text.empty()) return false;
    // The English and current texts are compared first, which spares a match there the search
    // through the language files.
    if (text == english || text == GetLangMsg(key)) return true;
    const TLanguageList& list = LanguageList();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const TLanguagePreset* lang = list.GetItem(static_cast<std::ptrdiff_t>(i));
        // Entries without a file, and below those whose file cannot be had, are passed over and
        // the search goes on.
        if (!lang || lang->FileName.empty()) continue;
        const auto file = LngFilesManager().Get(lang->FileName);
        if (!file) continue;
        if (auto v = file->Value("Messages", key); v && DequoteLngValue(*v) == text) return true;
    }
    return false;
}

std::string_view PluralForm(std::string_view language, std::int64_t n) {
    // Negated as unsigned, because the lowest int64 value has no positive counterpart in the
    // signed type.
    const std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    if (language == "ru" || language == "uk" || language == "be") {
        // The last two digits single out the teens: 1 and 21 are "one", 3 and 22 are "few", but
        // 11, 12 and 112 are "many", as are 0 and 5.
        const std::uint64_t last = m % 10, lastTwo = m % 100;
        if (last == 1 && lastTwo != 11) return "one";
        if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return "few";
        return "many";
    }
    return m == 1 ? "one" : "other";
}

std::string GetLangPlural(std::string_view key, std::int64_t n) {
    const std::string base(key);
    // For the key "Pages" and 3 in Russian this tries "Pages#few", then "Pages#other"; the plain
    // key comes last.
    for (std::string_view form : {PluralForm(CurrentLanguage(), n), std::string_view("other")})
        if (auto text = TextMessages().GetSMsg(base + "#" + std::string(form))) return std::move(*text);
    return GetLangMsg(key);
}

std::string FormatCountOf(std::int64_t n, std::string_view key) {
    return FormatCount(n) + " " + GetLangPlural(key, n);
}

}  // namespace kes
