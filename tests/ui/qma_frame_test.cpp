// The analytics tab against a loopback fake of Metrika and Search Console: a check fills the
// rows from the main thread, the pie follows, a list request opens its window; the rows answer
// the Delete key and a double click, the status column paints its boxes.
#include "ui/dialogs/qma_frame.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "analysis/qma_data.h"
#include "foundation/language.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/qt_main_loop_scope.h"
#include "support/qt_test_app.h"
#include "support/real_clicks.h"
#include "support/recording_opener.h"
#include "support/test_paths.h"
#include "ui/dialogs/qma_list_windows.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

// Does nothing unless KESTROVA_SCREENSHOTS is set. The result of save() is dropped, so a folder
// that can't be written to doesn't fail the test.
void Screenshot(QWidget& w, const char* name) {
    if (const char* dir = std::getenv("KESTROVA_SCREENSHOTS"))
        w.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// Each test builds its own TfrmQma from Host() and feeds it Pages(). The frame talks to srv_
// through the addresses in services_, and reports back through the host callbacks into busy_,
// statuses_, shownRows_ and shownName_. The frame is a local of the test body, so it is gone
// before TearDown frees the pages it points to.
class QmaFrameTest : public ::testing::Test {
protected:
    // Declared first, so it is built before the other members and destroyed after them.
    test::ScopedQtMainLoop loop;  // the checks report through it
    void SetUp() override {
        test::QtTestApp();
        LanguageList().ScanDir(test::LangDir());
        SetLanguage("en");
        model_ = std::make_unique<TProjectData>();
        model_->SetCurrentProjectDomain("site.test", false);
        ResetQmaState();
        // The order matters: tests address rows by number, so in the unsorted list row 1 is /tea,
        // row 2 is /coffee and row 3 is /news/2024.
        for (const char* p : {"/", "/tea", "/coffee", "/news/2024"})
            pages_.push_back(std::make_unique<TURIHTML>(std::string("http://site.test") + p));
        // One request per page is told apart by its query: a query with "coffee" in it gets no
        // rows, any other gets 40 visits. A full Metrika check therefore ends with three pages
        // found and one not.
        srv_.handler("/stat/v1/data/bytime", [](const test::FixtureRequest& r) {
            const bool none = r.query.find("coffee") != std::string::npos;
            return test::FixtureResponse{
                200, "application/json",
                none ? R"({"total_rows":0})" : R"({"total_rows":1,"totals":[[40],[31],[22.5],[1.8],[95]]})"};
        });
        // The keyword list comes from this shorter path: a single query, so the list window must
        // end up with one row.
        srv_.route(
            "/stat/v1/data",
            {200, "application/json",
             R"({"total_rows":1,"data":[{"dimensions":[{"name":"green tea"}],"metrics":[9,8,10,1.5,30]}]})"});
        services_.MetrikaAPIURL = srv_.url("");
        SetQmaToken(qmaYNDMetrika, "tok");
        TQmaHosts hosts;
        // The id given here is what the check logs as "Host found. ID: 777".
        hosts.Add({"site.test", "777"});
        SetQmaHosts(qmaYNDMetrika, hosts);
        SetQmaConnected(qmaYNDMetrika, 1);
        // Search Console: /tea has clicks, the other pages none; the whole page list is empty.
        srv_.handler("/webmasters/v3/sites/http://site.test//searchAnalytics/query", [](const test::
                                                                                            FixtureRequest&
                                                                                                r) {
            const auto body = nlohmann::json::parse(r.body, nullptr, false);
            std::string reply = "{}";
            // Three kinds of request share this path. A filter means a question about one page;
            // without a filter, two dimensions mean keywords with their pages, and anything else
            // is the page list, which keeps the empty "{}" reply.
            if (body.contains("dimensionFilterGroups")) {
                const std::string page = body["dimensionFilterGroups"][0]["filters"][0]["expression"];
                if (page.find("/tea") != std::string::npos)
                    reply = R"({"rows":[{"clicks":5,"impressions":50}]})";
            } else if (body["dimensions"].size() == 2) {
                reply =
                    R"({"rows":[{"keys":["green tea","http://site.test/tea"],"clicks":5,"impressions":50}]})";
            }
            return test::FixtureResponse{200, "application/json", reply};
        });
        services_.GoogleAPIURL = srv_.url("");
        SetQmaToken(qmaGGLSearchConsole, "tok");
        TQmaHosts gsc;
        // The name ends in a slash and goes into the request path as it is, which is why the
        // handler above is registered with "site.test//searchAnalytics".
        gsc.Add({"http://site.test/", ""});
        SetQmaHosts(qmaGGLSearchConsole, gsc);
        SetQmaConnected(qmaGGLSearchConsole, 1);
    }
    // The language and analytics states are global to the process, so they are put back here or
    // the next test would start with this one's tokens, hosts and results.
    void TearDown() override {
        ResetQmaState();
        pages_.clear();
        model_.reset();
        ResetLanguageState();
    }
    // The callbacks capture the fixture, so a frame made with this host must not outlive it.
    TQmaFrameHost Host() {
        TQmaFrameHost h;
        h.IsIdle = [this] { return !busy_; };
        // Feeds IsIdle: any status but wsIdle makes the host busy until the frame reports wsIdle
        // again. The full sequence is kept for tests that check the order.
        h.SetStatus = [this](TWorkingStatus s) {
            statuses_.push_back(s);
            busy_ = s != wsIdle;
        };
        h.ProjectURL = [] { return std::string("http://site.test/"); };
        h.Services = [this] { return services_; };
        // The window is only read and never run, so a list request ends without a user to close
        // it. Its values are copied out because the test looks at them after the call.
        h.ShowList = [this](TQmaListWindow& w) {
            shownRows_ = w.RowCount();
            shownName_ = w.ExportName.toStdString();
            Screenshot(w, "qma_list");
        };
        return h;
    }
    // Uses the mode as the tab's index, so the enum values and the tab order must agree. A failed
    // ASSERT in here leaves only this helper; the calling test goes on with the failure recorded.
    static void ClickTab(TfrmQma& frame, TQmaMode mode) {
        auto* tabs = frame.findChild<QTabBar*>("tabsMain");
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(mode).center());
        ASSERT_EQ(frame.ActiveTab(), mode);
    }
    static void ClickButton(TfrmQma& frame, const char* name) {
        auto* b = frame.findChild<QPushButton*>(name);
        // Checks for null before use, and for a disabled button, which would swallow the click and
        // leave the test waiting for nothing.
        ASSERT_TRUE(b && b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The point is in viewport coordinates, so clicks at it must be sent to tree->viewport() and
    // not to the tree itself.
    static QPoint RowAt(QTreeView* tree, int row, int column = 1) {
        return tree->visualRect(tree->model()->index(row, column)).center();
    }
    // Lends plain pointers; pages_ stays the owner, so the result is good only until TearDown.
    std::vector<const TURIHTML*> Pages() {
        std::vector<const TURIHTML*> v;
        for (auto& p : pages_) v.push_back(p.get());
        return v;
    }
    std::unique_ptr<TProjectData> model_;
    std::vector<std::unique_ptr<TURIHTML>> pages_;
    test::FixtureServer srv_;
    TAnalyticsServices services_;
    bool busy_ = false;
    std::vector<TWorkingStatus> statuses_;
    // -1 means that no list window was handed over, which keeps it apart from a window with 0
    // rows.
    int shownRows_ = -1;
    std::string shownName_;
};

TEST_F(QmaFrameTest, MetrikaCheckFillsRowsAndPie) {
    TfrmQma frame(Host());
    std::vector<std::string> log;
    frame.OnLogMessage = [&](TMessageLvl, const std::string&, const std::string& t) { log.push_back(t); };
    frame.resize(1100, 520);
    frame.Reload(Pages());
    auto* tree = frame.findChild<QTreeView*>("treeQma");
    // In Warning mode a broken model rule is written to the log and doesn't fail the test.
    QAbstractItemModelTester tester(tree->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    frame.findChild<QTabBar*>("tabsMain")->setCurrentIndex(qmaYNDMetrika);
    EXPECT_EQ(frame.ItemsCount(), 4);
    EXPECT_FALSE(frame.findChild<QPushButton*>("btnGetAllURLs")->isVisible());
    frame.show();
    frame.RunCheck();
    // The status is set inside RunCheck itself, before any event is processed.
    EXPECT_TRUE(busy_);
    // qWaitFor keeps the event loop turning. The results are delivered through the main thread, so
    // a plain sleep here would never see the check end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Running(); }, 10000));
    EXPECT_FALSE(busy_);
    const auto* m = tree->model();
    EXPECT_EQ(m->index(1, 2).data().toString(), "40");     // /tea: visits
    EXPECT_EQ(m->index(1, 4).data().toString(), "22.50");  // bounce rate
    EXPECT_EQ(m->index(2, 2).data().toString(), "0");      // /coffee: no visits
    const TQmaCheckStats stats = GetQmaCheckStats(qmaYNDMetrika);
    // "/", "/tea" and "/news/2024" got 40 visits each and count as indexed; /coffee with its
    // total_rows of 0 is the one that is not.
    EXPECT_EQ(stats.IndexedCount, 3);
    EXPECT_EQ(stats.NotIndexedCount, 1);
    EXPECT_NE(std::find(log.begin(), log.end(), "Host found. ID: 777"), log.end());
    Screenshot(frame, "qma_frame_metrika");

    frame.GetKeywords();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Running(); }, 10000));
    EXPECT_EQ(shownRows_, 1);

    // Upper case on purpose: the filter has to ignore case to find /tea, the only one of the four
    // addresses with these letters in it.
    frame.SetQuickFilter("TEA");
    frame.Refilter();
    EXPECT_EQ(frame.ItemsCount(), 1);
    // What an export writes is what the filter shows.
    ASSERT_EQ(frame.ShownItems().size(), 1u);
    EXPECT_NE(frame.ShownItems()[0]->URL().find("tea"), std::string::npos);
}

