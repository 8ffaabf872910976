#include "model/extracted_table.h"

#include <gtest/gtest.h>

#include "foundation/scraping_engine.h"

namespace kes {
namespace {

// A stored page keeps each rule's values and reason, and whether the reason is a cut (the
// values stay shown) or a failure.
TEST(ExtractedTable, StoredScrapResultsKeepCutsApartFromFailures) {
    TURLScrapingTaskInfo task;
    task.TaskResult = trSearchError;
    task.ErrorCode = -1;
    task.ErrorMessage = "broken";
    auto cut = std::make_unique<TScrapRuleResult>();
    cut->RuleNum = 0;
    cut->RuleResult.AddResult("a", false);
    cut->Error = ScrapRuleCutReason();
    cut->Cut = true;
    auto failed = std::make_unique<TScrapRuleResult>();
    failed->RuleNum = 1;
    failed->Error = "broken";
    task.RulesResult.Add(std::move(cut));
    task.RulesResult.Add(std::move(failed));
    task.RulesResult.TotalCount = 1;

    auto back = ScrapTaskFromJSON(ScrapTaskToJSON(task));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->RulesResult.Count(), 2);
    EXPECT_TRUE(back->RulesResult[0].Cut);
    EXPECT_EQ(back->GetResultText(0), "a");
    EXPECT_EQ(back->RuleError(0), ScrapRuleCutReason());
    EXPECT_FALSE(back->RulesResult[1].Cut);
    EXPECT_EQ(back->RuleError(1), "broken");
    EXPECT_EQ(back->ErrorMessage, "broken");
}

}  // namespace
}  // namespace kes
