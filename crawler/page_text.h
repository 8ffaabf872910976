// Text-level work on a page body: cutting script elements out before the body is
// tokenised (collecting the ".js" files they name), counting words, the content search
// and the call point of the scraping engine.
// Positions are 0-based byte offsets; "not found" is std::string::npos.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kes {

// Position of the '<' of the next "<script" (any case) at or after from.
std::size_t FindScriptOpen(std::string_view s, std::size_t from);
// Position of the '<' of the next "</script>" (any case) at or after from.
std::size_t FindScriptClose(std::string_view s, std::size_t from);

// Inclusive (start, end) ranges in ascending order.
using TTextRanges = std::vector<std::pair<std::size_t, std::size_t>>;
std::string RemoveTextRanges(std::string_view s, const TTextRanges& ranges);

std::string RemoveScriptBlocks(std::string_view s);
// As RemoveScriptBlocks, and appends the ".js" sources the script elements name to sources.
std::string ExtractScriptBlocks(std::string_view s, std::vector<std::string>& sources);
void CollectScriptSources(std::string_view t, std::vector<std::string>& sources);
// As RemoveScriptBlocks without a copy per page: s itself when it has no script element,
// else storage filled with what is left. Collects the sources as ExtractScriptBlocks when
// sources is given.
std::string_view CutScriptBlocks(std::string_view s, std::string& storage, std::vector<std::string>* sources);

// Runs of characters that are not blanks (space, tab, line breaks).
int CountWords(std::string_view t);
// Runs of characters that are not in delimiters.
int CountDelimitedWords(std::string_view t, std::string_view delimiters);
// Word delimiters of page text: punctuation and blanks. Text pieces keep their line
// breaks, so these count as blanks too.
inline constexpr std::string_view kPageWordDelimiters = ".;,!? \t\r\n\f";

// One content-search condition: the page source contains (or does not contain) a text.
struct TContentSearchRule {
    std::string StringPattern;
    bool NotContains = false;  // flrStrNotContains; every other mode counts as "contains"
};

// The compiled content-search rules of a crawl. Matching is case-insensitive by Unicode
// case folding. Compiled once; Match may run on many threads at the same time.
class TContentSearcher {
public:
    TContentSearcher();
    TContentSearcher(std::vector<TContentSearchRule> rules, bool andMode);
    ~TContentSearcher();
    TContentSearcher(const TContentSearcher&) = delete;
    TContentSearcher& operator=(const TContentSearcher&) = delete;

    bool Empty() const { return rules_.empty(); }
    // The rules joined by OR (stops at the first match) or AND (stops at the first miss);
    // matched gets the numbers of the matching rules up to the deciding one.
    bool Match(std::string_view text, std::vector<std::uint8_t>& matched) const;

private:
    struct TCompiled;
    std::vector<TContentSearchRule> rules_;
    std::vector<std::unique_ptr<TCompiled>> compiled_;
    bool andMode_ = false;
};

class TFilterRules;

// The content-search conditions the user set (their patterns, "does not contain" or any other
// mode as "contains", OR or AND) compiled for one crawl; null when there are none.
std::shared_ptr<const TContentSearcher> CompileContentSearch(const TFilterRules& rules);

// The page source (decoded to UTF-8, every piece written back) against the rules;
// false with an empty match list when there are no rules.
bool CheckCustomSearch(std::string_view pageSource, const TContentSearcher& rules,
                       std::vector<std::uint8_t>& matched);

// What the scraping engine reads of one HTML page with code 200.
struct TScrapPageInput {
    std::string_view URL;
    std::string_view RawContentOriginal;  // the body as downloaded
    std::string_view Charset;             // the character set the body was read with
    // The crawl's active rule set; null: the handler takes the one of the published settings.
    const class TScrapRuleSet* RuleSet = nullptr;
    // The project's scraping report, which takes the result; nothing runs without one.
    class TScrapingReport* Report = nullptr;
};
// Runs the active scraping rule set on a page, adds the result to the page's report and
// returns the page's index in it, or -1 when no rule set ran. The scraping engine installs
// it at start-up.
using TScrapDataHandler = std::function<int(const TScrapPageInput&)>;
void SetScrapDataHandler(TScrapDataHandler handler);
// Call point of the page parser's scraping step: -1 when no handler is installed.
// Exceptions of the handler pass to the caller, which swallows them.
int ScrapData(const TScrapPageInput& page);

}  // namespace kes
