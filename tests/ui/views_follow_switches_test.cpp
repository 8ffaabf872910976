// The window's views after a project switch and a language switch, on the real main window
// offscreen: each equals what it shows once the project is closed and opened again.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <functional>
#include <string>
#include <vector>

#include "analysis/qma_data.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "reports/error_descriptions.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/test_paths.h"
#include "ui/control/window_types.h"
#include "ui/dialogs/qma_frame.h"
#include "ui/main/grid_link.h"
#include "ui/main/log_panel.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/window_translation.h"

namespace kes {
namespace {

using test::WaitFor;

// Serves a home page that links to /p1.html up to /p<pages>.html, each of which links back home.
// With 5 pages that makes six addresses and the last is /p5.html; with 3 the last is /p3.html.
void ServeRow(test::FixtureServer& srv, int pages) {
    std::string home = "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= pages; ++i) home += "<a href=\"/p" + std::to_string(i) + ".html\">page</a> ";
    srv.route("/", {.body = home + "</body></html>"});
    for (int i = 1; i <= pages; ++i)
        srv.route("/p" + std::to_string(i) + ".html",
                  {.body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body><h1>P" +
                           std::to_string(i) + "</h1><a href=\"/\">home</a></body></html>"});
}

class ViewsFollowSwitches : public test::MainWindowFixture {
protected:
    // The base is built before boxes_, so at this point its constructor can only be handed the
    // address of a member that does not exist yet.
    ViewsFollowSwitches() : MainWindowFixture(&boxes_) {}
    void SetUpMore() override {
        // Read before the window is made, so that what is put back at the end is the language the
        // test began with.
        was_ = CurrentLanguage();
        NewWindow();
    }
    // The language is reached through free functions, not through the window, so it outlives the
    // window and has to be put back for later tests. An empty was_ leaves the state as just reset.
    void AfterWindowClosed() override {
        ResetLanguageState();
        SetSavedLanguage("");
        if (!was_.empty()) SetLanguage(was_);
    }
    TMainFormQuorvinKestrova& W() { return host_->Window(); }
    bool Idle() { return MainWindowFixture::Idle(W()); }
    // An id of 0 closes the project, as a null one is then made current. The ASSERTs here leave
    // only this helper, so a caller has to look at HasFailure() itself.
    void Open(std::int64_t id) {
        W().Controller().SetCurrentProject(id ? W().Controller().Projects().ProjectByID(id) : nullptr);
        ASSERT_TRUE(WaitFor([&] { return Idle(); }, 30000));
        ASSERT_TRUE(AfterIdlePasses(W(), 2));
    }
    // The Analytics tab's rows as shown, once it has read the project.
    std::string AnalyticsRows() {
        ShowResultTab(W(), tabAnalytics);
        auto* frame = W().findChild<TfrmQma*>("frmQma");
        // Its rows are read at an idle pass once the tab shows: wait for the open project's.
        std::string site = W().Controller().CurrentProject()->URL();
        // The start page can be listed without its final slash, and a prefix that kept the slash
        // would never match that row.
        if (site.ends_with('/')) site.pop_back();
        WaitFor(
            [&] {
                // Rows left from the project shown before fail the prefix test, and an empty list
                // counts as not read yet. Running out of time is no failure here: whatever is
                // shown is returned for the caller to judge.
                const auto rows = frame->ShownItems();
                for (const TQmaItem* item : rows)
                    if (!item->URL().starts_with(site)) return false;
                return !rows.empty();
            },
            5000);
        EXPECT_TRUE(AfterIdlePasses(W(), 2));
        std::string urls;
        for (const TQmaItem* item : frame->ShownItems()) urls += item->URL() + "\n";
        return urls;
    }
    std::string Dashboard() {
        ShowResultTab(W(), tabDashboard);
        EXPECT_TRUE(AfterIdlePasses(W(), 2));
        return W().findChild<QTextBrowser*>("HTMLViewer")->toPlainText().toStdString();
    }
    // The list is filled before a language is picked from it, and the language is set before the
    // window's texts are translated into it.
    void Language(const char* lang) {
        LanguageList().Clear();
        LanguageList().ScanDir(test::LangDir());
        SetLanguage(lang);
        ApplyTranslate(host_->Window());
        ASSERT_TRUE(AfterIdlePasses(W(), 2));
    }

