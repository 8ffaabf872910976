// Every list's context menu acts on the row it was opened on. The menu is opened on a row of a
// crawled site by a real right-click (or a click and the Menu key) and its command chosen with the
// mouse (or the arrow keys and Return): the menu closes first, the focus comes back to the list
// and the window refreshes its lists before the command runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/popup_menus.h"
#include "support/recording_opener.h"
#include "support/tree_rows.h"
#include "support/when_modal.h"
#include "ui/main/cell_copy.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/pages_grid.h"
#include "ui/main/projects_panel.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/tree_choice.h"

namespace kes {
namespace {

using test::MenuKey;
using test::RightClick;
using test::TMenuChooser;
using test::WaitFor;

class PopupRowsTest : public test::MainWindowFixture {
protected:
    PopupRowsTest() : MainWindowFixture(&boxes_) {}
    void AfterWindowClosed() override {
        SetURLOpener(nullptr);
        AppConfig().ProjectGroups.clear();
    }

    test::YesBoxes boxes_;
    test::FixtureServer srv_;
};

struct TPopupCase {
    const char* name;
    const char* list;                                           // the list's object name
    std::function<QModelIndex(QAbstractItemView*)> cell;        // where the menu is opened
    QStringList path;                                           // the items chosen
    std::function<void(QInputDialog*)> answer;                  // the prompt the command asks, if any
    std::function<void(const QString&, const QString&)> check;  // the cell's text and copy text
};

TEST_F(PopupRowsTest, EveryListsCommandActsOnTheRowItsMenuWasOpenedOn) {
    srv_.page("/", "<html><body><a href=/a.html>a</a> <a href=/b.html>b</a></body></html>");
    srv_.page("/a.html", "<html><body><a href=/b.html>to b</a></body></html>");
    srv_.page("/b.html", "<html><body><a href=/a.html>to a</a> <a href=/>home</a></body></html>");
    auto& w = NewWindow();
    auto opener = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener);  // after the window: the program's start sets the desktop's opener
    Crawl(w, srv_.siteUrl("/"));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    auto* panel = w.findChild<TProjectsPanel*>("ProjectsPanel");
    TProject* project = w.Controller().CurrentProject();
    ASSERT_TRUE(panel && project);
    const std::string projectURL = project->URL();
    auto projectRow = [&](QAbstractItemView*) { return panel->Model().IndexOfProject(project); };
    auto groupRow = [&](const char* name) {
        return [&panel, name](QAbstractItemView*) {
            return panel->Model().IndexOf(panel->Model().Tree().FindGroup(name));
        };
    };
    auto name = [](const char* text) {
        return [text](QInputDialog* d) {
            d->setTextValue(text);
            d->accept();
        };
    };
    auto hasGroups = [](std::vector<std::string> groups) {
        return [groups](const QString&, const QString&) { EXPECT_EQ(AppConfig().ProjectGroups, groups); };
    };

    // The page /a.html in the pages grid, and its incoming links below it (from / and /b.html).
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    const TURIItem* a = test::PageByPath("/a.html");
    ASSERT_TRUE(grid && a);
    auto pageRow = [&](QAbstractItemView*) { return grid->Model().index(grid->Model().RowOfPage(a->ID), 0); };
    auto urlCell = [&](QAbstractItemView* v) {
        for (int c = 0; c < v->model()->columnCount(); ++c)
            if (v->model()->headerData(c, Qt::Horizontal).toString() == "URL")
                return v->model()->index(grid->Model().RowOfPage(a->ID), c);
        return QModelIndex();
    };
    auto* frame = w.findChild<TFramePageInfo*>("FramePageInfo");
    auto lastRowSource = [](QAbstractItemView* v) {
        return v->model()->index(v->model()->rowCount() - 1, 1);
    };

    const auto copied = [](const QString&, const QString& copy) {
        EXPECT_EQ(QApplication::clipboard()->text(), copy);
    };
    const auto archived = [&](const QString& text, const QString&) {
        ASSERT_EQ(opener->opened.size(), 1u);
        EXPECT_EQ(opener->opened.front(), WebArchiveURL(text.toStdString()));
    };

