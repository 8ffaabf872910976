// The projects list in the window, on crawled sites: the toolbar's Delete, the batch of marked
// projects, and the list's menu (copying addresses, adding URLs, groups), each driven by real
// clicks on the list's rows, the toolbar's buttons and the menus as they come up.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/popup_menus.h"
#include "ui/control/add_sites.h"
#include "ui/control/controller_texts.h"
#include "ui/dialogs/import_url_form.h"
#include "ui/main/projects_panel.h"

namespace kes {
namespace {

using test::InWindow;
using test::RightClick;
using test::TMenuChooser;
using test::WaitFor;

// Answers every question with OK and keeps what was asked and whether the pointer was busy then.
class RecordingBoxes : public TMessageBoxes {
public:
    std::vector<QString> asked;
    bool busyWhileAsking = false;
    bool AskYesNo(QWidget*, const QString&, const QString& text, Icon) override {
        asked.push_back(text);
        busyWhileAsking = busyWhileAsking || QApplication::overrideCursor();
        return true;
    }
    void Show(QWidget*, const QString&, const QString&, Icon) override {}
};

// Counts the times a window is raised over the others.
class RaiseCounter : public QObject {
public:
    int raises = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ZOrderChange) ++raises;
        return false;
    }
};

void Click(QAbstractItemView* view, const QModelIndex& row, Qt::KeyboardModifiers keys = {}) {
    QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, keys, InWindow(view, row));
}

class ProjectsWindowTest : public test::MainWindowFixture {
protected:
    ProjectsWindowTest() : MainWindowFixture(&boxes_) {}
    void SetUpMore() override {
        srv_.page("/", "<html><head><title>Home</title></head><body><a href=/a.html>a</a></body></html>");
        srv_.page("/a.html", "<html><head><title>A</title></head><body><a href=/>home</a></body></html>");
        srv_.page("/extra.html", "<html><head><title>Extra</title></head><body></body></html>");
    }
    void AfterWindowClosed() override {
        AppConfig().ProjectGroups.clear();
        AppConfig().BringToFront = false;
        SetImportURLRunner(nullptr);
    }
    TMainFormQuorvinKestrova& ActiveWindow() {
        auto& w = NewWindow();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        panel_ = w.findChild<TProjectsPanel*>("ProjectsPanel");
        return w;
    }
    // Puts projects into groups as the settings keep them, and lists them again.
    void Groups(std::vector<std::string> groups,
                const std::vector<std::pair<TProject*, const char*>>& folders) {
        AppConfig().ProjectGroups = std::move(groups);
        for (const auto& [p, folder] : folders) p->Folder = folder;
        panel_->Rebuild();
        panel_->Tree()->expandAll();
    }
    TProject* Project(TMainFormQuorvinKestrova& w, const std::string& url) {
        return w.Controller().Projects().FindByURL(url);
    }
    QModelIndex Row(const TProject* p) { return panel_->Model().IndexOfProject(p); }
    // The project is open and the list takes clicks again.
    bool Opened(TMainFormQuorvinKestrova& w, const TProject* p) {
        return WaitFor(
            [&] { return Idle(w) && w.Controller().CurrentProject() == p && panel_->Tree()->isEnabled(); });
    }
    QModelIndex GroupRow(const char* name) {
        return panel_->Model().IndexOf(panel_->Model().Tree().FindGroup(name));
    }

    RecordingBoxes boxes_;
    test::FixtureServer srv_;
    TProjectsPanel* panel_ = nullptr;
};

