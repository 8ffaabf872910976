#pragma once
// The text relevance tool: fetches one page, sends its text and the user's query to the
// maker's domain-data service and reads back how relevant title and body are to the query.
// The check runs on its own thread; its result reaches the main thread through OnDone.
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "foundation/thread.h"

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
};

// The rows of an answer ("Error" row when the service reports one). Labels are looked up in
// the current language. Raises on a malformed answer.
TTextRelevanceResult TextRelevanceFromAnswer(const nlohmann::ordered_json& answer);

// Why a check cannot start: the URL or the query is blank (the window focuses that box).
enum class TTextRelevanceInput { Ok, NoURL, NoQuery };
TTextRelevanceInput CheckTextRelevanceInput(const std::string& url, const std::string& query);

class TTextRelevanceCheck : public TThread {
public:
    TTextRelevanceCheck(std::string url, std::string query);
    ~TTextRelevanceCheck() override;
    // Main thread. A failed check ends with no rows and no message.
    std::function<void(const TTextRelevanceResult&)> OnDone;
    void Cancel();

protected:
    void Execute() override;

private:
    std::string url_, query_, language_;
    std::shared_ptr<const TConfig> config_;
    std::unique_ptr<TCURLHTTP> client_;
};

}  // namespace kes