TEST_F(QmaFrameTest, NotConnectedOrSiteMissingStartsNothing) {
    // Counts the boxes instead of showing them, since a real modal box would stop the test.
    struct Boxes : TMessageBoxes {
        int shown = 0;
        bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return true; }
        void Show(QWidget*, const QString&, const QString&, Icon) override { ++shown; }
    } boxes;
    SetMessageBoxes(&boxes);
    TfrmQma frame(Host());
    frame.Reload(Pages());
    // SetUp connects only Metrika and Search Console, so after ResetQmaState this service has no
    // connection.
    frame.findChild<QTabBar*>("tabsMain")->setCurrentIndex(qmaYNDWebmaster);
    frame.RunCheck();  // Webmaster is not connected
    EXPECT_FALSE(frame.Running());
    EXPECT_EQ(boxes.shown, 1);
    frame.findChild<QTabBar*>("tabsMain")->setCurrentIndex(qmaYNDMetrika);
    // Only the host list is emptied; the token and the connected mark stay, so the check gets past
    // the connection test and stops at the missing site.
    SetQmaHosts(qmaYNDMetrika, {});
    frame.RunCheck();  // connected, but the site is not in the account
    EXPECT_FALSE(frame.Running());
    // The counter is never reset: 2 means one box for each refused check.
    EXPECT_EQ(boxes.shown, 2);
    // boxes is a local of this test, so the global pointer to it has to go before the scope ends.
    SetMessageBoxes(nullptr);
}

