#include "ui/main/projects_panel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFocusEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/project.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "platform/plain_main_loop.h"
#include "support/popup_menus.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"
#include "ui/control/main_controller.h"
#include "ui/dialogs/project_images.h"

namespace kes {
namespace {

class NullView : public IMainView {
public:
    void LogChanged() override {}
    void StateChanged() override {}
    void ProjectsChanged() override {}
    void CurrentProjectChanged() override {}
    void PagesChanged() override {}
    void StatusPanelsChanged() override {}
    std::string UrlText() const override { return {}; }
    void SetUrlText(const std::string&) override {}
    void FocusUrl() override {}
    void ShowProgress(bool) override {}
    void HideProgress() override {}
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    bool AskOkCancel(const std::string&, const std::string&) override { return false; }
    void ShowMessage(const std::string&, const std::string&, bool) override {}
    void CloseWindow() override {}
    bool MemoryMode() const override { return false; }
};

class ProjectsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtTestApp();
        ::setenv("KESTROVA_HOME", home_.path().c_str(), 1);
        InitPaths();
        InitSettings();
        AppConfig().ProjectGroups = {"Clients", "Own"};
        controller_ = std::make_unique<TMainController>(view_, base_, model_);
        panel_ = std::make_unique<TProjectsPanel>(*controller_);
        tester_ = std::make_unique<QAbstractItemModelTester>(
            &panel_->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        tester_.reset();
        panel_.reset();
        controller_.reset();
        AppConfig().ProjectGroups.clear();
    }
    TProject* Add(const char* url, const char* folder = "") {
        auto p = std::make_unique<TProject>();
        p->SetURL(url);
        p->Folder = folder;
        p->SetInMemory(true);  // nothing to store: no database in these tests
        p->ID = controller_->Projects().Count() + 1;
        return controller_->Projects().Add(std::move(p));
    }
    QModelIndex IndexOf(const TProject* p) { return panel_->Model().IndexOfProject(p); }
    // The panel as a window of its own, for clicks on its rows.
    void Show() {
        panel_->resize(320, 400);
        panel_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    }
    void Click(const QModelIndex& row, Qt::KeyboardModifiers keys = {}) {
        QTest::mouseClick(panel_->windowHandle(), Qt::LeftButton, keys, test::InWindow(panel_->Tree(), row));
    }
    QModelIndex Group(const char* name) {
        return panel_->Model().IndexOf(panel_->Model().Tree().FindGroup(name));
    }

