// Views show the state after the last change: the overview chart follows the tree on show and
// lets go of a project that is gone, a pie of nothing draws no slices, and a report row stays
// marked only while its results are on show.
#include <gtest/gtest.h>

#include <QChart>
#include <QImage>
#include <QItemSelectionModel>
#include <QLegend>
#include <QPieSeries>
#include <QTabWidget>
#include <QTest>
#include <sstream>
#include <string>

#include "model/project_data.h"
#include "reports/custom_report.h"
#include "support/english_ui.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/tree_rows.h"
#include "ui/main/main_window.h"
#include "ui/main/overview_chart.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/tree_choice.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

using test::FindRow;
using test::WaitFor;

// Pixels close to a pure colour in what the chart draws.
int PixelsOf(TOverviewChart& chart, QRgb colour) {
    const QImage image = chart.grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const QColor want = QColor::fromRgb(colour);
            if (std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
                std::abs(c.blue() - want.blue()) < 24)
                ++n;
        }
    return n;
}

TOverviewChartData Pie(std::int32_t red, std::int32_t blue) {
    TOverviewChartData d;
    d.Root = 0;
    d.Title = "Section";
    d.Type = chPie;
    d.Points = {{1, "red", red, 0xFF0000u}, {2, "blue", blue, 0x0000FFu}};
    return d;
}

// Every count 0 (an empty project, or one whose pages went): no slice is drawn, neither a full
// pie nor the shares the counts had before.
TEST(OverviewChartTest, APieOfNothingDrawsNoSlices) {
    test::EnglishUi ui;
    TOverviewChart chart;
    chart.resize(420, 300);
    chart.show();
    auto shown = [&](const TOverviewChartData& d, bool update) {
        update ? chart.UpdateValues(d) : chart.Show(d);
        chart.chart()->legend()->hide();  // its markers have the slices' colours
        // The chart laid out at its size; the layout the hidden legend asks for is run too.
        EXPECT_TRUE(test::WaitFor([&] { return chart.chart()->plotArea().width() > 0; }, 10000));
        QCoreApplication::sendPostedEvents();
    };
    shown(Pie(0, 0), false);
    EXPECT_EQ(PixelsOf(chart, 0xFF0000) + PixelsOf(chart, 0x0000FF), 0);
    shown(Pie(3, 1), true);
    const int red = PixelsOf(chart, 0xFF0000), blue = PixelsOf(chart, 0x0000FF);
    EXPECT_GT(red, 2 * blue);
    EXPECT_GT(blue, 0);
    shown(Pie(0, 0), true);
    EXPECT_EQ(PixelsOf(chart, 0xFF0000) + PixelsOf(chart, 0x0000FF), 0);
    shown(Pie(1, 1), true);
    EXPECT_GT(PixelsOf(chart, 0x0000FF), 0);
}

using test::YesBoxes;
// A home page linking twelve pages, three of them without a title, and a broken link.
void Serve(test::FixtureServer& srv) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body>";
    for (int i = 1; i <= 12; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "<a href=\"/missing.html\">broken</a></body></html>";
    srv.route("/", {.body = home.str()});
    for (int i = 1; i <= 12; ++i)
        srv.route("/p" + std::to_string(i) + ".html",
                  {.body = "<html><head>" +
                           (i % 4 ? "<title>Page " + std::to_string(i) + "</title>" : std::string()) +
                           "</head><body><a href=\"/\">home</a></body></html>"});
    srv.route("/missing.html", {.status = 404, .body = "gone"});
}

int SliceCount(TOverviewChart* chart) {
    int n = 0;
    for (QAbstractSeries* s : chart->chart()->series())
        if (auto* pie = qobject_cast<QPieSeries*>(s)) n += static_cast<int>(pie->count());
    return n;
}

class StaleViewsTest : public test::MainWindowFixture {
protected:
    StaleViewsTest() : MainWindowFixture(&boxes_) {}
    void SetUpMore() override { NewWindow(); }
    TMainFormQuorvinKestrova& W() { return host_->Window(); }
    TStatsTreeView* Tree(const char* name) { return W().findChild<TStatsTreeView*>(name); }
    QTabWidget* Overview() { return W().findChild<QTabWidget*>("pgOverview"); }
    TOverviewChart* Chart() { return W().findChild<TOverviewChart*>("Chart1"); }
    // The caption of the chart's section, as its tree shows it.
    QString SectionOf(TStatsTreeView* tree, int topRow) {
        return tree->model()->index(topRow, 0).data().toString();
    }

    YesBoxes boxes_;
};

