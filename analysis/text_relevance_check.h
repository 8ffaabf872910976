#pragma once
// The text relevance tool: fetches one page, sends its text and the user's query to the
// maker's domain-data service and reads back how relevant title and body are to the query.
// Run() works on the calling thread (a worker); Cancel() may come from any other.
#include <atomic>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kes {

class TConfig;
class TCURLHTTP;

// The 13 row-label keys, by position.
extern const char* const kTextRelevanceLabelKeys[13];

struct TTextRelevanceRow {
    std::string Caption, Param, Value;
};

struct TTextRelevanceResult {
    std::vector<TTextRelevanceRow> Rows;
    std::string Title;  // for the title box
    std::string Body;   // for the body box
    // Why nothing was asked (the service is not set up), for a warning box.
    std::string Warning;
};

// The rows of an answer ("Error" row when the service reports one). Labels are looked up in
// the current language. Raises on a malformed answer.
TTextRelevanceResult TextRelevanceFromAnswer(const nlohmann::ordered_json& answer);

// Why a check cannot start: the URL or the query is blank (the window focuses that box).
enum class TTextRelevanceInput { Ok, NoURL, NoQuery };
TTextRelevanceInput CheckTextRelevanceInput(const std::string& url, const std::string& query);

class TTextRelevanceCheck {
public:
    TTextRelevanceCheck(std::string url, std::string query);
    ~TTextRelevanceCheck();
    TTextRelevanceCheck(const TTextRelevanceCheck&) = delete;
    TTextRelevanceCheck& operator=(const TTextRelevanceCheck&) = delete;

    // A failed or cancelled check ends with no rows and no message; a check that cannot ask
    // the service ends with its Warning and fetches nothing.
    TTextRelevanceResult Run();
    // Aborts the transfer under way; any thread.
    void Cancel();
    bool Cancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
    std::string url_, query_, language_;
    std::shared_ptr<const TConfig> config_;
    std::unique_ptr<TCURLHTTP> client_;
};

}  // namespace kes
