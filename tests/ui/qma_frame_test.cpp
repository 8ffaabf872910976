// The analytics tab against a loopback fake of Metrika and Webmaster: a check fills the rows
// from the main thread, the pie follows, a list request opens its window.
#include "ui/dialogs/qma_frame.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>

#include "analysis/qma_data.h"
#include "foundation/language.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "support/qt_main_loop_scope.h"
#include "support/qt_test_app.h"
#include "support/test_paths.h"
#include "ui/dialogs/qma_list_windows.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

void Screenshot(QWidget& w, const char* name) {
    if (const char* dir = std::getenv("KESTROVA_SCREENSHOTS"))
        w.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

class QmaFrameTest : public ::testing::Test {
protected:
    test::ScopedQtMainLoop loop;  // the checks report through it
    void SetUp() override {
        test::QtTestApp();
        LanguageList().ScanDir(test::LangDir());
        SetLanguage("en");
        model_ = std::make_unique<TProjectData>();
        model_->SetCurrentProjectDomain("site.test", false);
        ResetQmaState();
        for (const char* p : {"/", "/tea", "/coffee", "/news/2024"})
            pages_.push_back(std::make_unique<TURIHTML>(std::string("http://site.test") + p));
        srv_.handler("/stat/v1/data/bytime", [](const test::FixtureRequest& r) {
            const bool none = r.query.find("coffee") != std::string::npos;
            return test::FixtureResponse{
                200, "application/json",
                none ? R"({"total_rows":0})" : R"({"total_rows":1,"totals":[[40],[31],[22.5],[1.8],[95]]})"};
        });
        srv_.route(
            "/stat/v1/data",
            {200, "application/json",
             R"({"total_rows":1,"data":[{"dimensions":[{"name":"green tea"}],"metrics":[9,8,10,1.5,30]}]})"});
        services_.MetrikaAPIURL = srv_.url("");
        SetQmaToken(qmaYNDMetrika, "tok");
        TQmaHosts hosts;
        hosts.Add({"site.test", "777"});
        SetQmaHosts(qmaYNDMetrika, hosts);
        SetQmaConnected(qmaYNDMetrika, 1);
    }
    void TearDown() override {
        ResetQmaState();
        pages_.clear();
        model_.reset();
        ResetLanguageState();
    }
    TQmaFrameHost Host() {
        TQmaFrameHost h;
        h.IsIdle = [this] { return !busy_; };
        h.SetBusy = [this](bool b) { busy_ = b; };
        h.ProjectURL = [] { return std::string("http://site.test/"); };
        h.Services = [this] { return services_; };
        h.ShowList = [this](TQmaListWindow& w) {
            shownRows_ = w.RowCount();
            Screenshot(w, "qma_list");
        };
        return h;
    }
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
    int shownRows_ = -1;
};

TEST_F(QmaFrameTest, MetrikaCheckFillsRowsAndPie) {
    TfrmQma frame(Host());
    std::vector<std::string> log;
    frame.OnLogMessage = [&](TMessageLvl, const std::string&, const std::string& t) { log.push_back(t); };
    frame.resize(1100, 520);
    frame.Reload(Pages());
    auto* tree = frame.findChild<QTreeView*>("treeQma");
    QAbstractItemModelTester tester(tree->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    frame.findChild<QTabBar*>("tabsMain")->setCurrentIndex(qmaYNDMetrika);
    EXPECT_EQ(frame.ItemsCount(), 4);
    EXPECT_FALSE(frame.findChild<QPushButton*>("btnGetAllURLs")->isVisible());
    frame.show();
    frame.RunCheck();
    EXPECT_TRUE(busy_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Running(); }, 10000));
    EXPECT_FALSE(busy_);
    const auto* m = tree->model();
    EXPECT_EQ(m->index(1, 2).data().toString(), "40");     // /tea: visits
    EXPECT_EQ(m->index(1, 4).data().toString(), "22.50");  // bounce rate
    EXPECT_EQ(m->index(2, 2).data().toString(), "0");      // /coffee: no visits
    const TQmaCheckStats stats = GetQmaCheckStats(qmaYNDMetrika);
    EXPECT_EQ(stats.IndexedCount, 3);
    EXPECT_EQ(stats.NotIndexedCount, 1);
    EXPECT_NE(std::find(log.begin(), log.end(), "Host found. ID: 777"), log.end());
    Screenshot(frame, "qma_frame_metrika");

    frame.GetKeywords();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Running(); }, 10000));
    EXPECT_EQ(shownRows_, 1);

    frame.SetQuickFilter("TEA");
    frame.Refilter();
    EXPECT_EQ(frame.ItemsCount(), 1);
    // What an export writes is what the filter shows.
    ASSERT_EQ(frame.ShownItems().size(), 1u);
    EXPECT_NE(frame.ShownItems()[0]->URL().find("tea"), std::string::npos);
}

TEST_F(QmaFrameTest, NotConnectedOrSiteMissingStartsNothing) {
    struct Boxes : TMessageBoxes {
        int shown = 0;
        bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return true; }
        void Show(QWidget*, const QString&, const QString&, Icon) override { ++shown; }
    } boxes;
    SetMessageBoxes(&boxes);
    TfrmQma frame(Host());
    frame.Reload(Pages());
    frame.findChild<QTabBar*>("tabsMain")->setCurrentIndex(qmaYNDWebmaster);
    frame.RunCheck();  // Webmaster is not connected
    EXPECT_FALSE(frame.Running());
    EXPECT_EQ(boxes.shown, 1);
    frame.findChild<QTabBar*>("tabsMain")->setCurrentIndex(qmaYNDMetrika);
    SetQmaHosts(qmaYNDMetrika, {});
    frame.RunCheck();  // connected, but the site is not in the account
    EXPECT_FALSE(frame.Running());
    EXPECT_EQ(boxes.shown, 2);
    SetMessageBoxes(nullptr);
}

}  // namespace
}  // namespace kes