// Delete takes the focused row out of the view until the rows are filtered again, but not while
// a check writes into them; a double click opens the row's page in the browser.
TEST_F(QmaFrameTest, DeleteKeyAndDoubleClickOnTheRows) {
    // Shared, so the test can still read the opened addresses after handing the opener over.
    auto opener = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener);
    TfrmQma frame(Host());
    frame.resize(1100, 520);
    frame.Reload(Pages());
    frame.show();
    ClickTab(frame, qmaYNDMetrika);
    auto* tree = frame.findChild<QTreeView*>("treeQma");
    auto urls = [&] {
        std::vector<std::string> v;
        for (int r = 0; r < tree->model()->rowCount(); ++r)
            v.push_back(tree->model()->index(r, 1).data().toString().toStdString());
        return v;
    };
    // The click gives row 2, /coffee, the focus that the Delete key acts on.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, RowAt(tree, 2));
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(urls(), (std::vector<std::string>{"http://site.test/", "http://site.test/tea",
                                                "http://site.test/news/2024"}));
    // The first column follows the position: /news/2024 was number 4 and moves up to 3 when
    // /coffee goes.
    EXPECT_EQ(tree->model()->index(2, 0).data().toString(), "3");  // numbered as shown
    frame.SetQuickFilter("");
    frame.Refilter();
    EXPECT_EQ(frame.ItemsCount(), 4) << "the row comes back with the next refilter";

    // Holds back the service's reply until Release(), so the check is certain to be running when
    // Delete is pressed. With an immediate reply the result would depend on timing.
    test::HeldAnswer answer;
    srv_.handler("/stat/v1/data/bytime", answer.Handler({200, "application/json", R"({"total_rows":0})"}));
    ClickButton(frame, "btnRun");
    ASSERT_TRUE(frame.Running());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, RowAt(tree, 1));
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(frame.ItemsCount(), 4) << "no row leaves while the check writes into them";
    answer.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Running(); }, 10000));

    test::DoubleClick(tree->viewport(), RowAt(tree, 1));
    // Exactly one entry: the earlier single clicks on the rows must not have opened anything.
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"http://site.test/tea"}));
    SetURLOpener(nullptr);
}