    test::YesBoxes boxes_;
    std::string was_;
};

TEST_F(ViewsFollowSwitches, AnalyticsDashboardAndInfoFollowProjectAndLanguage) {
    test::FixtureServer a, b;
    // The sizes differ so that /p4.html exists on the first site only.
    ServeRow(a, 5);
    ServeRow(b, 3);
    Crawl(W(), a.url("/"));
    // Taken now, because the next crawl makes its own project the current one.
    const std::int64_t idA = W().Controller().CurrentProject()->ID;
    Crawl(W(), b.url("/"));
    const std::int64_t idB = W().Controller().CurrentProject()->ID;
    Open(idA);
    const std::string rowsA = AnalyticsRows();
    ASSERT_NE(rowsA.find("/p4.html"), std::string::npos) << rowsA;

    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The steps share one window and run in order, each starting from the state the one before
    // left.
    const std::vector<Step> steps = {
        {"a quick filter, then a switch to the other project",
         [&] {
             // Typed on a pages tab; the Analytics rows follow it.
             ShowResultTab(W(), tabAllLinks);
             auto* edit = W().findChild<QLineEdit*>("edQFilter");
             ASSERT_TRUE(WaitFor([&] { return edit->isVisible() && edit->isEnabled(); }, 5000));
             // This matches /p4.html but not /p1.html, so the latter's going shows that the filter
             // has reached the Analytics rows.
             QTest::keyClicks(edit, "/p4");
             ASSERT_TRUE(
                 WaitFor([&] { return AnalyticsRows().find("/p1.html") == std::string::npos; }, 5000));
             // The second site stops at /p3.html, so a filter kept across the switch would leave
             // no row to show.
             Open(idB);
             ASSERT_TRUE(edit->text().isEmpty());
         }},
        {"a switch back", [&] { Open(idA); }},
        {"Russian", [&] { Language("ru"); }},
        {"English again", [&] { Language("en"); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // An issue's description on show in the Info tab.
        const char* tag = "tagBlockedInRobots";
        // Shown anew before each step, so a language step meets a description written in the
        // previous language.
        ASSERT_TRUE(ShowErrorDescription(W(), tag));
        s.act();
        // An ASSERT that fails inside a step ends only that step's function; this ends the test.
        if (HasFailure()) return;
        const std::string analytics = AnalyticsRows();
        const std::string dashboard = Dashboard();
        const std::string info =
            W().findChild<QTextBrowser*>("InfoBrowser")->toPlainText().trimmed().toStdString();
        EXPECT_FALSE(analytics.empty());
        EXPECT_FALSE(dashboard.empty());
        // A switch of language writes the description again; a switch of project keeps it.
        QTextBrowser expected;
        // Passed through a browser of its own, so that both texts have undergone the same
        // conversion from HTML. The description is fetched after the step, in the language now
        // set.
        expected.setHtml(QString::fromStdString(ErrorDescriptionHTML(tag)));
        EXPECT_EQ(info, expected.toPlainText().trimmed().toStdString());

        const std::int64_t id = W().Controller().CurrentProject()->ID;
        // Closing first makes the views start again from no project, which gives the reference the
        // earlier texts are held against.
        Open(0);
        Open(id);
        EXPECT_EQ(AnalyticsRows(), analytics) << "after reopening";
        EXPECT_EQ(Dashboard(), dashboard) << "after reopening";
    }
    // Back on the first project, in English and with no filter, the list must match the first one
    // in order as well as content.
    EXPECT_EQ(AnalyticsRows(), rowsA);
}

}  // namespace
}  // namespace kes
