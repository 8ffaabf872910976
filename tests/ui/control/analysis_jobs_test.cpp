// The window's analysis jobs against a fake window and loopback stand-ins of the services:
// what each start needs, what it queues, the working status while it runs and after.
#include "ui/control/analysis_jobs.h"

#include <gtest/gtest.h>

#include <thread>

#include "../../analysis/analysis_fixture.h"
#include "analysis/pagespeed.h"
#include "analysis/uniq_check.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "model/link_graph.h"
#include "support/fixture_server.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Stands in for the window and records what the jobs tell it, so a test can check both the last
// state and the sequence of calls. Messages of levels other than error and info are dropped.
class FakeWindow : public IAnalysisHost {
public:
    TWorkingStatus WorkingStatus() const override { return status; }
    void SetWorkingStatus(TWorkingStatus s) override {
        status = s;
        statuses.push_back(s);
    }
    TProject* CurrentProject() const override { return project; }
    void Log(TMessageLvl lvl, const std::string&, const std::string& msg) override {
        if (lvl == Lvl_Error) errors.push_back(msg);
        if (lvl == Lvl_Info) infos.push_back(msg);
    }
    void ShowError(const std::string&, const std::string& text) override { boxes.push_back(text); }
    void PagesChanged() override { ++pagesChanged; }
    void SelectTab(int id) override { tabs.push_back(id); }
    std::vector<TURIItem*> SelectedPages() const override { return selected; }

    // Tests may assign this directly to pose as other work in progress. Such a change doesn't
    // enter statuses, which holds just what came through SetWorkingStatus.
    TWorkingStatus status = wsIdle;
    std::vector<TWorkingStatus> statuses;
    TProject* project = nullptr;
    std::vector<std::string> errors, boxes, infos;
    std::vector<int> tabs;
    std::vector<TURIItem*> selected;
    int pagesChanged = 0;
};

// The score is a fraction here and is expected on the page as a percentage: 0.5 becomes 50.
const char* kAnswer = R"({"lighthouseResult":{"categories":{"performance":{"score":0.5}},"audits":{}}})";

// Builds the search service's answer for one page. The tests expect a found count of 1 to mark the
// page ndxIndexed, and the error with code 15 to mark it ndxNotIndexed rather than count as a
// failed request.
std::string YandexFound(bool found) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><yandexsearch version=\"1.0\"><response>") +
           (found ? "<found>1</found>" : "<error code=\"15\">none</error>") + "</response></yandexsearch>";
}

// Owns the jobs and the window they report to. The tests change the global AppConfig(), so each
// one starts by keeping a copy and ends by putting it back.
class AnalysisJobsTest : public test::AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        // The copy must be taken before any setting changes, or TearDown would carry one test's
        // key, links and thread count into the next.
        saved_ = AppConfig();
        win.project = &project;
        jobs = std::make_unique<TAnalysisJobs>(win, db, *lists_);
        // With the pauses at zero a run lasts about as long as the fixture server takes to answer.
        jobs->PageSpeedPauseMs = 0;
        jobs->PageSpeedPauseRandomMs = 0;
        jobs->IndexPauseOverrideMs = 0;
        jobs->FirstThreadLead = 1ms;
        // The test of removed pages counts on exactly two threads: it expects 8 - 2 pages left in
        // the queue.
        AppConfig().SetThreadCount(2);
    }
    void TearDown() override {
        // The jobs go first, while the window, lists and database they refer to still exist. A few
        // turns of the loop then let calls already posted to it run before the settings are
        // restored and the base fixture is taken down.
        jobs.reset();
        for (int i = 0; i < 3; ++i) loop.loop().processEvents(5ms);
        AppConfig() = saved_;
        AnalysisTest::TearDown();
    }
    bool WaitIdle() {
        // The wait runs on Running() and not on the window's status, so a status left behind after
        // the end of a job shows up in the checks that follow.
        return WaitFor([&] { return jobs->Running() == TAnalysisJobs::jNone; });
    }
    // Gives -1 for a page without rare data, so a page never scored can be compared like the
    // others.
    static int Score(const TURIHTML* p) { return p->RareData() ? p->RareData()->PageSpeedScore : -1; }

    FakeWindow win;
    std::unique_ptr<TAnalysisJobs> jobs;
    TConfig saved_;
};