TEST_F(ProjectsWindowTest, DeleteSkipsAFocusedGroupAndAnEmptyListFocusesTheAddressField) {
    auto& w = ActiveWindow();
    auto* fld = w.findChild<QLineEdit*>("fldURL");
    // Nothing listed at the start: the address field is where the first project begins.
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == fld; }, 5000));
    ASSERT_NO_FATAL_FAILURE(Crawl(w, srv_.siteUrl("/")));
    TProject* site = Project(w, srv_.siteUrl("/"));
    ASSERT_NE(site, nullptr);
    Groups({"Clients"}, {});
    auto* del = w.findChild<QToolButton*>("tbDeleteSite");
    ASSERT_TRUE(del && WaitFor([&] { return del->isEnabled(); }, 5000));

    // A focused group is no project to delete, whatever else is chosen: nothing is asked,
    // nothing goes.
    Click(panel_->Tree(), Row(site));
    Click(panel_->Tree(), GroupRow("Clients"), Qt::ControlModifier);
    ASSERT_EQ(panel_->SelectedProjects(), std::vector<TProject*>{site});
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_TRUE(boxes_.asked.empty());
    EXPECT_EQ(w.Controller().Projects().Count(), 1);

    // The project's row: asked with the normal pointer, deleted under the busy one.
    Click(panel_->Tree(), Row(site));
    bool busyAtRebuild = false;
    QObject::connect(&panel_->Model(), &QAbstractItemModel::modelReset, &w, [&] {
        busyAtRebuild =
            QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_EQ(boxes_.asked.size(), 1u);
    EXPECT_FALSE(boxes_.busyWhileAsking);
    EXPECT_EQ(w.Controller().Projects().Count(), 0);
    EXPECT_TRUE(busyAtRebuild);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The group stays; with no project left the address field takes the focus.
    Groups({}, {});
    EXPECT_EQ(QApplication::focusWidget(), fld);
}

TEST_F(ProjectsWindowTest, MarkedProjectsRescanTopToBottomAndOnlyTheLastRaisesTheWindow) {
    auto& w = ActiveWindow();
    // Kept newest first; shown as Alpha (the address), Zeta (sub.site.test), then site.test.
    const std::vector<std::string> urls = {srv_.url("/"), srv_.siteUrl("/"),
                                           srv_.siteUrl("/", "sub.site.test")};
    for (const std::string& url : urls) ASSERT_NO_FATAL_FAILURE(Crawl(w, url));
    TProject* alpha = Project(w, urls[0]);
    TProject* loose = Project(w, urls[1]);
    TProject* zeta = Project(w, urls[2]);
    ASSERT_TRUE(loose && zeta && alpha);
    Groups({"Zeta", "Alpha"}, {{zeta, "Zeta"}, {alpha, "Alpha"}});

    // Every row chosen by a click and a Shift+click, the menu opened on the last.
    QAbstractItemView* view = panel_->Tree();
    Click(view, GroupRow("Alpha"));
    Click(view, Row(loose), Qt::ShiftModifier);
    ASSERT_TRUE(Opened(w, loose));
    AppConfig().BringToFront = true;
    RaiseCounter counter;
    w.installEventFilter(&counter);
    const std::size_t logBefore = w.Controller().LogLines().size();
    TMenuChooser chooser({"pmRescan"}, false, nullptr);
    RightClick(view, Row(loose));
    ASSERT_TRUE(WaitFor([&] { return chooser.Done(); }, 10000));
    EXPECT_EQ(w.Controller().ProjectsQueued(), 3);
    ASSERT_TRUE(WaitFor([&] { return w.Controller().ProjectsDone() == 3 && Idle(w); }));
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    w.removeEventFilter(&counter);

    // The log is newest first: the starts of the batch, oldest first.
    std::vector<std::string> started;
    const auto& lines = w.Controller().LogLines();
    for (std::size_t i = lines.size() - logBefore; i-- > 0;)
        for (const TProject* p : {alpha, zeta, loose})
            if (lines[i].Msg.starts_with(
                    FillPattern(GetLangMsg("Scanning project \"%s\" started"), p->DisplayName())))
                started.push_back(p->DisplayName());
    EXPECT_EQ(started,
              (std::vector<std::string>{alpha->DisplayName(), zeta->DisplayName(), loose->DisplayName()}));
    EXPECT_EQ(counter.raises, 1);
}

TEST_F(ProjectsWindowTest, TheMenuCopiesAddressesAsLinesAddsURLsAndMovesAProjectOnceItsLoadHasEnded) {
    auto& w = ActiveWindow();
    ASSERT_NO_FATAL_FAILURE(Crawl(w, srv_.url("/")));
    ASSERT_NO_FATAL_FAILURE(Crawl(w, srv_.siteUrl("/")));
    TProject* loose = Project(w, srv_.url("/"));
    TProject* site = Project(w, srv_.siteUrl("/"));
    ASSERT_TRUE(loose && site);
    Groups({"Clients"}, {{loose, "Clients"}});
    QAbstractItemView* view = panel_->Tree();

    // Both chosen: their addresses, top to bottom, a line each with the desktop's line ends.
    Click(view, Row(loose));
    ASSERT_TRUE(Opened(w, loose));
    Click(view, Row(site), Qt::ControlModifier);
    ASSERT_TRUE(Opened(w, site));
    {
        TMenuChooser chooser({"pmCopyURL"}, false, nullptr);
        RightClick(view, Row(site));
        ASSERT_TRUE(WaitFor([&] { return chooser.Done(); }, 10000));
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
                  srv_.url("/") + "\r\n" + srv_.siteUrl("/"));
    }

    // Add URLs from the clipboard into the project the menu is on, the current one.
    SetImportURLRunner([](TImportURL&) { return int(QDialog::Accepted); });
    QApplication::clipboard()->setText(QString::fromStdString(srv_.siteUrl("/extra.html")));
    {
        Click(view, Row(site));
        TMenuChooser chooser({"pmAddURL", "ActionImportClipboardProject"}, false, nullptr);
        RightClick(view, Row(site));
        ASSERT_TRUE(WaitFor([&] { return chooser.Done(); }, 10000)) << chooser.Missing().toStdString();
        ASSERT_TRUE(WaitFor([&] { return test::PageByPath("/extra.html") != nullptr && Idle(w); }));
    }

    // A right-click on another project opens the menu while that project loads: its move to a
    // group comes once the load has ended.
    ASSERT_TRUE(WaitFor([&] { return Idle(w) && view->isEnabled(); }));
    Click(view, Row(loose));
    ASSERT_TRUE(Opened(w, loose));
    TMenuChooser chooser({"pmMoveToGroup", "Clients"}, false, nullptr);
    RightClick(view, Row(site));
    ASSERT_TRUE(WaitFor([&] { return chooser.Done(); }, 10000)) << chooser.Missing().toStdString();
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    EXPECT_EQ(site->Folder, "Clients");
}

