#pragma once
// Scraping rules: a rule is a query with what to extract, a rule set is a named ordered list
// of rules, and TScrapRulesSets is the program's list of sets with the active set's name.
// They are kept in "ScrapingRules.json" in the data folder.
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kes {

enum TScrapQueryType : int {
    qtXPath = 0,
    qtXQuery = 1,
    qtCssPath = 2,
    qtRegEx = 3,
    qtTemplate = 4,
    qtDefault = 5
};
enum TScrapExtractType : int {
    etTextContent = 0,
    etOuterHTML = 1,
    etInnerHTML = 2,
    etAnyPart = 3,
    etUnknown = 4
};

class TScrapRule {
public:
    TScrapRule() = default;
    TScrapRule(std::string name, TScrapQueryType qtype, std::string query, std::string attribute = "",
               TScrapExtractType etype = etTextContent);

    const std::string& Name() const { return name_; }
    void SetName(std::string v) { name_ = std::move(v); }
    TScrapQueryType QueryType() const { return queryType_; }
    void SetQueryType(TScrapQueryType v) { queryType_ = v; }
    const std::string& Query() const { return query_; }
    void SetQuery(std::string v) { query_ = std::move(v); }
    const std::string& Attribute() const { return attribute_; }
    void SetAttribute(std::string v) { attribute_ = std::move(v); }
    TScrapExtractType ExtractType() const { return extractType_; }
    void SetExtractType(TScrapExtractType v) { extractType_ = v; }

    void Assign(const TScrapRule& src) { *this = src; }
    bool operator==(const TScrapRule&) const = default;
    // "name", "qtype", "query", "attr", "etype"; missing or mistyped members read as empty/0,
    // numbers outside their enumeration as qtDefault / etUnknown.
    void SaveToJSON(nlohmann::json& js) const;
    void LoadFromJSON(const nlohmann::json& js);

private:
    std::string name_;
    TScrapQueryType queryType_ = qtXPath;
    std::string query_;
    std::string attribute_;
    TScrapExtractType extractType_ = etTextContent;
};

// Where CheckRulesValid shows its warning; the GUI installs one, the engine never shows a box.
class IScrapRuleWarnings {
public:
    virtual ~IScrapRuleWarnings() = default;
    virtual void ShowRuleWarning(const std::string& text, const std::string& caption) = 0;
};
// Process-wide receiver of rule warnings (null: warnings are dropped). Set on the main thread.
void SetScrapRuleWarnings(IScrapRuleWarnings* receiver);
IScrapRuleWarnings* ScrapRuleWarnings();

class TScrapRuleSet {
public:
    TScrapRuleSet() = default;
    explicit TScrapRuleSet(std::string name) : name_(std::move(name)) {}
    // Copies are deep (settings keep a copy that the settings dialog edits).
    TScrapRuleSet(const TScrapRuleSet& src) { AssignFrom(src); }
    TScrapRuleSet& operator=(const TScrapRuleSet& src) {
        AssignFrom(src);
        return *this;
    }
    TScrapRuleSet(TScrapRuleSet&&) = default;
    TScrapRuleSet& operator=(TScrapRuleSet&&) = default;
    bool operator==(const TScrapRuleSet& other) const;

    const std::string& Name() const { return name_; }
    void SetName(std::string v) { name_ = std::move(v); }

    int Count() const { return static_cast<int>(rules_.size()); }
    TScrapRule& operator[](int i) { return *rules_.at(static_cast<size_t>(i)); }
    const TScrapRule& operator[](int i) const { return *rules_.at(static_cast<size_t>(i)); }
    TScrapRule& Add(const TScrapRule& rule = TScrapRule());
    void Delete(int i);
    void Clear() { rules_.clear(); }

    std::unique_ptr<TScrapRuleSet> Clone() const;
    void AssignFrom(const TScrapRuleSet& src);
    void LoadFromJSON(const nlohmann::json& js);
    void SaveToJSON(nlohmann::json& js) const;

    // The rules in order; the first empty or invalid query ends the check with false, after a
    // warning (when showMsg) through the given receiver, or the process-wide one when null.
    // A rule that only needs Java passes: it is kept and skipped where Java is missing.
    bool CheckRulesValid(bool showMsg, IScrapRuleWarnings* warnings = nullptr) const;

private:
    std::string name_;
    std::vector<std::unique_ptr<TScrapRule>> rules_;
};

class TScrapRulesSets {
public:
    TScrapRulesSets() = default;
    TScrapRulesSets(const TScrapRulesSets& src) { AssignFrom(src); }
    TScrapRulesSets& operator=(const TScrapRulesSets& src) {
        AssignFrom(src);
        return *this;
    }
    TScrapRulesSets(TScrapRulesSets&&) = default;
    TScrapRulesSets& operator=(TScrapRulesSets&&) = default;
    bool operator==(const TScrapRulesSets& other) const;

    int Count() const { return static_cast<int>(sets_.size()); }
    TScrapRuleSet& operator[](int i) { return *sets_.at(static_cast<size_t>(i)); }
    const TScrapRuleSet& operator[](int i) const { return *sets_.at(static_cast<size_t>(i)); }

    void Clear();
    TScrapRuleSet& AddRulesSet(const std::string& name);
    void Delete(int i);
    // Index of the first set whose name equals sName without regard to ASCII case; -1 when none.
    int GetNdxByName(const std::string& sName) const;
    TScrapRuleSet* GetByName(const std::string& sName);

    const std::string& ActiveRuleSetName() const { return activeRuleSetName_; }
    void SetActiveRuleSetName(std::string v) { activeRuleSetName_ = std::move(v); }
    // The set named by ActiveRuleSetName (null when none has that name); with no name the first
    // set, whose name is then remembered; null when there is no set.
    TScrapRuleSet* ActiveRuleSet();

    void AssignFrom(const TScrapRulesSets& src);
    // js must be an array: each object element becomes a set; anything else is ignored.
    void LoadFromJSON(const nlohmann::json& js);
    void SaveToJSON(nlohmann::json& js) const;

    bool CheckRulesValid(bool showMsg, IScrapRuleWarnings* warnings = nullptr) const;

private:
    std::string activeRuleSetName_;
    std::vector<std::unique_ptr<TScrapRuleSet>> sets_;
};

// What a rule's check found. NeedsJava: an XPath 3.1/XQuery rule with no Java runtime or
// Saxon-HE here (the reason is NeedsJavaText()); such a rule is kept, saved, and skipped by
// crawls. Unchecked: such a rule whose check would have to start Java, when that is not wanted.
enum class TScrapRuleCheck { Valid, Invalid, NeedsJava, Unchecked };
TScrapRuleCheck CheckScrapRule(const TScrapRule& rule, std::string* reason = nullptr,
                               bool mayStartJava = true);
// A rule that needs Java where there is none.
bool ScrapRuleSkippedForJava(const TScrapRule& rule);

// True only for a query that is valid here (a rule that needs missing Java is not).
bool IsScrapQueryValid(const std::string& query, TScrapQueryType qtype, std::string* reason = nullptr);
bool IsScrapTemplateValid(const std::string& tmpl, std::string* reason = nullptr);

// "ScrapingRules.json" in the data folder.
std::filesystem::path ScrapRulesFilePath();

// Reads the file into sets (cleared first). A missing file is no error and leaves no sets. A
// file that cannot be read or parsed gives false with the reason; it is then copied aside
// ("ScrapingRules.json.broken-<time>") so that a later save cannot lose what the user had;
// keptAside tells whether that copy was made.
bool LoadScrapRulesFile(TScrapRulesSets& sets, const std::filesystem::path& file,
                        std::string* error = nullptr, bool* keptAside = nullptr);
// Writes {"active_name", "templates"} compactly with non-ASCII as \u escapes. The old file is
// replaced only once the new one is completely written.
bool SaveScrapRulesFile(const TScrapRulesSets& sets, const std::filesystem::path& file,
                        std::string* error = nullptr);

}  // namespace kes
