/*
 * Maps the language picker's entries to languages and back, turns pasted or loaded lines into
 * normalised URLs, and writes two count captions. The functions share no state. The picker's
 * functions agree on one numbering, entry = list index + 1 with 0 for the system language, so a
 * change to it has to be made in each of them.
 */
#include "ui/control/small_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>

#include "foundation/language.h"
#include "foundation/number_format.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"

namespace kes {

int LanguageEntryForValue(const TLanguageList& list, std::string_view value) {
    // The first two letters are enough: "DE-at" becomes "de", and if that is language 3 of the
    // list the result is entry 4.
    std::string code(value.substr(0, 2));
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (code.empty()) return 0;
    const std::ptrdiff_t i = list.IndexByName(code);
    return i < 0 ? 0 : static_cast<int>(i) + 1;
}

std::string LanguageOfEntry(const TLanguageList& list, int entry) {
    if (entry <= 0) return {};
    const TLanguagePreset* p = list.GetItem(entry - 1);
    return p ? p->ShortName : std::string();
}

// A language with LCID 1031 gives "1031". A negative entry, one the list has no item for, or an
// LCID missing from the table gives an empty name.
std::string LanguageFlagName(const TLanguageList& list, int entry) {
    if (entry == 0) return "auto";
    // The pictures drawn: one per language a language file may declare.
    static constexpr std::int32_t kDrawn[] = {1059, 2070, 2052, 1029, 1033, 1031, 1040, 1036, 1041,
                                              1087, 1042, 1045, 1049, 3098, 1034, 1055, 1058};
    const TLanguagePreset* p = entry > 0 ? list.GetItem(entry - 1) : nullptr;
    if (!p || std::find(std::begin(kDrawn), std::end(kDrawn), p->LCID) == std::end(kDrawn)) return {};
    return std::to_string(p->LCID);
}

TURLImport NormalizeImportLines(const std::vector<std::string>& lines, std::atomic<std::size_t>* done,
                                std::string_view scheme) {
    TURLImport out;
    out.Lines.reserve(lines.size());
    std::string host, normalized;
    for (const auto& line : lines) {
        std::string url = TrimText(line);
        if (url.empty()) {
            // A blank line is no address and no error.
            if (done) done->fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // "example.com/a" is a site's address without its scheme: the one the list is for.
        if (!HasURLScheme(url) && url.front() != '/' && url.front() != '.')
            url = std::string(scheme) + "://" + url;
        // A line starting with "/" or "." got no scheme above, so the scheme test below sends it
        // to Rejected.
        const int kind = NormalizeURLParts(url, "", host, normalized);
        if (kind == 0 && !host.empty() && HasURLScheme(url))
            out.Lines.push_back(normalized);
        else
            out.Rejected.push_back(std::move(url));
        if (done) done->fetch_add(1, std::memory_order_relaxed);
    }
    return out;
}

std::string ImportButtonCaption(std::string_view prefix, std::size_t lines) {
    return std::string(prefix) + ": " + FormatCount(static_cast<std::int64_t>(lines));
}

std::string SitemapListHeader(std::size_t checked, std::size_t all) {
    return "URL: " + FormatCount(static_cast<std::int64_t>(checked)) + " / " +
           FormatCount(static_cast<std::int64_t>(all));
}

}  // namespace kes
