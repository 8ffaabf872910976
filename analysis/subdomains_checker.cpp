#include "analysis/subdomains_checker.h"

#include <nlohmann/json.hpp>

#include "analysis/maker_service_contract.h"
#include "analysis/maker_service_requests.h"
#include "analysis/whois_checker.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/url_functions.h"

namespace kes {

void SubdomainRowsFromAnswer(const nlohmann::ordered_json& answer, TSubdomainRows& out) {
    if (!answer.is_object()) throw std::runtime_error("not a JSON object");
    const std::string host = JsonMemberText(answer, service::kSubdomainsHost);
    const std::string error = ReplyErrorText(answer);
    if (!error.empty()) {
        out.Rows.push_back({host, error});
        return;
    }
    out.Rows.push_back({host});
    const auto& res = answer.at(service::kSubdomainsList);
    if (!res.is_object() && !res.is_array()) throw std::runtime_error("no subdomain list");
    for (const auto& entry : res) {
        std::string url = JsonMemberText(entry, service::kSubdomainURL);
        std::string title = JsonMemberText(entry, service::kSubdomainTitle);
        out.Rows.push_back({"", url, title});
        out.URLs.push_back(std::move(url));
    }
}

void TSubDomainsThread::ProcessItem(const std::string& item) {
    const std::string domain = DomainOfItem(item);
    // Only registrable domains are asked about (example.com, example.co.uk).
    if (!IsRegistrableDomain(domain)) {
        // A host below a domain is passed over quietly; an IP address or a single-label host
        // would end the tool without a word, so the user is told why nothing is listed.
        if (IsNotADomainName(domain)) Warn(FormatLangText(GetLangMsg("nameSubdomainsNoDomain"), {domain}));
        return;
    }
    const std::string d = EncodeURLForRequest(domain);
    TSubdomainRows rows;
    try {
        auto answer = PostDomainDataRequest(*CURL, Config().Service, service::kCmdSubdomains,
                                            std::string(service::kDomainArgumentPrefix) + d, Language());
        SubdomainRowsFromAnswer(answer, rows);
    } catch (const EServiceNotConfigured& e) {
        Warn(e.what());
        StopAfterThisItem();
        return;
    } catch (...) {
        // The rows read before the failure are still handed over.
    }
    std::size_t urlIndex = 0;
    for (auto& row : rows.Rows) {
        const bool isSubdomain = row.size() == 3 && row[0].empty();
        std::string url = isSubdomain && urlIndex < rows.URLs.size() ? rows.URLs[urlIndex++] : std::string();
        Queue([this, url, cells = std::move(row)] {
            if (!url.empty() && OnSubdomainFound) OnSubdomainFound(url);
            if (OnItemProcessed) OnItemProcessed(this, cells);
        });
    }
    PauseUnlessTerminated(ItemPause);
}

}  // namespace kes
