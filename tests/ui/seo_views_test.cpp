// Views of the result grid over a fixture site: redirect and canonical chains and their CSV,
// the counters a recount clears (chains, duplicate H1, missing robots.txt) after a crawl and
// after the project is opened again, the duplicate rows and the Duplicates menu, a canonical
// that is no web address, the broken-links text, and a content search filling its tab.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "analysis/chart_data.h"
#include "analysis/shingles.h"
#include "analysis/uniq_check.h"
#include "crawler/chains.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "model/field_ids.h"
#include "model/filter_rules.h"
#include "model/fs_rules.h"
#include "model/hashed_url.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/quiet_boxes.h"
#include "support/test_paths.h"
#include "support/when_modal.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/chain_counters.h"
#include "ui/control/content_search_file.h"
#include "ui/control/filter_builder.h"
#include "ui/control/menu_mnemonics.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/dialogs/chart_windows.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/filter_builder_form.h"
#include "ui/dialogs/url_similarity_window.h"
#include "ui/main/analysis_commands.h"
#include "ui/main/dashboard.h"
#include "ui/main/main_window.h"
#include "ui/main/pages_grid.h"
#include "ui/main/pages_grid_model.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/tree_choice.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

using test::Shot;
using test::WaitFor;

using SilentBoxes = test::YesBoxes;

std::string Page(const std::string& title, const std::string& h1, const std::string& extra = {}) {
    return "<html><head><title>" + title + "</title>" + extra + "</head><body><h1>" + h1 +
           "</h1><p>Text of " + title + " " + h1 + "</p><a href=\"/\">home</a></body></html>";
}

// Two redirect chains (two hops each) and one single redirect; titles repeated in turns; two
// pages with one H1; two pages with the same body; a canonical that names a file; a page
// answering 404 and one answering 500.
void ServeSite(test::FixtureServer& srv) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (const char* l : {"/r1", "/r3", "/s1", "/t1.html", "/t2.html", "/t3.html", "/t4.html", "/h1.html",
                          "/h2.html", "/d1.html", "/d2.html", "/file.html", "/missing.html", "/error.html"})
        home << "<a href=\"" << l << "\">" << l << "</a> ";
    home << "</body></html>";
    srv.route("/", {.body = home.str()});
    srv.redirect("/r1", "/r2", 301);
    srv.redirect("/r2", "/t1.html", 301);
    srv.redirect("/r3", "/r4", 302);
    srv.redirect("/r4", "/t2.html", 301);
    srv.redirect("/s1", "/t3.html", 301);
    srv.route("/t1.html", {.body = Page("Alpha", "One")});
    srv.route("/t2.html", {.body = Page("Beta", "Two")});
    srv.route("/t3.html", {.body = Page("Alpha", "Three")});
    srv.route("/t4.html", {.body = Page("Beta", "Four")});
    srv.route("/h1.html", {.body = Page("Gamma", "Shared heading")});
    srv.route("/h2.html", {.body = Page("Delta", "Shared heading")});
    const std::string same = Page("Copy", "Copy");
    srv.route("/d1.html", {.body = same});
    srv.route("/d2.html", {.body = same});
    srv.route("/file.html", {.body = Page("File", "File",
                                          "<link rel=\"canonical\" href=\"file:///usr/share/doc/a.html\">")});
    srv.route("/missing.html", {.status = 404, .body = "gone"});
    srv.route("/error.html", {.status = 500, .body = "error"});
}

class SeoViewsTest : public test::MainWindowFixture {
protected:
    SeoViewsTest() : MainWindowFixture(&boxes_) {}
    void AfterWindowClosed() override {
        SetSaveFileChooser(nullptr);
        SetPdfFileChooser({});
    }
    // A few idle passes after the crawl refresh the trees.
    static void OverviewCrawl(TMainFormQuorvinKestrova& w, const std::string& url) {
        MainWindowFixture::Crawl(w, url, 120000, 5);
    }