    test::TempDir home_;
    test::ScopedMainLoop loop_;
    TProjectData model_;
    TBase base_;
    NullView view_;
    std::unique_ptr<TMainController> controller_;
    std::unique_ptr<TProjectsPanel> panel_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(ProjectsPanelTest, SearchFiltersAndCountsAndGroupsStayOpen) {
    Add("https://alpha.example/", "Clients");
    Add("https://beta.example/", "Own");
    Add("https://sub.alpha.example/", "Clients");
    panel_->Rebuild();
    EXPECT_EQ(panel_->findChild<QLabel*>("lblProjects")->text(), "Projects: 3");
    QTreeView* view = panel_->Tree();
    EXPECT_TRUE(view->isExpanded(Group("Clients")));
    // The sub-domain project sits below its parent, which is open.
    const QModelIndex alpha = IndexOf(controller_->Projects().FindByURL("https://alpha.example/"));
    EXPECT_EQ(panel_->Model().rowCount(alpha), 1);
    EXPECT_TRUE(view->isExpanded(alpha));

    // A collapsed group stays collapsed over rebuilds.
    view->collapse(Group("Own"));
    panel_->findChild<QLineEdit*>("edPSearch")->setText("BETA");
    EXPECT_EQ(panel_->findChild<QLabel*>("lblProjects")->text(), "Projects: 1");
    panel_->findChild<QLineEdit*>("edPSearch")->setText("nothing");
    EXPECT_EQ(panel_->findChild<QLabel*>("lblProjects")->text(), "Projects: 0");
    EXPECT_EQ(panel_->Model().rowCount(), 2);  // the groups only
    panel_->findChild<QLineEdit*>("edPSearch")->clear();
    EXPECT_EQ(panel_->findChild<QLabel*>("lblProjects")->text(), "Projects: 3");
    EXPECT_FALSE(view->isExpanded(Group("Own")));
    EXPECT_TRUE(view->isExpanded(Group("Clients")));
}

// The drop itself is called as the view's drop event calls it: the offscreen platform runs no
// drag of its own.
TEST_F(ProjectsPanelTest, DropMovesTheSelectionWhileIdleAndTheMenuFollowsTheRowsClicked) {
    TProject* a = Add("https://a.example/", "Clients");
    TProject* b = Add("https://b.example/");
    panel_->Rebuild();
    ASSERT_NO_FATAL_FAILURE(Show());
    QTreeView* view = panel_->Tree();
    Click(IndexOf(a));
    EXPECT_FALSE(panel_->CanDropSelectedOn(Group("Clients")));
    EXPECT_TRUE(panel_->CanDropSelectedOn(Group("Own")));
    EXPECT_FALSE(panel_->CanDropSelectedOn(IndexOf(b)));
    // While work runs the projects keep their groups.
    controller_->SetWorkingStatus(wsScaning);
    EXPECT_FALSE(panel_->CanDropSelectedOn(Group("Own")));
    EXPECT_FALSE(panel_->DropSelectedOn(Group("Own")));
    EXPECT_EQ(a->Folder, "Clients");
    controller_->SetWorkingStatus(wsIdle);
    ASSERT_TRUE(panel_->DropSelectedOn(Group("Own")));
    EXPECT_EQ(a->Folder, "Own");
    EXPECT_EQ(panel_->Model().Node(IndexOf(a))->Parent, panel_->Model().Tree().FindGroup("Own"));
    // Dropped onto empty space the project leaves its group.
    Click(IndexOf(a));
    ASSERT_TRUE(panel_->DropSelectedOn({}));
    EXPECT_EQ(a->Folder, "");

    // Both projects chosen: the menu opened on them counts them and offers both groups.
    panel_->OnRescan = [] {};
    Click(IndexOf(b));
    Click(IndexOf(a), Qt::ControlModifier);
    QMenu* menu = panel_->PopupMenu();
    auto openOn = [&](const QModelIndex& row) {
        test::RightClick(view, row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    };
    ASSERT_NO_FATAL_FAILURE(openOn(IndexOf(a)));
    EXPECT_TRUE(menu->findChild<QAction*>("pmRescan")->text().endsWith("(2)"));
    EXPECT_TRUE(menu->findChild<QAction*>("pmRescan")->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction*>("pmDeleteGroup")->isEnabled());
    EXPECT_EQ(menu->findChild<QMenu*>("pmMoveToGroup")->actions().size(), 2);
    // Opened while work runs it offers no move; the move comes once the work has ended.
    menu->hide();
    controller_->SetWorkingStatus(wsScaning);
    ASSERT_NO_FATAL_FAILURE(openOn(IndexOf(a)));
    EXPECT_FALSE(menu->findChild<QMenu*>("pmMoveToGroup")->menuAction()->isEnabled());
    controller_->SetWorkingStatus(wsIdle);
    panel_->StatesChanged();
    EXPECT_TRUE(menu->findChild<QMenu*>("pmMoveToGroup")->menuAction()->isEnabled());
    menu->hide();
    // On a group: the group's commands.
    ASSERT_NO_FATAL_FAILURE(openOn(Group("Own")));
    EXPECT_TRUE(menu->findChild<QAction*>("pmDeleteGroup")->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction*>("pmDelete")->isEnabled());
    menu->hide();
}

// A group shows its folder open while its projects show, closed when the user folds it; every
// third row of a level is banded.
TEST_F(ProjectsPanelTest, GroupsShowTheirFolderOpenOrClosedAndEveryThirdRowIsBanded) {
    Add("https://a.example/", "Clients");
    for (const char* url :
         {"https://b.example/", "https://c.example/", "https://d.example/", "https://e.example/"})
        Add(url);
    panel_->Rebuild();
    ASSERT_NO_FATAL_FAILURE(Show());
    QTreeView* view = panel_->Tree();
    const QModelIndex clients = Group("Clients");
    auto folder = [&] { return clients.data(Qt::DecorationRole).value<QIcon>().cacheKey(); };
    ASSERT_TRUE(view->isExpanded(clients));
    EXPECT_EQ(folder(), GroupImage(true).cacheKey());
    // A click on the group's branch mark folds it, another unfolds it.
    const QRect row = view->visualRect(clients);
    const QPoint branch(row.left() - view->indentation() / 2, row.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, branch);
    EXPECT_FALSE(view->isExpanded(clients));
    EXPECT_EQ(folder(), GroupImage(false).cacheKey());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, branch);
    EXPECT_EQ(folder(), GroupImage(true).cacheKey());
    EXPECT_NE(GroupImage(true).cacheKey(), GroupImage(false).cacheKey());

    // The top level: the two groups, then b to e; below Clients: a alone.
    const QColor band(0xF7, 0xF7, 0xFB);
    for (int r = 0; r < panel_->Model().rowCount(); ++r)
        for (int c : {0, 1}) {
            const QVariant bg = panel_->Model().index(r, c).data(Qt::BackgroundRole);
            EXPECT_EQ(bg.isValid(), (r + 1) % 3 == 0) << r;
            if (bg.isValid()) {
                EXPECT_EQ(bg.value<QColor>(), band);
            }
        }
    EXPECT_FALSE(panel_->Model().index(0, 0, clients).data(Qt::BackgroundRole).isValid());
}

TEST_F(ProjectsPanelTest, GroupsAreSavedToTheSettingsFileAtOnce) {
    TProject* a = Add("https://a.example/", "Clients");
    panel_->Rebuild();
    ASSERT_TRUE(panel_->AddGroup("Archive"));
    ASSERT_TRUE(panel_->RenameGroup("Clients", "Customers"));
    EXPECT_EQ(a->Folder, "Customers");
    EXPECT_TRUE(Group("Customers").isValid());
    TConfig reread;
    reread.LoadGlobalSettings(ConfigJSONFile(), base_);
    EXPECT_EQ(reread.ProjectGroups, (std::vector<std::string>{"Customers", "Own", "Archive"}));
    ASSERT_TRUE(panel_->DeleteGroup("Own"));
    EXPECT_FALSE(Group("Own").isValid());
}

TEST_F(ProjectsPanelTest, FocusingAProjectAsksTheWindowAndARefusalGoesBack) {
    TProject* a = Add("https://a.example/");
    TProject* b = Add("https://b.example/");
    panel_->Rebuild();
    std::vector<TProject*> asked;
    panel_->OnFocusProject = [&](TProject* p) {
        asked.push_back(p);
        return false;
    };
    panel_->Tree()->setCurrentIndex(IndexOf(b));
    EXPECT_EQ(asked, (std::vector<TProject*>{b}));
    (void)a;
}

// Qt makes the first row current when the list takes the focus without one (the window coming
// up): that opens nothing, and the row goes to the current project, or to none.
TEST_F(ProjectsPanelTest, TakingTheFocusWithoutACurrentRowChoosesNothing) {
    Add("https://a.example/");
    TProject* b = Add("https://b.example/");
    panel_->Rebuild();
    std::vector<TProject*> asked;
    panel_->OnFocusProject = [&](TProject* p) {
        asked.push_back(p);
        return true;
    };
    auto focusIn = [&] {
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(panel_->Tree(), &in);
    };
    ASSERT_FALSE(panel_->Tree()->currentIndex().isValid());
    focusIn();
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(panel_->Tree()->currentIndex().isValid());

    // The current project was set before the panel caught up with it.
    controller_->SetCurrentProject(b);
    panel_->Tree()->selectionModel()->clear();
    focusIn();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(panel_->Tree()->currentIndex(), IndexOf(b));
    controller_->SetCurrentProject(nullptr);
}

TEST_F(ProjectsPanelTest, AfterAURLListIsCurrentChoosingTheFormerProjectAsksForIt) {
    TProject* a = Add("https://a.example/");
    Add("https://b.example/");
    panel_->Rebuild();
    controller_->SetCurrentProject(a);
    panel_->Refresh();
    ASSERT_EQ(panel_->Tree()->currentIndex(), IndexOf(a));
    // A crawled list of URLs: its project is current and is not listed.
    TProject urls;
    urls.SetMode(pmLinksSet);
    urls.SetURL("https://a.example/p1.html");
    controller_->SetCurrentProject(&urls);
    panel_->Refresh();
    std::vector<TProject*> asked;
    panel_->OnFocusProject = [&](TProject* p) {
        asked.push_back(p);
        return true;
    };
    panel_->Tree()->setCurrentIndex(IndexOf(a));
    EXPECT_EQ(asked, (std::vector<TProject*>{a}));
    controller_->SetCurrentProject(nullptr);
}

// A narrow panel keeps a project's name whole as long as the pages column can give: first the
// room its caption takes beyond the numbers, never the numbers themselves.
TEST_F(ProjectsPanelTest, ANarrowPanelCutsThePagesCaptionBeforeTheName) {
    Add("http://127.0.0.1:18291/");
    Add("https://www.a-rather-long-host-name.example.org:8443/");
    panel_->Rebuild();
    Show();
    QTreeView* view = panel_->Tree();
    QHeaderView* h = view->header();
    const QAbstractItemView& rows = *view;
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    settle();
    const int names = rows.sizeHintForColumn(0);
    // (A column is never narrower than the header's least section.)
    const int numbers = std::max(rows.sizeHintForColumn(1), h->minimumSectionSize());
    const int caption = h->sectionSizeHint(1);
    ASSERT_GT(caption, numbers + 10);
    const int frame = panel_->width() - view->viewport()->width();
    struct Case {
        const char* what;
        int viewport;
        int count;  // the pages column's width
    };
    const Case cases[] = {
        {"room for both", names + caption + 20, caption},
        {"the caption is cut, the name whole", names + numbers + 5, numbers + 5},
        {"down to the numbers", names + numbers - 10, numbers},
    };
    for (const Case& c : cases) {
        panel_->resize(c.viewport + frame, 400);
        settle();
        ASSERT_EQ(view->viewport()->width(), c.viewport) << c.what;
        EXPECT_EQ(h->sectionSize(1), c.count) << c.what;
        EXPECT_EQ(h->sectionSize(0) + h->sectionSize(1), c.viewport) << c.what;
    }
}

}  // namespace
}  // namespace kes
