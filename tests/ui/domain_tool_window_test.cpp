// The shared domain-tool window on the offscreen platform: a CMS check of fixture sites, the
// export, closing during a run, the whois pop-up and the subdomains' hand-over to the projects.
#include "ui/dialogs/domain_tool_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>

#include "foundation/language.h"
#include "platform/main_loop.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/maker_service_fake.h"
#include "support/qt_test_app.h"
#include "support/recording_opener.h"
#include "support/temp_dir.h"
#include "ui/dialogs/main_images.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

// Gives a test the application, English texts and a Qt main loop registered as the global MainLoop
// instance. The checks run in the background while the test thread waits, so a test starts a run
// by a click and then uses WaitFor to let the window take in the results.
class DomainToolWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtTestApp();
        SetLanguage("en");  // real texts in the screenshots
        MainLoop::setInstance(&loop);
    }
    void TearDown() override {
        // Unregisters the loop while it still exists; it is a member and is destroyed with the
        // fixture after this method.
        MainLoop::setInstance(nullptr);
        ResetLanguageState();
    }
    // Tests the condition about every 10 ms, so the default 20000 allows 2000 rounds. The waiting
    // has to go through qWait, which handles events; a plain sleep would keep the window from ever
    // finishing. The condition is read once more at the end, so a change during the last wait
    // still counts.
    template <class Pred>
    bool WaitFor(Pred done, int ms = 20000) {
        for (int i = 0; i < ms / 10 && !done(); ++i) QTest::qWait(10);
        return done();
    }
    QtMainLoop loop;
};

TEST_F(DomainToolWindowTest, CMSCheckFillsTheListAndExports) {
    test::FixtureServer srv;
    // The stylesheet's wp-content path is what the check recognises as WordPress. The second page,
    // served under another host name, has no such mark.
    srv.page("/", "<link href='/wp-content/x.css'>");
    srv.page("/", "<p>plain</p>", "text/html", "www.site.test");
    // The first list is all projects, the second the selected ones. Their sizes differ, two and
    // one, so the "(2)" in the label and the two result rows show which list was used.
    TDomainToolWindow w(CMSCheckerToolSpec(), {srv.siteUrl("/"), srv.siteUrl("/", "www.site.test")},
                        {srv.siteUrl("/")});
    w.show();
    auto* all = w.findChild<QRadioButton*>("rbAllProjects");
    auto* selected = w.findChild<QRadioButton*>("rbSelectedProjects");
    auto* check = w.findChild<QPushButton*>("btnCheck");
    auto* list = w.findChild<QTreeWidget*>("ListView1");
    auto* progress = w.findChild<QProgressBar*>("ProgressBar1");
    ASSERT_TRUE(all && selected && check && list && progress);
    EXPECT_TRUE(selected->isChecked());
    EXPECT_TRUE(all->text().endsWith("(2)"));
    all->setChecked(true);
    check->click();
    // The button stays off for the length of the run, which lets the next wait take its return as
    // the end of the check.
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return check->isEnabled(); }));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "WordPress");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "https://wordpress.org");
    // The bar counts sites checked, not systems found: the plain page counts too.
    EXPECT_EQ(progress->value(), 2);
    w.grab().save(QString::fromStdString(
        (std::filesystem::temp_directory_path() / "kestrova_cms_window.png").string()));

    test::TempDir dir;
    // The name is given without an extension; the export adds .csv, as the path read next shows.
    ASSERT_TRUE(w.ExportToCSV(QString::fromStdString((dir.path() / "cms").string())));
    std::ifstream in(dir.path() / "cms.csv", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("WordPress"), std::string::npos);
    EXPECT_NE(text.find("Generated with Kestrova"), std::string::npos);
}

