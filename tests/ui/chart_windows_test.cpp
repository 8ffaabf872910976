// The chart windows and the similarity window on the offscreen platform, with the pointer
// where a window answers it.
#include "ui/dialogs/chart_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "analysis/chart_data.h"
#include "analysis/uniq_check.h"
#include "foundation/number_format.h"
#include "foundation/project.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/qt_test_app.h"
#include "support/real_clicks.h"
#include "support/recording_opener.h"
#include "ui/dialogs/chart_numbers.h"
#include "ui/dialogs/url_similarity_window.h"

namespace kes {
namespace {

// Fills the chart windows and the similarity window with small hand-made data, then checks what
// reaches the charts' series and axes, the lists beside them and the state a closed window leaves
// behind. Each test calls QtTestApp before it builds a widget, since Qt needs an application
// object first. Projects, pages and result lists are declared ahead of the window that is given
// them, so they outlive it. Bars takes the longest bar set of a chart, not the sum of the sets,
// and gives 0 when there is no bar series.
int Bars(QChart* chart) {
    int n = 0;
    for (QAbstractSeries* s : chart->series())
        if (auto* b = qobject_cast<QAbstractBarSeries*>(s))
            for (QBarSet* set : b->barSets()) n = std::max(n, static_cast<int>(set->count()));
    return n;
}

TEST(ChartWindowsTest, BarFamilyShowsThirtyOrAll) {
    test::QtTestApp();
    std::vector<std::pair<std::string, std::int32_t>> pairs;
    // The counts fall from 100 to 56, so the first pair is also the largest, and 45 pairs are more
    // than the 30 bars the top chart shows.
    for (int i = 0; i < 45; ++i) pairs.emplace_back("anchor text number " + std::to_string(i), 100 - i);
    TBarChartWindow top(TBarChartWindow::bcTopAnchors);
    top.SetData(pairs);
    EXPECT_EQ(Bars(top.Chart()), 30);
    EXPECT_EQ(top.Points()[0].Label, "anchor text number 0");
    TBarChartWindow byLength(TBarChartWindow::bcAnchorsByLength);
    byLength.SetData(pairs);
    EXPECT_EQ(Bars(byLength.Chart()), 45);
    // Each bar has its label on the axis: an anchor without text and two cut to the same text too.
    TBarChartWindow labelled(TBarChartWindow::bcTopAnchors);
    // The two long texts differ in their last word, so once cut they may read the same.
    // QBarCategoryAxis does not take a category twice, which would leave fewer labels than bars;
    // three categories prove that the labels were kept distinct.
    labelled.SetData({{"", 9}, {"a very long anchor text one", 8}, {"a very long anchor text two", 7}});
    QStringList categories;
    for (QAbstractAxis* a : labelled.Chart()->axes(Qt::Horizontal))
        if (auto* x = qobject_cast<QBarCategoryAxis*>(a)) categories = x->categories();
    EXPECT_EQ(categories.size(), 3) << categories.join("|").toStdString();
    for (const QString& c : categories) EXPECT_FALSE(c.trimmed().isEmpty());
    TBarChartWindow empty(TBarChartWindow::bcTopExtDomains);
    empty.SetData({});
    EXPECT_EQ(Bars(empty.Chart()), 0);
}

TEST(ChartWindowsTest, RelinkBarClickClosesWithItsPageCountAndTheSizeIsKept) {
    test::QtTestApp();
    TRelinkChartData d;
    // Pages rise from 10 to 100 while links fall from 10 to 1, so no two bars share a value and a
    // wrong index shows up in the result.
    for (int i = 0; i < 10; ++i) {
        d.Pages[static_cast<std::size_t>(i)] = 10 * (i + 1);
        d.Links[static_cast<std::size_t>(i)] = 10 - i;
    }
    TRelinkChartWindow w;
    w.SetData(d);
    EXPECT_EQ(Bars(w.Chart()), 10);
    // -1 stands for no bar clicked; a real page count cannot be mistaken for it.
    EXPECT_EQ(w.ClickedValue(), -1);
    w.resize(700, 520);
    w.show();
    // Index 4 holds 10 * (4 + 1) = 50 pages and 10 - 4 = 6 links, the two values expected below.
    w.ClickBar(4);  // "50%"
    EXPECT_EQ(w.ClickedValue(), 50);
    EXPECT_EQ(w.ClickedLinkLevel(), 6);
    // The click records its values at once, but the window must still be up here; the event loop
    // has to run before it can close.
    EXPECT_TRUE(w.isVisible());
    // It closes a moment later, on its own timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 10000));
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // The size is read through the class, not the object, so it can be used after this window is
    // gone.
    EXPECT_EQ(TRelinkChartWindow::LastSize(), QSize(700, 520));
}

TEST(ChartWindowsTest, UncheckingAProjectRemovesItsBar) {
    test::QtTestApp();
    TProjectList projects;
    for (const char* u : {"http://a.test/", "http://b.test/", "http://c.test/"}) {
        auto p = std::make_unique<TProject>();
        p->SetURL(u);
        p->AvgPgDlSpeed = 3.5;
        projects.Add(std::move(p));
    }
    TSpeedChartWindow w;
    w.SetProjects(&projects);
    EXPECT_EQ(Bars(w.Chart()), 3);
    // No event loop runs between this change and the count after it, so the chart has to drop the
    // bar while the item's change is being handled.
    w.List()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(Bars(w.Chart()), 2);
    EXPECT_EQ(w.List()->topLevelItem(0)->text(1), "3.50");
}

TEST(ChartWindowsTest, SimilarityRowsSortAndCopyInShownOrder) {
    test::QtTestApp();
    TProjectData model;
    model.SetCurrentProjectDomain("site.test", false);
    std::vector<std::unique_ptr<TURIHTML>> pages;
    TUniqResultList list;
    // The first two pages have equal shingles, which gives 100.00; the third shares just 1 and 2
    // with them.
    const std::vector<std::vector<std::uint64_t>> sets = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 8, 9}};
    for (int i = 0; i < 3; ++i) {
        pages.push_back(std::make_unique<TURIHTML>("http://site.test/p" + std::to_string(i)));
        // The result gets a raw pointer to a page that the pages vector owns. Its number is i + 1,
        // so p2 is shown as 3.
        list.Add(std::make_unique<TUniqResult>(pages.back().get(), i + 1,
                                               TShingleHashTable(sets[static_cast<std::size_t>(i)])));
    }
    TfrmURLSimilarity w;
    // The first result is the source the others are compared with. It gets no row of its own, so
    // three results give two rows.
    w.SetResult(list, *list[0]);
    QTreeWidget* rows = w.List();
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(rows->topLevelItem(0)->text(1), "http://site.test/p1");
    EXPECT_EQ(rows->topLevelItem(0)->text(2), "100.00");
    rows->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(rows->topLevelItem(0)->text(0), "3");
    // The copied text follows the order after sorting: number 3 comes first, with tabs between the
    // columns and a line end after the last row too.
    EXPECT_TRUE(w.RowsText().startsWith("3\thttp://site.test/p2\t"));
    EXPECT_TRUE(w.RowsText().endsWith("\r\n"));
}