TEST_F(AnalysisJobsTest, PageSpeedNeedsAKeyThenScoresAndRescansOnlyUnscoredPages) {
    test::FixtureServer srv;
    srv.handler("/ps", [](const test::FixtureRequest& r) {
        // The page address travels inside the query in percent encoding, so "/bad" is looked for
        // as "%2Fbad". That one page gets a server error and must stay without a score.
        if (r.query.find("%2Fbad") != std::string::npos)
            return test::FixtureResponse{.status = 500, .contentType = "application/json", .body = "{}"};
        return test::FixtureResponse{.contentType = "application/json", .body = kAnswer};
    });
    auto* a = Html("http://site.test/a");
    auto* b = Html("http://site.test/b");
    auto* bad = Html("http://site.test/bad");
    // An image among the pages shows that only HTML is queued: four pages exist, three are
    // counted.
    AddPage(ptImage, "http://site.test/i.png");
    InsertRows();
    // The check takes its pages from the view, so the view is filtered again once the pages are
    // in.
    Store().Refilter();

    EXPECT_FALSE(jobs->StartPageSpeed(false));
    ASSERT_EQ(win.boxes.size(), 1u);
    EXPECT_EQ(win.boxes[0], GetLangMsg("namePageSpeedNoKey"));
    // A refused start must not touch the status, not even to set it and put it back; that is why
    // the history is checked and not just the current value.
    EXPECT_TRUE(win.statuses.empty());

    AppConfig().APIKey = "KEY";
    AppConfig().PageSpeedAPIURL = srv.url("/ps");
    ASSERT_TRUE(jobs->StartPageSpeed(false));
    EXPECT_EQ(jobs->LastQueued(), 3);  // the HTML pages of the view
    EXPECT_EQ(win.status, wsCheckingGooglePS);
    EXPECT_EQ(win.tabs, std::vector<int>{18});
    EXPECT_FALSE(jobs->StartUniqCheck());  // one job at a time
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(win.status, wsIdle);
    EXPECT_EQ(Score(a), 50);
    EXPECT_EQ(Score(b), 50);
    EXPECT_EQ(Score(bad), -1);
    EXPECT_GT(win.pagesChanged, 0);

    // The rescan keeps the scores and asks again only for the page without one.
    ASSERT_TRUE(jobs->StartPageSpeed(true));
    // Pages a and b already have 50, so only the page that got the server error is left to ask
    // about.
    EXPECT_EQ(jobs->LastQueued(), 1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Score(a), 50);
    EXPECT_EQ(win.status, wsIdle);
}

