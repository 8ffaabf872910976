/*
 * Fetches a page over HTTP in a detached step and hands either its text or a one-line notice to
 * the show_ callback. Load gives up the previous request before it starts another, and the worker
 * touches only its own copies and the shared buffer, not the object.
 */
#include "ui/control/news_page.h"

#include <memory>
#include <stdexcept>

#include "analysis/maker_service_contract.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/user_agents.h"

namespace kes {

namespace {
constexpr std::string_view kNewsPagePath = "/files/shownews.php?target=blank_none";
constexpr long long kMaxNewsBytes = 2 * 1024 * 1024;
constexpr int kNewsTimeout = 10;
}  // namespace

std::string NewsPageURL(const TServiceSettings& s) {
    const std::string site = ServiceSiteURL(s);
    return site.empty() ? site : site + std::string(kNewsPagePath);
}

void TNewsPage::Load(const TServiceSettings& s) {
    const std::string url = NewsPageURL(s);
    if (url.empty()) {
        step_.Cancel();
        show_(ServiceAddressProblem(s.SiteURL), true);
        return;
    }
    step_.Cancel();
    // Shared by the worker, which fills it, and the completion callback, which reads it, so it
    // outlives this call.
    auto page = std::make_shared<std::string>();
    step_.Run(
        [url, page](const std::atomic<bool>& stop, const TDetachedStep::TReport&) {
            TCURLHTTP client(nullptr, cookNone, "");
            client.SetUserAgent(UserAgentString(0));
            RestrictToHTTPS(client);
            LimitAnswerSize(client, kMaxNewsBytes);
            client.SetTimeout(kNewsTimeout);
            const auto proxy = ApplyRandomProxy(client);  // kept for the request
            if (stop) return;
            client.HTTPGet(url);
            // Any other status is thrown as an error, so that an error page's body is not shown as
            // news.
            if (client.PageCode() != 200)
                throw std::runtime_error("HTTP " + std::to_string(client.PageCode()));
            *page = client.ContentStr();
        },
        {},
        [this, page](const std::string& error) {
            if (!error.empty())
                show_(GetLangMsg("The news could not be loaded") + ": " + error, true);
            else
                show_(*page, false);
        });
}

}  // namespace kes
