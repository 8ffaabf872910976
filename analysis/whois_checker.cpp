/*
 * Produces the rows of the whois tool and the links to outside lookup pages. Each item is reduced
 * to a lower-case host; one that is not a registrable domain gets a row of dashes without a
 * request, and the others are sent to the service. The JSON answer becomes either a row of cells
 * or a single cell with a message. A service that is not configured stops the run, while other
 * request failures cost only the domain concerned.
 */
#include "analysis/whois_checker.h"

#include <libpsl.h>

#include <nlohmann/json.hpp>

#include "analysis/maker_service_contract.h"
#include "analysis/maker_service_requests.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/url_functions.h"
#include "platform/ascii.h"

namespace kes {

// WhoisSkippedRow fills 1 + 10 cells to match these 11 columns, so a change in their number must
// be made there too. Answer rows follow the order of service::kWhoisMembers.
const TWhoisColumn kWhoisColumns[11] = {
    {"Domain", "nameDomain"},
    {"Registered", "nameRegistered"},
    {"Created Date", "nameCreatedDate"},
    {"Expires Date", "nameExpDate"},
    {"Age (Years)", "nameAgeYears"},
    {"Registrar", "nameRegistrar"},
    {"NS 1", ""},
    {"NS 2", ""},
    {"IP", ""},
    {"Organization", "nameOrganization"},
    {"Email", ""},
};

std::string DomainOfItem(const std::string& item) {
    std::string host = ExtractHost(item);
    if (host.empty()) host = item;
    return LowerAscii(RemoveWWW(host));
}

bool IsRegistrableDomain(std::string_view host) {
    if (host.empty() || host.find('.') == std::string_view::npos) return false;
    // Kept between calls so that the list is not loaded for each host. With no list from either
    // source, reg stays null and every host is refused.
    static const psl_ctx_t* psl = psl_latest(nullptr);
    if (!psl) psl = psl_builtin();
    std::string h(host);
    while (!h.empty() && h.back() == '.') h.pop_back();
    // A host of dots alone is empty by now, leaves numeric true and is refused along with IPv4
    // addresses.
    bool numeric = true;
    for (char c : h)
        if (!(c == '.' || (c >= '0' && c <= '9'))) numeric = false;
    if (numeric || h.find(':') != std::string::npos) return false;
    // Punycode labels compare in their ASCII form.
    std::string ascii;
    try {
        ascii = IDNToASCII(h);
    } catch (...) {
        return false;
    }
    const char* reg = psl ? psl_registrable_domain(psl, ascii.c_str()) : nullptr;
    // The library returns the public suffix plus one label: "shop.example.co.uk" gives
    // "example.co.uk", which differs, so it is refused. A bare suffix such as "co.uk" gives null.
    return reg && ascii == reg;
}

// Judges the form only: "999.999" counts as an address too. A subdomain gives false, so
// ProcessItem skips it without a warning.
bool IsNotADomainName(std::string_view host) {
    if (host.find('.') == std::string_view::npos || host.find(':') != std::string_view::npos) return true;
    return host.find_first_not_of("0123456789.") == std::string_view::npos;
}

std::vector<std::string> WhoisSkippedRow(const std::string& host) {
    std::vector<std::string> row{host};
    row.insert(row.end(), 10, "-");
    return row;
}

std::vector<std::string> WhoisRowFromAnswer(const std::string& domain, const nlohmann::ordered_json& answer) {
    std::vector<std::string> row;
    const std::string jsonError = domain + " JSON Error";
    if (!answer.is_object()) return {jsonError};
    try {
        std::string error = JsonMemberText(answer, service::kReplyError);
        if (!error.empty()) return {domain + " " + error};
        // A domain that is not registered gets one cell, the service's own query text, instead of
        // a full row.
        if (JsonMemberText(answer, service::kWhoisRegistered) != "yes") {
            auto q = answer.find(service::kWhoisQuery);
            return {q != answer.end() ? JsonValueText(*q) : jsonError};
        }
        for (auto member : service::kWhoisMembers) row.push_back(JsonMemberText(answer, member));
    } catch (const std::exception&) {
        // Cells read before the failure stay: if the third member throws, the row has two values
        // and then the error text.
        row.push_back(jsonError);
    }
    return row;
}

void TWhoisThread::ProcessItem(const std::string& item) {
    const std::string d = DomainOfItem(item);
    if (!IsRegistrableDomain(d)) {
        HandOverRow(WhoisSkippedRow(d));
        // An IP address or a single-label host would show only dashes: the user is told why.
        if (IsNotADomainName(d)) Warn(FormatLangText(GetLangMsg("nameWhoisNoDomain"), {d}));
        return;
    }
    nlohmann::ordered_json answer;
    try {
        answer = PostDomainDataRequest(*CURL, Config().Service, service::kCmdWhois,
                                       std::string(service::kDomainArgumentPrefix) + EncodeURLForRequest(d),
                                       Language());
    } catch (const EServiceNotConfigured& e) {
        // Said once as a warning: no domain can be asked about.
        Warn(e.what());
        // No row is handed over for this item.
        StopAfterThisItem();
        return;
    } catch (...) {
        // A null value is no object, so WhoisRowFromAnswer makes it a "JSON Error" row and the
        // domain still appears in the list.
        answer = nlohmann::ordered_json();  // a transport error leaves the answer empty
    }
    HandOverRow(WhoisRowFromAnswer(d, answer));
    // Reached only after a request; skipped hosts return earlier and cost no waiting time.
    PauseUnlessTerminated(ItemPause);
}

// The domain ends each address but one, where a fixed parameter follows it. Only the archive link
// takes its host from a function.
std::vector<TWhoisLink> WhoisLookupLinks(const std::string& domain) {
    return {
        {"Who.is", 67, "https://who.is/whois/" + domain},
        {"Web.Archive", 57, WebArchiveBaseURL() + "/web/20220402081305/" + domain},
        {"Similarweb", 68, "https://www.similarweb.com/website/" + domain},
        {"Majestic", 69, "https://majestic.com/reports/site-explorer?q=" + domain},
        {"Semrush", 70, "https://www.semrush.com/analytics/overview/?q=" + domain + "&searchType=domain"},
        {"Ahrefs", 71, "https://ahrefs.com/site-explorer/overview/v2/domain/live?target=" + domain},
    };
}

}  // namespace kes
