#include "analysis/keyword_density_check.h"

#include <nlohmann/json.hpp>

#include "analysis/maker_service_contract.h"
#include "analysis/maker_service_requests.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/url_functions.h"

namespace kes {

std::string KeywordDensityLabelKey(const std::string& member) {
    static const std::pair<const char*, const char*> kLabels[] = {
        {"text_len", "nameTotTextLength"},   {"text_len_clear", "nameClearTextLength"},
        {"text_words", "nameTotWords"},      {"text_slovar", "nameDictionary"},
        {"text_slovar_core", "nameCoreDic"}, {"text_water", "nameWater"},
        {"text_tosh", "nameKWDensity"},
    };
    for (const auto& [m, key] : kLabels)
        if (member == m) return key;
    return member;
}

TKeywordDensityResult KeywordDensityFromAnswer(const nlohmann::ordered_json& answer) {
    if (!answer.is_object()) throw std::runtime_error("not a JSON object");
    TKeywordDensityResult r;
    r.Error = JsonMemberText(answer, service::kReplyError);
    if (!r.Error.empty()) return r;
    const auto& main = answer.at(service::kDensityMain);
    if (!main.is_object()) throw std::runtime_error("\"main\" is not an object");
    for (const auto& [member, value] : main.items()) {
        std::string key = KeywordDensityLabelKey(member);
        r.Stats.emplace_back(key == member ? member : GetLangMsg(key), JsonValueText(value));
    }
    const auto& words = answer.at(service::kDensityWords);
    if (!words.is_array()) throw std::runtime_error("\"wordstat\" is not an array");
    for (const auto& w : words) {
        if (!w.is_array() || w.size() < 5)
            throw std::runtime_error("a \"wordstat\" element is not five values");
        std::array<std::string, 5> row;
        for (std::size_t i = 0; i < 5; ++i) row[i] = JsonValueText(w[i]);
        r.Words.push_back(std::move(row));
    }
    return r;
}

std::string KeywordDensityPage(const std::string& checkURL, const std::string& firstSelectedProjectURL) {
    if (!checkURL.empty()) return checkURL;
    if (firstSelectedProjectURL.empty()) return {};
    // The project's start address with its scheme: a bare host is no URL to fetch.
    std::string root = ExtractSchemeAndHost(firstSelectedProjectURL);
    if (!HasURLScheme(root)) root = "http://" + root;
    return root + "/";
}

std::string KeywordDensityAddress(const std::string& checkURL, const std::string& firstSelectedProjectURL,
                                  std::string* projectURL) {
    const std::string page = KeywordDensityPage(checkURL, firstSelectedProjectURL);
    if (page.empty()) return {};
    if (checkURL.empty() && projectURL) *projectURL = firstSelectedProjectURL;
    return EncodeURLForRequest(page);
}

TKeywordDensityCheck::TKeywordDensityCheck(std::string address)
    : address_(std::move(address)),
      language_(CurrentLanguage()),
      config_(ConfigSnapshot()),
      client_(std::make_unique<TCURLHTTP>(nullptr, cookNone, "")) {}

TKeywordDensityCheck::~TKeywordDensityCheck() = default;

void TKeywordDensityCheck::Cancel() {
    cancelled_ = true;
    client_->AbortTransfers = true;
}

TKeywordDensityResult TKeywordDensityCheck::Run() {
    TKeywordDensityResult result;
    // Without a service there is nothing to send the page to: say so before fetching it.
    if (std::string problem = DomainDataServiceProblem(config_->Service); !problem.empty()) {
        result.Warning = std::move(problem);
        return result;
    }
    try {
        std::string text;
        try {
            text = HTTPGetFollowRedirects(address_, true,
                                          UserAgent.empty() ? config_->UserAgentForCurl(nullptr) : UserAgent);
        } catch (const EProxyError&) {
            throw;
        } catch (...) {
            text.clear();  // an unreachable page is sent as empty content
        }
        if (cancelled_) return {};
        client_->SetTimeout(config_->RequestTimeout());
        auto answer = PostDomainDataRequest(*client_, config_->Service, service::kCmdKeywordDensity,
                                            service::kKeywordDensityArgument, language_, &text);
        result = KeywordDensityFromAnswer(answer);
    } catch (const EProxyError& e) {
        result = {};
        result.Warning = e.what();
    } catch (const EServiceNotConfigured& e) {
        result = {};
        result.Warning = e.what();
    } catch (const ECurlError& e) {
        // Each failure names what failed. The page never fails the check (an unreachable page
        // is sent empty), so "the page could not be fetched" would send the user to the wrong
        // place: the page was read (or sent empty); the service is what could not be asked.
        result = {};
        result.Warning = GetLangMsg("The web service could not be reached: %s");
        if (const auto at = result.Warning.find("%s"); at != std::string::npos)
            result.Warning.replace(at, 2, e.what());
    } catch (...) {
        // Anything else is the service's answer: no JSON, or not the tables the check reads.
        result = {};
        result.Warning = GetLangMsg("The web service answered with text that could not be read");
    }
    if (cancelled_) return {};
    return result;
}

}  // namespace kes