    static QModelIndex FindRow(QTreeView* v, const QString& text, const QModelIndex& parent = {}) {
        QAbstractItemModel* m = v->model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (i.data().toString() == text) return i;
            if (const QModelIndex c = FindRow(v, text, i); c.isValid()) return c;
        }
        return {};
    }
    // The count the SEO tree shows on a row.
    static int Count(TMainFormQuorvinKestrova& w, const QString& row) {
        auto* seo = w.findChild<TStatsTreeView*>("lsSEOStats");
        const QModelIndex i = FindRow(seo, row);
        EXPECT_TRUE(i.isValid()) << row.toStdString();
        return i.isValid() ? i.siblingAtColumn(1).data().toInt() : -1;
    }
    static void Choose(TMainFormQuorvinKestrova& w, const QString& row) {
        auto* seo = w.findChild<TStatsTreeView*>("lsSEOStats");
        w.findChild<QTabWidget*>("pgOverview")->setCurrentWidget(seo);
        const QModelIndex i = FindRow(seo, row);
        ASSERT_TRUE(i.isValid()) << row.toStdString();
        ChooseTreeRow(seo, i);
        ASSERT_TRUE(test::ViewSettled(w));
        ASSERT_TRUE(AfterIdlePasses(w, 2));
    }
    static void ShowTabAndWait(TMainFormQuorvinKestrova& w, int tab) {
        if (!w.ResultTabs().Tabs().IsVisible(tab)) w.ResultTabs().ShowTab(tab);
        w.ResultTabs().SelectPageTab(tab);
        ASSERT_TRUE(test::ViewSettled(w));
        ASSERT_TRUE(AfterIdlePasses(w, 2));
    }
    static TPagesGridModel& Grid(TMainFormQuorvinKestrova& w) {
        return w.findChild<TPagesGrid*>("lsPages")->Model();
    }
    static int Column(TMainFormQuorvinKestrova& w, TFieldID id) {
        TPagesGridModel& m = Grid(w);
        for (int c = 0; c < m.columnCount(); ++c)
            if (m.FieldAt(c) && m.FieldAt(c)->FieldID() == id) return c;
        return -1;
    }
    static QStringList ColumnTexts(TMainFormQuorvinKestrova& w, TFieldID id) {
        TPagesGridModel& m = Grid(w);
        const int c = Column(w, id);
        QStringList out;
        for (int r = 0; c >= 0 && r < m.rowCount(); ++r) out << m.index(r, c).data().toString();
        return out;
    }

    // Clicks a cell of the grid and presses Ctrl+C there; what the clipboard then holds.
    static QString CopyAfterClick(TMainFormQuorvinKestrova& w, int row, int column) {
        auto* view = w.findChild<TPagesGrid*>("lsPages");
        const QModelIndex cell = Grid(w).index(row, column);
        view->scrollTo(cell);
        QApplication::setActiveWindow(&w);
        view->setFocus();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text();
    }

    SilentBoxes boxes_;
};