// Chart axes group their numbers as every other view of the language does.
TEST(ChartWindowsTest, AxisNumbersAreGroupedAsTheLanguageGroupsThem) {
    test::QtTestApp();
    for (const char* lang : {"en", "ru", "de"}) {
        const TNumberFormat f = NumberFormatOf(lang);
        QString shown = NumberLocale(f).toString(15000);
        // No-break spaces become plain ones before the comparison, so digits and grouping must
        // agree but the kind of space may differ.
        shown.replace(QChar(0x00A0), QLatin1Char(' '));
        EXPECT_EQ(shown.toStdString(), FormatCount(15000, f)) << lang;
        EXPECT_EQ(NumberLocale(f).toString(1.5, 'f', 1).toStdString(), FormatFixed(1.5, 1, f)) << lang;
    }
    TBarChartWindow byLength(TBarChartWindow::bcAnchorsByLength);
    byLength.SetData({{"1", 15000}, {"2", 20}});
    // A chart ignores its locale for axis labels unless this is on, so the locale check below
    // would mean nothing without it.
    EXPECT_TRUE(byLength.Chart()->localizeNumbers());
    EXPECT_EQ(byLength.Chart()->locale().toString(15000).toStdString(), FormatCount(15000));
}

// Each project of the speed chart's list carries its picture: a paused project its mark.
TEST(ChartWindowsTest, SpeedChartRowsCarryTheProjectsPictures) {
    test::QtTestApp();
    TProjectList projects;
    for (const char* u : {"http://a.test/", "http://b.test/"}) {
        auto p = std::make_unique<TProject>();
        p->SetURL(u);
        projects.Add(std::move(p));
    }
    // The project is paused before SetProjects, so its row is built with the mark already due.
    projects.Items()[1]->SetIsPaused(true);
    TSpeedChartWindow w;
    w.SetProjects(&projects);
    QTreeWidget* list = w.List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        ASSERT_FALSE(item->icon(0).isNull()) << i;
        // The picture is stored by the site's name, not by row, so the list's order does not
        // matter. Icons have no equality of their own, so they are drawn at 16 pixels and compared
        // as images.
        pictures[item->text(0).startsWith("b") ? 1 : 0] = item->icon(0).pixmap(16).toImage();
    }
    EXPECT_NE(pictures[0], pictures[1]) << "the paused project shows its mark";
}

