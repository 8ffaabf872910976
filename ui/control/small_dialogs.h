#pragma once
// Logic of the small dialogs: the language picker's entries and the URL-list import.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class TLanguageList;

// Picker entries: 0 is the system language, entry i + 1 is language i of the list.
// The entry for a language code or name (its first two letters, any case); 0 when unknown.
int LanguageEntryForValue(const TLanguageList& list, std::string_view value);
// The short code of an entry; empty for the system language or an entry outside the list.
std::string LanguageOfEntry(const TLanguageList& list, int entry);

// The flag picture of an entry: "auto" for the system language, the language's LCID in
// decimal when a picture is drawn for it, empty when there is none (drawn without a flag).
std::string LanguageFlagName(const TLanguageList& list, int entry);

// Long lists show a progress window while they are normalised.
constexpr std::size_t kImportProgressThreshold = 1000;
inline bool ImportShowsProgress(std::size_t lines) {
    return lines > kImportProgressThreshold;
}

struct TURLImport {
    std::vector<std::string> Lines;     // normalised absolute http(s) URLs, in list order
    std::vector<std::string> Rejected;  // trimmed lines that are not such URLs, in list order
};
// Trims and normalises every line (any thread); a line without a scheme gets `scheme` ("http"
// or "https"). `done` counts the lines handled so far, for a progress bar on another thread.
TURLImport NormalizeImportLines(const std::vector<std::string>& lines,
                                std::atomic<std::size_t>* done = nullptr, std::string_view scheme = "https");

// "<prefix>: 1,234".
std::string ImportButtonCaption(std::string_view prefix, std::size_t lines);
// The sitemap list's header: "URL: 1,234 / 20,000", checked of all.
std::string SitemapListHeader(std::size_t checked, std::size_t all);

}  // namespace kes
