// The pages grid's rows: taking in a crawl's pages per tick, finding pages again after a sort,
// cell texts of awkward values, colours and the header's sort mark.
#include "ui/control/pages_grid_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "model/chain_lists.h"
#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/page_model.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/sort_order.h"
#include "support/model_fixture.h"
#include "support/sample_pages.h"
#include "support/wait_until.h"

namespace kes {
namespace {

class PagesGridRowsTest : public test::CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        SetValueDecimalSeparator(".");
    }
    TFilteredPageList& S() { return lists_->PageStore; }
};

TEST_F(PagesGridRowsTest, TicksAppendNewPagesAndReorderUnderASort) {
    TPagesGridRows rows(S());
    test::FillSample(S(), 1, 21);
    EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::Appended);
    EXPECT_EQ(rows.Count(), 20);
    EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::None);
    test::FillSample(S(), 21, 26);
    EXPECT_EQ(rows.Fetch(), TPagesGridRows::TChange::Appended);
    EXPECT_EQ(rows.Count(), 20);  // nothing changes before the commit
    EXPECT_EQ(rows.PendingCount(), 25);
    rows.Commit();
    EXPECT_EQ(rows.Count(), 25);
    for (int r = 0; r < rows.Count(); ++r) EXPECT_EQ(rows.RowOfPage(rows.PageID(r)), r);

    // Sorted by response time, descending: every page is found at its new row.
    TPageField f(fidResponseTime);
    rows.FetchSorted(&f, true);
    rows.Commit();
    for (int r = 1; r < rows.Count(); ++r)
        EXPECT_GE(rows.Page(r - 1)->TimeResponseMs, rows.Page(r)->TimeResponseMs);
    for (int r = 0; r < rows.Count(); ++r) EXPECT_EQ(rows.RowOfPage(rows.PageID(r)), r);
    // New pages under a sort land inside the list: the tick reorders.
    test::FillSample(S(), 26, 30);
    EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::Reordered);
    EXPECT_EQ(rows.Count(), 29);
    for (int r = 0; r < rows.Count(); ++r) EXPECT_EQ(rows.RowOfPage(rows.PageID(r)), r);
    EXPECT_EQ(rows.RowOfPage(99999), -1);
    EXPECT_EQ(rows.Page(29), nullptr);
}

// A refilter's pages come with their page-ID map built on the worker; a list that no longer
// matches the view (a page came meanwhile) is dropped for the view itself, and its map with it.
TEST_F(PagesGridRowsTest, LandedRowsBringTheirMapUnlessThePagesMovedOn) {
    TPagesGridRows rows(S());
    test::FillSample(S(), 1, 21);
    rows.Refresh();
    ASSERT_EQ(rows.RowOfPage(rows.PageID(3)), 3);

    // As a worker would hand them: another order than the rows' (the map must follow it).
    TLandedRows landed;
    for (int i = S().View().Count() - 1; i >= 0; --i) landed.Pages.push_back(S().View().Items(i));
    landed.RowOfID = PageRowMap(landed.Pages);
    rows.FetchAll(&landed);
    rows.Commit();
    ASSERT_EQ(rows.Count(), 20);
    EXPECT_EQ(rows.Page(0), S().View().Items(19));
    for (int r = 0; r < rows.Count(); ++r) EXPECT_EQ(rows.RowOfPage(rows.PageID(r)), r);

    TLandedRows stale;
    for (int i = 0; i < S().View().Count(); ++i) stale.Pages.push_back(S().View().Items(i));
    stale.RowOfID = PageRowMap(stale.Pages);
    test::FillSample(S(), 21, 23);
    rows.FetchAll(&stale);
    rows.Commit();
    ASSERT_EQ(rows.Count(), 22);
    for (int r = 0; r < rows.Count(); ++r) {
        EXPECT_EQ(rows.Page(r), S().View().Items(r));
        EXPECT_EQ(rows.RowOfPage(rows.PageID(r)), r);
    }
}

