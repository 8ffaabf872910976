/*
 * Fetches a page, posts its content with a query to the domain-data service and turns the JSON
 * reply into rows for display. Run does this in sequence on the calling thread: service check,
 * page fetch, request, then TextRelevanceFromAnswer. The cancel flag is the state shared with
 * other threads; Cancel sets it and Run tests it between steps. Failures inside Run end as an
 * empty result, while the parsing function on its own throws.
 */
#include "analysis/text_relevance_check.h"

#include <nlohmann/json.hpp>

#include "analysis/maker_service_contract.h"
#include "analysis/maker_service_requests.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"

namespace kes {

// Positions match the first 13 entries of kMembers in TextRelevanceFromAnswer, so the two lists
// and the switch there must change together.
const char* const kTextRelevanceLabelKeys[13] = {
    "nameTitleContent",    "nameTitleLen",       "nameTitleWordCount", "nameTitleRelevance",
    "nameBodyContent",     "nameBodyLength",     "nameBodyWordCount",  "nameBodyRelevance",
    "nameExactQueryMatch", "nameInacQueryMatch", "nameMatchDilution",  "nameTitleH1",
    "namePageRelevance",
};

TTextRelevanceResult TextRelevanceFromAnswer(const nlohmann::ordered_json& answer) {
    if (!answer.is_object()) throw std::runtime_error("not a JSON object");
    TTextRelevanceResult r;
    const std::string error = JsonMemberText(answer, service::kReplyError);
    if (!error.empty()) {
        // An error reported by the service gives this single row and leaves Title and Body empty.
        r.Rows.push_back({GetLangMsg("Error"), error, ""});
        return r;
    }
    static const char* const kMembers[14] = {
        "title",          "title_num_chars",      "title_num_words",      "rel_title",
        "body",           "body_num_chars",       "body_num_words",       "rel_body",
        "rel_body_exact", "rel_body_exact_morph", "rel_body_razbavlenie", "rel_h1_count",
        "rel_page",       "nofollow_links_count",
    };
    // A missing member makes at() throw, which Run turns into an empty result.
    const auto& data = answer.at(service::kRelevancePageData);
    if (!data.is_object()) throw std::runtime_error("\"page_data\" is not an object");
    // Valid for positions 0 to 12 only; kMembers has a fourteenth entry without a label, which the
    // switch never passes here.
    auto label = [](int pos) { return GetLangMsg(kTextRelevanceLabelKeys[pos]); };
    // Rows follow the order of members in the answer, which ordered_json preserves, not the order
    // of kMembers.
    for (const auto& [member, value] : data.items()) {
        int pos = -1;
        for (int i = 0; i < 14; ++i)
            if (member == kMembers[i]) pos = i;
        const std::string v = JsonValueText(value);
        switch (pos) {
            case 0:
                r.Rows.push_back({"Title", "", ""});
                r.Title = v;
                break;
            case 4:
                r.Rows.push_back({GetLangMsg("nameDescription"), "", ""});
                r.Body = v;
                break;
            case 3:
            case 7:
                r.Rows.push_back({"", label(pos), v + "%"});
                break;
            case 12:
                r.Rows.push_back({GetLangMsg("nameRelevance"), "", ""});
                r.Rows.push_back({"", label(12), v + "%"});
                break;
            case 1:
            case 2:
            case 5:
            case 6:
            case 8:
            case 9:
            case 10:
            case 11:
                r.Rows.push_back({"", label(pos), v});
                break;
            default:
                break;  // "nofollow_links_count" and unknown members give no row
        }
    }
    return r;
}

TTextRelevanceInput CheckTextRelevanceInput(const std::string& url, const std::string& query) {
    // Text of blanks only counts as empty, and when both inputs are blank the URL is reported
    // first.
    if (TrimText(url).empty()) return TTextRelevanceInput::NoURL;
    if (TrimText(query).empty()) return TTextRelevanceInput::NoQuery;
    return TTextRelevanceInput::Ok;
}

TTextRelevanceCheck::TTextRelevanceCheck(std::string url, std::string query)
    : url_(std::move(url)),
      query_(std::move(query)),
      language_(CurrentLanguage()),
      config_(ConfigSnapshot()),
      client_(std::make_unique<TCURLHTTP>(nullptr, cookNone, "")) {}

// Defined here because the header only forward-declares TCURLHTTP, and unique_ptr needs the
// complete type to delete it.
TTextRelevanceCheck::~TTextRelevanceCheck() = default;

void TTextRelevanceCheck::Cancel() {
    // The flag is set before the abort, so when the transfer breaks off Run already finds the
    // check cancelled.
    cancelled_ = true;
    client_->AbortTransfers = true;
}

TTextRelevanceResult TTextRelevanceCheck::Run() {
    TTextRelevanceResult result;
    // Without a service there is nothing to send the page to: say so before fetching it.
    if (std::string problem = DomainDataServiceProblem(config_->Service); !problem.empty()) {
        result.Warning = std::move(problem);
        return result;
    }
    try {
        std::string text;
        try {
            text =
                HTTPGetFollowRedirects(EncodeURLForRequest(url_), true, config_->UserAgentForCurl(nullptr));
        } catch (...) {
            text.clear();  // an unreachable page is sent as empty content
        }
        // A cancel that came during the page fetch is picked up here, before anything is sent to
        // the service.
        if (cancelled_) return {};
        client_->SetTimeout(config_->RequestTimeout());
        auto answer = PostDomainDataRequest(*client_, config_->Service, service::kCmdTextRelevance,
                                            std::string(service::kTextRelevanceArgumentPrefix) + query_,
                                            language_, &text);
        result = TextRelevanceFromAnswer(answer);
    } catch (...) {
        result = {};  // a failed check shows nothing
    }
    // A cancel during the request may surface as an exception or as a complete answer; both end
    // with no rows.
    if (cancelled_) return {};
    return result;
}

}  // namespace kes
