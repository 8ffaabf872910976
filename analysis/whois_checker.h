#pragma once
// The whois tool: registration data of the projects' domains from the maker's domain-data
// service, one row per domain.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/domain_tools_thread.h"

namespace kes {

// The host of a URL (or a bare host) without a leading "www.".
std::string DomainOfItem(const std::string& item);
// True when the host is a registrable domain: exactly one label in front of its public
// suffix (example.com, example.co.uk), by the Public Suffix List. Subdomains, bare public
// suffixes, IP addresses and hosts without a dot are not.
bool IsRegistrableDomain(std::string_view host);
// An IP address (v4 or v6) or a host without a dot.
bool IsNotADomainName(std::string_view host);

// Column captions (language keys where translated, else the fixed caption).
struct TWhoisColumn {
    const char* Caption;
    const char* Key;  // empty: not translated
};
extern const TWhoisColumn kWhoisColumns[11];

// The row for domain d from the service's answer (a discarded value when it was no JSON).
std::vector<std::string> WhoisRowFromAnswer(const std::string& domain, const nlohmann::ordered_json& answer);
// The row of a host that is not a registrable domain: the host and ten "-".
std::vector<std::string> WhoisSkippedRow(const std::string& host);

class TWhoisThread : public TCheckerThreadCURL {
protected:
    void ProcessItem(const std::string& item) override;
};

// The outside pages the result list's pop-up menu opens for a domain.
struct TWhoisLink {
    std::string Caption;
    int ImageIndex;
    std::string URL;
};
std::vector<TWhoisLink> WhoisLookupLinks(const std::string& domain);

}  // namespace kes
