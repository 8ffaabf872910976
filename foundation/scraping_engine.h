#pragma once
// The scraping engine: applies scraping rules to a page and keeps a crawl's results.
//
// A page is decoded and parsed once (TScrapPage) and every rule of the active set runs on that
// one tree. Query rules go through the query layer (html/query_engine.h), whose JSON array
// is turned into a list of strings; regular-expression rules run on PCRE2.
//
// The project's scraping report is filled by crawl workers while the main thread's grid reads it: every
// operation takes the report's own lock, and task records are immutable once added.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/log.h"
#include "foundation/scrap_rules.h"
#include "foundation/url_task_result.h"
#include "html/query_engine.h"

namespace kes {

// The results of one rule on one page, in the order found.
class TSRStringList {
public:
    // Trimmed (characters up to blank cut at both ends); empty results are dropped, and with
    // bChkUnique a result already in the list is dropped too.
    void AddResult(std::string_view sResult, bool bChkUnique);
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    const std::vector<std::string>& Items() const { return items_; }
    bool Contains(const std::string& s) const { return set_.count(s) > 0; }
    void Clear() {
        items_.clear();
        set_.clear();
    }

private:
    std::vector<std::string> items_;
    std::unordered_set<std::string> set_;
};

// What one rule keeps for one page: a page of endlessly repeated matches must not fill the
// crawl's memory and the project's database. The rest is cut, and the rule's reason says so.
inline constexpr int kMaxRuleValuesPerPage = 1000;
inline constexpr size_t kMaxRuleBytesPerPage = 1u << 20;

struct TScrapRuleResult {
    int RuleNum = 0;
    TSRStringList RuleResult;
    // Why the rule could not run on the page (empty when it ran); its results are then empty.
    // With Cut, the rule ran and kept its values up to the bound above, and this says so.
    std::string Error;
    bool Cut = false;
};

class TScrapRulesResult {
public:
    int TotalCount = 0;
    int Count() const { return static_cast<int>(items_.size()); }
    const TScrapRuleResult& operator[](int i) const { return *items_.at(static_cast<size_t>(i)); }
    void Add(std::unique_ptr<TScrapRuleResult> r) { items_.push_back(std::move(r)); }
    const TSRStringList* GetByRuleNum(int aRuleNum) const;
    int CountForRuleNum(int aRuleNum) const;
    // Why that rule failed on the page; empty when it ran or has no entry.
    std::string ErrorForRuleNum(int aRuleNum) const;
    // Whether that rule ran on the page and its values were cut at the bound.
    bool CutForRuleNum(int aRuleNum) const;

private:
    std::vector<std::unique_ptr<TScrapRuleResult>> items_;
};

struct TURLScrapingTaskInfo {
    TURLTaskResult TaskResult = trUndefined;
    int ErrorCode = 0;
    TScrapRulesResult RulesResult;
    // The first failed rule's reason (empty when every rule ran); each rule keeps its own.
    std::string ErrorMessage;

    std::string GetResultText(int aRuleNum, int resultIndex) const;
    std::string GetResultText(int aRuleNum) const;
    std::string ErrorText() const { return {}; }
    std::string RuleError(int aRuleNum) const { return RulesResult.ErrorForRuleNum(aRuleNum); }
    bool RuleCut(int aRuleNum) const { return RulesResult.CutForRuleNum(aRuleNum); }
};

// What a failed rule's first result column shows on the page: "Error: " and the reason.
std::string ScrapRuleErrorCellText(const std::string& reason);
// What a cut rule's first result column shows on the page: the start of its first value, then
// the cut reason in brackets, short enough for a grid cell to show both.
std::string ScrapRuleCutCellText(std::string_view value);

// The most rule numbers a project's stored records are counted for.
inline constexpr int kMaxCountedRules = 1024;

class TScrapingReport {
public:
    void SetRulesCount(int aCount);
    // For a crawl that goes on with the pages already scraped: their records stay (the pages
    // point at them by index), and every rule of the set gets its column count.
    void KeepRulesCount(int aCount);
    void Clear();
    // Appends the record and returns its index; raises MaxRuleResults for the rule numbers it
    // knows (to 1 at least for a rule that failed, whose column shows the reason).
    int Add(std::unique_ptr<TURLScrapingTaskInfo> sti);
    // Counts MaxRuleResults again from the records at these indices alone, as a load of only
    // them counts it: a rule for each number up to the highest one they have an entry for. The
    // other records stay where they are (pages point at them by index) but no longer count:
    // those of pages crawled again since, or removed. True when the counts changed.
    bool CountRuleResultsOf(const std::vector<std::int32_t>& indices);

