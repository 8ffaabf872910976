// A header click on a custom report: every report's every column, clicked once and again, puts
// the rows in the order of that column's own texts with the mark on it, or leaves rows and mark
// as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "model/field_ids.h"
#include "ui/control/custom_report_site.h"
#include "ui/control/custom_report_tree.h"
#include "ui/control/custom_report_view.h"

namespace kes {
namespace {

class CustomReportSortTest : public test::CustomReportSiteTest {};

// Counts compare as numbers, texts without regard to case.
::testing::AssertionResult InOrder(const std::vector<std::string>& texts, bool numeric, bool descending) {
    const auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
        return t;
    };
    for (std::size_t i = 1; i < texts.size(); ++i) {
        const std::string &x = texts[i - 1], &y = texts[i];
        const bool before = numeric ? std::stoll(x) <= std::stoll(y) : lower(x) <= lower(y);
        const bool after = numeric ? std::stoll(x) >= std::stoll(y) : lower(x) >= lower(y);
        if (!(descending ? after : before))
            return ::testing::AssertionFailure() << "\"" << x << "\" before \"" << y << "\"";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(CustomReportSortTest, EveryHeaderOfEveryReportSortsByItsOwnColumnAndMarksIt) {
    struct Case {
        TCustomReportMode mode;
        // Per grid column: whether a click sorts by it.
        std::vector<bool> sorts;
        int rows;  // at least
    };
    const std::vector<bool> pairs = {false, true, true, true};
    const std::vector<Case> cases = {
        {cstAllImages, pairs, 4},
        {cstAllExternalLinks, pairs, 3},
        {cstAllIncomingLinks, pairs, 3},
        {cstAllOutcomingLinks, pairs, 4},
        {cstTopExternalDomains, {false, true, true}, 3},
        {cstNoResponce, pairs, 2},
        {cstSuccessResponce, pairs, 4},
        {cstRedirResponce, pairs, 2},
        {cstClientErrResponce, pairs, 3},
        {cstServerErrResponce, pairs, 1},
        // The pages grid shows and sorts these two.
        {cstLotsOfOutLinks, {false, false, false, false}, 0},
        {cstLackOfInLinks, {false, false, false, false}, 0},
        {cstTopAnchors, {false, true, true}, 3},
        // The nofollow mark is an image: no order of its own.
        {cstSelfLinks, {false, true, true, false, true}, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.mode));
        Build(k.mode);
        ASSERT_EQ(view_.Fields().Count(), static_cast<int>(k.sorts.size()));
        ASSERT_GE(report_.Count(), k.rows);
        // Domains and anchors come by their counts, largest first, with the mark on the count.
        const int first = k.mode == cstTopExternalDomains || k.mode == cstTopAnchors ? 2 : -1;
        EXPECT_EQ(view_.SortMark().Column, first);
        if (first >= 0) {
            EXPECT_TRUE(view_.SortMark().Descending);
            EXPECT_TRUE(InOrder(Column(first), true, true));
        }
        for (int c = 0; c < static_cast<int>(k.sorts.size()); ++c) {
            const TFieldID field = view_.Fields().Item(c).FieldID();
            SCOPED_TRACE(std::to_string(c) + " " + view_.Fields().Item(c).Name());
            const bool numeric = field == fidCode || field == fidLinksToDomain || field == fidRep;
            const auto before = Rows();
            const TCustomReportView::TSortMark mark = view_.SortMark();
            if (!k.sorts[static_cast<std::size_t>(c)]) {
                EXPECT_FALSE(view_.SortByColumn(c));
                EXPECT_EQ(view_.SortMark().Column, mark.Column);
                EXPECT_EQ(view_.SortMark().Descending, mark.Descending);
                EXPECT_EQ(Rows(), before);
                continue;
            }
            // A new column keeps the direction the rows are in; the same one again turns round.
            const bool descending = mark.Column == c ? !mark.Descending : report_.SortInverted;
            for (const bool desc : {descending, !descending}) {
                EXPECT_TRUE(view_.SortByColumn(c));
                EXPECT_EQ(view_.SortMark().Column, c);
                EXPECT_EQ(view_.SortMark().Descending, desc);
                EXPECT_TRUE(InOrder(Column(c), numeric, desc));
            }
        }
    }
}

TEST_F(CustomReportSortTest, TheOrderAndItsMarkOutlastAFilterChange) {
    Build(cstAllOutcomingLinks);
    ASSERT_TRUE(view_.SortByColumn(2));  // response code
    ASSERT_TRUE(view_.SortByColumn(2));
    view_.Refilter();
    EXPECT_EQ(view_.SortColumn(), 2);
    EXPECT_EQ(view_.SortMark().Column, 2);
    EXPECT_TRUE(view_.SortMark().Descending);
    EXPECT_TRUE(InOrder(Column(2), true, true));
    // The same order on a report of another layout marks its own column of the codes.
    Build(cstClientErrResponce);
    view_.Built(2, false);
    EXPECT_EQ(view_.SortMark().Column, 3);
    EXPECT_TRUE(InOrder(Column(3), true, false));
}

}  // namespace
}  // namespace kes