// A header click marks only a column that sorts: "№" keeps the list's order and the mark where
// it was; the rows of another project come in the order the mark shows.
TEST_F(QmaFrameTest, TheHeaderMarksOnlyTheColumnsThatSort) {
    TfrmQma frame(Host());
    frame.resize(1100, 520);
    frame.Reload(Pages());
    frame.show();
    auto* tree = frame.findChild<QTreeView*>("treeQma");
    QHeaderView* header = tree->header();
    // sectionViewportPosition allows for scrolling, so the point is the middle of the section as
    // it is seen.
    auto click = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    };
    auto urls = [&] {
        std::vector<std::string> v;
        for (int r = 0; r < tree->model()->rowCount(); ++r)
            v.push_back(tree->model()->index(r, 1).data().toString().toStdString());
        return v;
    };
    // -1 stands for no mark at all, since the section number alone says nothing while the
    // indicator is hidden.
    auto mark = [&] { return header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1; };
    const std::vector<std::string> listed = urls();
    click(0);
    EXPECT_EQ(mark(), -1);
    EXPECT_EQ(urls(), listed);
    click(1);
    EXPECT_EQ(mark(), 1);
    const std::vector<std::string> sorted = {"http://site.test/", "http://site.test/coffee",
                                             "http://site.test/news/2024", "http://site.test/tea"};
    EXPECT_EQ(urls(), sorted);
    // Left to itself QHeaderView moves its indicator to the clicked section, so the frame has to
    // hold the mark on column 1, with the same direction.
    click(0);
    EXPECT_EQ(mark(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(urls(), sorted);
    // Another project's pages, listed the other way round: sorted as the mark says.
    std::vector<const TURIHTML*> reversed = Pages();
    // Now /news/2024 comes first and "/" last. If Reload took the rows as given, the list would
    // contradict the mark.
    std::reverse(reversed.begin(), reversed.end());
    frame.Reload(reversed);
    EXPECT_EQ(mark(), 1);
    EXPECT_EQ(urls(), sorted);
    // Metrika's depth of view keeps the order too.
    ClickTab(frame, qmaYNDMetrika);
    // The sort made on the other tab has survived the switch, and a click on a column that doesn't
    // sort leaves it alone.
    click(5);
    EXPECT_EQ(mark(), 1);
    EXPECT_EQ(urls(), sorted);
}

// The Search Console status column: "N/A" before a check and "No" after it on a plain gray
// box, "Yes" on a green one.
TEST_F(QmaFrameTest, StatusCellsArePaintedAsBoxes) {
    TfrmQma frame(Host());
    frame.resize(1100, 520);
    frame.Reload(Pages());
    frame.show();
    ClickTab(frame, qmaGGLSearchConsole);
    auto* tree = frame.findChild<QTreeView*>("treeQma");
    // Inside the box, left of its centred text.
    auto boxColour = [&](int row) {
        const QRect cell = tree->visualRect(tree->model()->index(row, 2));
        // The cell's widget coordinates are used as image pixels directly, which holds while the
        // device pixel ratio is 1. The viewport is grabbed anew on each call, so the colour is the
        // current one.
        return tree->viewport()->grab().toImage().pixelColor(cell.left() + 4, cell.center().y());
    };
    const QColor plain(0xEB, 0xEB, 0xEB), green(0x70, 0xAD, 0x47);
    EXPECT_EQ(tree->model()->index(1, 2).data().toString(), "N/A");
    EXPECT_EQ(boxColour(1), plain);
    ClickButton(frame, "btnRun");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Running(); }, 10000));
    // /tea has 5 clicks in the fake's reply, while /coffee gets "{}" and turns to "No".
    EXPECT_EQ(tree->model()->index(1, 2).data().toString(), LangText("nameYes"));
    EXPECT_EQ(boxColour(1), green);
    EXPECT_EQ(tree->model()->index(2, 2).data().toString(), LangText("nameNo"));
    EXPECT_EQ(boxColour(2), plain);
    Screenshot(frame, "qma_frame_gsc");
}