TEST_F(SeoViewsTest, ChainsDuplicatesAndCountersOverACrawlAndAReopen) {
    test::FixtureServer srv;
    ServeSite(srv);
    auto& w = NewWindow();
    AppConfig().CheckFileRobots = true;  // the site has no robots.txt
    QAbstractItemModelTester tester(&Grid(w));
    OverviewCrawl(w, srv.siteUrl("/"));

    // The counters the recount after the crawl clears are stored again.
    EXPECT_EQ(Count(w, "Redirect chains"), 2);
    EXPECT_EQ(Count(w, "Duplicate H1"), 4);  // two pairs: "Shared heading" and the copies' "Copy"
    EXPECT_EQ(Count(w, "Missing or empty robots.txt"), 1);

    // The redirect-chain view: one row per hop, chains told apart by colour.
    Choose(w, "Redirect chains");
    EXPECT_EQ(Grid(w).PagesMode(), pmRedirChain);
    EXPECT_EQ(w.ResultTabs().StateFacts().pagesMode, pmRedirChain);
    ASSERT_EQ(Grid(w).rowCount(), 4);
    const QStringList urls = ColumnTexts(w, fidURL);
    const QStringList targets = ColumnTexts(w, fidRedirectURL);
    for (int r = 0; r < 4; ++r) {
        EXPECT_FALSE(urls[r].isEmpty());
        EXPECT_TRUE(targets[r].startsWith("http://site.test/")) << targets[r].toStdString();
    }
    EXPECT_EQ(ColumnTexts(w, fidRowNumber), (QStringList{"1", "2", "3", "4"}));
    EXPECT_TRUE(ColumnTexts(w, fidCode).contains("302"));
    std::set<QString> colours;
    for (int r = 0; r < 4; ++r) {
        const QVariant bg = Grid(w).index(r, 1).data(Qt::BackgroundRole);
        colours.insert(bg.isValid() ? bg.value<QColor>().name() : QString());
    }
    EXPECT_EQ(colours, (std::set<QString>{QString(), "#ffcc66"}));
    // Ctrl+C after a click on a hop's cell copies its text.
    ASSERT_EQ(CopyAfterClick(w, 1, Column(w, fidURL)), urls[1]);
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "redirect-chains");

    // Another tab leaves the chain view.
    w.ResultTabs().SelectPageTab(tabInternal);
    EXPECT_EQ(Grid(w).PagesMode(), pmDefault);

    // "Duplicate pages": only the two pages that share their content.
    Choose(w, "Duplicate pages");
    EXPECT_EQ(Grid(w).rowCount(), 2);
    {
        const QStringList u = ColumnTexts(w, fidURL);
        EXPECT_TRUE(u.contains("http://site.test/d1.html") && u.contains("http://site.test/d2.html"))
            << u.join(" ").toStdString();
    }
    // "Duplicate titles": each title's pages sit together.
    Choose(w, "Duplicate titles");
    EXPECT_EQ(w.ResultTabs().ActiveTab(), tabDuplicates);
    {
        const QStringList titles = ColumnTexts(w, fidTitleMeta);
        ASSERT_EQ(titles.size(), 6) << titles.join("|").toStdString();
        for (int i = 0; i < titles.size(); ++i)
            for (int j = i + 2; j < titles.size(); ++j)
                if (titles[i] == titles[j]) {
                    EXPECT_EQ(titles[i + 1], titles[i]) << titles.join("|").toStdString();
                }
    }

    // The Duplicates menu opens the duplicates tab with its kind's columns and pages.
    w.ResultTabs().SelectPageTab(tabAllLinks);
    w.findChild<QAction*>("miDupH1")->trigger();
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(w.ResultTabs().ActiveTab(), tabDuplicates);
    EXPECT_EQ(Grid(w).rowCount(), 4);
    EXPECT_GE(Column(w, fidH1Meta), 0);
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "duplicates-menu-h1");

    // A canonical that names a file shows as written.
    w.ResultTabs().SelectPageTab(tabAllLinks);
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_TRUE(ColumnTexts(w, fidCanonical).contains("file:///usr/share/doc/a.html"));
    for (const QString& c : ColumnTexts(w, fidCanonical))
        EXPECT_FALSE(c.contains("site.testfile:")) << c.toStdString();

    // Broken links: the count and its description speak of the same pages (4xx only).
    EXPECT_EQ(Count(w, "Broken links"), 1);
    Choose(w, "Broken links");
    const QString info = w.findChild<QTextBrowser*>("InfoBrowser")->toPlainText();
    EXPECT_TRUE(info.contains("4xx")) << info.toStdString();
    EXPECT_FALSE(info.contains("5xx") || info.contains("did not answer")) << info.toStdString();

    // The counters are there again when the project is opened again.
    ASSERT_TRUE(w.close());
    auto& w2 = NewWindow();
    ASSERT_TRUE(WaitFor([&] { return w2.Controller().CurrentProject() && Idle(w2); }));
    // The trees are refreshed on later idle passes, once the load's counts are in.
    auto* seo2 = w2.findChild<TStatsTreeView*>("lsSEOStats");
    auto shown = [&](const QString& row) {
        const QModelIndex i = FindRow(seo2, row);
        return i.isValid() ? i.siblingAtColumn(1).data().toInt() : -1;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            return shown("Redirect chains") == 2 && shown("Duplicate H1") == 4 &&
                   shown("Missing or empty robots.txt") == 1;
        },
        30000));
    EXPECT_EQ(Count(w2, "Redirect chains"), 2);
    EXPECT_EQ(Count(w2, "Duplicate H1"), 4);
    EXPECT_EQ(Count(w2, "Missing or empty robots.txt"), 1);
    Choose(w2, "Redirect chains");
    EXPECT_EQ(Grid(w2).rowCount(), 4);
}

