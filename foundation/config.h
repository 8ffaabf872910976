#pragma once
// Every setting of the program in one object: the general settings and those of the open
// project. AppConfig() is the one instance; the settings dialog edits a copy and Assigns it back.
//
// Threads: AppConfig() is read and written on the main thread only. A crawl (or any background
// job) takes an immutable copy when it starts - Snapshot() - and reads only that, so the
// settings dialog may replace AppConfig while workers run. ConfigSnapshot() hands out the last
// copy published with PublishConfigSnapshot() for jobs that do not get one passed in.
//
// Secrets (Pass, APIKey, index-service links, proxy passwords) are never logged.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/analytics_services.h"
#include "foundation/curl_http.h"  // TCookiesMode
#include "foundation/custom_headers.h"
#include "foundation/include_exclude.h"
#include "foundation/index_checker_types.h"
#include "foundation/project.h"
#include "foundation/proxy.h"
#include "foundation/scrap_rules.h"

namespace kes {

class TBase;

using TColor = std::uint32_t;  // 0x00BBGGRR, red in the lowest byte
enum TGraphMode : std::uint8_t { grClassic, grPageRank };
enum TMetricaStrategy : std::uint8_t { msDesktop, msMobile };
enum TConfigSaveMode : std::uint8_t { mdProject = 0, mdGeneral = 1, mdDBVersion = 2 };

inline constexpr int kCurrentDBVersion = 4;

enum TFontColorKind : std::uint8_t { fcHTML, fcCSS, fcVideo, fcImage, fcDocument, fcJS, fcOther };
inline constexpr int kFontColorCount = 7;
extern const TColor DefaultFontColors[kFontColorCount];

// The column layouts of the grids; attached by the main window, not owned.
class TPageFieldListSetBase {
public:
    virtual ~TPageFieldListSetBase() = default;
    virtual nlohmann::json SaveToJSON() const = 0;
    virtual void LoadFromJSON(const nlohmann::json& Js) = 0;
};

// The settings' proxy list; copies hold copies of the proxies, so a snapshot is independent.
class TConfigProxyList : public TProxyList {
public:
    TConfigProxyList() = default;
    TConfigProxyList(const TConfigProxyList& o) : TProxyList() { Assign(o); }
    TConfigProxyList& operator=(const TConfigProxyList& o) {
        if (this != &o) {
            Clear();
            Assign(o);
        }
        return *this;
    }
};

class EConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EProxyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The maker's web service. Every address is empty by default, so a fresh install sends
// nothing anywhere; an address is used only when it is an https URL.
struct TServiceSettings {
    std::string SiteURL;          // product site: version file, banner, usage log, domain data
    std::string UpdateURL;        // update server; the language folder and the list name follow it
    std::string DownloadPageURL;  // opened instead of updating when the program cannot update itself
    std::string Key;              // request scrambling key: a secret, never logged
    bool SendUsageLog = false;    // opt-in
    // The key given to the build (KESTROVA_SERVICE_KEY), empty without one.
    static std::string BuildKey();
    TServiceSettings() : Key(BuildKey()) {}
};

#define KES_CLAMPED_INT(Name, Lo, Hi)  \
public:                                \
    int Name() const {                 \
        return f##Name;                \
    }                                  \
    void Set##Name(long long v) {      \
        f##Name = ClampInt(v, Lo, Hi); \
    }                                  \
                                       \
private:                               \
    int f##Name = Lo;

class TConfig {
    static int ClampInt(long long v, long long lo, long long hi) {
        return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
    }
    static constexpr long long kIntMax = 2147483647;

public:
    TConfig();
    TConfig(const TConfig&) = default;
    TConfig& operator=(const TConfig&) = default;

    void Clear();
    void ClearGlobal();
    void ClearProject();
    void Assign(const TConfig& Src);
    std::shared_ptr<const TConfig> Snapshot() const { return std::make_shared<const TConfig>(*this); }