    int Count() const;
    // The record at that index (null when out of range); it stays valid after Clear.
    std::shared_ptr<const TURLScrapingTaskInfo> Get(int index) const;
    std::vector<int> MaxRuleResults() const;
    int MaxRuleResult(int ruleNum) const;
    std::string GetResultText(int index, int ruleNum, int resultIndex) const;

    // For each rule number that failed on a page since the last SetRulesCount, Clear or
    // StartFailureCount: on how many pages, and the first reason.
    void StartFailureCount();
    struct TRuleFailures {
        int RuleNum = 0;
        int Pages = 0;
        std::string FirstReason;
        // Pages where the rule ran but its values were cut at the bound.
        int CutPages = 0;
        std::string CutReason;
    };
    std::vector<TRuleFailures> Failures() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const TURLScrapingTaskInfo>> tasks_;
    std::vector<int> maxRuleResults_;
    std::vector<TRuleFailures> failures_;  // by rule number
};

// The text without each backslash that stands right before a double quote, and without that
// quote. (Our query layer answers valid JSON and needs no such clean-up.)
std::string RemoveEscapedQuotes(std::string_view text);
// 8-bit text in a Windows code page (1251, 1252, ...) as UTF-8; bytes the code page lacks
// become U+FFFD.
std::string MultiByteToUnicode(std::string_view text, int codePage);
// A raw page body as UTF-8 by its charset: UTF-8 is checked (invalid bytes become U+FFFD),
// windows-1251 and windows-1252 are converted; any other body is kept when it is valid UTF-8
// and read as windows-1252 otherwise.
std::string DecodeScrapText(std::string_view raw, std::string_view charset);

// One page as every rule of a set sees it: decoded once, parsed once when a query needs it.
class TScrapPage {
public:
    TScrapPage(std::string_view rawBody, std::string_view charset);
    static std::unique_ptr<TScrapPage> FromUtf8(std::string text);

    const std::string& Text() const { return doc_->Html(); }
    THtmlQueryDocument& Document() { return *doc_; }

private:
    TScrapPage() = default;
    std::unique_ptr<THtmlQueryDocument> doc_;
};

// The JSON array answer as a list of strings: Booleans as "True"/"False", whole numbers as
// their digits, other numbers as decimal text, strings as they are; other elements skipped.
// An empty text or "null" gives an empty list. A text that is not JSON or not an array gives
// null with the reason in *error.
std::unique_ptr<TSRStringList> ParseQueryResultJSON(const std::string& text, bool checkUnique,
                                                    std::string* error = nullptr);

// True when the rule ran (also without a match); false with the reason in *error when it
// could not (invalid query, a search stopped by its limits, qtDefault). Results beyond
// kMaxRuleValuesPerPage values or kMaxRuleBytesPerPage bytes are cut: the rule still ran, and
// *cut (when given) is set with the reason in *error.
bool ApplyScrapRule(TScrapPage& page, const TScrapRule& rule, TSRStringList& results, bool checkUnique,
                    std::string* error = nullptr, bool* cut = nullptr);
bool ApplyScrapRule(std::string_view pageText, const TScrapRule& rule, TSRStringList& results,
                    bool checkUnique, std::string_view charset, std::string* error = nullptr,
                    bool* cut = nullptr);
// The reason a rule's values on a page were cut.
std::string ScrapRuleCutReason();

// The crawl's log line naming the rules a crawl skips because they need Java where there is
// none, and why; empty when it skips none.
std::string SkippedRulesLogLine(const TScrapRuleSet& set);
// One log line per rule that failed on pages of the report: on how many, and the first reason;
// and one per rule whose values were cut on pages.
// names: the rules' names by number.
std::vector<std::string> RuleFailureLogLines(const TScrapingReport& report,
                                             const std::vector<std::string>& names);

// Runs a rule set on pages and logs why a rule failed on a page.
class TScrapingEngine : public TClassWithLog {
public:
    // Every rule in order, each filed under its position with its results or its reason. A rule
    // that fails leaves the others alone; the page then has ErrorCode -1 and TaskResult
    // trSearchError, with the first reason in ErrorMessage. A rule that needs Java where there
    // is none is skipped: it has no entry.
    std::unique_ptr<TURLScrapingTaskInfo> ScrapPage(TScrapPage& page, const TScrapRuleSet& set,
                                                    bool checkUnique, const std::string& url = "");
    std::unique_ptr<TURLScrapingTaskInfo> ScrapPage(std::string_view rawBody, std::string_view charset,
                                                    const TScrapRuleSet& set, bool checkUnique,
                                                    const std::string& url = "");
};

}  // namespace kes
