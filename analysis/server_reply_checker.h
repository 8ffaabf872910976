#pragma once
// The server reply tool: requests a URL as the crawler would, follows its redirects itself
// hop by hop (at most kMaxHops), and hands over one row per hop: the response header lines
// and "URL: status". A row of two empty cells separates the items.
#include <string>

#include "analysis/domain_tools_thread.h"

namespace kes {

class TServerReplyChecker : public TCheckerThreadCURL {
public:
    explicit TServerReplyChecker(std::string userAgent) : TCheckerThreadCURL(std::move(userAgent)) {}
    static constexpr int kMaxHops = 10;

protected:
    void InitCURL() override;
    void ProcessItem(const std::string& item) override;

private:
    // False when the hop failed (a warning was raised).
    bool HopStep(const std::string& url, std::string& next);
    int redirectsCount_ = 0;
};

// The headers cell: the response header lines joined by CR LF.
std::string JoinHeaderLines(const std::vector<std::string>& lines);

}  // namespace kes