// F5 on the list reads the projects from the database again: a site another window of the
// program added shows, and the open project stays open with its row current.
TEST_F(ProjectsWindowTest, F5ReadsTheListAgainAndKeepsTheOpenProject) {
    auto& w = ActiveWindow();
    ASSERT_NO_FATAL_FAILURE(Crawl(w, srv_.siteUrl("/")));
    TProject* site = Project(w, srv_.siteUrl("/"));
    ASSERT_NE(site, nullptr);
    QAbstractItemView* view = panel_->Tree();
    Click(view, Row(site));
    ASSERT_TRUE(Opened(w, site));
    const std::int64_t siteID = site->ID;
    const std::string other = srv_.siteUrl("/", "other.test");
    {
        TProjectList elsewhere;
        AddProjectsFromList({other}, elsewhere, GlobalBase(), {});
    }
    ASSERT_EQ(Project(w, other), nullptr);
    ASSERT_EQ(view->model()->rowCount(), 1);

    QTest::keyClick(view, Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return Project(w, other) != nullptr; }, 10000));
    EXPECT_EQ(w.Controller().Projects().Count(), 2);
    EXPECT_EQ(view->model()->rowCount(), 2);
    TProject* open = w.Controller().CurrentProject();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->ID, siteID);
    EXPECT_EQ(view->currentIndex(), Row(open));
    EXPECT_TRUE(Row(Project(w, other)).isValid());
}

// The log's copy follows the same convention as the list's: a message of two lines pastes as two
// lines on the desktop.
TEST_F(ProjectsWindowTest, TheLogCopiesAMessageOfTwoLinesWithTheDesktopsLineEnds) {
    auto& w = ActiveWindow();
    auto* log = w.findChild<QAbstractItemView*>("LogList");
    ASSERT_NE(log, nullptr);
    // The start's own line first: one coming after the click would renew the list under it.
    ASSERT_TRUE(WaitFor([&] { return log->model()->rowCount() > 0; }, 5000));
    w.Controller().LogMessage(Lvl_Error, "Title", "first line\nsecond line");
    ASSERT_TRUE(WaitFor(
        [&] {
            return log->model()->rowCount() > 0 && log->model()->index(0, 1).data().toString() == "Title";
        },
        5000));
    w.Widgets().InfoPanel->setCurrentIndex(0);
    QApplication::setActiveWindow(&w);
    Click(log, log->model()->index(0, 2));
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == log; }, 5000));
    // The row the copy reads, whatever the click met while the window was still laying out.
    log->setCurrentIndex(log->model()->index(0, 2));
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor(
        [&] { return QApplication::clipboard()->text().contains("first line\r\nsecond line"); }, 5000))
        << QApplication::clipboard()->text().toStdString();
}

}  // namespace
}  // namespace kes
