// The window's commands come from the action table: the menus show its items in order, every
// command has a handler, and the commands the pages grid, the projects panel and the structure
// panel offer are there and do their job.
#include "ui/control/action_table.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/locked_object.h"
#include "foundation/url_functions.h"
#include "model/page_field.h"
#include "model/project_data.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/recording_opener.h"
#include "support/when_modal.h"
#include "ui/control/menu_mnemonics.h"
#include "ui/control/product_links.h"
#include "ui/control/window_types.h"
#include "ui/main/pages_grid.h"
#include "ui/main/projects_panel.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

using test::WaitFor;

class QuietBoxes : public TMessageBoxes {
public:
    QStringList shown;
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return false; }
    void Show(QWidget*, const QString&, const QString& text, Icon) override { shown << text; }
};

using test::RecordingOpener;

class ActionTableTest : public test::MainWindowFixture {
protected:
    ActionTableTest() : MainWindowFixture(&boxes_) {}
    void AfterWindowClosed() override { SetURLOpener(nullptr); }
    // A crawled three-page site as the current project.
    TMainFormQuorvinKestrova& CrawledWindow() {
        srv_.page("/",
                  "<html><head><title>Home</title></head><body><a href=/a.html>a</a> "
                  "<a href=/b.html>b</a></body></html>");
        srv_.page("/a.html", "<html><head><title>A</title></head><body><a href=/>home</a></body></html>");
        srv_.page("/b.html", "<html><head><title>B</title></head><body><a href=/>home</a></body></html>");
        auto& w = NewWindow();
        // After the window: the program's start sets the desktop's opener.
        opener_ = std::make_shared<RecordingOpener>();
        SetURLOpener(opener_);
        Crawl(w, srv_.siteUrl("/"));
        return w;
    }
    // The names of a menu's items as it shows them (separators as "-").
    static std::vector<std::string> Items(QMenu* m) {
        std::vector<std::string> out;
        for (QAction* a : m->actions()) {
            if (a->isSeparator())
                out.emplace_back("-");
            else
                out.push_back((a->menu() ? a->menu()->objectName() : a->objectName()).toStdString());
        }
        return out;
    }
    // Opens a context menu through `open`, reads its items and closes it.
    static std::vector<std::string> PopupItems(const std::function<void()>& open) {
        std::vector<std::string> items;
        ReadPopup(open, [&](QMenu* popup) {
            for (QAction* a : popup->actions())
                if (a->isVisible() && !a->isSeparator())
                    items.push_back((a->menu() ? a->menu()->objectName() : a->objectName()).toStdString());
        });
        return items;
    }
    // Opens a context menu through `open` and hands it to `read` once it shows, then closes it;
    // the menu may show at once or run a loop of its own.
    static void ReadPopup(const std::function<void()>& open, const std::function<void(QMenu*)>& read) {
        bool done = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup || done) return;
            poll.stop();
            read(popup);
            popup->close();
            done = true;
        });
        poll.start();
        open();
        EXPECT_TRUE(WaitFor([&] { return done; })) << "no menu showed";
    }

    QuietBoxes boxes_;
    std::shared_ptr<RecordingOpener> opener_;
    test::FixtureServer srv_;
};

bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(ActionTableTest, MenusShowTheTableInOrderAndEveryCommandHasAHandler) {
    auto& w = NewWindow();
    std::vector<std::string> bar;
    for (QAction* a : w.menuBar()->actions()) bar.push_back(a->menu()->objectName().toStdString());
    std::vector<std::string> want;
    for (const TActionSpec* s : MenuItems("MainMenu")) want.emplace_back(s->name);
    EXPECT_EQ(bar, want);
    for (const TActionSpec& spec : ActionTable()) {
        if (spec.kind != TActionKind::Menu || std::string_view(spec.name) == "miExportGroup") continue;
        QMenu* m = w.findChild<QMenu*>(spec.name);
        ASSERT_NE(m, nullptr) << spec.name;
        std::vector<std::string> items;
        for (const TActionSpec* s : MenuItems(spec.name))
            items.emplace_back(s->kind == TActionKind::Separator ? "-" : s->name);
        EXPECT_EQ(Items(m), items) << spec.name;
    }
    std::string unclaimed;
    for (const std::string& name : w.UnclaimedActions()) unclaimed += name + " ";
    EXPECT_TRUE(unclaimed.empty()) << unclaimed;
    // The caption a menu item shows is its key's text.
    EXPECT_EQ(w.Action("ActionSetAlias")->text().remove('&'), LangText("nameSetAlias"));
    EXPECT_EQ(w.Action("ActionExit")->shortcut(), QKeySequence("Ctrl+Q"));
}