TEST(ChartWindowsTest, LoadTimeSeriesAreGreenOrangeAndRed) {
    test::QtTestApp();
    TSpeedChartData data;
    data.Add(100, 3);
    data.Add(300, 2);
    data.Add(900, 1);
    TPageSpeedChartWindow w;
    w.SetData(data);
    QList<QColor> colours;
    for (QAbstractSeries* s : w.Chart()->series())
        if (auto* bars = qobject_cast<QAbstractBarSeries*>(s))
            for (QBarSet* set : bars->barSets()) colours << set->color();
    // Lists compare by position, so this fixes the order of the sets as well as their colours, and
    // a missing or extra set fails too.
    EXPECT_EQ(colours, (QList<QColor>{QColor(0, 128, 64), QColor(255, 128, 64), QColor(255, 0, 0)}));
}

// Escape closes every chart window, the relinking chart without a bar chosen.
TEST(ChartWindowsTest, EscapeClosesEachChartWindow) {
    test::QtTestApp();
    TProjectList projects;
    auto project = std::make_unique<TProject>();
    project->SetURL("http://a.test/");
    projects.Add(std::move(project));
    const struct {
        const char* name;
        // Each window is built when its turn comes and destroyed at the end of that turn, so no
        // two of them compete for activation.
        std::function<std::unique_ptr<QDialog>()> open;
    } cases[] = {
        {"top anchors",
         [] {
             auto w = std::make_unique<TBarChartWindow>(TBarChartWindow::bcTopAnchors);
             w->SetData({{"home", 3}, {"next", 1}});
             return w;
         }},
        {"load time",
         [] {
             TSpeedChartData data;
             data.Add(100, 3);
             auto w = std::make_unique<TPageSpeedChartWindow>();
             w->SetData(data);
             return w;
         }},
        {"relinking",
         [] {
             TRelinkChartData d;
             for (int i = 0; i < 10; ++i) d.Pages[static_cast<std::size_t>(i)] = i + 1;
             auto w = std::make_unique<TRelinkChartWindow>();
             w->SetData(d);
             return w;
         }},
        {"speed",
         [&] {
             auto w = std::make_unique<TSpeedChartWindow>();
             w->SetProjects(&projects);
             return w;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = c.open();
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        QWidget* focused = QApplication::focusWidget();
        // The key goes to the widget that has the focus, as a real key press would, and travels up
        // to the dialog if nobody takes it. With the focus nowhere or in another window, the
        // dialog gets it directly.
        QTest::keyClick(focused && focused->window() == w.get() ? focused : w.get(), Qt::Key_Escape);
        EXPECT_FALSE(w->isVisible());
        // A dialog also reports Rejected before it is finished, so the visibility check above is
        // what shows that the key closed it.
        EXPECT_EQ(w->result(), QDialog::Rejected);
        if (auto* relink = dynamic_cast<TRelinkChartWindow*>(w.get())) {
            EXPECT_EQ(relink->ClickedValue(), -1);
        }
    }
}

// The help link under the relinking chart loses its underline while the mouse is over it and
// gets it back when the mouse moves over the chart.
TEST(ChartWindowsTest, RelinkLinkUnderlineFollowsThePointer) {
    test::QtTestApp();
    TRelinkChartData d;
    for (int i = 0; i < 10; ++i) d.Pages[static_cast<std::size_t>(i)] = i + 1;
    TRelinkChartWindow w;
    w.SetData(d);
    w.resize(578, 491);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* link = w.findChild<QLabel*>("lblLink");
    auto* chart = w.findChild<QWidget*>("ChartView");
    ASSERT_TRUE(link && chart);
    EXPECT_TRUE(w.LinkUnderlined());
    struct Step {
        QWidget* over;
        bool underlined;
    };
    // The second visit to the link shows that the underline follows every crossing, not just the
    // first.
    for (const Step& s : {Step{link, false}, Step{chart, true}, Step{link, false}}) {
        // A scroll area receives the mouse on its viewport, not on its frame. The cast is
        // unchecked, so the widget named ChartView must stay a scroll area.
        QWidget* target = s.over == chart ? static_cast<QAbstractScrollArea*>(chart)->viewport() : s.over;
        QTest::mouseMove(target, target->rect().center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.LinkUnderlined() == s.underlined; }, 2000))
            << s.over->objectName().toStdString();
    }
}

