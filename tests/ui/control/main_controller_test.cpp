/*
 * Checks the rules for project URLs and the state the main controller keeps, without a real
 * window. The URL tests call free functions with literal input and compare the exact result. The
 * controller tests each build a fresh controller on the fixture's view, base and model, drive it
 * through its public calls, and then read back its log, status, panel and cursor. The view stands
 * in for the user: it supplies the typed URL, answers questions with a preset reply and records
 * the messages, so a test can count how often it was asked.
 */
#include "ui/control/main_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/base.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "support/quiet_main_view.h"
#include "support/test_main_loop.h"
#include "ui/control/project_url.h"

namespace kes {
namespace {

// Surrounding blanks are trimmed and a missing scheme becomes http, while letter case and a
// trailing slash stay as typed. A host without a dot is refused even with a scheme, as localhost
// shows.
TEST(ProjectURL, TypedTextBecomesAProjectURLOrIsRefused) {
    struct Case {
        const char* text;
        const char* want;  // nullptr: refused
    } cases[] = {
        {"  example.com  ", "http://example.com"},
        {"https://example.com/a/", "https://example.com/a/"},
        {"HTTP://Example.com", "HTTP://Example.com"},
        {"word", nullptr},
        {"", nullptr},
        {"ftp://example.com", nullptr},
        {"http://localhost/x.html", nullptr},
        {"exa mple.com", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = NormalizeProjectURL(c.text);
        if (c.want) {
            // ASSERT rather than EXPECT, because the next line dereferences the optional and must
            // not run when it is empty.
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, c.want);
        } else {
            EXPECT_FALSE(got) << c.text;
        }
    }
}

TEST(ProjectURL, FolderRuleMatchesOnlyItsOwnTextLiterally) {
    // The rule is a regular expression, so each special character of the URL is escaped: c++
    // becomes c\+\+ and would otherwise not match itself.
    EXPECT_EQ(FolderIncludeRule("http://a.com/c++/x.html?q=(1)"),
              "http://a\\.com/c\\+\\+/x\\.html\\?q=\\(1\\).*");
    // A last segment without a dot counts as a folder and gets a closing slash, which keeps /docs2
    // from matching the rule for /docs.
    EXPECT_EQ(FolderIncludeRule("http://a.com/docs"), "http://a\\.com/docs/.*");
}

// A start at the root or at a file directly below it needs no rule, hence nullopt. A query changes
// that: /x.php?id=1 yields a rule for that address and whatever continues it.
TEST(ProjectURL, AStartAtAFileCrawlsTheFilesFolder) {
    const struct {
        const char* url;
        std::optional<std::string> rule;
    } cases[] = {
        {"http://a.com/index.html", std::nullopt},
        {"http://a.com/", std::nullopt},
        {"http://a.com/docs/index.html", "http://a\\.com/docs/.*"},
        {"http://a.com/docs", "http://a\\.com/docs/.*"},
        {"http://a.com/docs/", "http://a\\.com/docs/.*"},
        {"http://a.com/x.php?id=1", "http://a\\.com/x\\.php\\?id=1.*"},
    };
    for (const auto& c : cases) EXPECT_EQ(StartFolderRule(c.url), c.rule) << c.url;
}

TEST(ProjectURL, AppendKeepsLinesOfTheProjectHostWhateverTheirCase) {
    const std::vector<std::string> lines = {" http://WWW.Site.TEST/a ", "site.test/b",
                                            "http://other.test/c",      "",
                                            "https://sub.site.test/d",  "http://www.site.test/e"};
    EXPECT_EQ(FilterLinesOfDomain(lines, "site.test"),
              (std::vector<std::string>{"http://WWW.Site.TEST/a", "site.test/b", "http://www.site.test/e"}));
    EXPECT_TRUE(FilterLinesOfDomain({"http://other.test/"}, "site.test").empty());
    // A site is its host and a port other than the default: another port is another site.
    EXPECT_EQ(FilterLinesOfDomain({"http://127.0.0.1:8082/a", "http://127.0.0.1:8081/b", "127.0.0.1:8081/c",
                                   "http://127.0.0.1/d", "https://127.0.0.1:8081/e"},
                                  "127.0.0.1:8081"),
              (std::vector<std::string>{"http://127.0.0.1:8081/b", "127.0.0.1:8081/c",
                                        "https://127.0.0.1:8081/e"}));
    // The default port depends on the scheme: 80 on http and 443 on https equal no port at all, so
    // only the 8080 line drops out.
    EXPECT_EQ(
        FilterLinesOfDomain({"http://site.test:8080/a", "http://site.test:80/b", "https://site.test:443/c"},
                            "site.test"),
        (std::vector<std::string>{"http://site.test:80/b", "https://site.test:443/c"}));
    EXPECT_EQ(SchemeForAddedLines("http://site.test/", false), "http");
    EXPECT_EQ(SchemeForAddedLines("HTTPS://site.test/", false), "https");
    // The flag set to true gives https even though the project URL is http.
    EXPECT_EQ(SchemeForAddedLines("http://site.test/", true), "https");
    EXPECT_EQ(WithScheme("a.test/x", "https"), "https://a.test/x");
    EXPECT_EQ(WithScheme("HTTP://a.test/x", "https"), "HTTP://a.test/x");
}

using FakeView = test::QuietMainView;

// Each test declares its controller as a local, so it is destroyed before the loop, model, base
// and view it was built on.
struct ControllerFixture : ::testing::Test {
    test::ScopedMainLoop loop;
    TProjectData model;
    TProjectData& lists = model;
    TBase base;
    FakeView view;
};

TEST_F(ControllerFixture, LogIsNewestFirstBoundedAndTabsBecomeBlanks) {
    TMainController c(view, base, model);
    c.LogMessage(Lvl_Info, "T", "first\tline");
    c.LogMessage(Lvl_Error, "second");
    ASSERT_EQ(c.LogLines().size(), 2u);
    EXPECT_EQ(c.LogLines()[0].Msg, "second");
    // The tab turns into three blanks.
    EXPECT_EQ(c.LogLines()[1].Msg, "first   line");
    EXPECT_EQ(c.LogLines()[1].Title, "T");
    // Fifty more lines than the limit push out the two earlier ones and the oldest numbers. The
    // last index written is the limit plus 49, which must then be in front.
    for (std::size_t i = 0; i < TMainController::kMaxLogLines + 50; ++i)
        c.LogMessage(Lvl_Info, std::to_string(i));
    EXPECT_EQ(c.LogLines().size(), TMainController::kMaxLogLines);
    EXPECT_EQ(c.LogLines().front().Msg, std::to_string(TMainController::kMaxLogLines + 49));
}

TEST_F(ControllerFixture, StartWithoutDatabaseOrWithBadURLStartsNothing) {
    TMainController c(view, base, model);
    view.url = "word";
    c.ActionStart();
    EXPECT_EQ(c.WorkingStatus(), wsIdle);
    EXPECT_FALSE(c.Busy());
    EXPECT_EQ(c.CurrentProject(), nullptr);
    ASSERT_FALSE(c.LogLines().empty());
    EXPECT_TRUE(c.CanClose());
}

// A URL list lives in memory only: picking another project or quitting asks first, and No keeps
// the list.
// Projects held in the list are switched between without a question.
TEST_F(ControllerFixture, PickingAnotherProjectOrQuittingAsksBeforeAnUnsavedURLListIsDropped) {
    TMainController c(view, base, model);
    // The project list takes ownership; the raw pointer returned serves only to pick and compare
    // projects.
    auto add = [&](const std::string& url) {
        auto p = std::make_unique<TProject>();
        p->SetURL(url);
        return c.Projects().Add(std::move(p));
    };
    TProject* first = add("http://a.test/");
    TProject* second = add("http://b.test/");
    ASSERT_TRUE(c.ChooseProject(first));
    ASSERT_TRUE(c.ChooseProject(second));
    EXPECT_TRUE(view.messages.empty());

    // Adding the link set also makes it the current project, with no ChooseProject call.
    TProject* list = c.ProjectControl().AddLinkSet("http://c.test/x");
    ASSERT_EQ(c.CurrentProject(), list);
    view.answer = false;
    EXPECT_FALSE(c.ChooseProject(first));
    EXPECT_EQ(c.CurrentProject(), list);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], GetLangMsg("nameURLListNotSaved"));
    // Guards the comparison above: two empty texts would be equal too.
    EXPECT_FALSE(view.messages[0].empty());
    EXPECT_TRUE(c.ChooseProject(list));  // staying on the list asks nothing
    EXPECT_EQ(view.messages.size(), 1u);

