/*
 * Saves content search rules to a JSON file, loads them into a second set and compares the two by
 * pattern, match mode, compare mode and the column text built from a crawl's matches. The same
 * file is then overwritten with broken content and finally deleted, and each load must leave the
 * target without rules. Everything happens in a temporary folder that is removed before the last
 * load.
 */
#include "ui/control/content_search_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "model/filter_rules.h"
#include "model/task_items.h"
#include "ui/control/filter_builder.h"

namespace kes {
namespace {

// Reduces the rules to comparable pairs in their order, so a swapped order fails as well as a
// changed text.
std::vector<std::pair<std::string, TFilterRuleStringMatch>> Patterns(const TFilterRules& rules) {
    std::vector<std::pair<std::string, TFilterRuleStringMatch>> out;
    for (int i = 0; i < rules.Count(); ++i)
        out.emplace_back(rules[i].StringPattern(), rules[i].StringMatchMode());
    return out;
}

// The rules read back in their order, so the numbers a crawl gives its matches keep naming the same words.
TEST(ContentSearchFile, RulesOutliveTheProgram) {
    // The process id keeps test programs running at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kes-content-search-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "ContentSearch.json";
    TFilterRules rules;
    rules.SetCompareMode(cmpAND);
    for (auto [text, mode] : std::vector<std::pair<std::string, TFilterRuleStringMatch>>{
             {"find_package", flrStrContains},
             {"\"quoted\" \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82", flrStrNotContains}}) {
        TFilterRule* r = rules.Add();
        r->SetFieldID(kContentFieldID);
        r->SetStringMatchMode(mode);
        r->SetStringPattern(text);
    }
    ASSERT_TRUE(SaveContentSearchRules(file, rules));
    TFilterRules back;
    LoadContentSearchRules(file, back);
    EXPECT_EQ(Patterns(back), Patterns(rules));
    EXPECT_EQ(back.CompareMode(), cmpAND);
    TCustomSearchMatch matched;
    matched.push_back(1);
    matched.push_back(0);
    EXPECT_EQ(back.ColumnText(matched), rules.ColumnText(matched));

    // Damaged, foreign or missing files leave no rule and never throw.
    for (const char* junk :
         {"", "{", "[1,2]", R"({"rules":[{"text":5,"match":0},{"text":"x","match":99},7]})"}) {
        std::ofstream(file, std::ios::trunc) << junk;
        TFilterRules r;
        // A rule already present shows that a failed load empties the target instead of leaving it
        // as it was.
        r.Add()->SetStringPattern("stale");
        LoadContentSearchRules(file, r);
        EXPECT_EQ(r.Count(), 0) << junk;
    }
    std::filesystem::remove_all(dir);
    // The file is gone by now, while back still holds the two rules loaded earlier.
    LoadContentSearchRules(file, back);
    EXPECT_EQ(back.Count(), 0);
}

}  // namespace
}  // namespace kes
