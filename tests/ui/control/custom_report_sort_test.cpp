// A header click on a custom report: every report's every column, clicked once and again, puts
// the rows in the order of that column's own texts with the mark on it, or leaves rows and mark
// as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/anchors.h"
#include "model/field_ids.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/self_links.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "support/model_fixture.h"
#include "ui/control/custom_report_tree.h"
#include "ui/control/custom_report_view.h"

namespace kes {
namespace {

// A site whose link rows differ in every column, so that an order by one column is never by
// chance an order by another.
class CustomReportSortTest : public test::CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        const std::string s = "https://example.com/";
        TURIItem* home = AddPage(ptHTML, s);
        TURIItem* b = AddPage(ptHTML, s + "b");
        AddPage(ptHTML, s + "gone", 404);
        AddPage(ptHTML, s + "q", 410);
        TURIItem* a = AddPage(ptHTML, s + "a", 500);
        AddPage(ptRedirect, s + "r", 302);
        AddPage(ptRedirect, s + "s", 301);
        AddPage(ptImage, s + "y.png");
        AddPage(ptImage, s + "c.png");
        AddPage(ptImage, s + "gone.png", 404);
        AddPage(ptHTML, "https://x.org/");
        AddPage(ptHTML, "https://www.y.org/", 0);
        AddPage(ptHTML, "https://w.org/p");

        for (const char* to : {"b", "gone", "a", "r"}) Link(home, s + to);
        Link(home, s + "y.png", ltImage);
        Link(home, s + "gone.png", ltImage);
        for (const char* to : {"https://x.org/", "https://www.y.org/", "https://w.org/p"}) Link(home, to);
        for (const char* to : {"", "q", "gone", "s"}) Link(b, s + to);
        Link(b, s + "c.png", ltImage);
        Link(b, s + "y.png", ltImage);
        for (const char* to : {"https://www.y.org/", "https://w.org/p", "https://w.org/other"}) Link(b, to);
        Link(a, s + "b");
        for (TURIItem* p : {home, b, a}) {
            auto* h = static_cast<TURIHTML*>(p);
            h->InternalLinks = 1;
            h->ExternalLinks = 1;
            h->SetIncomingIntLinks(1);
        }
        for (TLink* l : links_.Items()) memory_.AddDup(*l);

        for (const char* t : {"gamma", "alpha", "gamma", "beta", "gamma", "alpha"}) anchors_.Add(t);
        selfLinks_.Add(static_cast<TURIHTML*>(home), "#z", "Zed", false);
        selfLinks_.Add(static_cast<TURIHTML*>(a), "?x#top", "Alpha", true);
        selfLinks_.Add(static_cast<TURIHTML*>(b), "#a", "Mid", false);

        project_.ID = 3;
        project_.SetInMemory(true);
        report_.PageStore = &lists_->PageStore;
        report_.MemoryLinks = &memory_;
        report_.LinksAnchors = &anchors_;
        report_.SelfLinks = &selfLinks_;
    }
    void TearDown() override {
        report_.Clear();
        CrawlListsTest::TearDown();
    }
    TURIItem* AddPage(std::uint8_t type, const std::string& url, int code = 200) {
        auto p = CreateURIItemByType(type, url);
        p->Code = static_cast<std::uint16_t>(code);
        TURIItem* raw = p.get();
        TWriteLock w(lists_->PageStore);
        EXPECT_TRUE(lists_->PageStore.Add(p));
        return raw;
    }
    void Link(TURIItem* src, const std::string& url, std::uint8_t type = ltLink) {
        links_.Add(url, type)->SrcPage = src;
    }
    // As the tab builds a report: rows, columns and the first order.
    void Build(TCustomReportMode mode) {
        report_.Clear();
        report_.SetProject(&project_);
        report_.CreateReport(mode);
        const int first = CustomReportInitialSortColumn(mode);
        view_.Built(first, first >= 0);
    }
    // The texts of one grid column, top to bottom.
    std::vector<std::string> Column(int column) {
        const auto field = static_cast<std::int32_t>(view_.Fields().Item(column).FieldID());
        std::vector<std::string> texts;
        TReadLock r(lists_->PageStore);
        for (int row = 0; row < report_.Count(); ++row) texts.push_back(report_.GetText(row, field));
        return texts;
    }
    std::vector<std::vector<std::string>> Rows() {
        std::vector<std::vector<std::string>> columns;
        for (int c = 0; c < view_.Fields().Count(); ++c) columns.push_back(Column(c));
        return columns;
    }

    TProject project_;
    TLinkList links_;
    TSharedLinkList memory_;
    TAnchors anchors_;
    TSelfLinks selfLinks_;
    TCustomReport report_;
    TCustomReportView view_{report_};
};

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