    KES_CLAMPED_INT(ThreadCount, 1, 100)
    KES_CLAMPED_INT(MaxLevel, 0, 99)
    KES_CLAMPED_INT(MaxRedirects, 1, 5)
    KES_CLAMPED_INT(MaxScanTime, 0, kIntMax)
    KES_CLAMPED_INT(MaxSitePageCrawlCount, 1, 20000000)
    KES_CLAMPED_INT(RequestDelay, 0, 9999)
    KES_CLAMPED_INT(RequestTimeout, 3, 3600)
    KES_CLAMPED_INT(SiteMapURLCount, 0, kIntMax)
    KES_CLAMPED_INT(TitleMinLen, 1, 999)
    KES_CLAMPED_INT(TitleMaxLen, 1, 999)
    KES_CLAMPED_INT(KeywordsMinLen, 1, 999)
    KES_CLAMPED_INT(KeywordsMaxLen, 1, 999)
    KES_CLAMPED_INT(DescriptionMinLen, 1, 999)
    KES_CLAMPED_INT(DescriptionMaxLen, 1, 999)
    KES_CLAMPED_INT(H1H6MinLen, 1, 999)
    KES_CLAMPED_INT(H1H6MaxLen, 1, 999)
    KES_CLAMPED_INT(ContentMinLen, 1, 9999)
    KES_CLAMPED_INT(ContentMaxLen, 1, 99999)
    KES_CLAMPED_INT(IntLinksCountMax, 1, 999)
    KES_CLAMPED_INT(ExtLinksCountMax, 1, 999)
    KES_CLAMPED_INT(ImageSizeMax, 0, 204800)
    KES_CLAMPED_INT(TextHTMLRatioMin, 1, 100)

public:
    TCookiesMode CookiesMode = cookNone;
    bool UseProxy = false;
    TConfigProxyList ProxyList;

    bool IncludeHTML = true, IncludeImages = true, IncludeDocs = true, IncludeVideo = true, IncludeJS = true,
         IncludeCSS = true, IncludeSWF = true, IncludeOther = true, IncludeExternal = true;
    bool CheckMetaRobots = true, CheckFileRobots = true, CheckRelNoFollow = true, CheckRelNoIndex = true,
         CheckRelCanonical = true, CheckBaseHref = true, CheckXRobots = true;
    bool SubdomainsAsInternal = false;

    TColor FontColors[kFontColorCount] = {};

    int GraphExpandToLevel = 99, GraphTextDisplayDepth = 0, GraphNodeSpacing = 0, GraphLevelSpacing = 0;
    TGraphMode GraphMode = grClassic;
    int InfoPanelHeight = 0, ChartPanelHeight = 0, ProjectsPanelWidth = 0, AdditionalDataPanelWidth = 0;
    bool BringToFront = false;
    std::int64_t LastProjectID = 0;
    std::string VisibleTabs;
    TPageFieldListSetBase* PageFieldListSet = nullptr;
    std::vector<std::string> ProjectGroups;
    int PRFormula = 0;
    int PRMaxIterations = 15;
    std::string APIKey;
    TMetricaStrategy APIStrategy = msDesktop;
    // The PageSpeed Insights method the checker calls (a stand-in service may replace it).
    static constexpr const char* kDefaultPageSpeedAPIURL =
        "https://www.googleapis.com/pagespeedonline/v5/runPagespeed";
    std::string PageSpeedAPIURL = kDefaultPageSpeedAPIURL;
    TIndexCheckerSettings IndexSettings;
    bool UseScrapRules = false;
    TScrapRulesSets ScrapRulesSets;
    bool UseCustomHeaders = false;
    TCustomHeaders CustomHeaders;
    bool UseCustomRobots = false;
    std::vector<std::string> CustomRobots;
    std::string WLName, WLEmail, WLPhone, WLWebSite, WLAddress;
    TAnalyticsServices AnalyticsServices;
    TServiceSettings Service;

    std::string Login, Pass;
    int UserAgentType = 0;
    const std::string& UserAgent() const { return userAgent_; }
    void SetUserAgent(const std::string& v) { userAgent_ = Trim(v); }
    const std::string& BotAgent() const { return botAgent_; }
    void SetBotAgent(const std::string& v) { botAgent_ = Trim(v); }
    TConfigIncludeExclude Exclude, Include;

    int MaxDomainsInTools() const { return 500; }
    int DBVersionLoaded() const { return dbVersionLoaded_; }
    bool CheckRobots() const { return CheckFileRobots || UseCustomRobots; }