// Get All Keywords / Get All URLs by their buttons: the working status says a list is loading,
// the window is named for the service, and a Search Console site without pages says so in a box
// before its empty window.
TEST_F(QmaFrameTest, ListRequestsByTheirButtons) {
    struct Boxes : TMessageBoxes {
        QStringList shown;
        bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return true; }
        void Show(QWidget*, const QString&, const QString& text, Icon) override { shown << text; }
    } boxes;
    SetMessageBoxes(&boxes);
    // One row per button: the tab to open, the button to press, and the export name, row count and
    // box texts expected.
    struct Case {
        TQmaMode tab;
        const char* button;
        const char* exportName;
        int rows;
        QStringList boxes;
    };
    const Case cases[] = {
        {qmaYNDMetrika, "btnGetKW", "export_yametrika_keywords_site.test", 1, {}},
        {qmaGGLSearchConsole, "btnGetKW", "export_gwt_keywords_site.test", 1, {}},
        {qmaGGLSearchConsole,
         "btnGetAllURLs",
         "export_gwt_urls_site.test",
         0,
         {LangText("Keywords not found")}},
    };
    TfrmQma frame(Host());
    frame.resize(1100, 520);
    frame.Reload(Pages());
    frame.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exportName);
        // The records are shared by the cases, so they are cleared before each one. With
        // shownRows_ back at -1, the last case's 0 proves that an empty window really was handed
        // over.
        boxes.shown.clear();
        statuses_.clear();
        shownRows_ = -1;
        ClickTab(frame, c.tab);
        ClickButton(frame, c.button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Running(); }, 10000));
        // The whole sequence is compared, so a second loading status or a missing return to idle
        // fails too.
        EXPECT_EQ(statuses_, (std::vector<TWorkingStatus>{wsLoadingAnalytics, wsIdle}));
        EXPECT_EQ(shownName_, c.exportName);
        EXPECT_EQ(shownRows_, c.rows);
        EXPECT_EQ(boxes.shown, c.boxes);
    }
    SetMessageBoxes(nullptr);
}

}  // namespace
}  // namespace kes
