#pragma once
// Choosing a command as a user does with the mouse: the menu bar's title clicked, then in each
// menu that opens the item of the next name (a submenu by its menu's objectName, a command by its
// action's), each where the menu draws it.
//
// A command whose handler runs a modal dialog of its own returns from the last click only once
// that dialog has closed: answer it with WhenModal set up before.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

namespace kes::test {

namespace menu_clicks_detail {

inline bool Opened(QMenu* menu) {
    return QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000);
}

inline void CloseMenus() {
    while (QWidget* open = QApplication::activePopupWidget()) open->close();
}

inline QAction* ItemNamed(QMenu* menu, const std::string& name) {
    for (QAction* a : menu->actions()) {
        if (a->menu() && a->menu()->objectName().toStdString() == name) return a;
        if (!a->menu() && a->objectName().toStdString() == name) return a;
    }
    return nullptr;
}

}  // namespace menu_clicks_detail

// Empty when the last item was clicked; otherwise why the path could not be followed (a menu
// missing or not opening, an item missing, hidden or greyed), with every menu closed again.
inline std::string ChooseFromMenuBar(QMainWindow& w, const std::vector<std::string>& path) {
    using namespace menu_clicks_detail;
    if (path.size() < 2) return "a path needs a menu and an item";
    auto* menu = w.findChild<QMenu*>(QString::fromStdString(path[0]));
    if (!menu) return "no menu " + path[0];
    QMenuBar* bar = w.menuBar();
    const QRect title = bar->actionGeometry(menu->menuAction());
    if (title.isEmpty()) return "the menu bar does not show " + path[0];
    // The pointer comes to the title before it presses there, as a hand moves it: a bare press
    // after a command's progress window had come and gone sometimes opened nothing.
    QTest::mouseMove(bar, title.center());
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    if (!Opened(menu)) return "menu " + path[0] + " did not open";
    for (std::size_t i = 1; i < path.size(); ++i) {
        QAction* item = ItemNamed(menu, path[i]);
        std::string fault;
        if (!item)
            fault = "no item " + path[i] + " in " + menu->objectName().toStdString();
        else if (!item->isVisible())
            fault = path[i] + " is hidden";
        else if (!item->isEnabled())
            fault = path[i] + " is greyed";
        if (!fault.empty()) {
            CloseMenus();
            return fault;
        }
        const QPoint at = menu->actionGeometry(item).center();
        QTest::mouseMove(menu, at);
        if (QMenu* sub = item->menu()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, at);
            if (!Opened(sub)) {
                CloseMenus();
                return "submenu " + path[i] + " did not open";
            }
            menu = sub;
            continue;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
    }
    return {};
}

}  // namespace kes::test
