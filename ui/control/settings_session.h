#pragma once
// The settings dialog's edit session: a working copy of the settings, the values of the plain
// fields as the user edits them, the rules between fields (minimum below maximum, preset user
// agents), the check before OK and the store into the copy with its change flags. The pages
// with lists of their own (proxies, providers, scraping rules) edit Config() directly; nothing
// reaches the program's settings until Commit.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/config.h"
#include "model/page_store.h"

namespace kes {

// Numbers, switches, texts and line lists of the fields.
using TFieldValue = std::variant<long long, bool, std::string, std::vector<std::string>>;

enum class TFieldKind { Int, Bool, Text, Secret, Lines, Choice };
// What a change of the field means for the open project's results.
enum class TFieldEffect { None, ScanRules, SEORules };

struct TSettingsField {
    const char* Page;     // the page's objectName ("TabMain", ...)
    const char* Name;     // the control's objectName ("FldThreadCount", ...)
    const char* Caption;  // language key of the label or check box
    TFieldKind Kind;
    long long Min = 0, Max = 0, Step = 1;  // spin range for Int; the choice count for Choice
    bool Project = false;                  // the project part: editable only for a regular project
    TFieldEffect Effect = TFieldEffect::None;
    std::function<TFieldValue(const TConfig&)> Get;
    std::function<void(TConfig&, const TFieldValue&)> Set;
    const char* Unit = nullptr;  // language key shown after a number ("ms", ...)
    int Digits = 0;              // Int: at most this many digits may be typed (0: no limit)
};

// Every plain field in the order OK stores them.
const std::vector<TSettingsField>& SettingsFields();
const TSettingsField* FindSettingsField(const std::string& name);

struct TSettingsError {
    std::string Page;   // page to show
    std::string Field;  // control to focus
    std::string Message;
    std::string Caption;  // the box's caption; empty for the usual warning caption
};

// User-agent choice: entries 0..15 are the preset rows, kUserDefinedAgentEntry the user's own.
inline constexpr int kUserDefinedAgentEntry = 16;

class TSettingsSession {
public:
    // projectEditable: a regular project is current, so its part of the settings may change.
    TSettingsSession(const TConfig& source, bool projectEditable);

    TConfig& Config() { return config_; }
    const TConfig& Config() const { return config_; }
    bool ProjectEditable() const { return projectEditable_; }

    // The field's value as edited (the stored value until the user changes it).
    const TFieldValue& Value(const std::string& name) const;
    long long IntValue(const std::string& name) const;
    bool BoolValue(const std::string& name) const;
    std::string TextValue(const std::string& name) const;
    std::vector<std::string> LinesValue(const std::string& name) const;
    // A user edit. Returns the names of the fields whose value changed with it (the edited
    // one first; a minimum/maximum partner or the user-agent texts may follow), so the view
    // reloads only those.
    std::vector<std::string> SetValue(const std::string& name, const TFieldValue& value);

    // User-agent page: whether the two text fields may be edited.
    bool UserAgentTextsEditable() const;

    // Problems that keep OK from storing, in page order; empty when OK may go on.
    std::vector<TSettingsError> Validate() const;
    // Stores every field into the working copy (project fields only when editable) and sets the
    // change flags. False, storing nothing, when Validate finds a problem.
    bool Store();
    // Store, then the working copy becomes the program's settings.
    bool Commit(TConfig& target);

    bool IsScanRulesChanged() const { return scanRulesChanged_; }
    bool IsSEORulesChanged() const { return seoRulesChanged_; }
    const std::string& NewDBFilePath() const { return newDBFilePath_; }
    void SetNewDBFilePath(const std::string& path);

    // The white-label logo as picked (PNG bytes) or removed (empty); its file changes only when
    // OK writes it, so Cancel leaves the logo the reports use as it was.
    void SetPendingLogo(std::string pngBytes) { pendingLogo_ = std::move(pngBytes); }
    const std::optional<std::string>& PendingLogo() const { return pendingLogo_; }
    // Writes the picked logo over `file` (whole or not at all) or removes it; nothing without a
    // pick. Throws with the system's reason when the file cannot be written.
    void WritePendingLogo(const std::filesystem::path& file) const;

private:
    void FillUserAgentTexts(std::vector<std::string>& changed);

    TConfig config_;
    bool projectEditable_;
    std::map<std::string, TFieldValue> values_;
    bool scanRulesChanged_ = false;
    bool seoRulesChanged_ = false;
    std::string newDBFilePath_;
    std::optional<std::string> pendingLogo_;
};

class TBase;
class TProject;
class TProjectData;

// Hands work that changes what the view test reads to the window's refilter: prepare runs on a
// worker, the change it returns on the main thread, then the view is filtered again off the
// main thread.
using TChangeViewAfter = std::function<void(std::function<std::function<void()>()> prepare)>;
// What accepted settings do to the loaded project: changed scan or SEO rules recount the
// statistics (counted through changeView on a worker, so the window does not wait for it; the
// view is filtered again after), the project list shows the pages loaded now, and the project's
// settings are saved with it (base null: nothing saved).
void ApplySettingsToLoadedProject(TProjectData& data, TProject* project, bool rulesChanged, TBase* base,
                                  const TChangeViewAfter& changeView);

// The minimum/maximum pairs of the SEO page: the partner of a field, empty when it has none.
std::string SEOPartnerField(const std::string& name, bool* isMinimum = nullptr);

}  // namespace kes
