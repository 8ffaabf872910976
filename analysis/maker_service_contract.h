#pragma once
// What the program sends to the maker's web service and what it reads of the answers, in one
// place: script paths, form fields, commands and reply members. The service lies outside the
// program; its addresses are settings (TServiceSettings), empty until the user sets them, and
// only https addresses are used.
#include <string>
#include <string_view>

namespace kes {

struct TServiceSettings;

namespace service {

// Paths under the product site's address.
inline constexpr std::string_view kVersionFilePath = "/files/new_version_v2.txt";
inline constexpr std::string_view kBannerScriptPath =
    "/scripts/banner/kvz_top_banner.php";  // + "?lng=" + language
inline constexpr std::string_view kUsageLogPath = "/account/scripts/kvz_addlog.php";
inline constexpr std::string_view kDomainDataPath = "/account/scripts/kvz_get_dom_data.php";
// Under the update server's address and its language folder ("ru/" or "en/").
inline constexpr std::string_view kUpdateListName = "_updater_64.txt";

// POST form fields.
inline constexpr std::string_view kUsageLogField = "log_data";
inline constexpr std::string_view kDomainDataField = "domain_data";
inline constexpr std::string_view kContentField = "content";

// Domain-data commands and their fixed arguments.
inline constexpr std::string_view kCmdWhois = "mass-check-domain";
inline constexpr std::string_view kCmdSubdomains = "site-all-subdomains";
inline constexpr std::string_view kCmdKeywordDensity = "text-semantic";
inline constexpr std::string_view kCmdTextRelevance = "text-analize";
inline constexpr std::string_view kKeywordDensityArgument = "yyy";
inline constexpr std::string_view kTextRelevanceArgumentPrefix = "query^";
inline constexpr std::string_view kDomainArgumentPrefix = "url=";

// Reply members. Every domain-data reply carries "error", empty on success.
inline constexpr std::string_view kReplyError = "error";
// whois
inline constexpr std::string_view kWhoisRegistered = "registered";
inline constexpr std::string_view kWhoisQuery = "query";
inline constexpr std::string_view kWhoisMembers[11] = {"url", "registered",   "created", "expires",
                                                       "age", "registrar",    "ns1",     "ns2",
                                                       "ip",  "organization", "email"};
// subdomains
inline constexpr std::string_view kSubdomainsHost = "host";
inline constexpr std::string_view kSubdomainsList = "res";
inline constexpr std::string_view kSubdomainURL = "url";
inline constexpr std::string_view kSubdomainTitle = "title";
// keyword density
inline constexpr std::string_view kDensityMain = "main";
inline constexpr std::string_view kDensityWords = "wordstat";
// text relevance
inline constexpr std::string_view kRelevancePageData = "page_data";
// banner
inline constexpr std::string_view kBannerImage = "img";
inline constexpr std::string_view kBannerTarget = "url";
inline constexpr std::string_view kBannerShow = "show";

}  // namespace service

class TCURLHTTP;

// Makes the client speak https only, also on redirects (service and update transfers).
void RestrictToHTTPS(TCURLHTTP& client);

// Refuses answers announcing more than maxBytes (the version file, banner and update list
// are small).
void LimitAnswerSize(TCURLHTTP& client, long long maxBytes);

// True for "https://" followed by a host.
bool IsHTTPSAddress(std::string_view url);

// Why the service address as set cannot be used, in the user's language; empty when it can.
// An address that is set but not https is named, so the user sees which one is refused.
std::string ServiceAddressProblem(std::string_view configured);

// Endpoint URLs from the settings; empty when the address is not set or not https.
std::string ServiceSiteURL(const TServiceSettings& s);  // without a trailing slash
std::string VersionFileURL(const TServiceSettings& s);
std::string BannerScriptURL(const TServiceSettings& s, std::string_view language);
std::string UsageLogURL(const TServiceSettings& s);
std::string DomainDataURL(const TServiceSettings& s);
// The update server's language folder: "ru/" for Russian, "en/" for every other language.
std::string UpdateListURL(const TServiceSettings& s, std::string_view language);

}  // namespace kes
