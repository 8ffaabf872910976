#pragma once
// The keyword density tool: fetches one page, sends its text to the maker's domain-data
// service and reads back the text statistics and the word table. Run() works on the calling
// thread (a worker); Cancel() may come from any other.
#include <array>
#include <atomic>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

namespace kes {

class TConfig;
class TCURLHTTP;

struct TKeywordDensityResult {
    // "main": (translated label or member name, value), in the answer's order.
    std::vector<std::pair<std::string, std::string>> Stats;
    // "wordstat": word, count, relevance, share in the core, share in the text.
    std::vector<std::array<std::string, 5>> Words;
    // The service's error text (one row "Error" and this text).
    std::string Error;
    // A failure the user is told about in a warning box (proxy, fetch, answer).
    std::string Warning;
};

// Language key of a "main" member's label; the member name itself for other names.
std::string KeywordDensityLabelKey(const std::string& member);
// Reads one answer; raises on a malformed one.
TKeywordDensityResult KeywordDensityFromAnswer(const nlohmann::ordered_json& answer);

// The page a check fetches as the user reads it: the focused page's URL, or the start address
// (scheme, host and "/") of the first selected project. Empty when there is nothing to check.
std::string KeywordDensityPage(const std::string& checkURL, const std::string& firstSelectedProjectURL);
// The address a check fetches: the focused page's URL, or, opened from the project menu, the
// start address (scheme and host) of the first selected project, kept in projectURL. Empty
// when there is nothing to check.
std::string KeywordDensityAddress(const std::string& checkURL, const std::string& firstSelectedProjectURL,
                                  std::string* projectURL);

class TKeywordDensityCheck {
public:
    explicit TKeywordDensityCheck(std::string address);
    // The page is the crawled site's: fetched with the crawl's agent (the settings' default
    // when empty). Set before Run.
    std::string UserAgent;
    ~TKeywordDensityCheck();
    TKeywordDensityCheck(const TKeywordDensityCheck&) = delete;
    TKeywordDensityCheck& operator=(const TKeywordDensityCheck&) = delete;

    // Fetches, asks the service and reads the answer. A cancelled check's result is empty.
    TKeywordDensityResult Run();
    // Aborts the transfer under way; any thread.
    void Cancel();
    bool Cancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
    std::string address_;
    std::string language_;
    std::shared_ptr<const TConfig> config_;
    std::unique_ptr<TCURLHTTP> client_;
};

}  // namespace kes