// Under a sort a tick merges the view's new pages into the rows; anything else that changed
// the view (a removal, a refilter) makes the rows be read whole again.
TEST_F(PagesGridRowsTest, TicksUnderASortFollowTheViewExactly) {
    TPagesGridRows rows(S());
    test::FillSample(S(), 1, 40);
    TPageField byURL(fidURL);
    rows.FetchSorted(&byURL, true);
    rows.Commit();
    auto same = [&] {
        const auto view = S().View().ToVector();
        if (static_cast<int>(view.size()) != rows.Count()) return false;
        for (int r = 0; r < rows.Count(); ++r)
            if (rows.Page(r) != view[static_cast<std::size_t>(r)] || rows.RowOfPage(rows.PageID(r)) != r)
                return false;
        return true;
    };
    for (int from : {40, 45, 200}) {
        test::FillSample(S(), from, from + 5);
        EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::Reordered);
        EXPECT_TRUE(same()) << from;
    }
    EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::None);
    {
        TWriteLock w(S());
        S().Delete(S().View().Items(3));
    }
    test::FillSample(S(), 300, 301);  // same count as before: a merge would be wrong
    EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::Reordered);
    EXPECT_TRUE(same());
    S().Refilter();
    EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::Reordered);
    EXPECT_TRUE(same());
    // More new pages than the store keeps for the grid: the view is read whole.
    std::vector<TViewAddition> added;
    EXPECT_TRUE(S().TakeViewAdditions(added));
    EXPECT_TRUE(added.empty());
    test::FillSample(S(), 1000, 6000);
    EXPECT_FALSE(S().TakeViewAdditions(added));
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::Reordered);
    EXPECT_TRUE(same());
    EXPECT_EQ(rows.Count(), S().View().Count());
}

// The grid renders its copy while workers add pages: nothing reads the view unlocked.
TEST_F(PagesGridRowsTest, RendersWhileACrawlAddsPages) {
    TPagesGridRows rows(S());
    TPageFieldList fields;
    fields.Add({fidRowNumber, fidURL, fidTitle, fidCode, fidResponseTime});
    TPageField sortBy(fidURL);
    rows.FetchSorted(&sortBy, false);
    rows.Commit();
    std::atomic<bool> done{false};
    std::thread crawl([&] {
        test::FillSample(S(), 1, 3001);
        done = true;
    });
    std::size_t chars = 0;
    while (!done) {
        rows.Refresh();
        for (int r = 0; r < std::min(rows.Count(), 50); ++r)
            for (int c = 0; c < fields.Count(); ++c) chars += rows.CellText(r, fields[c]).size();
    }
    crawl.join();
    rows.Refresh();
    EXPECT_EQ(rows.Count(), 3000);
    EXPECT_GT(chars + 1, 0u);
    // The last tick holds the view's own order.
    const auto view = S().View().ToVector();
    for (int r = 0; r < rows.Count(); ++r) ASSERT_EQ(rows.Page(r), view[static_cast<std::size_t>(r)]);
}

// While a crawl's thread reads the store at length and a writer queues behind it, the window's
// tick does not queue too: the new rows come with a later tick.
TEST_F(PagesGridRowsTest, ATickDoesNotWaitForTheStoreWhileAWriterQueues) {
    TPagesGridRows rows(S());
    test::FillSample(S(), 1, 6);
    std::atomic<bool> reading{false}, release{false}, written{false};
    std::thread longReader([&] {
        TReadLock r(S());
        reading = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!reading) std::this_thread::yield();
    std::thread writer([&] {
        TWriteLock w(S());
        written = true;
    });
    // The writer has queued once a new reader would have to wait for it.
    auto writerQueued = [&] {
        if (!S().TryBeginRead()) return true;
        S().EndRead();
        return false;
    };
    ASSERT_TRUE(test::WaitUntil(writerQueued));
    ASSERT_FALSE(written);
    EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::None);
    EXPECT_EQ(rows.Count(), 0);
    release = true;
    longReader.join();
    writer.join();
    EXPECT_EQ(rows.Refresh(), TPagesGridRows::TChange::Appended);
    EXPECT_EQ(rows.Count(), 5);
}