TEST_F(ActionTableTest, DocumentationWithoutABrowserGivesTheAddress) {
    auto& w = NewWindow();
    struct NoBrowser : TURLOpener {
        bool OpenURL(const std::string&) override { return false; }
        bool OpenFile(const std::string&) override { return false; }
    };
    SetURLOpener(std::make_shared<NoBrowser>());
    // The application's web site says where it is the same way.
    const std::vector<std::pair<const char*, std::string>> links{{"ActionDocs", DocsURL()},
                                                                 {"miWebsite", GetProductSiteHttpsURL()}};
    for (const auto& [action, url] : links) {
        SCOPED_TRACE(action);
        boxes_.shown.clear();
        w.Action(action)->trigger();
        ASSERT_EQ(boxes_.shown.size(), 1);
        EXPECT_TRUE(boxes_.shown[0].startsWith(LangText("nameNoBrowserOpened")));
        EXPECT_TRUE(boxes_.shown[0].contains(QString::fromStdString(url))) << boxes_.shown[0].toStdString();
    }
}

// Every menu under the menu bar, in both languages, as it shows: each item has an access key
// and no key serves two items of one menu. Alt with a title's key and F10 open the menus.
TEST_F(ActionTableTest, MenusHaveAccessKeysInBothLanguagesAndF10OpensTheBar) {
    auto& w = CrawledWindow();  // a project, so the export menu has its items
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (const char* lang : {"en", "ru"}) {
        SetLanguage(lang);
        ApplyTranslate(w);
        std::string faults;
        auto check = [&](const QList<QAction*>& actions, const QString& where) {
            std::set<char32_t> keys;
            for (QAction* a : actions) {
                if (a->isSeparator() || !a->isVisible()) continue;
                const char32_t key = MnemonicOf(a->text().toStdU32String());
                if (key == 0)
                    faults += (where + ": no key: " + a->text() + "\n").toStdString();
                else if (!keys.insert(key).second)
                    faults += (where + ": key used twice: " + a->text() + "\n").toStdString();
            }
        };
        check(w.menuBar()->actions(), "menu bar");
        int menus = 0;
        std::function<void(QMenu*)> walk = [&](QMenu* m) {
            ++menus;
            m->popup(QPoint(10, 10));
            check(m->actions(), m->objectName());
            for (QAction* a : m->actions())
                if (a->menu() && a->isVisible()) walk(a->menu());
            m->close();
        };
        for (QAction* a : w.menuBar()->actions()) walk(a->menu());
        EXPECT_GE(menus, 10) << lang;
        EXPECT_TRUE(faults.empty()) << lang << "\n" << faults;
        // Alt with each title's key opens that menu.
        for (QAction* a : w.menuBar()->actions()) {
            // The walk's popups took the activation; keys go to the active window.
            QApplication::setActiveWindow(&w);
            const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
            ASSERT_FALSE(mnemonic.isEmpty()) << a->text().toStdString();
            // With its text: the test library spells out no key beyond ASCII by itself.
            const Qt::Key key = mnemonic[0].key();
            const QString text = QString(QChar(static_cast<char16_t>(key))).toLower();
            QTest::sendKeyEvent(QTest::Press, &w, key, text, Qt::AltModifier);
            QTest::sendKeyEvent(QTest::Release, &w, key, text, Qt::AltModifier);
            EXPECT_EQ(QApplication::activePopupWidget(), a->menu()) << lang << " " << a->text().toStdString();
            if (QWidget* open = QApplication::activePopupWidget()) open->close();
        }
    }
    SetLanguage("en");
    ApplyTranslate(w);
    // F10 opens the first menu of the bar.
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), w.findChild<QMenu*>("miProject"));
    if (QWidget* open = QApplication::activePopupWidget()) open->close();
}