    // Quitting asks the same, and No keeps the window and the list.
    EXPECT_FALSE(c.CanClose());
    // A refused quit is dropped, not kept as a pending close.
    EXPECT_FALSE(c.ClosePending());
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(view.messages[1], GetLangMsg("nameURLListNotSavedQuit"));
    EXPECT_EQ(c.CurrentProject(), list);
    view.answer = true;
    // Yes permits closing but leaves the list current, so choosing another project below asks once
    // more, the fourth message.
    EXPECT_TRUE(c.CanClose());
    EXPECT_EQ(view.messages.size(), 3u);

    EXPECT_TRUE(c.ChooseProject(first));
    EXPECT_EQ(c.CurrentProject(), first);
    EXPECT_EQ(view.messages.size(), 4u);
    EXPECT_TRUE(c.CanClose());  // a saved project: no question
    EXPECT_EQ(view.messages.size(), 4u);
}

// The progress panel: a moving bar for work without a share done (the compression), the share
// with "(Esc - Cancel)" only where Escape stops the work; the hourglass while a crawl stops.
TEST_F(ControllerFixture, ProgressPanelAndCursorFollowTheWork) {
    TMainController c(view, base, model);
    EXPECT_EQ(c.ProgressPanel(200, false).kind, TProgressPanelPaint::Nothing);  // idle

    c.SetWorkingStatus(wsCompressingDB);
    c.StartProgressMarquee(false);
    TProgressPanelPaint p = c.ProgressPanel(200, false);
    EXPECT_EQ(p.kind, TProgressPanelPaint::Marquee);
    EXPECT_EQ(p.text, "");
    const int left = p.fillLeft;
    c.ProgressMarqueeStep();
    EXPECT_EQ(c.ProgressPanel(200, false).fillLeft, left + 5);  // it moves
    // Going idle must end the marquee by itself; no separate stop call is made.
    c.SetWorkingStatus(wsIdle);
    EXPECT_FALSE(c.ProgressMarquee());
    EXPECT_EQ(c.ProgressPanel(200, false).kind, TProgressPanelPaint::Nothing);

    struct Case {
        TWorkingStatus status;
        const char* text;
    };
    for (const Case& k :
         {Case{wsCheckingGooglePS, "42% (Esc - Cancel)"}, Case{wsCheckingUniq, "42% (Esc - Cancel)"},
          Case{wsCalcPR, "42% (Esc - Cancel)"}, Case{wsScaning, "42%"}, Case{wsExporting, "42%"}}) {
        c.SetWorkingStatus(k.status);
        c.SetProgress(0.42);
        p = c.ProgressPanel(200, false);
        EXPECT_EQ(p.kind, TProgressPanelPaint::Bar) << WorkingStatusName(k.status);
        EXPECT_EQ(p.text, k.text) << WorkingStatusName(k.status);
        // The fill is the share of the panel width: 0.42 of 200 is 84.
        EXPECT_EQ(p.fillWidth, 84);
        EXPECT_EQ(c.ProgressPanel(200, true).kind, TProgressPanelPaint::Nothing);  // the window shows it
        // Back to idle, so that each case starts without the previous one's progress.
        c.SetWorkingStatus(wsIdle);
    }

    EXPECT_FALSE(c.BusyCursor());
    c.SetWorkingStatus(wsScaning);
    EXPECT_FALSE(c.BusyCursor());
    // Of the statuses tried here, only aborting shows the hourglass; scanning leaves the normal
    // cursor.
    c.SetWorkingStatus(wsAborting);
    EXPECT_TRUE(c.BusyCursor());
    c.SetWorkingStatus(wsIdle);
    EXPECT_FALSE(c.BusyCursor());
}

// Unlike a No to the quit question, this refusal leaves the close pending. The flag is set by
// hand, so no real check has to run.
TEST_F(ControllerFixture, CloseIsRememberedWhileTheVersionCheckRuns) {
    TMainController c(view, base, model);
    c.SetVersionCheckRunning(true);
    EXPECT_FALSE(c.CanClose());
    EXPECT_TRUE(c.ClosePending());
    c.SetVersionCheckRunning(false);
}

}  // namespace
}  // namespace kes