    static std::filesystem::path CustomLogoPath();

    // User agents (a links set, or no project, always gets the defaults).
    static std::string GetUserAgentName(int indexValue);
    static std::string GetUserAgent(int indexValue);
    static std::string DefaultUserAgentForCurl();
    static std::string DefaultUserAgentNameForCurl();
    static std::string DefaultBotAgent();
    std::string UserAgentForCurl(const TProject* projectValue) const;
    std::string UserAgentNameForCurl(const TProject* projectValue) const;
    std::string BotAgentForCurl(const TProject* projectValue) const;

    // Proxy choice for a request: none when proxies are off; raises EProxyError when the list
    // is empty or every proxy failed. The proxy lives as long as this object.
    const TProxy* ChooseRandomProxy() const;

    // ---- storage (config_storage.cpp)
    nlohmann::json SaveToJSON(TConfigSaveMode mode) const;
    void SaveToJSON(nlohmann::json& Js, TConfigSaveMode mode) const;
    void LoadFromJSON(const nlohmann::json& Js, TConfigSaveMode mode);
    void LoadFromJSONText(const std::string& textValue, TConfigSaveMode mode);

    void LoadProjectSettings(std::int64_t projectID, TBase& base);
    void SaveProjectSettingsToDB(std::int64_t projectID, TBase& base) const;
    void LoadDBVersion(TBase& base);
    void SaveDBVersion(TBase& base) const;
    // Config.json when it holds a settings object, else the general part kept in the database.
    // Returns what happened for the log (no setting values in it).
    std::string LoadGlobalSettings(const std::filesystem::path& configFile, TBase& base);
    void SaveGlobalSettingsToFile(const std::filesystem::path& configFile) const;
    void SaveGlobalSettingsToDB(TBase& base) const;

    // "ScrapingRules.json" beside Config.json; empty path: no file.
    std::filesystem::path ScrapRulesFile;
    // Failures raise nothing: a save failure keeps the old file, a broken file is copied aside
    // and leaves no sets; the reason stays in ScrapRulesError for the log.
    // A file this object has not read (nor written, nor found broken and copied aside) is never
    // written over: the sets it holds are not what the user has there.
    void SaveScrapRulesFile() const;
    void LoadScrapRulesFile();
    mutable std::string ScrapRulesError;

private:
    void ClearProjectFields();
    std::string LoadGeneralSettings(const std::filesystem::path& configFile, TBase& base);
    // Whether ScrapRulesFile's content is known to this object (see SaveScrapRulesFile).
    mutable bool scrapRulesFileKnown_ = false;
    bool scrapRulesLoadTried_ = false;
    std::string userAgent_, botAgent_;
    int dbVersionLoaded_ = 0;
};

#undef KES_CLAMPED_INT

TConfig& AppConfig();
// "ScrapingRules.json" beside ConfigJSONFile(); the program sets AppConfig().ScrapRulesFile to it
// at start-up.
std::filesystem::path DefaultScrapRulesFile();
// The maker's script that answers the domain tools (from the published settings); empty
// while no https service address is set.
std::string DomainDataScriptURL();
// Main thread: publish a copy of AppConfig() for background readers.
void PublishConfigSnapshot();
// Any thread: the last published copy (a default one before the first publish).
std::shared_ptr<const TConfig> ConfigSnapshot();

// Puts a random usable proxy of the settings on the client (nothing when proxies are off) and
// returns it; raises EProxyError before any request when none can be used. The one-argument
// form reads the published snapshot and keeps it alive through the result.
const TProxy* ApplyRandomProxy(TCURLHTTP& clientValue, const TConfig& cfg);
std::shared_ptr<const TProxy> ApplyRandomProxy(TCURLHTTP& clientValue);
// A request to the crawled site carries the user's own request headers when they are on.
void ApplyCustomHeaders(TCURLHTTP& clientValue, const TConfig& cfg);

std::string ColorToHex(TColor c);
TColor HexToColor(const std::string& textValue, TColor defaultValue);

// Lines of a text split as a text list does: CR, LF and CR LF end a line; no empty last line.
std::vector<std::string> SplitLines(const std::string& text);
// Each line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace kes