TEST_F(ActionTableTest, PageMenuOffersTheArchiveRescanAtCodeZeroUniquenessAndPageSpeed) {
    auto& w = CrawledWindow();
    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(test::ViewSettled(w));
    ASSERT_GT(grid->model()->rowCount(), 0);
    grid->setCurrentIndex(grid->model()->index(0, 1));
    const auto items = PopupItems(
        [&] { emit grid->customContextMenuRequested(grid->visualRect(grid->currentIndex()).center()); });
    for (const char* n : {"ActionOpenURLInBrowser", "ActionWebArchive", "ActionRescanURL0", "ActionCheckUniq",
                          "ActionGooglePageSpeed", "ActionGooglePageSpeedRescan", "miPageDomainTools"})
        EXPECT_TRUE(Has(items, n)) << n;
    EXPECT_EQ(w.Action("ActionRescanURL0")->text().remove('&'), LangText("nameRescan0"));
    // Every item of the menu has an access key of its own, as the main menus have.
    std::vector<QString> texts;
    ReadPopup([&] { emit grid->customContextMenuRequested(grid->visualRect(grid->currentIndex()).center()); },
              [&](QMenu* popup) {
                  for (QAction* a : popup->actions())
                      if (a->isVisible() && !a->isSeparator()) texts.push_back(a->text());
              });
    ASSERT_GT(texts.size(), 5u);
    std::set<char32_t> keys;
    for (const QString& t : texts) {
        const char32_t key = MnemonicOf(t.toStdU32String());
        EXPECT_NE(key, 0u) << t.toStdString();
        EXPECT_TRUE(keys.insert(key).second) << t.toStdString();
    }

    // The archive opens the focused page's snapshots.
    TURIItem* page = ViewFilterHost(w).FocusedPage();
    ASSERT_NE(page, nullptr);
    w.Action("ActionWebArchive")->trigger();
    ASSERT_EQ(opener_->opened.size(), 1u);
    EXPECT_EQ(opener_->opened.front(), WebArchiveURL(page->GetURL()));
}

TEST_F(ActionTableTest, ProjectsMenuExportsSetsTheAliasAndOffersDomainTools) {
    auto& w = CrawledWindow();
    auto* panel = w.findChild<TProjectsPanel*>();
    ASSERT_NE(panel, nullptr);
    TProject* p = w.Controller().CurrentProject();
    ASSERT_NE(p, nullptr);
    QTreeView* tree = panel->Tree();
    ASSERT_TRUE(WaitFor([&] { return panel->FocusedProject() == p; }, 5000));
    std::vector<std::string> items = PopupItems(
        [&] { emit tree->customContextMenuRequested(tree->visualRect(tree->currentIndex()).center()); });
    for (const char* n : {"pmExport", "ActionSetAlias", "miDomainTools"}) EXPECT_TRUE(Has(items, n)) << n;

    // The alias is asked, trimmed, stored and shown.
    bool answered = false;
    const auto answer = test::WhenModal<QInputDialog>([&](QInputDialog* box) {
        box->setTextValue("  Docs site  ");
        box->accept();
        answered = true;
    });
    w.Action("ActionSetAlias")->trigger();
    ASSERT_TRUE(answered);
    EXPECT_EQ(p->Alias, "Docs site");
    EXPECT_EQ(p->DisplayName(), "Docs site");
    TFastQuery q("SELECT alias FROM projects WHERE id=:ID", GlobalBase());
    q.BindInt(0, p->ID);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.AsText(0), "Docs site");
    EXPECT_EQ(tree->currentIndex().siblingAtColumn(0).data().toString(), "Docs site");
}

TEST_F(ActionTableTest, TabsAndActingColumnsHavePicturesAndTheStructureHasItsMindMapButton) {
    auto& w = CrawledWindow();
    auto* bar = w.findChild<TResultTabBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_GT(bar->count(), 20);
    for (int i = 0; i < bar->count(); ++i) EXPECT_FALSE(bar->tabIcon(i).isNull()) << i;

    auto* grid = w.findChild<TPagesGrid*>("lsPages");
    auto columnIcon = [&](int tab, TFieldID field) {
        w.ResultTabs().SelectPageTab(tab);
        EXPECT_TRUE(test::ViewSettled(w));
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (const TPageField* f = grid->Model().FieldAt(c); f && f->FieldID() == field)
                return grid->model()->index(0, c).data(Qt::DecorationRole);
        return QVariant();
    };
    EXPECT_TRUE(columnIcon(tabContent, fidQuestion).isValid());
    EXPECT_TRUE(columnIcon(tabIndexing, fidOpenInBrowser).isValid());

    auto* mind = w.findChild<QToolButton*>("tbExportMind");
    ASSERT_NE(mind, nullptr);
    EXPECT_EQ(mind->menu(), w.findChild<QMenu*>("miMindMap"));
    EXPECT_TRUE(WaitFor([&] { return mind->isEnabled(); }, 5000));
}

}  // namespace
}  // namespace kes