TEST_F(PagesGridRowsTest, AwkwardTextsStayOnOneLine) {
    auto page = [&](const std::string& title) {
        auto p = std::make_unique<TURIHTML>("https://example.com/t" + std::to_string(S().Count()));
        p->Code = 200;
        test::SetMeta(*p, stIndexTitle, title);
        return test::AddPage(S(), std::move(p));
    };
    page("");
    page(std::string(100 * 1024, 'x'));
    page("bad \xC3\x28 utf-8 \xFF");
    page("two\r\nlines\tand a tab");
    TPagesGridRows rows(S());
    rows.Refresh();
    TPageField title(fidTitle), number(fidRowNumber), https(fidHTTPS);
    EXPECT_EQ(rows.CellText(0, title), "");
    EXPECT_EQ(rows.CellText(1, title).size(), 1024u);
    EXPECT_EQ(rows.CellText(2, title), "bad \xC3\x28 utf-8 \xFF");
    EXPECT_EQ(rows.CellText(3, title), "two  lines and a tab");
    EXPECT_EQ(rows.CellText(3, number), "4");
    EXPECT_EQ(rows.CellText(3, https), "");  // a picture, not a text
    EXPECT_EQ(rows.CellText(4, title), "");  // past the last row
    title.SetVisible(false);
    EXPECT_EQ(rows.CellText(0, number), "1");
    EXPECT_EQ(rows.CellText(3, title), "");
}

// Word and character counts read grouped in the grid; other numbers (a status code, a row
// number) and texts that only look like numbers stay as they are.
TEST_F(PagesGridRowsTest, CountsAreGroupedAsTheLanguageWritesThem) {
    auto p = std::make_unique<TURIHTML>("https://example.com/long");
    p->Code = 200;
    p->WordCount = 38942;
    p->CharCount = 1234567;
    test::AddPage(S(), std::move(p));
    TPagesGridRows rows(S());
    rows.Refresh();
    EXPECT_EQ(rows.CellText(0, TPageField(fidWordsCount)), "38,942");
    EXPECT_EQ(rows.CellText(0, TPageField(fidCharsCount)), "1,234,567");
    EXPECT_EQ(rows.CellText(0, TPageField(fidCode)), "200");
    EXPECT_FALSE(IsGroupedCountField(fidCode));
    EXPECT_FALSE(IsGroupedCountField(fidAnchor));
    EXPECT_TRUE(IsGroupedCountField(fidRep));
    for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
             {"2336", "2,336"}, {"999", "999"}, {"", ""}, {"-", "-"}, {"12a", "12a"}, {"1 000", "1 000"}}) {
        std::string t = text;
        GroupCountText(t);
        EXPECT_EQ(t, shown) << text;
    }
}

