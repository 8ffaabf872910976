/*
 * Loads the site's start page, tries the icon that page names and falls back to "/favicon.ico" on
 * the same scheme and host. The fetch lambda serves both kinds of request: it returns the text of
 * a page or "ok" for a stored icon, and an empty string for a failure of either.
 */
#include "foundation/favicon_fetch.h"

#include <string>
#include <vector>

#include "foundation/curl_http.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"

namespace kes {

void FetchSiteFavicon(TProject& project, const TCURLHTTPFactory& makeClient) {
    const std::string url = project.URL();
    if (url.empty()) return;
    auto fetch = [&](const std::string& target, bool wantIcon) -> std::string {
        try {
            std::unique_ptr<TCURLHTTP> client = makeClient ? makeClient() : std::make_unique<TCURLHTTP>();
            if (!client) return {};
            client->ContentMode = ccmAlwaysLoad;
            client->HTTPGet(target);
            if (client->PageCode() != 200) return {};
            if (!wantIcon) return client->Content();
            std::vector<unsigned char> icon(client->Content().begin(), client->Content().end());
            if (!IsUsableIcon(icon)) return {};
            project.IconStream = std::move(icon);
            return "ok";
        } catch (...) {
            // An exception counts as an empty answer, so a start page that fails to load still
            // leads to the fallback.
            return {};
        }
    };
    const std::string named = FaviconLinkOfPage(fetch(url, false), url);
    // A link of another scheme is not requested and goes straight to the fallback.
    const bool web = named.rfind("http://", 0) == 0 || named.rfind("https://", 0) == 0;
    if (web && !fetch(named, true).empty()) return;
    fetch(ExtractSchemeAndHost(url) + "/favicon.ico", true);
}

}  // namespace kes
