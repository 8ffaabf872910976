// Each list that sorts on a header click follows its own rule, clicked on its real header in a
// window over crawled sites: the URL-similarity list turns the direction round at every click,
// whichever column; the others start a new column ascending and turn round the column they are
// sorted by.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/qma_data.h"
#include "analysis/uniq_check.h"
#include "foundation/project.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "ui/dialogs/chart_windows.h"
#include "ui/dialogs/qma_list_windows.h"
#include "ui/dialogs/url_similarity_window.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"

namespace kes {
namespace {

using test::WaitFor;

// The section's header clicked in its middle.
void ClickHeader(QHeaderView* h, int section) {
    QTest::mouseClick(
        h->viewport(), Qt::LeftButton, {},
        QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
    QCoreApplication::processEvents();  // whatever the click has left queued runs too
}

// A cell as the list compares it: numbers as numbers (digit groups and a percent sign aside),
// other texts without regard to case.
int Compare(const QString& a, const QString& b) {
    auto number = [](QString s, bool& ok) {
        s.remove(QChar(' ')).remove(QChar(0x00A0)).remove(QChar(0x202F)).remove(',').remove('%');
        return s.toDouble(&ok);
    };
    bool x = false, y = false;
    const double m = number(a, x), n = number(b, y);
    if (x && y) return m < n ? -1 : m > n ? 1 : 0;
    return a.compare(b, Qt::CaseInsensitive);
}

// The top-level rows' texts of a column in the order the list shows them.
QStringList Shown(QAbstractItemView* view, int column) {
    QStringList r;
    for (int i = 0; i < view->model()->rowCount(); ++i)
        r << view->model()->index(i, column).data().toString();
    return r;
}

bool InOrder(const QStringList& cells, Qt::SortOrder order) {
    for (qsizetype i = 1; i < cells.size(); ++i) {
        const int c = Compare(cells[i - 1], cells[i]);
        if (order == Qt::AscendingOrder ? c > 0 : c < 0) return false;
    }
    return true;
}

struct TClick {
    int section;
    Qt::SortOrder order;  // the direction the click gives
};

struct TSortCase {
    const char* name;
    std::function<void()> show;  // brings the list's rows on screen, when it has to
    QAbstractItemView* view;
    QHeaderView* header;
    std::vector<TClick> clicks;
};

class ListSortingTest : public test::MainWindowFixture {
protected:
    ListSortingTest() : MainWindowFixture(&boxes_) {}
    test::YesBoxes boxes_;
};

TEST_F(ListSortingTest, EachListSortsByItsOwnRuleOnHeaderClicks) {
    // Two sites: the second is current, its page /c.html is linked from three pages.
    test::FixtureServer site;
    site.page("/", "<html><body>one page</body></html>", "text/html", "small.test");
    site.page("/",
              "<html><body><a href=/a.html>a</a> <a href=/b.html>b</a> <a href=/c.html>C</a></body></html>");
    site.page("/a.html",
              "<html><head><title>Zeta</title></head><body><a href=/c.html>to c</a></body></html>");
    site.page("/b.html",
              "<html><head><title>alpha</title></head><body><a href=/c.html>Next</a></body></html>");
    site.page("/c.html", "<html><head><title>Mid</title></head><body><a href=/>home</a></body></html>");
    auto& w = NewWindow();
    Crawl(w, site.siteUrl("/", "small.test"));
    Crawl(w, site.siteUrl("/"));
    ASSERT_EQ(w.Controller().Projects().Count(), 2);

    // The page details of /c.html: its incoming links; the analytics rows: the site's HTML pages.
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    auto* frame = w.findChild<TFramePageInfo*>("FramePageInfo");
    auto* inLinks = w.findChild<QTableView*>("lsInLinks");
    auto* analytics = w.findChild<QTreeView*>("treeQma");
    const TURIItem* c = test::PageByPath("/c.html");
    ASSERT_TRUE(grid && frame && inLinks && analytics && c);
    const auto showInLinks = [&] {
        ASSERT_TRUE(WaitFor([&] { return grid->SelectPage(c->ID); }));
        ASSERT_TRUE(WaitFor([&] { return !frame->IsUpdating() && inLinks->model()->rowCount() == 3; }));
    };
    const auto showAnalytics = [&] {
        w.ResultTabs().ShowTab(tabAnalytics);
        w.ResultTabs().SelectPageTab(tabAnalytics);
        ASSERT_TRUE(WaitFor([&] { return analytics->model()->rowCount() == 4; }));
    };

    // The download-speed chart of both projects, with speeds apart.
    int speed = 1;
    for (const auto& p : w.Controller().Projects().Items()) p->AvgPgDlSpeed = 10.0 * speed++;
    TSpeedChartWindow speeds(&w);
    speeds.SetProjects(&w.Controller().Projects());
    speeds.show();

    // The similarity of the site's first page to the others, most similar first.
    std::vector<std::unique_ptr<TURIHTML>> pages;
    TUniqResultList uniq;
    const std::vector<std::vector<std::uint64_t>> sets = {
        {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 8, 9}, {1, 7, 8, 9}};
    for (int i = 0; i < 4; ++i) {
        pages.push_back(std::make_unique<TURIHTML>("http://site.test/" + std::string(1, char('d' - i))));
        uniq.Add(std::make_unique<TUniqResult>(pages.back().get(), i + 1,
                                               TShingleHashTable(sets[static_cast<std::size_t>(i)])));
    }
    TfrmURLSimilarity similarity(&w);
    similarity.show();
    similarity.SetResult(uniq, *uniq[0]);

    // A service's keyword list, in the service's order.
    TQmaKeywords keywords(&w);
    keywords.SetMode(qmaYNDMetrika);
    keywords.SetRows({{"tea", "12", "3", "40.5", "1.5", "30"},
                      {"Coffee", "7", "9", "10.0", "2.5", "61"},
                      {"beans", "300", "1", "75.2", "1.0", "5"}});
    keywords.show();

    QTreeView* projects = w.findChild<QTreeView*>("lsProjects");
    const auto A = Qt::AscendingOrder;
    const auto D = Qt::DescendingOrder;
    const std::vector<TSortCase> cases = {
        // Opened most similar first: every click turns round, a new column too.
        {"URL similarity",
         nullptr,
         similarity.List(),
         similarity.List()->header(),
         {{1, A}, {1, D}, {0, A}, {2, D}}},
        // Opened by name.
        {"projects", nullptr, projects, projects->header(), {{1, A}, {1, D}, {0, A}, {0, D}}},
        // Opened fastest first.
        {"download speeds",
         nullptr,
         speeds.List(),
         speeds.List()->header(),
         {{0, A}, {0, D}, {1, A}, {1, D}}},
        // Opened in the page's order.
        {"incoming links",
         showInLinks,
         inLinks,
         inLinks->horizontalHeader(),
         {{1, A}, {1, D}, {3, A}, {3, D}}},
        {"analytics", showAnalytics, analytics, analytics->header(), {{1, A}, {1, D}, {3, A}, {3, D}}},
        {"service keywords",
         nullptr,
         keywords.List(),
         keywords.List()->header(),
         {{1, A}, {1, D}, {2, A}, {2, D}}},
    };
    for (const TSortCase& s : cases) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.view && s.header);
        if (s.show) s.show();
        if (HasFatalFailure()) return;
        ASSERT_GE(s.view->model()->rowCount(), 2);
        for (const TClick& click : s.clicks) {
            SCOPED_TRACE("column " + std::to_string(click.section));
            ClickHeader(s.header, click.section);
            EXPECT_EQ(s.header->sortIndicatorSection(), click.section);
            EXPECT_EQ(s.header->sortIndicatorOrder(), click.order);
            const QStringList cells = Shown(s.view, click.section);
            EXPECT_TRUE(InOrder(cells, click.order)) << cells.join(" | ").toStdString();
        }
    }
}

}  // namespace
}  // namespace kes