TEST_F(DomainToolWindowTest, ClosingDuringARunWaitsForTheWorker) {
    test::FixtureServer srv;
    // Every answer waits until the close has been asked for.
    test::HeldAnswer answer;
    srv.handler("/", answer.Handler({.body = "<p>slow</p>"}));
    std::vector<std::string> urls(20, srv.siteUrl("/"));
    // Built after the server and the held answer, so it is destroyed before them and no run
    // outlives what it talks to.
    TDomainToolWindow w(CMSCheckerToolSpec(), urls, urls);
    w.show();
    auto* check = w.findChild<QPushButton*>("btnCheck");
    check->click();
    // The refused close is remembered: once the held answer is released and the worker ends, the
    // window hides without a second close. Releasing earlier could let the run finish first, and
    // the close would then be accepted at once.
    EXPECT_FALSE(w.close()) << "refused while the worker runs";
    answer.Release();
    EXPECT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    EXPECT_FALSE(w.Running());
    // Fewer rows than the 20 addresses shows that the run was cut short by the close and did not
    // work through the whole list.
    EXPECT_LT(w.findChild<QTreeWidget*>("ListView1")->topLevelItemCount(), 20);
}

// Escape closes the window at once when no check runs; during a check it is refused, the list
// goes off, and the window goes once the check has ended.
TEST_F(DomainToolWindowTest, EscapeClosesTheWindowOnceNoCheckRuns) {
    test::FixtureServer srv;
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "during a check" : "idle");
        test::HeldAnswer answer;
        srv.handler("/", answer.Handler({.body = "<p>slow</p>"}));
        std::vector<std::string> urls(3, srv.siteUrl("/"));
        TDomainToolWindow w(CMSCheckerToolSpec(), urls, urls);
        w.show();
        w.activateWindow();
        // Without an active window focusWidget may return null, and there would be no widget to
        // send the key to.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        auto* list = w.findChild<QTreeWidget*>("ListView1");
        if (running) {
            QTest::mouseClick(w.findChild<QPushButton*>("btnCheck"), Qt::LeftButton);
            ASSERT_TRUE(w.Running());
        }
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused && focused->window() == &w);
        // The key goes to the focused child, as a real key press does, so it must find its way up
        // to the window from there.
        QTest::keyClick(focused, Qt::Key_Escape);
        if (running) {
            EXPECT_TRUE(w.isVisible()) << "refused while the check runs";
            // The disabled list is the visible sign that the close is pending while the worker
            // still waits for its answer.
            EXPECT_FALSE(list->isEnabled());
            answer.Release();
        }
        EXPECT_TRUE(WaitFor([&] { return !w.isVisible() && !w.Running(); }));
    }
}

