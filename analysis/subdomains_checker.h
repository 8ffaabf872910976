#pragma once
// The subdomains tool: the known subdomains of each project's domain, from the maker's
// domain-data service. Rows: the domain's host, then one row per subdomain (empty cell, URL,
// title); the URLs found are kept for adding them as projects.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "analysis/domain_tools_thread.h"

namespace kes {

struct TSubdomainRows {
    std::vector<std::vector<std::string>> Rows;
    std::vector<std::string> URLs;  // one per subdomain row, in order
};
// The rows of one answer; raises on a malformed answer (rows read before stay in `out`).
void SubdomainRowsFromAnswer(const nlohmann::ordered_json& answer, TSubdomainRows& out);

class TSubDomainsThread : public TCheckerThreadCURL {
public:
    // Main thread: each subdomain URL, as its row is handed over.
    std::function<void(const std::string& url)> OnSubdomainFound;

protected:
    void ProcessItem(const std::string& item) override;
};

}  // namespace kes
