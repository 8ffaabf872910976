/*
 * Builds the addresses of the maker's service from the settings and limits what a transfer may do.
 * The site-based URLs go through SiteScript and ServiceSiteURL, so a site address that fails
 * IsHTTPSAddress makes them all empty; UpdateListURL puts the separate update address to the same
 * test. An unusable address thus shows as an empty string, not as an exception. RestrictToHTTPS
 * and LimitAnswerSize set options on the client's curl handle and have to run before its transfer.
 */
#include "analysis/maker_service_contract.h"

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/include_exclude.h"
#include "foundation/lang_msg.h"
#include "foundation/url_functions.h"
#include "platform/ascii.h"

namespace kes {

void RestrictToHTTPS(TCURLHTTP& client) {
    curl_easy_setopt(client.Handle(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(client.Handle(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
}

void LimitAnswerSize(TCURLHTTP& client, long long maxBytes) {
    // curl reads this option as a variadic argument, so the value must have exactly the type
    // curl_off_t.
    curl_easy_setopt(client.Handle(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
}

bool IsHTTPSAddress(std::string_view url) {
    // Tested before parsing, so an address without a scheme is refused whatever ParseURL makes of
    // it.
    if (!StartsWithNoCaseAscii(url, "https://")) return false;
    TProtocol protocol = pNA;
    std::string host, path;
    int port = 0;
    int kind = ParseURL(url, protocol, host, port, path);
    return (kind == kURLAbsolute || kind == kURLHostOnly) && protocol == pHTTPS && !host.empty();
}

std::string ServiceAddressProblem(std::string_view configured) {
    const std::string address = Trim(std::string(configured));
    if (address.empty()) return GetLangMsg("The web service address is not set");
    if (IsHTTPSAddress(address)) return {};
    return FormatLangText(GetLangMsg("nameServiceNotHttps"), {address});
}

namespace {
// The script paths begin with a slash, so a slash left on the base would be doubled.
std::string WithoutTrailingSlashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}
std::string SiteScript(const TServiceSettings& s, std::string_view path) {
    std::string base = ServiceSiteURL(s);
    return base.empty() ? std::string() : base + std::string(path);
}
}  // namespace

std::string ServiceSiteURL(const TServiceSettings& s) {
    return IsHTTPSAddress(s.SiteURL) ? WithoutTrailingSlashes(s.SiteURL) : std::string();
}

std::string VersionFileURL(const TServiceSettings& s) {
    return SiteScript(s, service::kVersionFilePath);
}

std::string BannerScriptURL(const TServiceSettings& s, std::string_view language) {
    std::string url = SiteScript(s, service::kBannerScriptPath);
    // An empty URL is passed on as it is; with the query added it would no longer test as empty.
    return url.empty() ? url : url + "?lng=" + URLEncodeAnsi(language);
}

std::string UsageLogURL(const TServiceSettings& s) {
    return SiteScript(s, service::kUsageLogPath);
}

std::string DomainDataURL(const TServiceSettings& s) {
    return SiteScript(s, service::kDomainDataPath);
}

std::string UpdateListURL(const TServiceSettings& s, std::string_view language) {
    if (!IsHTTPSAddress(s.UpdateURL)) return {};
    return WithoutTrailingSlashes(s.UpdateURL) + (language == "ru" ? "/ru/" : "/en/") +
           std::string(service::kUpdateListName);
}

}  // namespace kes
