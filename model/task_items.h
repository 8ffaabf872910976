#pragma once
// Small value types other subsystems pass around: the task item of per-page batch jobs, the
// row records of custom reports and the self-links view, and a page's content-search matches.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class TURIItem;
class TURIHTML;

class TBaseURLTaskInfo {
public:
    TBaseURLTaskInfo(TURIItem* item, std::int32_t num) : num_(num), item_(item) {}
    virtual ~TBaseURLTaskInfo() = default;
    std::int32_t Num() const { return num_; }
    void SetNum(std::int32_t n) { num_ = n; }
    TURIItem* URIItem() const { return item_; }
    void SetURIItem(TURIItem* i) { item_ = i; }
    std::string URL() const;

private:
    std::int32_t num_;
    TURIItem* item_;  // not owned
};

struct TSourceTargetRec {
    TURIHTML* SourcePage = nullptr;
    TURIItem* TargetPage = nullptr;
    std::string GetStringByColumn(std::int32_t fieldID) const;
};

struct TSelfLink {
    TURIHTML* HTMLPage = nullptr;
    std::string LinkTo;
    std::string Anchor;
    bool IsNoFollow = false;
    std::string GetStringByColumn(std::int32_t fieldID) const;
};

struct TTEDRec {
    std::string Domain;
    std::int32_t LinksCount = 0;
    std::string GetStringByColumn(std::int32_t fieldID) const;
};

// Numbers of the content-search rules a page matched, in match order.
class TCustomSearchMatch : public std::vector<std::int8_t> {
public:
    void AddRange(const TCustomSearchMatch& other) { insert(end(), other.begin(), other.end()); }
    // The matched rules' patterns joined by ", "; numbers outside the rule list are skipped.
    std::string ColumnText(const std::vector<std::string>& rulePatterns) const;
    // The column text kept with the project, for a page read back from the database (its rule
    // numbers name the rules of the crawl, which may have changed since).
    std::string StoredText;
};

bool EndsWithStr(std::string_view suffix, std::string_view text);
// Milliseconds as seconds with three decimals and the locale's decimal separator.
std::string MsToSecondsText(std::int32_t ms);

}  // namespace kes
