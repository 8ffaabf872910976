#pragma once
// What the window reads of the loaded project's data, and no more: the page store for the
// views and rows classes, the chains for their tabs, the counts the dashboard and overview
// show, the scraping columns, the anchor charts' counts and the engine's translated texts.
// The main controller hands it out over its own project data; the window never holds the
// data itself.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kes {

class TCanonicalChains;
class TFilteredPageList;
class TProjectData;
class TSharedLinkList;
class TSimpleRedirectList;
class TStats;

class TLoadedData {
public:
    explicit TLoadedData(TProjectData& data) : data_(data) {}

    TFilteredPageList& Pages() const;
    const TCanonicalChains& CanonicalChains() const;
    const TSimpleRedirectList& RedirectChains() const;
    // The links of a crawl that keeps them in memory rather than in the database (null: none).
    const TSharedLinkList* InMemoryLinks() const;

    // Per scraping rule, the most results one page has: the scraping tab's columns.
    std::vector<int> ScrapingRuleMaxima() const;
    bool HasScrapingResults() const;

    // The anchor texts with their counts: by use, most used first; byLength: by word count.
    std::vector<std::pair<std::string, std::int32_t>> AnchorCounts(bool byLength) const;

    // The statistics on show, their meta-data duplicate counters brought up to date first.
    TStats& RefreshedStats() const;
    // The content type's name in the simple content types' vocabulary ("" without one).
    std::string ContentTypeText(int index) const;

    // The engine's own texts (indexability, link and time-out states) in the window's language.
    void TranslateEngineTexts() const;

private:
    TProjectData& data_;
};

}  // namespace kes
