/*
 * Converts the content-search rules to JSON text and back, and keeps that text in a file beside
 * the settings. Saving builds the text and writes it in one atomic step; loading reads the whole
 * file and hands it to the same parser that takes plain text. The parser empties the target rules
 * before it looks at the text, so old rules don't mix with loaded ones.
 */
#include "ui/control/content_search_file.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "foundation/app_settings.h"
#include "foundation/secure_file.h"
#include "model/filter_rules.h"
#include "ui/control/filter_builder.h"

namespace kes {

std::filesystem::path ContentSearchRulesFile() {
    return std::filesystem::path(ConfigJSONFile()).parent_path() / "ContentSearch.json";
}

// Stores just the pattern and match mode of each rule; the field and rule type are the same for
// all content rules and are set again on reading.
std::string ContentSearchRulesText(const TFilterRules& rules) {
    nlohmann::json js;
    js["all"] = rules.CompareMode() == cmpAND;
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < rules.Count(); ++i) {
        const TFilterRule& r = rules[i];
        list.push_back({{"text", r.StringPattern()}, {"match", static_cast<int>(r.StringMatchMode())}});
    }
    js["rules"] = std::move(list);
    return js.dump(2);
}

void ReadContentSearchRules(std::string_view text, TFilterRules& rules) {
    rules.Clear();
    rules.SetCompareMode(cmpOR);
    // With exceptions turned off, damaged text parses to a discarded value. That is not an object,
    // so the next line returns with the rules already cleared.
    const nlohmann::json js = nlohmann::json::parse(text, nullptr, false);
    if (!js.is_object()) return;
    if (auto all = js.find("all"); all != js.end() && all->is_boolean() && all->get<bool>())
        rules.SetCompareMode(cmpAND);
    auto list = js.find("rules");
    if (list == js.end() || !list->is_array()) return;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        auto text = item.find("text");
        auto match = item.find("match");
        // An incomplete entry is skipped by itself, and the entries after it are still read.
        if (text == item.end() || !text->is_string() || match == item.end() || !match->is_number_integer())
            continue;
        const auto mode = match->get<std::int64_t>();
        // The number is checked before the cast, so a value outside the enum's range doesn't
        // become a match mode.
        if (mode < flrStrContains || mode > flrStrEmpty) continue;
        TFilterRule* r = rules.Add();
        r->SetFieldID(kContentFieldID);
        r->SetFilterRuleType(frmString);
        r->SetStringMatchMode(static_cast<TFilterRuleStringMatch>(mode));
        r->SetStringPattern(text->get<std::string>());
    }
}

bool SaveContentSearchRules(const std::filesystem::path& file, const TFilterRules& rules) {
    try {
        // The text is built inside the try as well: dump throws on a pattern that isn't valid
        // UTF-8, and this then returns false before the write starts.
        WriteFileAtomicOwnerOnly(file, ContentSearchRulesText(rules));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void LoadContentSearchRules(const std::filesystem::path& file, TFilterRules& rules) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        rules.Clear();
        return;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ReadContentSearchRules(text, rules);
}

}  // namespace kes