TEST_F(StaleViewsTest, ChartFollowsThePanelsPageAndLetsGoOfADeletedProject) {
    test::FixtureServer srv;
    Serve(srv);
    Crawl(W(), srv.siteUrl("/"), 120000, 5);
    TStatsTreeView* crawl = Tree("lsCrawlStats");
    TStatsTreeView* seo = Tree("lsSEOStats");
    Overview()->setCurrentWidget(crawl);
    const QString crawlSection = QString::fromStdString(Chart()->Data().Title);
    EXPECT_EQ(crawlSection, SectionOf(crawl, 0));
    ASSERT_GT(SliceCount(Chart()) + static_cast<int>(Chart()->chart()->series().size()), 0);

    // The SEO page shows an SEO chart, and the crawl page the crawl one again.
    Overview()->setCurrentWidget(seo);
    EXPECT_EQ(QString::fromStdString(Chart()->Data().Title), SectionOf(seo, 0));
    const QModelIndex noTitle = FindRow(seo, "Missing or empty title");
    ASSERT_TRUE(noTitle.isValid());
    ChooseTreeRow(seo, noTitle);
    const QString seoSection = noTitle.parent().data().toString();
    EXPECT_EQ(QString::fromStdString(Chart()->Data().Title), seoSection);
    Overview()->setCurrentWidget(crawl);
    EXPECT_EQ(QString::fromStdString(Chart()->Data().Title), crawlSection);
    // Back on the SEO page, the section last chosen there.
    Overview()->setCurrentWidget(seo);
    EXPECT_EQ(QString::fromStdString(Chart()->Data().Title), seoSection);
    ASSERT_TRUE(WaitFor([&] { return SliceCount(Chart()) > 0; }, 5000));

    // The project deleted: its counts are gone, and so are the slices.
    TProject* site = W().Controller().CurrentProject();
    ASSERT_NE(site, nullptr);
    W().Controller().DeleteProjects({site});
    ASSERT_TRUE(WaitFor([&] { return Idle(W()) && !W().Controller().CurrentProject(); }));
    EXPECT_TRUE(WaitFor([&] { return SliceCount(Chart()) == 0; }, 5000)) << SliceCount(Chart());
}

TEST_F(StaleViewsTest, AReportRowIsMarkedOnlyWhileItsResultsShow) {
    test::FixtureServer srv;
    Serve(srv);
    Crawl(W(), srv.siteUrl("/"), 120000, 5);
    TStatsTreeView* custom = Tree("lsCustom");
    Overview()->setCurrentWidget(custom);
    ChooseTreeRow(custom, FindRow(custom, "All outgoing links"));
    ASSERT_TRUE(
        WaitFor([&] { return W().ResultTabs().ActiveTab() == tabCustomFilters && Idle(W()); }, 30000));
    // Chosen and shown: the row stays marked.
    EXPECT_TRUE(custom->selectionModel()->hasSelection());

    // Another tab: the row no longer stands for what is shown.
    W().ResultTabs().SelectPageTab(tabAllLinks);
    EXPECT_FALSE(custom->selectionModel()->hasSelection());
    EXPECT_FALSE(custom->currentIndex().isValid());

    // A report shown in the pages grid is marked while the grid shows it, and only then.
    ChooseTreeRow(custom, FindRow(custom, "Lack of incoming links"));
    ASSERT_TRUE(test::ViewSettled(W()));
    EXPECT_EQ(W().ResultTabs().ActiveTab(), tabCustomFilters);
    EXPECT_TRUE(custom->selectionModel()->hasSelection());
    W().ResultTabs().SelectPageTab(tabDashboard);
    EXPECT_FALSE(custom->selectionModel()->hasSelection());

    // A report whose pages went with a new crawl is dropped, its row with it, and opened again
    // over the new pages once they have settled, its row marked again.
    ChooseTreeRow(custom, FindRow(custom, "All outgoing links"));
    ASSERT_TRUE(
        WaitFor([&] { return W().ResultTabs().ActiveTab() == tabCustomFilters && Idle(W()); }, 30000));
    ASSERT_TRUE(custom->selectionModel()->hasSelection());
    bool dropped = false;
    const QMetaObject::Connection watch =
        QObject::connect(custom->selectionModel(), &QItemSelectionModel::selectionChanged, custom, [&] {
            if (!custom->selectionModel()->hasSelection() && W().Controller().CustomReport().Mode == cstNone)
                dropped = true;
        });
    Crawl(W(), srv.siteUrl("/"));
    EXPECT_TRUE(dropped);
    ASSERT_TRUE(WaitFor([&] {
        return W().Controller().CustomReport().Mode == cstAllOutcomingLinks &&
               W().Controller().CustomReportBuild().Current() && Idle(W());
    }));
    EXPECT_TRUE(custom->selectionModel()->hasSelection());
    QObject::disconnect(watch);
}

}  // namespace
}  // namespace kes
