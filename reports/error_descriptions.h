#pragma once
// The issue descriptions behind the rows of the SEO statistics tree: for each information tag
// a title and three HTML fragments (what the issue is, why it matters, how to fix it), per
// language, read from resources/errors/<language>.json. The info tab shows them as one page.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

struct TErrorDescription {
    std::string Title;        // plain text
    std::string Description;  // HTML fragment
    std::string Threat;       // HTML fragment
    std::string Fix;          // HTML fragment, may be empty
};

class TErrorDescriptions {
public:
    // Reads every "<language>.json" of the folder. A file that cannot be read or parsed is
    // skipped and reported in Errors(); entries without a title are skipped too.
    void LoadDir(const std::filesystem::path& dir);
    // Parses one language's JSON text; false (and the reason in error) when it is not a
    // JSON object of description objects.
    bool LoadLanguage(const std::string& lang, std::string_view jsonValue, std::string* error = nullptr);

    // The description in the language, else in English; nullptr when neither has the tag.
    const TErrorDescription* Find(std::string_view tagValue, std::string_view lang) const;
    bool Has(std::string_view tagValue, std::string_view lang) const;
    std::vector<std::string> Languages() const;
    const std::vector<std::string>& Errors() const { return errors_; }

private:
    std::map<std::string, std::map<std::string, TErrorDescription, std::less<>>, std::less<>> byLang_;
    std::vector<std::string> errors_;
};

// The folder of the description files: $KESTROVA_ERRORS_DIR when set, else
// ResourceDir()/errors.
std::filesystem::path ErrorDescriptionsDir();
// The process-wide descriptions, loaded from ErrorDescriptionsDir() on first use (thread-safe).
const TErrorDescriptions& ErrorDescriptions();

// The info tab's page for a description: the title under the translated "nameInfoErrDescr"
// heading, the description, "nameInfoErrImpotance" with the threat, and "nameInfoErrFixing"
// with the fix when there is one. The title is escaped; the fragments are the program's own.
std::string BuildErrorDescriptionHTML(const TErrorDescription& descriptionValue);
// Looks the tag up in the current language (CurrentLanguage()); empty when it is unknown,
// so the caller leaves the info tab as it is.
std::string ErrorDescriptionHTML(std::string_view tagValue);
// The info tab with no description chosen: the translated "nameInfoDefault" in bold, centred.
std::string DefaultInfoPageHTML();

}  // namespace kes