TEST_F(SeoViewsTest, CanonicalChainRowsAndTheirCSV) {
    test::FixtureServer srv;
    ServeSite(srv);
    auto& w = NewWindow();
    OverviewCrawl(w, srv.siteUrl("/"));
    // Pages whose canonical references lead on, t1 -> t2 -> t3 -> t4, each taken as naming itself:
    // the walks from t1 and t2 reach two further pages each.
    {
        TFilteredPageList& store = ProjectData().PageStore;
        TWriteLock lock(store);
        auto html = [&](const char* path) {
            return static_cast<TURIHTML*>(
                store.FindInItems(THashedURL::CompressURL(srv.siteUrl(path)), true));
        };
        TURIHTML* t1 = html("/t1.html");
        TURIHTML* t2 = html("/t2.html");
        TURIHTML* t3 = html("/t3.html");
        ASSERT_TRUE(t1 && t2 && t3);
        for (auto [page, next] : {std::pair{t1, "/t2.html"}, {t2, "/t3.html"}, {t3, "/t4.html"}}) {
            page->SetCanonical(srv.siteUrl(next));
            page->SetOnPageErrorFlag(issue::NonCanonical, false);
        }
    }
    UpdateChainCounters(ProjectData());
    w.PagesChanged();
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    ASSERT_EQ(ProjectData().CanonicalChains.ChainsCount(), 2);
    EXPECT_EQ(ProjectData().CurrentStats().Redirects().GetValue(10), 2);

    Choose(w, "Canonical chains");
    EXPECT_EQ(Grid(w).PagesMode(), pmCanonicalChains);
    ASSERT_EQ(Grid(w).rowCount(), 2);
    QStringList urls = ColumnTexts(w, fidURL);
    urls.sort();  // chains are listed in the order the crawl found their pages
    EXPECT_EQ(urls, (QStringList{"http://site.test/t1.html", "http://site.test/t2.html"}));
    // Ctrl+C after a click anywhere on a chain's row copies the address it starts from.
    int other = -1;  // the last column shown after the URL
    for (int c = Column(w, fidURL) + 1; c < Grid(w).columnCount(); ++c)
        if (!w.findChild<TPagesGrid*>("lsPages")->header()->isSectionHidden(c)) other = c;
    ASSERT_GT(other, 0);
    for (int row = 0; row < 2; ++row)
        for (int column : {0, Column(w, fidURL), other})
            EXPECT_EQ(CopyAfterClick(w, row, column), ColumnTexts(w, fidURL)[row]) << row << " " << column;
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "canonical-chains");

    // The export button writes the chain rows, not the pages of the tab.
    const std::filesystem::path csv = home_.path() / "chains.csv";
    SetSaveFileChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(csv.string()); });
    auto* exportButton = w.findChild<QToolButton*>("btnExportXLS");
    ASSERT_TRUE(WaitFor([&] { return exportButton->isEnabled(); }, 5000));
    exportButton->click();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(csv) && Idle(w); }, 10000));
    std::ifstream f(csv, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    const std::string text = s.str();
    EXPECT_NE(text.find("/t1.html"), std::string::npos);
    EXPECT_EQ(text.find("/h1.html"), std::string::npos) << text;
}

TEST_F(SeoViewsTest, ContentSearchFillsTheCustomSearchTab) {
    test::FixtureServer srv;
    ServeSite(srv);
    auto& w = NewWindow();
    OverviewCrawl(w, srv.siteUrl("/"));
    // Before any report is chosen the Custom Filters page says where to choose one.
    EXPECT_TRUE(w.findChild<QLabel*>("lblCustomReport")->text().contains("Custom Filters"));
    // Tools › Content search opens the builder on the content; its rules reach the next crawl.
    TBuilderMode shownMode = bmFields;
    QString shownTitle;
    const auto answer = test::WhenModal<TFormFilterBuilder>([&](TFormFilterBuilder* b) {
        shownMode = b->BuilderMode();
        shownTitle = b->windowTitle();
        TFilterRules rules;
        for (const char* text : {"shared HEADING", "Text of Copy"}) {
            TFilterRule* r = rules.Add();
            r->SetFieldID(kContentFieldID);
            r->SetStringMatchMode(flrStrContains);
            r->SetStringPattern(text);
        }
        rules.SetCompareMode(cmpOR);
        b->SetFilterRules(rules);
        QApplication::processEvents();
        Shot(*b, "content-search-builder");
        b->accept();
    });
    QAction* action = w.findChild<QAction*>("ActionCustomSearch");
    ASSERT_TRUE(action->isEnabled());
    EXPECT_TRUE(w.findChild<QToolButton*>("btnContentSearch")->isEnabled());
    action->trigger();
    EXPECT_EQ(shownMode, bmCustomSearch);
    // The item and the window it opens have one name.
    EXPECT_EQ(shownTitle, QString::fromStdU32String(MenuCaptionAsTitle(action->text().toStdU32String())));
    EXPECT_EQ(shownTitle, "Content search");
    ASSERT_EQ(CustomSearchRules().Count(), 2);

    OverviewCrawl(w, srv.siteUrl("/"));
    ShowTabAndWait(w, tabCustomSearch);
    const QStringList urls = ColumnTexts(w, fidURL);
    EXPECT_EQ(urls.size(), 4) << urls.join(" ").toStdString();
    for (const char* page : {"/h1.html", "/h2.html", "/d1.html", "/d2.html"})
        EXPECT_TRUE(urls.contains(QString::fromStdString(srv.siteUrl(page)))) << page;
    const QStringList found = ColumnTexts(w, fidContent);
    EXPECT_TRUE(found.contains("shared HEADING")) << found.join("|").toStdString();
    EXPECT_TRUE(found.contains("Text of Copy")) << found.join("|").toStdString();
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "custom-search-tab");
    // The rules are kept for the next run.
    TFilterRules saved;
    LoadContentSearchRules(ContentSearchRulesFile(), saved);
    ASSERT_EQ(saved.Count(), 2);
    EXPECT_EQ(saved[0].StringPattern(), "shared HEADING");
    EXPECT_EQ(saved[1].StringPattern(), "Text of Copy");
    CustomSearchRules().Clear();
}

