#pragma once
// Whole lists from an analytics service for the open project's site: the URLs in the search
// index (Webmaster) or with search figures (Search Console), and the search queries or phrases
// (Webmaster, Metrika, Search Console). Each routine runs on the caller's thread (a worker of
// the window), stops at QmaCancelled, and gives the rows as the list window shows them.
// Long lists are fetched page by page, so no list stops at one page's size.
#include <string>
#include <vector>

#include "analysis/qma_checker.h"

namespace kes {

struct TQmaListResult {
    bool Ok = false;         // false: Error says why (nothing to show)
    bool Cancelled = false;  // Stop was pressed
    std::string Error;
    std::vector<std::vector<std::string>> Rows;  // the window's columns, in order
    bool NoRows = false;                         // Search Console: the answer had no "rows" at all
};

// URLs: Webmaster [URL, last access date, title]; Search Console [URL, clicks, impressions, CTR, position].
TQmaListResult GetYWMURLS(const TQmaRequestContext& ctx, const TQmaHostRec& site);
TQmaListResult GetGSCURLS(const TQmaRequestContext& ctx, const TQmaHostRec& site);
// Queries: Webmaster [query, id, shows, clicks, average show position, average click position]
// over the last year; Metrika [phrase, visits, users, bounce rate, depth, visit duration] over
// ctx.Dates; Search Console [query, page, clicks, impressions, CTR, position] over ctx.Dates.
TQmaListResult GetYWMKeywords(const TQmaRequestContext& ctx, const TQmaHostRec& site);
TQmaListResult GetYMKeywords(const TQmaRequestContext& ctx, const TQmaHostRec& site);
TQmaListResult GetGSCKeywords(const TQmaRequestContext& ctx, const TQmaHostRec& site);

// "2024-05-01T10:20:30+03:00" -> "2024-05-01"; anything else as it came.
std::string QmaShortDate(const std::string& iso);

// Rows per page the services give at most.
inline constexpr int kGSCRowLimit = 25000;
inline constexpr int kMetrikaRowLimit = 10000;

}  // namespace kes