// The similarity window: a long source address is cut to the window, not the window stretched to
// it; a click on it opens it, a double click on a row opens that row's page, Esc closes.
TEST(ChartWindowsTest, SimilarityWindowSourceAndRowsOnThePointer) {
    test::QtTestApp();
    auto opener = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener);
    TProjectData model;
    model.SetCurrentProjectDomain("site.test", false);
    std::vector<std::unique_ptr<TURIHTML>> pages;
    TUniqResultList list;
    // 17 + 480 = 497 characters, far wider than the 820 pixel window.
    const std::string longURL = "http://site.test/" + std::string(480, 'a');
    const std::vector<std::vector<std::uint64_t>> sets = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 8, 9}};
    for (int i = 0; i < 3; ++i) {
        pages.push_back(
            std::make_unique<TURIHTML>(i == 0 ? longURL : "http://site.test/p" + std::to_string(i)));
        list.Add(std::make_unique<TUniqResult>(pages.back().get(), i + 1,
                                               TShingleHashTable(sets[static_cast<std::size_t>(i)])));
    }
    TfrmURLSimilarity w;
    w.resize(820, 520);
    w.SetResult(list, *list[0]);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // A label asks for the width of its whole text, so an uncut address would have pushed the
    // window wider through the layout.
    EXPECT_EQ(w.width(), 820);
    auto* source = w.findChild<QLabel*>("lblURL");
    EXPECT_TRUE(source->text().contains(QChar(0x2026))) << source->text().toStdString();
    EXPECT_LE(source->width(), w.width());
    EXPECT_EQ(source->toolTip().toStdString(), longURL);

    QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(20, source->height() / 2));
    QTreeWidget* rows = w.List();
    const QPoint row = rows->visualItemRect(rows->topLevelItem(1)).center();
    // A single click on a row must open nothing; the exact list of opened addresses below would
    // show an extra entry.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row);
    test::DoubleClick(rows->viewport(), row);
    // The source opens with its full address, not the cut text, and row 1 is p2 because the source
    // has no row.
    EXPECT_EQ(opener->opened, (std::vector<std::string>{longURL, "http://site.test/p2"}));
    QTest::keyClick(rows, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    // The opener is shared by the whole program, so it is reset for the tests that run after this
    // one.
    SetURLOpener(nullptr);
}

}  // namespace
}  // namespace kes
