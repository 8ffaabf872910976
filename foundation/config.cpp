/*
 * Supplies the settings object's defaults and copying, and the choices a request draws from it:
 * user agent, robots token, proxy and extra headers. The main thread changes AppConfig() and then
 * calls PublishConfigSnapshot; until it does, ConfigSnapshot keeps handing out the earlier copy.
 * Request helpers read either a config passed in or that published copy, which is const and stays
 * alive while somebody holds it. Conversions for colours and for lists of lines stand beside this.
 */
#include "foundation/config.h"

#include <cstdio>
#include <mutex>

#include "foundation/app_settings.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/user_agents.h"
#include "platform/ascii.h"
#include "platform/folders.h"

namespace kes {

// Indexed by TFontColorKind, so the order must match that enum. Values are 0x00BBGGRR: the fcCSS
// entry 0x978300 is red 00, green 83, blue 97, which ColorToHex writes as "#008397".
const TColor DefaultFontColors[kFontColorCount] = {0x1A1A1A, 0x978300, 0xAB6127, 0x026802,
                                                   0x2615AB, 0x123972, 0x666666};

TConfig::TConfig() {
    // Defaults set only here, not restored by ClearGlobal.
    CookiesMode = cookNone;
    UseProxy = false;
    GraphExpandToLevel = 99;
    GraphTextDisplayDepth = GraphNodeSpacing = GraphLevelSpacing = 0;
    GraphMode = grClassic;
    UseCustomHeaders = false;
    UseCustomRobots = false;
    Clear();
}

void TConfig::Clear() {
    ClearGlobal();
    ClearProject();
}

void TConfig::ClearGlobal() {
    // The clamped fields start at their lower bound, not at their default, so these calls give a
    // new object its real values: ThreadCount goes from 1 to 10. A default outside the range
    // declared in the header would be silently clamped.
    SetThreadCount(10);
    SetMaxLevel(10);
    SetMaxRedirects(5);
    SetMaxScanTime(0);
    SetMaxSitePageCrawlCount(20000000);
    SetRequestDelay(0);
    SetRequestTimeout(3);
    SetSiteMapURLCount(50000);
    IncludeHTML = IncludeImages = IncludeDocs = IncludeVideo = IncludeJS = IncludeCSS = IncludeSWF =
        IncludeOther = IncludeExternal = true;
    CheckMetaRobots = CheckFileRobots = CheckRelNoFollow = CheckRelNoIndex = CheckRelCanonical =
        CheckBaseHref = CheckXRobots = true;
    SubdomainsAsInternal = false;
    SetTitleMinLen(30);
    SetTitleMaxLen(70);
    SetKeywordsMinLen(50);
    SetKeywordsMaxLen(250);
    SetDescriptionMinLen(75);
    SetDescriptionMaxLen(250);
    SetH1H6MinLen(5);
    SetH1H6MaxLen(60);
    SetContentMinLen(500);
    SetContentMaxLen(50000);
    SetIntLinksCountMax(100);
    SetExtLinksCountMax(10);
    SetImageSizeMax(200);
    SetTextHTMLRatioMin(50);
    for (int i = 0; i < kFontColorCount; ++i) FontColors[i] = DefaultFontColors[i];
    InfoPanelHeight = ChartPanelHeight = ProjectsPanelWidth = AdditionalDataPanelWidth = 0;
    BringToFront = false;
    LastProjectID = 0;
    VisibleTabs.clear();
    ProjectGroups.clear();
    PRFormula = 0;
    PRMaxIterations = 15;
    APIKey.clear();
    APIStrategy = msDesktop;
    PageSpeedAPIURL = kDefaultPageSpeedAPIURL;
    IndexSettings.ClearLinks();
    UseScrapRules = false;
    ScrapRulesSets.Clear();
    CustomHeaders.Clear();
    CustomRobots.clear();
    WLName.clear();
    AnalyticsServices = {};
    WLEmail.clear();
    WLPhone.clear();
    WLWebSite.clear();
    WLAddress.clear();
    // A fresh TServiceSettings empties the addresses, turns the usage log off and puts the build's
    // key back.
    Service = TServiceSettings();
}

void TConfig::ClearProject() {
    // ClearGlobal resets this too, so clearing either part alone brings the iteration count back
    // to 15.
    PRMaxIterations = 15;
    Login.clear();
    Pass.clear();
    UserAgentType = 0;
    userAgent_.clear();
    botAgent_.clear();
    Exclude.Clear();
    Include.Clear();
}

// Copies field by field, so a new setting has to be added here by hand, whereas Snapshot uses the
// copy constructor and picks it up by itself. ScrapRulesFile, its error text and its load state
// also stay the target's own.
void TConfig::Assign(const TConfig& Src) {
    // Without this check, assigning an object to itself would empty its proxy list at
    // ProxyList.Clear() before copying from it.
    if (&Src == this) return;
    CookiesMode = Src.CookiesMode;
    APIKey = Src.APIKey;
    APIStrategy = Src.APIStrategy;
    PageSpeedAPIURL = Src.PageSpeedAPIURL;
    BringToFront = Src.BringToFront;
    CheckMetaRobots = Src.CheckMetaRobots;
    CheckFileRobots = Src.CheckFileRobots;
    CheckRelNoFollow = Src.CheckRelNoFollow;
    CheckRelNoIndex = Src.CheckRelNoIndex;
    CheckRelCanonical = Src.CheckRelCanonical;
    CheckBaseHref = Src.CheckBaseHref;
    CheckXRobots = Src.CheckXRobots;
    SubdomainsAsInternal = Src.SubdomainsAsInternal;
    IncludeHTML = Src.IncludeHTML;
    IncludeImages = Src.IncludeImages;
    IncludeDocs = Src.IncludeDocs;
    IncludeVideo = Src.IncludeVideo;
    IncludeJS = Src.IncludeJS;
    IncludeCSS = Src.IncludeCSS;
    IncludeSWF = Src.IncludeSWF;
    IncludeOther = Src.IncludeOther;
    IncludeExternal = Src.IncludeExternal;
    for (int i = 0; i < kFontColorCount; ++i) FontColors[i] = Src.FontColors[i];
    SetThreadCount(Src.ThreadCount());
    SetMaxRedirects(Src.MaxRedirects());
    SetMaxLevel(Src.MaxLevel());
    SetMaxScanTime(Src.MaxScanTime());
    SetRequestDelay(Src.RequestDelay());
    SetRequestTimeout(Src.RequestTimeout());
    UserAgentType = Src.UserAgentType;
    SetUserAgent(Src.UserAgent());
    SetBotAgent(Src.BotAgent());
    InfoPanelHeight = Src.InfoPanelHeight;
    ChartPanelHeight = Src.ChartPanelHeight;
    ProjectsPanelWidth = Src.ProjectsPanelWidth;
    AdditionalDataPanelWidth = Src.AdditionalDataPanelWidth;
    SetMaxSitePageCrawlCount(Src.MaxSitePageCrawlCount());
    WLName = Src.WLName;
    AnalyticsServices = Src.AnalyticsServices;
    WLEmail = Src.WLEmail;
    WLPhone = Src.WLPhone;
    WLWebSite = Src.WLWebSite;
    WLAddress = Src.WLAddress;
    Service = Src.Service;
    UseProxy = Src.UseProxy;
    ProxyList.Clear();
    ProxyList.Assign(Src.ProxyList);
    GraphNodeSpacing = Src.GraphNodeSpacing;
    GraphLevelSpacing = Src.GraphLevelSpacing;
    SetTitleMinLen(Src.TitleMinLen());
    SetTitleMaxLen(Src.TitleMaxLen());
    SetKeywordsMinLen(Src.KeywordsMinLen());
    SetKeywordsMaxLen(Src.KeywordsMaxLen());
    SetDescriptionMinLen(Src.DescriptionMinLen());
    SetDescriptionMaxLen(Src.DescriptionMaxLen());
    SetH1H6MinLen(Src.H1H6MinLen());
    SetH1H6MaxLen(Src.H1H6MaxLen());
    SetContentMinLen(Src.ContentMinLen());
    SetContentMaxLen(Src.ContentMaxLen());
    SetIntLinksCountMax(Src.IntLinksCountMax());
    SetExtLinksCountMax(Src.ExtLinksCountMax());
    LastProjectID = Src.LastProjectID;
    SetSiteMapURLCount(Src.SiteMapURLCount());
    Exclude.Assign(Src.Exclude);
    Include.Assign(Src.Include);
    GraphExpandToLevel = Src.GraphExpandToLevel;
    GraphTextDisplayDepth = Src.GraphTextDisplayDepth;
    PRFormula = Src.PRFormula;
    PRMaxIterations = Src.PRMaxIterations;
    SetImageSizeMax(Src.ImageSizeMax());
    SetTextHTMLRatioMin(Src.TextHTMLRatioMin());
    IndexSettings.AssignFrom(Src.IndexSettings);
    Login = Src.Login;
    Pass = Src.Pass;
    VisibleTabs = Src.VisibleTabs;
    ScrapRulesSets = Src.ScrapRulesSets;
    UseScrapRules = Src.UseScrapRules;
    UseCustomHeaders = Src.UseCustomHeaders;
    CustomHeaders.Assign(Src.CustomHeaders);
    UseCustomRobots = Src.UseCustomRobots;
    CustomRobots = Src.CustomRobots;
    // Not copied: ProjectGroups, PageFieldListSet, GraphMode, MaxDomainsInTools, DBVersionLoaded.
}

std::filesystem::path TConfig::CustomLogoPath() {
    return DataDir() / "custom_logo.png";
}

std::string TConfig::GetUserAgentName(int index) {
    return UserAgentName(index);
}
std::string TConfig::GetUserAgent(int index) {
    return UserAgentString(index);
}
std::string TConfig::DefaultUserAgentForCurl() {
    return GetUserAgent(kDefaultUserAgentRow);
}
std::string TConfig::DefaultUserAgentNameForCurl() {
    return GetUserAgentName(kDefaultUserAgentRow);
}
std::string TConfig::DefaultBotAgent() {
    return kDefaultBotAgent;
}

namespace {
// A links set has no single crawled site of its own settings here: like a null project, it ignores
// UserAgentType and the custom agent texts.
bool UsesDefaults(const TProject* p) {
    return !p || p->Mode() == pmLinksSet;
}
// A type outside the table's rows, below 0 or from kUserAgentCount up, selects the texts the user
// typed instead of a table row.
bool OwnAgent(int t) {
    return t < 0 || t >= kUserAgentCount;
}
}  // namespace

std::string TConfig::UserAgentForCurl(const TProject* project) const {
    if (UsesDefaults(project)) return DefaultUserAgentForCurl();
    return OwnAgent(UserAgentType) ? userAgent_ : GetUserAgent(UserAgentType);
}

// A custom agent has no separate display name, so its full text serves as the name.
std::string TConfig::UserAgentNameForCurl(const TProject* project) const {
    if (UsesDefaults(project)) return DefaultUserAgentNameForCurl();
    return OwnAgent(UserAgentType) ? userAgent_ : GetUserAgentName(UserAgentType);
}

// Chooses by the same two tests as UserAgentForCurl, so the robots token matches the agent the
// request is sent with.
std::string TConfig::BotAgentForCurl(const TProject* project) const {
    if (UsesDefaults(project)) return DefaultBotAgent();
    return OwnAgent(UserAgentType) ? botAgent_ : UserAgentRobotsToken(UserAgentType);
}

// The result points into this object's ProxyList, so it must not be used after the list is changed
// or the config is gone.
const TProxy* TConfig::ChooseRandomProxy() const {
    // Tested before the list is looked at: with proxies off, an empty list is no error.
    if (!UseProxy) return nullptr;
    if (ProxyList.Count() == 0) throw EProxyError(GetLangMsg("nameProxyListNull"));
    // The random choice only reads the list.
    const TProxy* p = const_cast<TConfigProxyList&>(ProxyList).GetRandomProxy();
    // The list has entries but none could be chosen. Raising here, instead of returning null,
    // keeps the caller from taking it for "proxies off" and connecting directly.
    if (!p) throw EProxyError(GetLangMsg("nameNoProxy"));
    return p;
}

// Null means proxies are off and the client was left as it was; EProxyError passes through to the
// caller.
const TProxy* ApplyRandomProxy(TCURLHTTP& client, const TConfig& cfg) {
    const TProxy* p = cfg.ChooseRandomProxy();
    if (p) ApplyProxyToClient(client, *p);
    return p;
}

std::shared_ptr<const TProxy> ApplyRandomProxy(TCURLHTTP& client) {
    auto snap = ConfigSnapshot();
    const TProxy* p = ApplyRandomProxy(client, *snap);
    // The aliasing constructor makes the result point at the proxy while sharing ownership of the
    // whole snapshot, so the proxy outlives a later publish for as long as the caller keeps the
    // result.
    return p ? std::shared_ptr<const TProxy>(snap, p) : nullptr;
}

void ApplyCustomHeaders(TCURLHTTP& client, const TConfig& cfg) {
    if (cfg.UseCustomHeaders) client.SetRequestHeaders(cfg.CustomHeaders.Headers());
}

std::filesystem::path DefaultScrapRulesFile() {
    return std::filesystem::path(ConfigJSONFile()).parent_path() / "ScrapingRules.json";
}

std::string TServiceSettings::BuildKey() {
#ifdef KESTROVA_SERVICE_KEY
    return KESTROVA_SERVICE_KEY;
#else
    return {};
#endif
}

std::string DomainDataScriptURL() {
    // Takes a copy of the string, because the snapshot pointer is a temporary that is released at
    // the end of this statement.
    std::string site = ConfigSnapshot()->Service.SiteURL;
    if (!StartsWithNoCaseAscii(site, "https://") || site.size() <= 8) return {};
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + "/account/scripts/kvz_get_dom_data.php";
}

TConfig& AppConfig() {
    // Built on the first call. C++ makes that construction thread-safe, but later reads and writes
    // of the object have no lock.
    static TConfig cfg;
    return cfg;
}

namespace {
// Guards only the pointer below; the config it points to is const and is read without the lock.
std::mutex g_snapMutex;
std::shared_ptr<const TConfig> g_snapshot;
}  // namespace

void PublishConfigSnapshot() {
    // The copy is made before the lock is taken, so readers wait only for the pointer swap and not
    // for a copy of all settings.
    auto snap = AppConfig().Snapshot();
    std::lock_guard lk(g_snapMutex);
    g_snapshot = std::move(snap);
}

std::shared_ptr<const TConfig> ConfigSnapshot() {
    std::lock_guard lk(g_snapMutex);
    // The default copy is stored, so callers before the first publish share one object. It holds
    // the constructor's defaults, not the current AppConfig() values.
    if (!g_snapshot) g_snapshot = std::make_shared<const TConfig>();
    return g_snapshot;
}

std::string ColorToHex(TColor c) {
    // Seven characters and the terminating zero; masking each part to one byte keeps it at two
    // digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buf;
}

// The reverse of ColorToHex: "#008397" gives 0x978300. Digits may be in either case, characters
// after the seventh are ignored, and a short text, a missing "#" or a bad digit gives
// defaultValue.
TColor HexToColor(const std::string& textValue, TColor defaultValue) {
    if (textValue.size() <= 6 || textValue[0] != '#') return defaultValue;
    auto pair = [&](std::size_t at, unsigned& out) {
        if (at + 2 > textValue.size()) return false;
        out = 0;
        for (std::size_t i = at; i < at + 2; ++i) {
            char ch = textValue[i];
            unsigned d;
            if (ch >= '0' && ch <= '9')
                d = ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                d = ch - 'A' + 10;
            else
                return false;
            out = out * 16 + d;
        }
        return true;
    };
    unsigned r, g, b;
    if (!pair(1, r) || !pair(3, g) || !pair(5, b)) return defaultValue;
    return r | (g << 8) | (b << 16);
}

// Empty lines in the middle are kept: "a", CR LF, CR LF, "b" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out.push_back(cur);
            cur.clear();
            // Steps over the LF of a CR LF pair, which would otherwise add an extra empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // Keeps a last line that has no line end. Text that ends in a line break adds nothing here,
    // and empty text gives an empty list.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The last line gets its CR LF too, so SplitLines returns the same list, trailing empty lines
// included, provided no line itself contains CR or LF.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

}  // namespace kes
