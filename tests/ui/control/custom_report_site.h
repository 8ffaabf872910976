/*
 * Gives report tests a base class that fills the page store, links, anchors and self links without
 * a crawl and points one report and its view at them. SetUp adds pages before the links that start
 * from them, then hands the links to the list the report reads. A test calls Build for a mode, as
 * often as it likes, and reads the grid back through Column or Rows.
 */
#pragma once
// A small site's pages, links, anchors and self links in memory, from which every custom report
// is built as the tab builds it.
#include <gtest/gtest.h>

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

namespace kes::test {

// A site whose link rows differ in every column, so that an order by one column is never by
// chance an order by another.
class CustomReportSiteTest : public CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        const std::string s = "https://example.com/";
        // The codes spread the pages over the response classes: 404 and 410, 500, 302 and 301, and
        // 0 for one host. Only home, b and a are kept, as the links start from them.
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
        // The last address has no page in the store, so one link leads to a target that is not
        // held.
        for (const char* to : {"https://www.y.org/", "https://w.org/p", "https://w.org/other"}) Link(b, to);
        Link(a, s + "b");
        for (TURIItem* p : {home, b, a}) {
            // The cast holds because all three pages were created as ptHTML.
            auto* h = static_cast<TURIHTML*>(p);
            h->InternalLinks = 1;
            h->ExternalLinks = 1;
            h->SetIncomingIntLinks(1);
        }
        // Runs after all Link calls: a link added later would not reach memory_, which the report
        // reads.
        for (TLink* l : links_.Items()) memory_.AddDup(*l);

        // The counts are gamma 3, alpha 2 and beta 1, so the order by count differs from the
        // alphabetical one.
        for (const char* t : {"gamma", "alpha", "gamma", "beta", "gamma", "alpha"}) anchors_.Add(t);
        // By page address the order is home, a, b; by text it is a, b, home.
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
        // The report's rows refer to pages, so they go before the base class takes down its part.
        report_.Clear();
        CrawlListsTest::TearDown();
    }
    // Each address must be new: a refused Add fails the test, but the pointer is still returned.
    // It is taken before Add gets p, so it does not depend on what p holds afterwards.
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
        // A negative column means the mode has no first order; otherwise the rows start
        // descending, as domains and anchors do by their counts.
        view_.Built(first, first >= 0);
    }
    // The texts of one grid column, top to bottom.
    std::vector<std::string> Column(int column) {
        const auto field = static_cast<std::int32_t>(view_.Fields().Item(column).FieldID());
        std::vector<std::string> texts;
        // One read lock spans all rows, so the texts come from a single state of the store.
        TReadLock r(lists_->PageStore);
        for (int row = 0; row < report_.Count(); ++row) texts.push_back(report_.GetText(row, field));
        return texts;
    }
    // The outer index is the grid column, not the row: Rows()[2][0] is the top cell of column 2.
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
    // Declared after the lists it points to and before the view built on it, so that destruction
    // in reverse order leaves neither with a dangling reference.
    TCustomReport report_;
    TCustomReportView view_{report_};
};

}  // namespace kes::test