TEST(PagesGridColours, StatusBandsAndScores) {
    TProjectData model;
    struct Case {
        int code;
        bool video, videoMissing;
        int row;
        std::optional<std::uint32_t> want;
    };
    const Case cases[] = {
        {200, false, false, 0, std::nullopt},
        {200, false, false, 2, gridcolour::Band},
        {404, false, false, 2, gridcolour::Error},  // a 404 on a banded row stays red
        {301, false, false, 5, gridcolour::Redirect},
        {0, false, false, 0, gridcolour::Error},
        {0, true, false, 0, std::nullopt},
        {200, true, true, 0, gridcolour::Error},
        {500, false, false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TURIItem> p;
        if (c.video) {
            auto v = std::make_unique<TURIVideo>("https://example.com/v.mp4");
            v->SetOnPageErrorFlag(issue::VideoNotFound, c.videoMissing);
            p = std::move(v);
        } else {
            p = std::make_unique<TURIHTML>("https://example.com/p");
        }
        p->Code = static_cast<std::uint16_t>(c.code);
        EXPECT_EQ(PageStatusColour(*p, c.row), c.want) << c.code << " row " << c.row;
    }
    EXPECT_EQ(ScoreColour(-1), std::nullopt);
    EXPECT_EQ(ScoreColour(49), gridcolour::Low);
    EXPECT_EQ(ScoreColour(50), gridcolour::Middle);
    EXPECT_EQ(ScoreColour(90), gridcolour::High);
    EXPECT_EQ(ScoreColour(100), gridcolour::High);
    EXPECT_EQ(UniqColour(64), gridcolour::Low);
    EXPECT_EQ(UniqColour(65), gridcolour::Middle);
    EXPECT_EQ(UniqColour(86), gridcolour::High);
    // The uniqueness column has no band: a page without a value stays white on a band row.
    TURIHTML h("https://example.com/u");
    h.Code = 200;
    EXPECT_EQ(PageCellColour(pmDefault, h, fidUniq, 2), std::nullopt);
    EXPECT_EQ(PageCellColour(pmDefault, h, fidTitle, 2), gridcolour::Band);
    h.Rare().PageSpeedScore = 95;
    EXPECT_EQ(PageCellColour(pmPageSpeed, h, fidScore, 0), gridcolour::High);
    EXPECT_EQ(PageCellColour(pmScraping, h, fidTitle, 2), std::nullopt);
    EXPECT_EQ(TColorToRGB(0x0000FF), 0xFF0000u);
}

TEST(GridSortState, MarkFollowsTheRows) {
    TGridSortState s;
    auto c = s.HeaderClick(2, true);
    EXPECT_TRUE(c.Sort);
    EXPECT_EQ(c.MarkColumn, 2);
    EXPECT_FALSE(c.Descending);
    c = s.HeaderClick(2, true);
    EXPECT_TRUE(c.Descending);
    // A new column keeps the direction the rows are in; the same one again turns it round.
    c = s.HeaderClick(4, true);
    EXPECT_EQ(c.MarkColumn, 4);
    EXPECT_TRUE(c.Descending);
    c = s.HeaderClick(4, true);
    EXPECT_FALSE(c.Descending);
    c = s.HeaderClick(5, true);
    EXPECT_FALSE(c.Descending);
    s.HeaderClick(4, true);
    s.HeaderClick(4, true);
    // A column the store cannot sort by neither sorts nor takes the mark.
    c = s.HeaderClick(7, false);
    EXPECT_FALSE(c.Sort);
    EXPECT_EQ(c.MarkColumn, 4);
    EXPECT_TRUE(c.Descending);
    EXPECT_EQ(s.MarkColumn(), 4);
}

TEST_F(PagesGridRowsTest, ChainRowsReadOnlyWhatTheirCountsTook) {
    TCanonicalChains canonical;
    TSimpleRedirectList redirects;
    TURIHTML head("http://a.test/"), next("http://a.test/b");
    TChainGridRows rows(canonical, redirects);
    redirects.Add("http://a.test/r", "http://a.test/", 301, "Moved");
    EXPECT_EQ(rows.Redirect(0), nullptr);  // not taken in yet
    rows.TakeCounts();
    ASSERT_NE(rows.Redirect(0), nullptr);
    EXPECT_EQ(rows.Redirect(0)->Code, 301);
    EXPECT_EQ(rows.Redirect(1), nullptr);
    EXPECT_EQ(rows.Redirect(-1), nullptr);

    TCanonicalChainItem* chain = canonical.AddChainStart(&head);
    canonical.AddChainItem(chain, &next);
    rows.TakeCounts();
    EXPECT_EQ(rows.CanonicalCount(), 1);
    EXPECT_EQ(rows.CanonicalHead(0), &head);
    // The lists emptied under the rows (a new crawl) before the grid reloads: nothing is read.
    canonical.Clear();
    redirects.Clear();
    EXPECT_EQ(rows.CanonicalHead(0), nullptr);
    EXPECT_EQ(rows.Redirect(0), nullptr);
    rows.Drop();
    EXPECT_EQ(rows.RedirectCount() + rows.CanonicalCount(), 0);
}

}  // namespace
}  // namespace kes