// A new start reads the kept rules back: the builder and the next crawl use them without the user
// typing them again.
TEST_F(SeoViewsTest, ContentSearchRulesComeBackWithTheProgram) {
    TFilterRules rules;
    TFilterRule* r = rules.Add();
    r->SetFieldID(kContentFieldID);
    r->SetStringMatchMode(flrStrBegins);
    r->SetStringPattern("kept words");
    ASSERT_TRUE(SaveContentSearchRules(ContentSearchRulesFile(), rules));
    CustomSearchRules().Clear();
    NewWindow();
    ASSERT_EQ(CustomSearchRules().Count(), 1);
    EXPECT_EQ(CustomSearchRules()[0].StringPattern(), "kept words");
    EXPECT_EQ(CustomSearchRules()[0].StringMatchMode(), flrStrBegins);
    CustomSearchRules().Clear();
}

TEST_F(SeoViewsTest, RelinkingChartBarOpensTheLackOfIncomingLinksReport) {
    test::FixtureServer srv;
    ServeSite(srv);
    auto& w = NewWindow();
    OverviewCrawl(w, srv.siteUrl("/"));
    // A statistics pick's description is not left beside the report that replaces its pages.
    Choose(w, "Broken links");
    auto* info = w.findChild<QTextBrowser*>("InfoBrowser");
    ASSERT_FALSE(info->toPlainText().isEmpty());
    std::int32_t level = -1;
    const auto answer = test::WhenModal<TRelinkChartWindow>([&](TRelinkChartWindow* win) {
        Shot(*win, "relink-chart");
        // The bar whose share of pages reaches the most links: the home page is linked from every page.
        const TRelinkChartData data = BuildRelinkChartData(ProjectData().PageStore);
        const auto top = std::max_element(data.Links.begin(), data.Links.end()) - data.Links.begin();
        win->ClickBar(static_cast<int>(top));
        EXPECT_EQ(win->ClickedValue(), data.Pages[static_cast<std::size_t>(top)]);
        level = data.Links[static_cast<std::size_t>(top)];
        EXPECT_EQ(win->ClickedLinkLevel(), level);
    });
    QAction* chart = w.findChild<QAction*>("ActionRelinkChart");
    ASSERT_TRUE(chart->isEnabled());
    chart->trigger();
    ASSERT_GT(level, 1);
    EXPECT_EQ(w.Controller().CustomReport().Mode, cstLackOfInLinks);
    // The pages show on the report's tab.
    EXPECT_EQ(w.ResultTabs().ActiveTab(), tabCustomFilters);
    // The report lists the pages below that link level, not below the bar's page count.
    const TFSCustomLackOfInLinks rule(level);
    const TFSCustomLackOfInLinks any(std::numeric_limits<std::int32_t>::max());
    int expected = 0, pages = 0;
    {
        TReadLock r(ProjectData().PageStore);
        ProjectData().PageStore.Items().ForEach([&](TURIItem* p) {
            expected += rule.Match(*p) ? 1 : 0;
            pages += any.Match(*p) ? 1 : 0;
        });
    }
    EXPECT_GT(expected, 0);
    EXPECT_LT(expected, pages);
    // The report's pages land off the main thread.
    ASSERT_TRUE(test::ViewSettled(w));
    EXPECT_EQ(Grid(w).rowCount(), expected);
    // The description gives way to the info tab's default page.
    EXPECT_EQ(info->toPlainText().trimmed().toStdString(), GetLangMsg("nameInfoDefault"));
    // A caption beside the filter buttons says which pages the grid holds, with the bar's limit.
    auto* caption = w.findChild<QLabel*>("lblPageReport");
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_TRUE(caption->text().contains(LangText("nameLackOfInlinks")));
    EXPECT_TRUE(caption->text().contains(QString("(<%1)").arg(level))) << caption->text().toStdString();
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    Shot(w, "relink-report");
    // Another tab: the caption goes with the report's rows.
    ShowTabAndWait(w, tabContent);
    EXPECT_FALSE(caption->isVisible());
}

