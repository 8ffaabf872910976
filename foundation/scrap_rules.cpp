/*
 * Keeps named sets of scraping rules in memory, checks their queries and stores them as one JSON
 * file. Loading parses the whole file first, copies a broken one aside, and passes the JSON down
 * from the collection to its sets and their rules; saving walks the same tree and replaces the
 * file. A check sends each rule to the template, query or regular expression validator by its type
 * and puts the reason for an invalid one into the user's language. Sets and rules live on the heap
 * behind their vectors, so a reference from an Add call survives later additions.
 */
#include "foundation/scrap_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>

#include "foundation/lang_msg.h"
#include "foundation/query_reasons.h"
#include "foundation/scrap_regex.h"
#include "html/query_engine.h"
#include "html/xquery_engine.h"
#include "platform/folders.h"
#include "platform/replacing_file.h"

namespace kes {

namespace {

// Not owned: the receiver must outlive its registration. The atomic covers the pointer only, not
// the calls made through it.
std::atomic<IScrapRuleWarnings*> gWarnings{nullptr};

// A missing key or a value of another type gives an empty string, so a file edited by hand does
// not make the load throw.
std::string JsonString(const nlohmann::json& js, const char* key) {
    auto it = js.find(key);
    return it != js.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gives 0 for a missing or non-numeric value and -1 for one too large to be meant; callers check
// the range of the result. 2.7 gives 2, 3000000000 gives -1.
long long JsonInt(const nlohmann::json& js, const char* key) {
    auto it = js.find(key);
    if (it == js.end() || !it->is_number()) return 0;
    if (it->is_number_float()) {
        double d = it->get<double>();
        // The range is tested before the cast because casting a double that does not fit is
        // undefined; a NaN fails both comparisons and gives -1.
        return d >= -1e9 && d <= 1e9 ? static_cast<long long>(d) : -1;
    }
    return it->is_number_unsigned() && it->get<unsigned long long>() > 1'000'000'000ULL
               ? -1
               : it->get<long long>();
}

// Folds A to Z only, whatever the locale; the bytes of other letters must be equal, so "Ä" and "ä"
// differ.
bool EqualsNoCaseAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The caption text with its "%s" replaced by the argument.
std::string FormatOne(std::string text, const std::string& arg) {
    size_t p = text.find("%s");
    // Only the first "%s" is filled, and a "%s" inside the argument stays as it is. A text without
    // a slot comes back unchanged.
    if (p != std::string::npos) text.replace(p, 2, arg);
    return text;
}

bool IsBlank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

std::string ErrnoText(int err) {
    return std::system_category().message(err);
}

}  // namespace

void SetScrapRuleWarnings(IScrapRuleWarnings* receiver) {
    gWarnings = receiver;
}
IScrapRuleWarnings* ScrapRuleWarnings() {
    return gWarnings.load();
}

// ---------------------------------------------------------------------------------------------
TScrapRule::TScrapRule(std::string name, TScrapQueryType qtype, std::string query, std::string attribute,
                       TScrapExtractType etype)
    : name_(std::move(name)),
      queryType_(qtype),
      query_(std::move(query)),
      attribute_(std::move(attribute)),
      extractType_(etype) {}

void TScrapRule::SaveToJSON(nlohmann::json& js) const {
    js["name"] = name_;
    // The enum values themselves are the file format: renumbering them would change the meaning of
    // saved files.
    js["qtype"] = static_cast<int>(queryType_);
    js["query"] = query_;
    js["attr"] = attribute_;
    js["etype"] = static_cast<int>(extractType_);
}

void TScrapRule::LoadFromJSON(const nlohmann::json& js) {
    name_ = JsonString(js, "name");
    long long q = JsonInt(js, "qtype");
    // A number outside the enum becomes qtDefault, so the rest of the file still loads;
    // CheckScrapRule later reports such a rule as invalid.
    queryType_ = q >= qtXPath && q <= qtDefault ? static_cast<TScrapQueryType>(q) : qtDefault;
    query_ = JsonString(js, "query");
    attribute_ = JsonString(js, "attr");
    long long e = JsonInt(js, "etype");
    extractType_ = e >= etTextContent && e <= etUnknown ? static_cast<TScrapExtractType>(e) : etUnknown;
}

// ---------------------------------------------------------------------------------------------
TScrapRule& TScrapRuleSet::Add(const TScrapRule& rule) {
    // Stores a copy. The reference stays good while the vector grows, until this rule is deleted
    // or the set is cleared.
    rules_.push_back(std::make_unique<TScrapRule>(rule));
    return *rules_.back();
}

void TScrapRuleSet::Delete(int i) {
    if (i >= 0 && i < Count()) rules_.erase(rules_.begin() + i);
}

bool TScrapRuleSet::operator==(const TScrapRuleSet& other) const {
    // Order counts, and names are compared with case, unlike in GetNdxByName.
    if (name_ != other.name_ || rules_.size() != other.rules_.size()) return false;
    for (size_t i = 0; i < rules_.size(); ++i)
        if (!(*rules_[i] == *other.rules_[i])) return false;
    return true;
}

std::unique_ptr<TScrapRuleSet> TScrapRuleSet::Clone() const {
    auto out = std::make_unique<TScrapRuleSet>();
    out->AssignFrom(*this);
    return out;
}

void TScrapRuleSet::AssignFrom(const TScrapRuleSet& src) {
    // Without this test, Clear would empty the source before it is copied.
    if (&src == this) return;
    Clear();
    name_ = src.name_;
    for (const auto& r : src.rules_) Add(*r);
}

void TScrapRuleSet::LoadFromJSON(const nlohmann::json& js) {
    Clear();
    name_ = JsonString(js, "name");
    auto it = js.find("rules");
    // A set without a rules array is kept, with its name and no rules.
    if (it == js.end() || !it->is_array()) return;
    for (const auto& el : *it) {
        if (!el.is_object()) continue;
        Add().LoadFromJSON(el);
    }
}

void TScrapRuleSet::SaveToJSON(nlohmann::json& js) const {
    js["name"] = name_;
    nlohmann::json rules = nlohmann::json::array();
    for (const auto& r : rules_) {
        nlohmann::json o = nlohmann::json::object();
        r->SaveToJSON(o);
        rules.push_back(std::move(o));
    }
    js["rules"] = std::move(rules);
}

// Stops at the first invalid rule, so a call shows at most one warning. Rules that need Java or
// could not be checked pass, since only Invalid counts as a failure.
bool TScrapRuleSet::CheckRulesValid(bool showMsg, IScrapRuleWarnings* warnings) const {
    for (const auto& r : rules_) {
        const char* key = nullptr;
        std::string reason;
        // Blank queries are caught first to get a message of their own, without a reason after it.
        if (IsBlank(r->Query()))
            key = "nameQueryEmpty2";
        else if (CheckScrapRule(*r, &reason) == TScrapRuleCheck::Invalid)
            key = "nameInvalidQuery2";
        if (!key) continue;
        if (showMsg) {
            // The caller's receiver goes before the registered one; with neither, the result is
            // returned and nothing is shown.
            IScrapRuleWarnings* box = warnings ? warnings : ScrapRuleWarnings();
            // The engine's reason (a syntax error, the packages to install) follows the message.
            std::string text = GetLangMsg(key);
            if (!reason.empty()) text += "\n" + reason;
            if (box) box->ShowRuleWarning(text, FormatOne(GetLangMsg("nameRuleError"), r->Name()));
        }
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
void TScrapRulesSets::Clear() {
    sets_.clear();
    // A name left behind would make ActiveRuleSet look for a set that is gone and return null,
    // even after new sets were added.
    activeRuleSetName_.clear();
}

TScrapRuleSet& TScrapRulesSets::AddRulesSet(const std::string& name) {
    sets_.push_back(std::make_unique<TScrapRuleSet>(name));
    return *sets_.back();
}

void TScrapRulesSets::Delete(int i) {
    if (i >= 0 && i < Count()) sets_.erase(sets_.begin() + i);
}

bool TScrapRulesSets::operator==(const TScrapRulesSets& other) const {
    if (activeRuleSetName_ != other.activeRuleSetName_ || sets_.size() != other.sets_.size()) return false;
    for (size_t i = 0; i < sets_.size(); ++i)
        if (!(*sets_[i] == *other.sets_[i])) return false;
    return true;
}

// With equal names the first set wins.
int TScrapRulesSets::GetNdxByName(const std::string& sName) const {
    for (size_t i = 0; i < sets_.size(); ++i)
        if (EqualsNoCaseAscii(sets_[i]->Name(), sName)) return static_cast<int>(i);
    return -1;
}

TScrapRuleSet* TScrapRulesSets::GetByName(const std::string& sName) {
    int i = GetNdxByName(sName);
    return i < 0 ? nullptr : sets_[static_cast<size_t>(i)].get();
}

TScrapRuleSet* TScrapRulesSets::ActiveRuleSet() {
    // A name that matches no set gives null; the first set stands in only when no name is stored.
    if (!activeRuleSetName_.empty()) return GetByName(activeRuleSetName_);
    if (sets_.empty()) return nullptr;
    // The choice is stored, so this call can change what operator== compares and what
    // SaveScrapRulesFile writes.
    activeRuleSetName_ = sets_.front()->Name();
    return sets_.front().get();
}

void TScrapRulesSets::AssignFrom(const TScrapRulesSets& src) {
    if (&src == this) return;
    Clear();
    for (const auto& s : src.sets_) AddRulesSet("").AssignFrom(*s);
    // Copied last because Clear has emptied it.
    activeRuleSetName_ = src.activeRuleSetName_;
}

void TScrapRulesSets::LoadFromJSON(const nlohmann::json& js) {
    // Appends to the sets already there, unlike the load of a single set; LoadScrapRulesFile
    // clears them beforehand.
    if (!js.is_array()) return;
    for (const auto& el : js) {
        if (!el.is_object()) continue;
        AddRulesSet("").LoadFromJSON(el);
    }
}

void TScrapRulesSets::SaveToJSON(nlohmann::json& js) const {
    // The caller must pass a JSON array; with any other value, null included, nothing is written.
    if (!js.is_array()) return;
    for (const auto& s : sets_) {
        nlohmann::json o = nlohmann::json::object();
        s->SaveToJSON(o);
        js.push_back(std::move(o));
    }
}

// Covers every set, not just the active one, until the first failure.
bool TScrapRulesSets::CheckRulesValid(bool showMsg, IScrapRuleWarnings* warnings) const {
    for (const auto& s : sets_)
        if (!s->CheckRulesValid(showMsg, warnings)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
namespace {
std::optional<TQueryKind> QueryKindOf(TScrapQueryType t) {
    switch (t) {
        case qtXPath:
            return TQueryKind::XPath;
        case qtXQuery:
            return TQueryKind::XQuery;
        case qtCssPath:
            return TQueryKind::CssPath;
        default:
            // Regular expressions, templates and rules without a type have no query kind and are
            // checked elsewhere.
            return std::nullopt;
    }
}
}  // namespace

namespace {
TScrapRuleCheck CheckScrapRuleInEnglish(const TScrapRule& rule, std::string* reason, bool mayStartJava) {
    // Tested here because the validators below refuse only an empty string themselves, not one of
    // spaces.
    if (IsBlank(rule.Query())) {
        if (reason) *reason = "the query is empty";
        return TScrapRuleCheck::Invalid;
    }
    if (rule.QueryType() == qtTemplate)
        return IsScrapTemplateValid(rule.Query(), reason) ? TScrapRuleCheck::Valid : TScrapRuleCheck::Invalid;
    auto kind = QueryKindOf(rule.QueryType());
    if (!kind)
        return IsScrapQueryValid(rule.Query(), rule.QueryType(), reason) ? TScrapRuleCheck::Valid
                                                                         : TScrapRuleCheck::Invalid;
    // The reason of an invalid query stays in English, for CheckScrapRule to translate by its
    // sentence patterns. In the NeedsEngine and Unchecked cases it is a language key and is looked
    // up right here, so CheckScrapRule leaves those two alone.
    switch (CheckQuery(rule.Query(), *kind, reason, mayStartJava)) {
        case TQueryValidity::Valid:
            return TScrapRuleCheck::Valid;
        case TQueryValidity::NeedsEngine:
            if (reason) *reason = GetLangMsg(*reason);
            return TScrapRuleCheck::NeedsJava;
        case TQueryValidity::Unchecked:
            if (reason) *reason = GetLangMsg(*reason);
            return TScrapRuleCheck::Unchecked;
        default:
            return TScrapRuleCheck::Invalid;
    }
}
}  // namespace

TScrapRuleCheck CheckScrapRule(const TScrapRule& rule, std::string* reason, bool mayStartJava) {
    const TScrapRuleCheck check = CheckScrapRuleInEnglish(rule, reason, mayStartJava);
    // Every window that shows the reason shows it in the user's words.
    if (check == TScrapRuleCheck::Invalid && reason) *reason = QueryReasonText(*reason);
    return check;
}

bool ScrapRuleSkippedForJava(const TScrapRule& rule) {
    auto kind = QueryKindOf(rule.QueryType());
    // The kind is tested first, as the later terms read it; regular expression and template rules
    // therefore give false. The engine's availability is asked only for a query that needs it.
    return kind && NeedsXQueryEngine(rule.Query(), *kind) && !XQueryEngineAvailable();
}

bool IsScrapQueryValid(const std::string& query, TScrapQueryType qtype, std::string* reason) {
    if (query.empty()) {
        if (reason) *reason = "the query is empty";
        return false;
    }
    // Templates have no case here: CheckScrapRule sends them to IsScrapTemplateValid before it
    // comes to this function.
    switch (qtype) {
        case qtXPath:
            return IsQueryValid(query, TQueryKind::XPath, reason);
        case qtXQuery:
            return IsQueryValid(query, TQueryKind::XQuery, reason);
        case qtCssPath:
            return IsQueryValid(query, TQueryKind::CssPath, reason);
        case qtRegEx: {
            TScrapRegex re(query);
            // The words before the colon must stay equal to the pattern in query_reasons.cpp, or
            // the reason is no longer translated.
            if (!re.Ok() && reason) *reason = "invalid regular expression: " + re.Error();
            return re.Ok();
        }
        default:
            if (reason) *reason = "the rule has no query type";
            return false;
    }
}

bool IsScrapTemplateValid(const std::string& tmpl, std::string* reason) {
    if (tmpl.empty()) {
        if (reason) *reason = "the template is empty";
        return false;
    }
    return IsTemplateValid(tmpl, reason);
}

// ---------------------------------------------------------------------------------------------
std::filesystem::path ScrapRulesFilePath() {
    return DataDir() / "ScrapingRules.json";
}

namespace {

// Copies a file that could not be read aside, so that nothing the user wrote is lost.
std::string KeepBrokenFile(const std::filesystem::path& file, const std::string& content) {
    // A copy made at an earlier start with the same content is enough.
    std::error_code ec;
    std::string prefix = file.filename().string() + ".broken-";
    // A bare file name has an empty parent path, which cannot be listed, so the current directory
    // is named instead.
    std::filesystem::path dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) != 0) continue;
        std::error_code sizeEc;
        // Comparing sizes first spares reading copies that cannot be equal; one whose size cannot
        // be read is passed over.
        if (it->file_size(sizeEc) != content.size() || sizeEc) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (ss.str() == content) return it->path().string();
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::filesystem::path target = file;
    target += std::string(".broken-") + stamp;
    // Copies made within the same second get the endings -1 to -99.
    for (int n = 1; std::filesystem::exists(target) && n < 100; ++n) {
        target = file;
        target += std::string(".broken-") + stamp + "-" + std::to_string(n);
    }
    ec.clear();
    // Without an overwrite option an existing target makes the copy fail, so an earlier copy is
    // never replaced, even when all the endings are taken. An empty result tells the caller that
    // nothing was kept.
    std::filesystem::copy_file(file, target, std::filesystem::copy_options::none, ec);
    if (ec) return {};
    return target.string();
}

}  // namespace

bool LoadScrapRulesFile(TScrapRulesSets& sets, const std::filesystem::path& file, std::string* error,
                        bool* keptAside) {
    // Cleared before anything is read, so a failed load leaves no sets. A missing or blank file is
    // a success with no sets.
    sets.Clear();
    if (keptAside) *keptAside = false;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return true;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + file.string() + ": " + ErrnoText(errno);
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (IsBlank(text)) return true;

    std::string why;
    nlohmann::json js;
    try {
        js = nlohmann::json::parse(text);
        // Well-formed JSON of another shape, such as [1], is treated like a syntax error and
        // copied aside too.
        if (!js.is_object()) why = "the file does not hold a JSON object";
    } catch (const nlohmann::json::exception& e) {
        why = e.what();
    }
    if (!why.empty()) {
        std::string kept = KeepBrokenFile(file, text);
        // Also true when an earlier copy with the same content was found.
        if (keptAside) *keptAside = !kept.empty();
        if (error) {
            *error = "the scraping rules file " + file.string() + " is broken (" + why + ")";
            *error += kept.empty() ? "; it was left as it is" : "; it was copied to " + kept;
        }
        return false;
    }
    auto it = js.find("templates");
    // A missing templates array is not an error; the collection just stays empty.
    if (it != js.end() && it->is_array()) sets.LoadFromJSON(*it);
    // Without sets the stored name would point at nothing and is dropped.
    sets.SetActiveRuleSetName(sets.Count() > 0 ? JsonString(js, "active_name") : std::string());
    return true;
}

bool SaveScrapRulesFile(const TScrapRulesSets& sets, const std::filesystem::path& file, std::string* error) {
    nlohmann::json js = nlohmann::json::object();
    js["active_name"] = sets.ActiveRuleSetName();
    nlohmann::json templates = nlohmann::json::array();
    sets.SaveToJSON(templates);
    js["templates"] = std::move(templates);
    // Writes compact JSON with non-ASCII characters escaped. Invalid UTF-8 in a name or query is
    // replaced; the default handler would throw, and this line is outside the try block.
    std::string text = js.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);

    std::filesystem::path dir = file.parent_path();
    std::error_code ec;
    // An error here is not reported by itself: the write is tried anyway, and its exception
    // supplies the text.
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    try {
        WriteFileAtomically(file, text, 0600);  // owner-only, like the other settings files
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    return true;
}

}  // namespace kes