// The whois list's pop-up, opened by a right click on a row: six outside sites, each with its
// picture, usable only with exactly one row selected; an item opens the site for that row.
TEST_F(DomainToolWindowTest, WhoisPopUpOpensTheRowsDomainElsewhere) {
    // Shared, so the test keeps its own hold on the opener and can read the recorded addresses
    // after handing it over.
    auto opener = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener);
    // Hosts below the second level are not sent anywhere: their rows come at once.
    TDomainToolWindow w(WhoisToolSpec(), {}, {"http://a.one.test/", "http://b.two.test/"});
    w.show();
    QTest::mouseClick(w.findChild<QPushButton*>("btnCheck"), Qt::LeftButton);
    auto* list = w.findChild<QTreeWidget*>("ListView1");
    ASSERT_TRUE(WaitFor([&] { return !w.Running() && list->topLevelItemCount() == 2; }));
    // Taken only after both rows exist. The rectangles are in viewport coordinates, so the clicks
    // below are sent to the viewport and not to the list.
    const QRect row0 = list->visualItemRect(list->topLevelItem(0));
    const QRect row1 = list->visualItemRect(list->topLevelItem(1));

    // Right-clicks the point; act runs on the menu while it is up.
    auto popUp = [&](QPoint at, const std::function<void(QMenu*)>& act) {
        bool seen = false;
        // The menu runs its own event loop inside sendEvent, so the test can act on it only from a
        // timer started beforehand.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // The timer keeps firing while the menu is up; the flag makes act run once per pop-up.
            if (!menu || seen) return;
            seen = true;
            act(menu);
            // A menu with nothing picked has to be closed here, or sendEvent would not return.
            if (menu->isVisible()) menu->close();
        });
        poll.start(20);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &e);
        EXPECT_TRUE(seen) << "no menu came up";
    };

    struct Case {
        const char* name;
        bool twoRows;  // both rows selected
        // Counted from 0 in menu order, the same order as the images below: 1 is the web archive
        // and 5 the link index.
        int pick;      // the item clicked, -1 none
        const char* opened;
    };
    const Case cases[] = {
        {"one row: the archive of its domain", false, 1, "/web/20220402081305/a.one.test"},
        {"one row: the link index", false, 5, "target=a.one.test"},
        {"two rows: nothing to pick", true, -1, ""},
    };
    const int images[] = {image::WhoisSite,    image::WebArchive,  image::TrafficSite,
                          image::BacklinkSite, image::KeywordSite, image::LinkIndexSite};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opener is shared by the cases, so a leftover address would spoil the count of one.
        opener->opened.clear();
        // A plain click selects this row alone and drops the selection of the case before; the
        // Ctrl click then adds the second row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0.center());
        if (c.twoRows)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row1.center());
        popUp(row0.center(), [&](QMenu* menu) {
            const auto items = menu->actions();
            // A failed assertion leaves only this lambda, so popUp still closes the menu and the
            // test goes on.
            ASSERT_EQ(items.size(), 6);
            for (int i = 0; i < 6; ++i) {
                // Equal cache keys mean the very same icon, so no pixels need comparing.
                EXPECT_EQ(items[i]->icon().cacheKey(), MainImage(images[i]).cacheKey()) << i;
                EXPECT_EQ(items[i]->isEnabled(), !c.twoRows) << i;
            }
            if (c.pick >= 0)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(items[c.pick]).center());
        });
        // Lets events left over from the click be handled before the opener is read.
        QCoreApplication::processEvents();
        if (c.pick < 0) {
            EXPECT_TRUE(opener->opened.empty());
        } else {
            ASSERT_EQ(opener->opened.size(), 1u);
            EXPECT_NE(opener->opened[0].find(c.opened), std::string::npos) << opener->opened[0];
        }
    }
    SetURLOpener(nullptr);
}

// "Export to Projects" hands the subdomains of the last run to the main window, and nothing
// before a run has found any.
TEST_F(DomainToolWindowTest, SubdomainsGoToTheProjectsByTheirButton) {
    test::FakeMakerService fake;
    // Whatever the request, the answer names the same two subdomains under the keys "1" and "2".
    fake.OnDomainData = [](const test::DomainDataCall&) {
        return std::string(R"({"error":"","host":"example.com","res":{
            "1":{"url":"https://a.example.com/","title":"A"},"2":{"url":"https://b.example.com/","title":"B"}}})");
    };
    TDomainToolWindow w(SubdomainsToolSpec(), {}, {"https://example.com/"});
    std::vector<QStringList> handed;
    QObject::connect(&w, &TDomainToolWindow::exportProjectsRequested,
                     [&](const QStringList& urls) { handed.push_back(urls); });
    w.show();
    auto* toProjects = w.findChild<QPushButton*>("btnExportToProjects");
    ASSERT_NE(toProjects, nullptr);
    QTest::mouseClick(toProjects, Qt::LeftButton);
    EXPECT_TRUE(handed.empty()) << "no run, no subdomains";
    QTest::mouseClick(w.findChild<QPushButton*>("btnCheck"), Qt::LeftButton);
    // Waiting on Running is enough because a run counts as started before the click returns.
    ASSERT_TRUE(WaitFor([&] { return !w.Running(); }));
    QTest::mouseClick(toProjects, Qt::LeftButton);
    ASSERT_EQ(handed.size(), 1u);
    // Only the addresses are handed over, in the order of the answer's keys; the titles A and B
    // stay behind.
    EXPECT_EQ(handed[0], QStringList({"https://a.example.com/", "https://b.example.com/"}));
}

}  // namespace
}  // namespace kes