TEST_F(SeoViewsTest, UniquenessCellOpensTheSimilarityWindow) {
    test::FixtureServer srv;
    ServeSite(srv);
    auto& w = NewWindow();
    OverviewCrawl(w, srv.siteUrl("/"));
    // Results of a check: the two copies and one other page.
    AnalysisJobsOf(w)->UniqResults().Clear();
    int num = 0;
    {
        TReadLock r(ProjectData().PageStore);
        for (const char* path : {"/d1.html", "/d2.html", "/h1.html"}) {
            TURIItem* p =
                ProjectData().PageStore.FindInItems(THashedURL::CompressURL(srv.siteUrl(path)), true);
            ASSERT_NE(p, nullptr);
            AnalysisJobsOf(w)->UniqResults().Add(
                std::make_unique<TUniqResult>(p, ++num, TShingleHashTable({1, 2, 3})));
        }
    }
    ShowTabAndWait(w, tabContent);
    auto* view = w.findChild<QAbstractItemView*>("lsPages");
    const int uniq = Column(w, fidUniq);
    ASSERT_GE(uniq, 0);
    // The last column says what a click on it opens.
    const int similar = Column(w, fidQuestion);
    ASSERT_GE(similar, 0);
    EXPECT_EQ(Grid(w).headerData(similar, Qt::Horizontal).toString(), LangText("nameSimilarCaption"));
    int row = -1;
    for (int r = 0; r < Grid(w).rowCount(); ++r)
        if (Grid(w).index(r, Column(w, fidURL)).data().toString().endsWith("/d1.html")) row = r;
    ASSERT_GE(row, 0);
    int rows = -1;
    const auto answer = test::WhenModal<TfrmURLSimilarity>([&](TfrmURLSimilarity* win) {
        rows = win->findChild<QTreeWidget*>()->topLevelItemCount();
        Shot(*win, "url-similarity");
        win->reject();
    });
    const QModelIndex cell = Grid(w).index(row, uniq);
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    EXPECT_EQ(rows, 2);
    AnalysisJobsOf(w)->UniqResults().Clear();
}

TEST_F(SeoViewsTest, PdfSummaryFiguresStayOnTheirLines) {
    test::FixtureServer srv;
    srv.route("/", {.body = Page("Alone", "Alone")});
    auto& w = NewWindow();
    OverviewCrawl(w, srv.siteUrl("/"));
    const std::filesystem::path pdf = home_.path() / "audit.pdf";
    SetPdfFileChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(pdf.string()); });
    w.Action("ActionExportPDF")->trigger();
    SetPdfFileChooser({});
    ASSERT_TRUE(std::filesystem::exists(pdf));
    QProcess text;
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString body = QString::fromUtf8(text.readAllStandardOutput());
    // One page found: one line each, figure and unit together, in the singular.
    EXPECT_TRUE(body.contains(QRegularExpression("Found:\\s+1 URL\\b"))) << body.left(1500).toStdString();
    EXPECT_TRUE(body.contains(QRegularExpression("Analyzed:\\s+\\d+ URLs?\\b")))
        << body.left(1500).toStdString();
    EXPECT_FALSE(body.contains("1 URLs"));
    EXPECT_TRUE(body.contains(QRegularExpression("Date:\\s+\\d{4}-\\d{2}-\\d{2}")))
        << body.left(1500).toStdString();
}