TEST_F(AnalysisJobsTest, IndexCheckNeedsAServiceAndQueuesByCommand) {
    test::FixtureServer srv;
    // Answers "not found" for the page /out and "found" for the rest, so a single run yields both
    // results.
    srv.handler("/xml", [](const test::FixtureRequest& r) {
        return test::FixtureResponse{.contentType = "text/xml",
                                     .body = YandexFound(r.query.find("%2Fout") == std::string::npos)};
    });
    auto* in = Html("http://site.test/in");
    auto* out = Html("http://site.test/out");
    InsertRows();
    Store().Refilter();

    EXPECT_FALSE(TAnalysisJobs::IndexCheckConfigured());
    EXPECT_FALSE(jobs->IndexCheckAll());
    // Without a service the refusal goes to the log as an error, whereas a missing PageSpeed key
    // opens a message box.
    ASSERT_EQ(win.errors.size(), 1u);
    EXPECT_EQ(win.errors[0], GetLangMsg("nameIndexingQueryNull"));
    EXPECT_EQ(win.status, wsIdle);

    auto& s = AppConfig().IndexSettings;
    s.Items()[0].XMLLink = srv.url("/xml?user=1&key=K");
    // The service is chosen by its alias after its link is set. This is asserted because the
    // checks below have nothing to ask without it.
    ASSERT_TRUE(s.TrySetCurrentChecker(s.Items()[0].GetAlias()));
    ASSERT_TRUE(jobs->IndexCheckAll());
    EXPECT_EQ(jobs->IndexCheckTotalCount(), 2);
    EXPECT_EQ(win.status, wsCheckingIndex);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(win.status, wsIdle);
    EXPECT_EQ(in->Indexing(), ndxIndexed);
    EXPECT_EQ(out->Indexing(), ndxNotIndexed);

    // Everything is known now: the skipped pages are none, the check still runs over 0 pages.
    ASSERT_TRUE(jobs->IndexCheckSkipped());
    EXPECT_EQ(jobs->IndexCheckTotalCount(), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(in->Indexing(), ndxIndexed);

    // This page already has a result, yet it is queued again: a check of selected pages doesn't
    // leave out known ones as the check of skipped pages does.
    win.selected = {out};
    ASSERT_TRUE(jobs->IndexCheckSelected());
    EXPECT_EQ(jobs->IndexCheckTotalCount(), 1);
    ASSERT_TRUE(WaitIdle());
}

// The queue of an index check is the jobs' own: pages about to be removed leave it before they
// go, and none is asked about afterwards.
TEST_F(AnalysisJobsTest, AnIndexCheckNeverAsksAboutPagesRemovedWhileQueued) {
    test::FixtureServer srv;
    srv.handler("/xml", [](const test::FixtureRequest&) {
        // The slow answer holds both threads on their first page long enough for the test to see
        // six pages still queued and to remove two of them.
        std::this_thread::sleep_for(300ms);
        return test::FixtureResponse{.contentType = "text/xml", .body = YandexFound(true)};
    });
    std::vector<TURIItem*> pages;
    for (int i = 0; i < 8; ++i) pages.push_back(Html("http://site.test/page" + std::to_string(i)));
    InsertRows();
    Store().Refilter();
    auto& s = AppConfig().IndexSettings;
    s.Items()[0].XMLLink = srv.url("/xml?user=1&key=K");
    ASSERT_TRUE(s.TrySetCurrentChecker(s.Items()[0].GetAlias()));
    ASSERT_TRUE(jobs->IndexCheckAll());
    // Two threads took their first page and wait for its answer.
    ASSERT_TRUE(WaitFor([&] { return jobs->IndexCheckQueued() == 8u - 2u; }));
    // Both are taken from the end of the list so that they are still waiting and not in the hands
    // of a thread.
    const std::vector<TURIItem*> going = {pages[5], pages[7]};
    // The announcement must shrink the queue at once, before the pages are removed: 6 waiting
    // become 4. The pages already being asked about are not affected.
    lists_->TellPagesGoing(going);
    EXPECT_EQ(jobs->IndexCheckQueued(), 8u - 2u - 2u);
    lists_->TellPagesRemoved();
    ASSERT_TRUE(WaitIdle());
    for (const test::FixtureRequest& r : srv.requests()) {
        EXPECT_EQ(r.query.find("page5"), std::string::npos) << r.query;
        EXPECT_EQ(r.query.find("page7"), std::string::npos) << r.query;
    }
    // Two requests were under way and four pages stayed queued, which makes six. A lower count
    // would mean that a page which stayed was lost from the queue.
    EXPECT_EQ(srv.hits("/xml"), 6);
}

TEST_F(AnalysisJobsTest, UniquenessDownloadsComparesAndEnds) {
    test::FixtureServer srv;
    srv.route("/same1", {.body = "<p>alpha beta gamma delta epsilon zeta eta theta</p>"});
    srv.route("/same2", {.body = "<p>alpha beta gamma delta epsilon zeta eta theta</p>"});
    srv.route("/other", {.body = "<p>one two three four five six seven eight nine ten</p>"});
    auto* s1 = Html(srv.siteUrl("/same1"));
    auto* s2 = Html(srv.siteUrl("/same2"));
    auto* other = Html(srv.siteUrl("/other"));
    InsertRows();
    Store().Refilter();
    ASSERT_TRUE(jobs->StartUniqCheck());
    EXPECT_EQ(win.status, wsCheckingUniq);
    EXPECT_EQ(win.tabs, std::vector<int>{10});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(win.status, wsIdle);
    // The two equal texts leave each other nothing of their own, hence 0. The third shares no word
    // with them, hence 100.
    EXPECT_EQ(s1->Uniq, 0);
    EXPECT_EQ(s2->Uniq, 0);
    EXPECT_EQ(other->Uniq, 100);
    EXPECT_EQ(jobs->UniqResults().Count(), 3);
}

TEST_F(AnalysisJobsTest, PageRankRunsOnlyWhileIdleWithAProjectAndItsLinkGraph) {
    // No graph (a rebuild was cancelled): nothing starts, and no page loses its PageRank.
    TURIHTML* lone = Html("http://site.test/lone");
    // A value set beforehand makes a reset visible: a start that cleared the ranks before finding
    // no graph would leave something other than 0.5.
    lone->PageRank = 0.5f;
    EXPECT_FALSE(jobs->StartPageRank());
    EXPECT_EQ(win.status, wsIdle);
    EXPECT_EQ(lone->PageRank, 0.5f);
    // The home page and a link to each other, and c links to a. So a has two incoming links and c
    // has none, which makes the order of their ranks certain without fixing exact values.
    auto* home = static_cast<TNodeInternal*>(Graph().AddNewNode(Html("http://site.test/")));
    auto* a = static_cast<TNodeInternal*>(Graph().AddNewNode(Html("http://site.test/a")));
    auto* c = static_cast<TNodeInternal*>(Graph().AddNewNode(Html("http://site.test/c")));
    home->LinkTo(a, false, false);
    a->LinkTo(home, false, false);
    c->LinkTo(a, false, false);
    // The rows have to be in the database before the run, because the column "pr" is read back
    // from it below.
    InsertRows();
    // The status alone must refuse the start, even though the jobs object itself runs nothing.
    win.status = wsScaning;
    EXPECT_FALSE(jobs->StartPageRank());
    win.status = wsIdle;
    win.project = nullptr;
    EXPECT_FALSE(jobs->StartPageRank());
    win.project = &project;
    ASSERT_TRUE(jobs->StartPageRank());
    EXPECT_EQ(win.status, wsCalcPR);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(win.status, wsIdle);
    EXPECT_GT(a->HTMLPage()->PageRank, c->HTMLPage()->PageRank);
    // The rank is written to the database as well as to the page. The tolerance allows for the
    // change between float and the stored number.
    EXPECT_NEAR(Column("pr", a->PageID()), a->HTMLPage()->PageRank, 1e-4);
    EXPECT_GT(win.pagesChanged, 0);
}

TEST_F(AnalysisJobsTest, StopEndsARunningJob) {
    test::FixtureServer srv;
    srv.route("/slow", {.body = "<p>one two three four five</p>", .delay = 10s});
    // The differing queries make four separate pages out of one route, all with the slow answer.
    for (int i = 0; i < 4; ++i) Html(srv.siteUrl("/slow?" + std::to_string(i)));
    InsertRows();
    Store().Refilter();
    ASSERT_TRUE(jobs->StartUniqCheck());
    ASSERT_TRUE(WaitFor([&] { return srv.hits("/slow") > 0; }));  // stopped with a request in hand
    jobs->Cancel();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(win.status, wsIdle);

    // A PageSpeed check the user stops says it stopped, not that it finished.
    srv.route("/ps", {.contentType = "application/json", .body = "{}", .delay = 10s});
    AppConfig().APIKey = "KEY";
    AppConfig().PageSpeedAPIURL = srv.url("/ps");
    ASSERT_TRUE(jobs->StartPageSpeed(false));
    ASSERT_TRUE(WaitFor([&] { return srv.hits("/ps") > 0; }));
    // Messages from the start are cleared, so the comparison below covers only what is logged from
    // the stop on. As it compares the whole list, an extra message about finishing would fail it.
    win.infos.clear();
    jobs->Stop();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(win.infos, std::vector<std::string>{GetLangMsg("PageSpeed check stopped")});
}

}  // namespace
}  // namespace kes