    for (const bool keys : {false, true}) {
        SCOPED_TRACE(keys ? "Menu key and Return" : "right-click and click");
        const char* first = keys ? "Group K" : "Group M";
        const char* second = keys ? "Renamed K" : "Renamed M";
        const std::vector<TPopupCase> cases = {
            {"add a group", "lsProjects", projectRow, {"pmAddGroup"}, name(first), hasGroups({first})},
            {"move the project into it",
             "lsProjects",
             projectRow,
             {"pmMoveToGroup", first},
             nullptr,
             [&](const QString&, const QString&) { EXPECT_EQ(project->Folder, first); }},
            {"rename the group",
             "lsProjects",
             groupRow(first),
             {"pmRenameGroup"},
             [&](QInputDialog* d) {
                 EXPECT_EQ(d->textValue().toStdString(), first);  // the prompt names the group clicked
                 EXPECT_EQ(d->labelText(), "New group name:");
                 name(second)(d);
             },
             [&](const QString&, const QString&) {
                 EXPECT_EQ(AppConfig().ProjectGroups, std::vector<std::string>{second});
                 EXPECT_EQ(project->Folder, second);
             }},
            {"take the project out of it",
             "lsProjects",
             projectRow,
             {"pmRemoveFromGroup"},
             nullptr,
             [&](const QString&, const QString&) { EXPECT_EQ(project->Folder, ""); }},
            {"delete the group", "lsProjects", groupRow(second), {"pmDeleteGroup"}, nullptr, hasGroups({})},
            {"copy the project's address",
             "lsProjects",
             projectRow,
             {"pmCopyURL"},
             nullptr,
             [&](const QString&, const QString&) {
                 EXPECT_EQ(QApplication::clipboard()->text().toStdString(), projectURL);
             }},
            {"open the page",
             "lsPages",
             pageRow,
             {"ActionOpenURLInBrowser"},
             nullptr,
             [&](const QString&, const QString&) {
                 ASSERT_EQ(opener->opened.size(), 1u);
                 EXPECT_EQ(opener->opened.front(), a->GetURL());
             }},
            {"copy a page's cell", "lsPages", urlCell, {"miCopyURLToClipboard"}, nullptr, copied},
            // Without a block of cells the frame copies the cell the menu was opened on.
            {"copy an incoming link's source", "lsInLinks", lastRowSource, {"mmnuCopy"}, nullptr, copied},
            {"archive an incoming link's source",
             "lsInLinks",
             lastRowSource,
             {"mmnuOpenWebArch"},
             nullptr,
             archived},
        };
        for (const TPopupCase& c : cases) {
            SCOPED_TRACE(c.name);
            auto* view = w.findChild<QAbstractItemView*>(c.list);
            ASSERT_NE(view, nullptr);
            w.activateWindow();  // a prompt of the case before has closed
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            if (view != panel->Tree()) {
                ASSERT_TRUE(WaitFor([&] { return grid->SelectPage(a->ID); }));
                ASSERT_TRUE(WaitFor([&] { return !frame->IsUpdating(); }));
            }
            if (frame->isAncestorOf(view)) {
                frame->Tabs()->setCurrentWidget(view->parentWidget());
                ASSERT_TRUE(WaitFor([&] { return view->model()->rowCount() >= 2; }));
            }
            const QModelIndex cell = c.cell(view);
            ASSERT_TRUE(cell.isValid());
            const QString text = cell.data().toString();
            const QString copy = CellCopyText(*cell.model(), cell);
            opener->opened.clear();
            QApplication::clipboard()->clear();
            std::unique_ptr<QTimer> prompt;
            bool asked = false;
            if (c.answer)
                prompt = test::WhenModal<QInputDialog>([&](QInputDialog* d) {
                    asked = true;
                    c.answer(d);
                });
            // While the menu is up the window refreshes its lists, as a crawl's tick does.
            TMenuChooser chooser(c.path, keys, [&w] { w.ProjectsChanged(); });
            if (keys)
                MenuKey(view, cell);
            else
                RightClick(view, cell);
            ASSERT_TRUE(WaitFor([&] { return chooser.Done() && (!c.answer || asked); }, 10000))
                << "not chosen: " << chooser.Missing().toStdString() << (asked ? "" : ", no prompt");
            ASSERT_TRUE(AfterIdlePasses(w, 1));
            c.check(text, copy);
        }
    }
}

}  // namespace
}  // namespace kes