// The views of this file over a real site (the CMake documentation served on this machine),
// saved as screenshots; skipped unless KESTROVA_OVERVIEW_SITE names the site.
TEST_F(SeoViewsTest, ScreenshotsOfARealSite) {
    const char* site = std::getenv("KESTROVA_OVERVIEW_SITE");
    if (!site || !*site) GTEST_SKIP() << "KESTROVA_OVERVIEW_SITE not set";
    auto& w = NewWindow();
    AppConfig().SetThreadCount(8);
    AppConfig().CheckFileRobots = true;
    OverviewCrawl(w, site);
    for (const char* row : {"Redirect chains", "Canonical chains", "Duplicate H1", "Duplicate pages",
                            "Duplicate titles", "Missing or empty robots.txt", "Broken links"})
        std::fprintf(stderr, "%s: %d\n", row, Count(w, row));
    Choose(w, "Duplicate H1");
    Shot(w, "site-counters");
    Choose(w, "Redirect chains");
    std::fprintf(stderr, "redirect-chain rows: %d\n", Grid(w).rowCount());
    Shot(w, "site-redirect-chains");
    w.ResultTabs().SelectPageTab(tabAllLinks);
    w.findChild<QAction*>("miDupTitle")->trigger();
    ASSERT_TRUE(test::ViewSettled(w));
    QTest::qWait(500);
    Shot(w, "site-duplicates-menu");
    QTimer::singleShot(800, [] {
        if (auto* win = qobject_cast<TRelinkChartWindow*>(QApplication::activeModalWidget())) {
            Shot(*win, "site-relink-chart");
            win->ClickBar(4);
        }
    });
    w.findChild<QAction*>("ActionRelinkChart")->trigger();
    QTest::qWait(800);
    Shot(w, "site-relink-report");
    // A content search over the next crawl.
    QTimer::singleShot(300, [] {
        auto* b = qobject_cast<TFormFilterBuilder*>(QApplication::activeModalWidget());
        if (!b) return;
        TFilterRules rules;
        for (const char* text : {"cmake_minimum_required", "add_custom_command"}) {
            TFilterRule* r = rules.Add();
            r->SetFieldID(kContentFieldID);
            r->SetStringMatchMode(flrStrContains);
            r->SetStringPattern(text);
        }
        b->SetFilterRules(rules);
        QTest::qWait(200);
        Shot(*b, "site-content-search-builder");
        b->accept();
    });
    w.findChild<QAction*>("ActionCustomSearch")->trigger();
    OverviewCrawl(w, site);
    ShowTabAndWait(w, tabCustomSearch);
    std::fprintf(stderr, "custom search rows: %d\n", Grid(w).rowCount());
    Shot(w, "site-custom-search");
    CustomSearchRules().Clear();
    // The similarity window from the Content tab, over results given to two pages.
    AnalysisJobsOf(w)->UniqResults().Clear();
    ShowTabAndWait(w, tabContent);
    {
        TReadLock r(ProjectData().PageStore);
        for (int i = 0; i < 3 && i < Grid(w).rowCount(); ++i)
            if (TURIItem* p = Grid(w).PageAt(i); p && p->GetPageType() == ptHTML)
                AnalysisJobsOf(w)->UniqResults().Add(
                    std::make_unique<TUniqResult>(p, i + 1, TShingleHashTable({1, 2, 3, 4})));
    }
    auto* view = w.findChild<QAbstractItemView*>("lsPages");
    QTimer::singleShot(500, [] {
        if (auto* win = qobject_cast<TfrmURLSimilarity*>(QApplication::activeModalWidget())) {
            Shot(*win, "site-url-similarity");
            win->reject();
        }
    });
    for (int i = 0; i < 3 && i < Grid(w).rowCount(); ++i) {
        if (!AnalysisJobsOf(w)->UniqResults().FindData(Grid(w).PageAt(i))) continue;
        const QModelIndex cell = Grid(w).index(i, Column(w, fidUniq));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        break;
    }
    AnalysisJobsOf(w)->UniqResults().Clear();
    // The PDF audit report.
    const std::filesystem::path pdf = home_.path() / "site.pdf";
    SetPdfFileChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(pdf.string()); });
    w.Action("ActionExportPDF")->trigger();
    if (const char* dir = test::ShotDir())
        std::filesystem::copy_file(pdf, std::filesystem::path(dir) / "site-report.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace kes
