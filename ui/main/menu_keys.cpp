#include "ui/main/menu_keys.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "ui/control/menu_mnemonics.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

// The letter the language file wants for an item ("&<objectName>"), 0 for none.
char32_t PreferredKey(const QObject* o) {
    if (!o || o->objectName().isEmpty()) return 0;
    const std::string key = "&" + o->objectName().toStdString();
    const std::u32string text = LangText(key).toStdU32String();
    return text.size() == 1 ? text[0] : 0;
}

void PlaceKeys(const QList<QAction*>& actions) {
    std::vector<QAction*> shown;
    std::vector<TMnemonicItem> items;
    for (QAction* a : actions) {
        // Hidden items leave their letters to the shown ones; they get theirs when shown.
        if (a->isSeparator() || a->text().isEmpty() || !a->isVisible()) continue;
        shown.push_back(a);
        items.push_back(
            {a->text().toStdU32String(), PreferredKey(a->menu() ? static_cast<QObject*>(a->menu()) : a)});
    }
    const std::vector<std::u32string> keyed = AssignMnemonics(items);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QString text = QString::fromStdU32String(keyed[i]);
        if (shown[i]->text() == text) continue;
        // A menu's title is its action's text; setting the title keeps the two alike.
        if (QMenu* m = shown[i]->menu())
            m->setTitle(text);
        else
            shown[i]->setText(text);
    }
}

// Menus filled as they open (the export menu follows the project) get their keys when shown.
class TMenuKeysFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* m = qobject_cast<QMenu*>(watched)) PlaceMenuKeys(m);
        return QObject::eventFilter(watched, event);
    }
};

TMenuKeysFilter* g_filter = nullptr;

void Watch(QMenu* m) {
    if (!g_filter || m->property("menuKeysWatched").toBool()) return;
    m->setProperty("menuKeysWatched", true);
    m->installEventFilter(g_filter);
}

}  // namespace

void PlaceMenuKeys(QMenu* menu) {
    if (!menu) return;
    Watch(menu);
    PlaceKeys(menu->actions());
    for (QAction* a : menu->actions())
        if (a->menu()) PlaceMenuKeys(a->menu());
}

void PlaceMenuKeys(QMenuBar* bar) {
    if (!bar) return;
    PlaceKeys(bar->actions());
    for (QAction* a : bar->actions())
        if (a->menu()) PlaceMenuKeys(a->menu());
}

void InstallMenuKeys(IWindowHost& w) {
    if (!g_filter) g_filter = new TMenuKeysFilter(qApp);
    PlaceMenuKeys(w.Window().menuBar());
    // F10 opens the menu bar at its first menu.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &w.Window());
    f10->setObjectName("MenuBarShortcut");
    QObject::connect(f10, &QShortcut::activated, &w.Window(), [&w] {
        for (QAction* a : w.Window().menuBar()->actions())
            if (a->isVisible() && a->isEnabled() && a->menu()) {
                w.Window().menuBar()->setActiveAction(a);
                return;
            }
    });
}

}  // namespace kes
