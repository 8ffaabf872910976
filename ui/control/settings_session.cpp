/*
 * Describes every editable setting as a table entry with a getter and a setter, and runs an
 * editing session over a private copy of the configuration. The constructor reads each setting
 * into a map of values, SetValue changes only that map, and Validate checks it together with the
 * providers and scraping rules held in the copy. Store writes the map into the copy and notes
 * which kinds of rules changed; Commit then hands the copy to the target.
 * ApplySettingsToLoadedProject works from the application's own configuration, so it acts on what
 * was committed there before the call.
 */
#include "ui/control/settings_session.h"

#include <algorithm>
#include <memory>

#include "analysis/maker_service_contract.h"
#include "foundation/analytics_services.h"
#include "foundation/base.h"
#include "foundation/include_exclude.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/projects_table.h"
#include "foundation/url_functions.h"
#include "foundation/user_agents.h"
#include "model/hashed_url.h"
#include "model/project_data.h"
#include "platform/ascii.h"
#include "platform/replacing_file.h"
#include "ui/control/chain_counters.h"
#include "ui/control/pages_grid_rows.h"

namespace kes {

namespace {

// A bool counts as 1 or 0, while text, lines and an unset value count as 0, so a value of the
// wrong kind never throws.
long long AsInt(const TFieldValue& v) {
    if (const auto* i = std::get_if<long long>(&v)) return *i;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return 0;
}
// Any number other than 0 is true, so 2 reads as true; text and lines read as false.
bool AsBool(const TFieldValue& v) {
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    return AsInt(v) != 0;
}
// Numbers are not turned into text: a value of another kind gives an empty string.
std::string AsText(const TFieldValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}
std::vector<std::string> AsLines(const TFieldValue& v) {
    if (const auto* l = std::get_if<std::vector<std::string>>(&v)) return *l;
    return {};
}

// Rule lines as the settings keep them: trimmed, no empty lines.
std::vector<std::string> RuleLines(const std::vector<std::string>& lines) {
    // Order and duplicates are kept: " /a ", "" and "/b" become "/a" and "/b".
    std::vector<std::string> out;
    for (const auto& l : lines) {
        std::string t = Trim(l);
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

// http or https with a host: what a request to an outside service needs.
bool IsWebRequestAddress(const std::string& url) {
    const std::string lower = LowerAscii(url);
    if (lower.rfind("https://", 0) != 0 && lower.rfind("http://", 0) != 0) return false;
    // Callers trim first, so a blank or line break found here lies inside the address and makes it
    // unusable.
    if (url.find_first_of(" \t\r\n") != std::string::npos) return false;
    return !ExtractHost(url).empty();
}

// Pastes prop into a getter call and a setter call: ThreadCount gives c.ThreadCount() and
// c.SetThreadCount(). The limits lo and hi are applied by SetValue, not by these functions, and
// the configuration's setter may still keep a different value, which Store allows for. The false
// before effect marks the field as not belonging to the project part.
#define KES_INT(page, name, caption, prop, lo, hi, step, effect, unit)                      \
    TSettingsField {                                                                        \
        page, name, caption, TFieldKind::Int, lo, hi, step, false, effect,                  \
            [](const TConfig& c) { return TFieldValue(static_cast<long long>(c.prop())); }, \
            [](TConfig& c, const TFieldValue& v) { c.Set##prop(AsInt(v)); }, unit           \
    }
// Reads and writes the member directly, without a setter. The member may be a nested one, such as
// Service.SendUsageLog, since it is simply pasted after "c.".
#define KES_BOOL(page, name, caption, member, effect)                      \
    TSettingsField {                                                       \
        page, name, caption, TFieldKind::Bool, 0, 1, 1, false, effect,     \
            [](const TConfig& c) { return TFieldValue(c.member); },        \
            [](TConfig& c, const TFieldValue& v) { c.member = AsBool(v); } \
    }
// Trims on the way into the configuration, so a field where outer blanks matter, such as the
// password, needs its own entry. The upper limit of 0 means that SetValue does not shorten the
// text.
#define KES_TEXT(page, name, caption, member, kind)                              \
    TSettingsField {                                                             \
        page, name, caption, kind, 0, 0, 1, false, TFieldEffect::None,           \
            [](const TConfig& c) { return TFieldValue(c.member); },              \
            [](TConfig& c, const TFieldValue& v) { c.member = Trim(AsText(v)); } \
    }

// The effect decides which flag Store raises when the field's value really changes; a field with
// kNone raises neither.
constexpr auto kNone = TFieldEffect::None;
constexpr auto kScan = TFieldEffect::ScanRules;
constexpr auto kSEO = TFieldEffect::SEORules;

// Store writes the fields in the order they are added here, so moving an entry also changes when
// its setter runs.
std::vector<TSettingsField> MakeFields() {
    std::vector<TSettingsField> f;
    // Main
    f.push_back(
        KES_INT("TabMain", "FldThreadCount", "nameThreadCount", ThreadCount, 1, 100, 1, kNone, nullptr));
    f.push_back(KES_INT("TabMain", "FldMaxLevel", "nameMaxLevel", MaxLevel, 0, 99, 1, kNone, nullptr));
    f.push_back(KES_INT("TabMain", "FldMaxScanTime", "nameMaxScanTime", MaxScanTime, 0, 99999, 1, kNone,
                        "nameHours"));
    // Applies to the entry added last, so it must stay right after the scan time field.
    f.back().Digits = 2;  // hours: longer limits come by the arrows only
    f.push_back(KES_INT("TabMain", "FldRequestDelay", "nameRequestDelay", RequestDelay, 0, 9999, 10, kNone,
                        "nameMs"));
    f.push_back(KES_INT("TabMain", "FldRequestTimeout", "nameRequestTimeout", RequestTimeout, 3, 3600, 1,
                        kNone, "nameSec"));
    f.push_back(
        KES_INT("TabMain", "FldMaxRedirects", "nameMAXRedirCnt", MaxRedirects, 1, 5, 1, kNone, nullptr));
    f.push_back(KES_INT("TabMain", "FldMaxSitePageCrawlCount", "nameMaxSitePages", MaxSitePageCrawlCount, 1,
                        20000000, 50, kNone, nullptr));
    f.push_back(KES_INT("TabMain", "FldSiteMapURLCount", "nameSiteMapURLCount", SiteMapURLCount, 0, 9999999,
                        5000, kNone, nullptr));
    f.push_back(KES_BOOL("TabMain", "cbBringToFront", "nameBringToFront", BringToFront, kNone));
    // Scanning rules: cookies first, then the switches in the order their changes are compared.
    f.push_back(TSettingsField{
        "TabScanRules", "cbCookies", "nameCookiesMod", TFieldKind::Choice, 0, 3, 1, false, kNone,
        [](const TConfig& c) {
            // Entries: persistent, session, none.
            return TFieldValue(static_cast<long long>(c.CookiesMode == cookPersistent ? 0
                                                      : c.CookiesMode == cookSession  ? 1
                                                                                      : 2));
        },
        [](TConfig& c, const TFieldValue& v) {
            const long long e = AsInt(v);
            // SetValue does not limit choice fields, so any entry other than 0 and 1 ends up here
            // as no cookies.
            c.CookiesMode = e == 0 ? cookPersistent : e == 1 ? cookSession : cookNone;
        }});
    f.push_back(KES_BOOL("TabScanRules", "cbCheckMetaRobots", "nameCheckMetaRobots", CheckMetaRobots, kScan));
    f.push_back(
        KES_BOOL("TabScanRules", "cbCheckRelNofollow", "nameCheckRelNofollow", CheckRelNoFollow, kScan));
    // Its effect is kNone, so changing this switch alone does not make Store report changed
    // scanning rules.
    f.push_back(KES_BOOL("TabScanRules", "cbCheckFileRobots", "nameCheckFileRobots", CheckFileRobots, kNone));
    f.push_back(
        KES_BOOL("TabScanRules", "cbCheckRelCanonical", "nameCheckRelCanonical", CheckRelCanonical, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbCheckBaseHref", "nameBaseTage", CheckBaseHref, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbCheckXRobots", "nameXRobotsTag", CheckXRobots, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbSubdomains", "nameCheckSubdomains", SubdomainsAsInternal, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbInclHTML", "HTML", IncludeHTML, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbInclImages", "nameImages", IncludeImages, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbInclDocs", "nameDocs", IncludeDocs, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbInclVideo", "nameVideo", IncludeVideo, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbInclJS", "JavaScript", IncludeJS, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbInclCSS", "nameCSS", IncludeCSS, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbInclOther", "nameOther", IncludeOther, kScan));
    f.push_back(KES_BOOL("TabScanRules", "cbInclExternal", "nameExternal", IncludeExternal, kScan));
    // SEO, in the order their changes are compared.
    f.push_back(KES_INT("TabSEO", "FldTitleLenMin", "nameTitle", TitleMinLen, 5, 500, 1, kSEO, nullptr));
    // Both ends of a range carry the same caption; only the field names tell them apart, and
    // kPairs refers to those names.
    f.push_back(KES_INT("TabSEO", "FldTitleLenMax", "nameTitle", TitleMaxLen, 5, 500, 1, kSEO, nullptr));
    f.push_back(
        KES_INT("TabSEO", "FldKeywordsLenMin", "nameKWLength", KeywordsMinLen, 5, 500, 1, kSEO, nullptr));
    f.push_back(
        KES_INT("TabSEO", "FldKeywordsLenMax", "nameKWLength", KeywordsMaxLen, 5, 500, 1, kSEO, nullptr));
    f.push_back(KES_INT("TabSEO", "FldDescriptionLenMin", "nameDescrLength", DescriptionMinLen, 5, 1000, 1,
                        kSEO, nullptr));
    f.push_back(KES_INT("TabSEO", "FldDescriptionLenMax", "nameDescrLength", DescriptionMaxLen, 5, 1000, 1,
                        kSEO, nullptr));
    f.push_back(KES_INT("TabSEO", "FldH1H6LenMin", "nameH1H6Length", H1H6MinLen, 5, 100, 1, kSEO, nullptr));
    f.push_back(KES_INT("TabSEO", "FldH1H6LenMax", "nameH1H6Length", H1H6MaxLen, 5, 100, 1, kSEO, nullptr));
    f.push_back(KES_INT("TabSEO", "FldContentLenMin", "nameContentLen", ContentMinLen, 200, 500000, 5, kSEO,
                        nullptr));
    f.push_back(KES_INT("TabSEO", "FldContentLenMax", "nameContentLen", ContentMaxLen, 200, 500000, 5, kSEO,
                        nullptr));
    f.push_back(KES_INT("TabSEO", "FldInternalLinksMax", "nameIntLinksCnt", IntLinksCountMax, 1, 10000, 1,
                        kSEO, nullptr));
    f.push_back(
        KES_INT("TabSEO", "FldExternalMax", "nameExtLinksCnt", ExtLinksCountMax, 1, 1000, 1, kSEO, nullptr));
    f.push_back(
        KES_INT("TabSEO", "FldImageSizeMax", "nameMaxImageSize", ImageSizeMax, 0, 204800, 1, kSEO, "KB"));
    f.push_back(
        KES_INT("TabSEO", "FldHTMLRatioMin", "nameMinTextHTMLRatio", TextHTMLRatioMin, 1, 100, 1, kSEO, "%"));
    // Custom robots.txt
    f.push_back(
        KES_BOOL("TabCustomRobots", "cbUseCustomRobots", "nameUseCustomRobots", UseCustomRobots, kNone));
    // The lines are kept exactly as typed, blank lines and indents included, unlike the exclude
    // and include lists, which pass through RuleLines.
    f.push_back(TSettingsField{"TabCustomRobots", "FldCustomRobots", "nameCustomRobots", TFieldKind::Lines, 0,
                               0, 1, false, kNone,
                               [](const TConfig& c) { return TFieldValue(c.CustomRobots); },
                               [](TConfig& c, const TFieldValue& v) { c.CustomRobots = AsLines(v); }});
    // User agent (project part). "User-defined" is entry 16 here and type -1 in the settings.
    f.push_back(TSettingsField{"TabUserAgent", "cbUserAgentType", "nameUserAgentType", TFieldKind::Choice, 0,
                               kUserDefinedAgentEntry + 1, 1, true, kNone,
                               [](const TConfig& c) {
                                   // Any type outside the built-in list, not only -1, is shown as
                                   // the user-defined entry, so the choice never points past its
                                   // end.
                                   const int t = c.UserAgentType;
                                   return TFieldValue(static_cast<long long>(
                                       t >= 0 && t < kUserAgentCount ? t : kUserDefinedAgentEntry));
                               },
                               [](TConfig& c, const TFieldValue& v) {
                                   const long long e = AsInt(v);
                                   // The way back folds every entry outside the list into -1; a
                                   // stray stored type of -5 therefore becomes -1 after a save.
                                   c.UserAgentType = e >= 0 && e < kUserAgentCount ? static_cast<int>(e) : -1;
                               }});
    // Comes after the type, so Store sets the agent type first and the two texts after it. The
    // limit of 200 is the length to which SetValue cuts the text.
    f.push_back(TSettingsField{"TabUserAgent", "FldUserAgent", "User-Agent", TFieldKind::Text, 0, 200, 1,
                               true, kNone, [](const TConfig& c) { return TFieldValue(c.UserAgent()); },
                               [](TConfig& c, const TFieldValue& v) { c.SetUserAgent(AsText(v)); }});
    f.push_back(TSettingsField{"TabUserAgent", "FldBotAgent", "nameBotAgent", TFieldKind::Text, 0, 200, 1,
                               true, kNone, [](const TConfig& c) { return TFieldValue(c.BotAgent()); },
                               [](TConfig& c, const TFieldValue& v) { c.SetBotAgent(AsText(v)); }});
    f.push_back(
        KES_BOOL("TabCustomHeaders", "cbUseCustomHeaders", "nameUseCustomHeaders", UseCustomHeaders, kNone));
    f.push_back(KES_BOOL("TabProxyServer", "cbUseProxy", "nameUseProxy", UseProxy, kNone));
    // Exceptions and includes (project part).
    f.push_back(
        TSettingsField{"TabExclude", "FldExclude", "nameExceptMemo", TFieldKind::Lines, 0, 0, 1, true, kNone,
                       [](const TConfig& c) { return TFieldValue(c.Exclude.Items()); },
                       [](TConfig& c, const TFieldValue& v) { c.Exclude.Assign(RuleLines(AsLines(v))); }});
    // Goes through the same clean-up that Validate applies before testing the patterns, so what
    // was checked is what gets stored.
    f.push_back(
        TSettingsField{"TabInclude", "FldInclude", "nameIncludeMemo", TFieldKind::Lines, 0, 0, 1, true, kNone,
                       [](const TConfig& c) { return TFieldValue(c.Include.Items()); },
                       [](TConfig& c, const TFieldValue& v) { c.Include.Assign(RuleLines(AsLines(v))); }});
    // PageRank
    f.push_back(
        TSettingsField{"TabPageRank", "rgPRFormula", "namePRCalc", TFieldKind::Choice, 0, 2, 1, false, kNone,
                       [](const TConfig& c) { return TFieldValue(static_cast<long long>(c.PRFormula)); },
                       [](TConfig& c, const TFieldValue& v) { c.PRFormula = AsInt(v) == 1 ? 1 : 0; }});
    f.push_back(TSettingsField{
        "TabPageRank", "spinIterations", "nameIterat", TFieldKind::Int, 1, 50, 1, false, kNone,
        [](const TConfig& c) { return TFieldValue(static_cast<long long>(c.PRMaxIterations)); },
        [](TConfig& c, const TFieldValue& v) {
            // Limited again here because the constructor loads values without passing through
            // SetValue: a configuration that holds 80 would otherwise be written back as 80
            // instead of 50.
            c.PRMaxIterations = static_cast<int>(std::clamp(AsInt(v), 1LL, 50LL));
        }});
    // PageSpeed
    f.push_back(KES_TEXT("TabPageSpeed", "edAPIKey", "nameAPIKey", APIKey, TFieldKind::Secret));
    f.push_back(TSettingsField{"TabPageSpeed", "edPageSpeedAPIURL", "namePageSpeedAPIURL", TFieldKind::Text,
                               0, 0, 1, false, kNone,
                               [](const TConfig& c) { return TFieldValue(c.PageSpeedAPIURL); },
                               [](TConfig& c, const TFieldValue& v) {
                                   // Clearing the field restores the default address, so after a
                                   // save the setting is never empty.
                                   const std::string url = Trim(AsText(v));
                                   c.PageSpeedAPIURL = url.empty() ? TConfig::kDefaultPageSpeedAPIURL : url;
                               }});
    f.push_back(TSettingsField{
        "TabPageSpeed", "rgStrategy", "nameStrategy", TFieldKind::Choice, 0, 2, 1, false, kNone,
        [](const TConfig& c) {
            // Anything but msMobile shows as entry 0, and the setter likewise takes any entry but
            // 1 as desktop.
            return TFieldValue(static_cast<long long>(c.APIStrategy == msMobile ? 1 : 0));
        },
        [](TConfig& c, const TFieldValue& v) { c.APIStrategy = AsInt(v) == 1 ? msMobile : msDesktop; }});
    // Authentication: stored as typed (a password may begin or end with a blank).
    f.push_back(TSettingsField{"TabAuth", "FldLogin", "nameProxyLogin", TFieldKind::Text, 0, 0, 1, false,
                               kNone, [](const TConfig& c) { return TFieldValue(c.Login); },
                               [](TConfig& c, const TFieldValue& v) { c.Login = AsText(v); }});
    f.push_back(TSettingsField{"TabAuth", "FldPassword", "nameProxyPass", TFieldKind::Secret, 0, 0, 1, false,
                               kNone, [](const TConfig& c) { return TFieldValue(c.Pass); },
                               [](TConfig& c, const TFieldValue& v) { c.Pass = AsText(v); }});
    f.push_back(KES_BOOL("TabScrap", "cbScrap", "nameScrap", UseScrapRules, kNone));
    // White label
    f.push_back(KES_TEXT("TabWhiteLabel", "edWLName", "nameName", WLName, TFieldKind::Text));
    f.push_back(KES_TEXT("TabWhiteLabel", "edWLEmail", "E-mail", WLEmail, TFieldKind::Text));
    f.push_back(KES_TEXT("TabWhiteLabel", "edWLPhone", "namePhone", WLPhone, TFieldKind::Text));
    f.push_back(KES_TEXT("TabWhiteLabel", "edWLWebsite", "nameWebSite", WLWebSite, TFieldKind::Text));
    f.push_back(KES_TEXT("TabWhiteLabel", "edWLAddress", "Address", WLAddress, TFieldKind::Text));
    // The maker's web service: nothing is sent anywhere until an https address is set.
    f.push_back(
        KES_TEXT("TabService", "edServiceSiteURL", "nameServiceSiteURL", Service.SiteURL, TFieldKind::Text));
    f.push_back(KES_TEXT("TabService", "edServiceUpdateURL", "nameServiceUpdateURL", Service.UpdateURL,
                         TFieldKind::Text));
    f.push_back(KES_TEXT("TabService", "edServiceDownloadURL", "nameServiceDownloadURL",
                         Service.DownloadPageURL, TFieldKind::Text));
    f.push_back(KES_TEXT("TabService", "edServiceKey", "nameServiceKey", Service.Key, TFieldKind::Secret));
    f.push_back(KES_BOOL("TabService", "cbSendUsageLog", "nameSendUsageLog", Service.SendUsageLog, kNone));
    return f;
}

#undef KES_INT
#undef KES_BOOL
#undef KES_TEXT

// The two ends of a length range, given by field name.
struct TPair {
    const char* Min;
    const char* Max;
};
// SetValue keeps each pair in order. Limits with only an upper end, such as the image size and
// link counts, have no partner and so no entry here. A field renamed in MakeFields must be renamed
// here too, or its range is no longer kept in order.
constexpr TPair kPairs[] = {{"FldTitleLenMin", "FldTitleLenMax"},
                            {"FldKeywordsLenMin", "FldKeywordsLenMax"},
                            {"FldDescriptionLenMin", "FldDescriptionLenMax"},
                            {"FldH1H6LenMin", "FldH1H6LenMax"},
                            {"FldContentLenMin", "FldContentLenMax"}};

}  // namespace

// Built once, on first use, and never changed afterwards, so pointers to its entries stay valid
// for the rest of the run. The language makes this first use thread-safe.
const std::vector<TSettingsField>& SettingsFields() {
    static const std::vector<TSettingsField> fields = MakeFields();
    return fields;
}

// The name must match exactly, including case. Validate uses the result without a null test, which
// holds only while the names it lists exist in the table.
const TSettingsField* FindSettingsField(const std::string& name) {
    for (const auto& f : SettingsFields())
        if (name == f.Name) return &f;
    return nullptr;
}

// For "FldTitleLenMax" this gives "FldTitleLenMin" and sets isMinimum to false. A field without a
// partner gives an empty string and leaves isMinimum untouched, so the caller has to initialise
// it.
std::string SEOPartnerField(const std::string& name, bool* isMinimum) {
    for (const auto& p : kPairs) {
        if (name == p.Min) {
            if (isMinimum) *isMinimum = true;
            return p.Max;
        }
        if (name == p.Max) {
            if (isMinimum) *isMinimum = false;
            return p.Min;
        }
    }
    return {};
}

// The source is copied and never written to; changes reach a configuration only through Commit.
TSettingsSession::TSettingsSession(const TConfig& source, bool projectEditable)
    : config_(source), projectEditable_(projectEditable) {
    for (const auto& f : SettingsFields()) values_[f.Name] = f.Get(config_);
    std::vector<std::string> ignored;
    // For a built-in agent the two texts come from the agent list and replace those read from the
    // configuration. No control shows them yet, so the list of changed names is dropped.
    FillUserAgentTexts(ignored);
}

// An unknown name gives one shared default value instead of an error. For a known name the
// reference points into the map and shows later changes to that field.
const TFieldValue& TSettingsSession::Value(const std::string& name) const {
    static const TFieldValue none;
    auto it = values_.find(name);
    return it == values_.end() ? none : it->second;
}
// This and the next three readers convert as the helpers above do: an unknown name or a value of
// another kind gives 0, false, an empty text or no lines.
long long TSettingsSession::IntValue(const std::string& name) const {
    return AsInt(Value(name));
}
bool TSettingsSession::BoolValue(const std::string& name) const {
    return AsBool(Value(name));
}
std::string TSettingsSession::TextValue(const std::string& name) const {
    return AsText(Value(name));
}
std::vector<std::string> TSettingsSession::LinesValue(const std::string& name) const {
    return AsLines(Value(name));
}

// Returns the names whose controls have to be shown again. The field itself is among them because
// its value may have been cut or limited; an unknown name changes nothing and returns an empty
// list. Project fields are accepted here even when they are not editable, and it is Store that
// leaves them out.
std::vector<std::string> TSettingsSession::SetValue(const std::string& name, const TFieldValue& value) {
    const TSettingsField* f = FindSettingsField(name);
    if (!f) return {};
    std::vector<std::string> changed{name};
    TFieldValue v = value;
    // A redirect limit entered as 9 becomes 5, the field's maximum. This also turns a bool or an
    // unset value into a number.
    if (f->Kind == TFieldKind::Int) v = std::clamp(AsInt(v), f->Min, f->Max);
    // A maximum of 0 means no limit. The length is counted in bytes, so in UTF-8 a letter outside
    // ASCII uses up more than one.
    if (f->Kind == TFieldKind::Text && f->Max > 0) {
        std::string t = AsText(v);
        if (t.size() > static_cast<std::size_t>(f->Max)) t.resize(static_cast<std::size_t>(f->Max));
        v = t;
    }
    values_[name] = v;
    bool isMin = false;
    const std::string partner = SEOPartnerField(name, &isMin);
    if (!partner.empty()) {
        // Puts the new value and its partner into minimum and maximum order, whichever end is
        // being edited.
        const long long lo = isMin ? AsInt(v) : IntValue(partner);
        const long long hi = isMin ? IntValue(partner) : AsInt(v);
        // The field being edited gives way, so the other end stays as the user set it.
        if (lo >= hi) {
            // With a title maximum of 50, entering a minimum of 60 gives lo 60 and hi 50, so the
            // minimum becomes 49. Equal ends count as crossed too: entering 50 also gives 49.
            const long long fixed = isMin ? hi - 1 : lo + 1;
            // One step past the partner can leave the field's own range, so the result is limited
            // again: with the maximum at 5, the minimum comes to 4 and is raised to 5.
            values_[name] = std::clamp(fixed, f->Min, f->Max);
        }
    }
    // Must follow the store into values_, because the agent texts are looked up from the entry
    // kept there.
    if (name == "cbUserAgentType") FillUserAgentTexts(changed);
    return changed;
}

// Adds to the list it is given and does not clear it, so the names already collected by SetValue
// survive.
void TSettingsSession::FillUserAgentTexts(std::vector<std::string>& changed) {
    const long long e = IntValue("cbUserAgentType");
    // The test also keeps the index within the agent list for the two lookups below.
    if (e < 0 || e >= kUserAgentCount) return;  // user-defined keeps the last texts
    values_["FldUserAgent"] = UserAgentString(static_cast<int>(e));
    values_["FldBotAgent"] = UserAgentRobotsToken(static_cast<int>(e));
    changed.push_back("FldUserAgent");
    changed.push_back("FldBotAgent");
}

// Stray agent types count as user-defined here as well, since the field's getter has already
// mapped them to that entry.
bool TSettingsSession::UserAgentTextsEditable() const {
    return projectEditable_ && IntValue("cbUserAgentType") == kUserDefinedAgentEntry;
}

// Kept in the session only: neither Store nor Commit writes this path into the configuration.
void TSettingsSession::SetNewDBFilePath(const std::string& path) {
    newDBFilePath_ = Trim(path);
}

// The pending logo has three states: unset leaves the file alone, empty removes it, and anything
// else replaces its content. Failures to remove the file or create its folder are thrown, so the
// caller must be ready for an exception.
void TSettingsSession::WritePendingLogo(const std::filesystem::path& file) const {
    if (!pendingLogo_) return;
    if (pendingLogo_->empty()) {
        std::error_code ec;
        std::filesystem::remove(file, ec);  // a logo that is not there is already removed
        if (ec) throw std::filesystem::filesystem_error("remove", file, ec);
        return;
    }
    // A bare file name has no parent path, and asking for an empty folder to be created could
    // fail, hence the test.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    WriteFileReplacing(file, *pendingLogo_, 0644);
}

// An empty result means the settings may be stored. Field values come from the session's map, but
// providers and scraping rules are read from config_, so changes to those must already be in the
// copy when this runs.
std::vector<TSettingsError> TSettingsSession::Validate() const {
    std::vector<TSettingsError> errors;
    // Without an editable project Store skips these lists, so a bad pattern in them must not block
    // saving the rest.
    if (projectEditable_) {
        // A rule that is no valid pattern would be left out of every crawl without a word.
        for (const char* name : {"FldExclude", "FldInclude"}) {
            // A scratch list compiled only for its errors; config_ is not touched. Just the first
            // bad pattern of each list is named.
            TConfigIncludeExclude rules;
            rules.Assign(RuleLines(LinesValue(name)));
            rules.CreateRegExRules();
            if (!rules.RegExErrors().empty()) {
                const TSettingsField* f = FindSettingsField(name);
                errors.push_back(
                    {f->Page, name,
                     FormatLangText(GetLangMsg("nameInvalidURLRule"), {rules.RegExErrors().front()})});
            }
        }
    }
    // Addresses of outside services: secrets and keys travel over https only. The maker's
    // service is used over https alone, so an http address there (loopback too) would only be
    // ignored later; the PageSpeed address may be a local http one for tests.
    for (const char* name :
         {"edPageSpeedAPIURL", "edServiceSiteURL", "edServiceUpdateURL", "edServiceDownloadURL"}) {
        const std::string url = Trim(TextValue(name));
        // Wrapped in a string_view so that the characters are compared; two plain pointers would
        // compare addresses.
        const bool makerService = std::string_view(name) != "edPageSpeedAPIURL";
        // An empty address passes: for PageSpeed the setter puts the default in its place, and for
        // the maker's service it means the service is not used.
        if (!url.empty() && !(makerService ? IsHTTPSAddress(url) : IsSafeServiceURL(url))) {
            const TSettingsField* f = FindSettingsField(name);
            errors.push_back(
                {f->Page, name,
                 GetLangMsg(f->Caption) + ": " + FormatLangText(GetLangMsg("nameServiceURLHttps"), {url})});
        }
    }
    // A provider's request address that is no web address would only fail at the first check.
    const auto& providers = config_.IndexSettings.Items();
    for (std::size_t i = 0; i < providers.size(); ++i) {
        // The address carries the user's key, so the message names the provider only.
        const std::string url = Trim(providers[i].XMLLink);
        // A provider without an address counts as not set up and is no error.
        if (url.empty() || IsWebRequestAddress(url)) continue;
        const std::string caption =
            providers[i].Caption().empty() ? providers[i].GetAlias() : providers[i].Caption();
        // The number is the provider's position in the list, so "provider:2" points at the third
        // one.
        errors.push_back({"TabYandexXML", "provider:" + std::to_string(i),
                          FormatLangText(GetLangMsg("nameIndexLinkInvalid"), {caption})});
        break;
    }
    // Every rule of every set, stopping at the first bad one as the crawler would.
    const auto& sets = config_.ScrapRulesSets;
    // Once three errors have been collected the rules are not checked at all, for example with two
    // bad pattern lists and one bad address. Nothing slips through, because Store refuses on any
    // error and the rules get their turn at the next attempt.
    for (int s = 0; s < sets.Count() && errors.size() < 3; ++s) {
        bool bad = false;
        for (int r = 0; r < sets[s].Count(); ++r) {
            const TScrapRule& rule = sets[s][r];
            const bool empty = Trim(rule.Query()).empty();
            // A rule that needs Java where there is none is kept as it is.
            std::string reason;
            // An empty query is settled without asking the engine. Every verdict other than
            // Invalid lets the rule pass.
            const bool valid = !empty && CheckScrapRule(rule, &reason) != TScrapRuleCheck::Invalid;
            if (valid) continue;
            // Worded as the crawl's own check words it; the engine's reason follows.
            std::string text = GetLangMsg(empty ? "nameQueryEmpty2" : "nameInvalidQuery2");
            if (!empty && !reason.empty()) text += "\n" + reason;
            // Names the set and the rule's position from 0, so the first rule of a set called
            // Prices gives "rule:Prices/0".
            errors.push_back({"TabScrap", "rule:" + sets[s].Name() + "/" + std::to_string(r), std::move(text),
                              FormatLangText(GetLangMsg("nameRuleError"), {rule.Name()})});
            // The inner break leaves only this set; the flag carries the stop to the outer loop,
            // so at most one rule is reported.
            bad = true;
            break;
        }
        if (bad) break;
    }
    return errors;
}

// Nothing is written unless everything is valid. The change flags are reset only after that check,
// so after a refused attempt they still describe the last successful store.
bool TSettingsSession::Store() {
    if (!Validate().empty()) return false;
    scanRulesChanged_ = false;
    seoRulesChanged_ = false;
    for (const auto& f : SettingsFields()) {
        if (f.Project && !projectEditable_) continue;
        const TFieldValue& v = Value(f.Name);
        // The plain comparison comes first because the probe copies the whole configuration; that
        // cost is paid only for fields with an effect whose value differs.
        if (f.Effect != TFieldEffect::None && f.Get(config_) != v) {
            // The value as the setter keeps it, so a clamped echo of the old value changes nothing.
            TConfig probe(config_);
            f.Set(probe, v);
            if (f.Get(probe) != f.Get(config_)) {
                if (f.Effect == TFieldEffect::ScanRules) scanRulesChanged_ = true;
                if (f.Effect == TFieldEffect::SEORules) seoRulesChanged_ = true;
            }
        }
        // Has to come after the comparison above, which still needs the old value in config_.
        // Fields without an effect are written as well.
        f.Set(config_, v);
    }
    return true;
}

// On failure the target is left untouched; on success it receives the whole copy, not just the
// fields in the table.
bool TSettingsSession::Commit(TConfig& target) {
    if (!Store()) return false;
    target.Assign(config_);
    return true;
}

// Both pointers may be null. Without a project only the recount is done; without a ready database
// the subdomain rule is still applied but nothing is saved.
void ApplySettingsToLoadedProject(TProjectData& data, TProject* project, bool rulesChanged, TBase* base,
                                  const TChangeViewAfter& changeView) {
    if (rulesChanged) {
        // Read before the work is handed over, so the functions passed on carry a plain bool and
        // do not depend on the project still being there.
        const bool missingRobots = project && project->IsMissingOREmptyRobots;
        changeView([&data, missingRobots]() -> std::function<void()> {
            // The work is split in two: the outer function counts, and the function it returns
            // puts the result in place. The shared pointer keeps the counts alive between the two
            // steps and lets the returned function be copied, as std::function requires. Both hold
            // data by reference, so it must outlive them.
            std::shared_ptr<TStatsRecount> recount = CountStatsApart(data);
            return [&data, recount, missingRobots] { ApplyStatsRecount(data, *recount, missingRobots); };
        });
    }
    if (!project) return;
    // This rule is shared by all hashed addresses rather than kept per project, so it is set even
    // when there is no database to save to.
    THashedURL::SetSubdomainsInternal(AppConfig().SubdomainsAsInternal);
    if (!base || !base->Ready()) return;
    const int pages = LoadedHTML200Count(data.PageStore);
    // None loaded: the stored count stays.
    if (pages > 0 && project->PageCount() != pages) {
        // Saved only when the number differs: 120 stored and 118 loaded writes 118, while equal
        // counts cost no database write.
        project->SetPageCount(pages);
        SaveProject(*project, *base);
    }
    // Runs whether or not the page count changed, and stores the application's settings under this
    // project's ID.
    AppConfig().SaveProjectSettingsToDB(project->ID, *base);
}

}  // namespace kes
