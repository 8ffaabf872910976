// Views never show what is gone: the page details, the statistics trees, the address field and
// the projects list follow filters, tab changes, deletions and URL-list crawls.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <sstream>
#include <string>

#include "foundation/locked_object.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "ui/control/window_types.h"
#include "ui/main/grid_link.h"
#include "ui/main/main_window.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/tree_choice.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

using test::WaitFor;

using test::YesBoxes;
// A home page linking twelve pages and an image.
void Serve(test::FixtureServer& srv) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><img src=\"/logo.png\" alt=\"Logo\">";
    for (int i = 1; i <= 12; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    srv.route("/logo.png", {.contentType = "image/png", .body = std::string("\x89PNG\r\n\x1a\n", 8)});
    for (int i = 1; i <= 12; ++i)
        srv.route("/p" + std::to_string(i) + ".html",
                  {.body = "<html><head><title>Page " + std::to_string(i) +
                           "</title></head><body><a href=\"/\">home</a></body></html>"});
}

int ViewCount() {
    TReadLock r(ProjectData().PageStore);
    return ProjectData().PageStore.View().Count();
}

std::int32_t PageIDOf(const std::string& tail) {
    TReadLock r(ProjectData().PageStore);
    for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i)
        if (ProjectData().PageStore.Items()[i]->GetURL().ends_with(tail))
            return ProjectData().PageStore.Items()[i]->ID;
    return -1;
}

// The sum of the numbers in the value column of a statistics tree's rows.
long TreeTotal(QTreeView* tree) {
    long sum = 0;
    QAbstractItemModel* m = tree->model();
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < m->rowCount(parent); ++r) {
            sum += m->index(r, 1, parent).data().toString().remove(' ').toLong();
            walk(m->index(r, 0, parent));
        }
    };
    walk({});
    return sum;
}

class GoneViewsTest : public test::MainWindowFixture {
protected:
    GoneViewsTest() : MainWindowFixture(&boxes_) {}
    void SetUpMore() override { NewWindow(); }
    TMainFormQuorvinKestrova& W() { return host_->Window(); }
    TPagesGrid* Grid() { return W().findChild<TPagesGrid*>("lsPages"); }
    TFramePageInfo* Frame() { return W().findChild<TFramePageInfo*>("FramePageInfo"); }
    void Focus(std::int32_t id) {
        ASSERT_TRUE(Grid()->SelectPage(id));
        ASSERT_TRUE(WaitFor([&] { return Frame()->PageID() == id; }, 5000));
    }
    // The frame shows the grid's focused page, or nothing when the grid has none.
    bool FrameFollowsGrid() {
        const TURIItem* focused = Grid()->FocusedPage();
        return Frame()->PageID() == (focused ? focused->ID : -1);
    }

    YesBoxes boxes_;
};

TEST_F(GoneViewsTest, DetailsFrameLetsGoOfAPageTheGridNoLongerShows) {
    test::FixtureServer srv;
    Serve(srv);
    Crawl(W(), srv.siteUrl("/"));
    const std::int32_t p3 = PageIDOf("/p3.html");
    ASSERT_GE(p3, 0);
    ASSERT_TRUE(WaitFor([&] { return Grid()->Model().RowOfPage(p3) >= 0; }, 5000));

    // A quick filter that leaves p3 out.
    Focus(p3);
    ASSERT_TRUE(WaitFor([&] { return Frame()->Model(TDetailsList::InLinks)->Total() > 0; }, 5000));
    auto* edit = W().findChild<QLineEdit*>("edQFilter");
    QTest::keyClicks(edit, "/p1");
    ASSERT_TRUE(WaitFor([&] { return ViewCount() == 4; }, 5000)) << ViewCount();
    ASSERT_TRUE(test::ViewSettled(W()));
    EXPECT_TRUE(WaitFor([&] { return Frame()->PageID() != p3 && FrameFollowsGrid(); }, 5000))
        << Frame()->PageID();
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return ViewCount() == 14; }, 5000));
    ASSERT_TRUE(test::ViewSettled(W()));

    // A tab whose view has no HTML page.
    ASSERT_TRUE(WaitFor([&] { return Grid()->Model().RowOfPage(p3) >= 0; }, 5000));
    Focus(p3);
    ShowResultTab(W(), tabImages);
    ASSERT_TRUE(test::ViewSettled(W()));
    EXPECT_TRUE(WaitFor([&] { return Frame()->PageID() != p3 && FrameFollowsGrid(); }, 5000))
        << Frame()->PageID();
}

TEST_F(GoneViewsTest, TreesFieldAndListFollowDeletionTabsAndURLLists) {
    test::FixtureServer srv;
    Serve(srv);
    Crawl(W(), srv.siteUrl("/"));
    auto* seo = W().findChild<QTreeView*>("lsSEOStats");
    auto* crawl = W().findChild<QTreeView*>("lsCrawlStats");
    auto* projects = W().findChild<QAbstractItemView*>("lsProjects");
    ASSERT_TRUE(seo && crawl && projects);
    ASSERT_TRUE(WaitFor([&] { return TreeTotal(crawl) > 0; }, 5000));

    // An SEO row chosen, then another result tab: no row stays marked.
    const QModelIndex section = seo->model()->index(0, 0);
    ChooseTreeRow(seo, seo->model()->rowCount(section) > 0 ? seo->model()->index(0, 0, section) : section);
    ASSERT_TRUE(seo->currentIndex().isValid());
    ASSERT_TRUE(test::ViewSettled(W()));
    ASSERT_TRUE(AfterIdlePasses(W(), 1));
    auto* tabs = W().findChild<TResultTabBar*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
    ASSERT_TRUE(test::ViewSettled(W()));
    EXPECT_TRUE(WaitFor(
        [&] { return !seo->currentIndex().isValid() && seo->selectionModel()->selectedIndexes().isEmpty(); },
        10000));

    // A URL list crawled after a listed project: no listed project stays highlighted.
    ASSERT_TRUE(projects->currentIndex().isValid());
    W().Controller().StartLinkSetProject({srv.siteUrl("/p1.html"), srv.siteUrl("/p2.html")});
    ASSERT_TRUE(WaitFor([&] { return Idle(W()); }));
    ASSERT_EQ(W().Controller().CurrentProject()->Mode(), pmLinksSet);
    // The panel is refreshed on a later idle pass.
    EXPECT_TRUE(WaitFor(
        [&] {
            return !projects->currentIndex().isValid() &&
                   projects->selectionModel()->selectedIndexes().isEmpty();
        },
        10000));

    // The listed project, current again, is deleted: its address and counts go with it.
    TProject* listed = W().Controller().Projects().Count() > 0 ? W().Controller().Projects()[0] : nullptr;
    ASSERT_NE(listed, nullptr);
    W().Controller().SetCurrentProject(listed);
    ASSERT_TRUE(WaitFor([&] { return Idle(W()) && W().Controller().CurrentProject() == listed; }));
    ASSERT_TRUE(WaitFor([&] { return TreeTotal(crawl) > 0; }, 5000));
    ASSERT_FALSE(W().findChild<QLineEdit*>("fldURL")->text().isEmpty());
    W().Controller().DeleteProjects({listed});
    ASSERT_TRUE(WaitFor([&] { return Idle(W()) && !W().Controller().CurrentProject(); }));
    EXPECT_TRUE(W().findChild<QLineEdit*>("fldURL")->text().isEmpty());
    EXPECT_TRUE(WaitFor([&] { return TreeTotal(crawl) == 0; }, 5000)) << TreeTotal(crawl);
}

}  // namespace
}  // namespace kes
