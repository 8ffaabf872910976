#include "ui/main/menu_keys.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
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

// The caption of an item, without the shortcut Qt's own menus write after a tab.
QString CaptionPart(const QString& text) {
    const qsizetype tab = text.indexOf('\t');
    return tab < 0 ? text : text.left(tab);
}

void PlaceKeys(const QList<QAction*>& actions) {
    std::vector<QAction*> shown;
    std::vector<TMnemonicItem> items;
    for (QAction* a : actions) {
        // Hidden items leave their letters to the shown ones; they get theirs when shown.
        if (a->isSeparator() || a->text().isEmpty() || !a->isVisible()) continue;
        shown.push_back(a);
        items.push_back({CaptionPart(a->text()).toStdU32String(),
                         PreferredKey(a->menu() ? static_cast<QObject*>(a->menu()) : a)});
    }
    const std::vector<std::u32string> keyed = AssignMnemonics(items);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QString text =
            QString::fromStdU32String(keyed[i]) + shown[i]->text().mid(CaptionPart(shown[i]->text()).size());
        if (shown[i]->text() == text) continue;
        // A menu's title is its action's text; setting the title keeps the two alike.
        if (QMenu* m = shown[i]->menu())
            m->setTitle(text);
        else
            shown[i]->setText(text);
    }
}

// Whether a menu belongs to the main window: its own popups, the menus of its lists and
// fields, and the ones Qt builds from a widget's actions (not a dialog's).
bool OfMainWindow(const QMenu* m) {
    QWidget* owner = m->parentWidget();
    while (qobject_cast<QMenu*>(owner)) owner = owner->parentWidget();
    return owner && dynamic_cast<IWindowHost*>(owner->window()) != nullptr;
}

// Every menu of the main window gets its keys as it opens, whoever built it and however its
// captions changed since (a count in a caption, another language).
class TMenuKeysFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* m = qobject_cast<QMenu*>(watched); m && OfMainWindow(m)) PlaceKeys(m->actions());
        return QObject::eventFilter(watched, event);
    }
};

QPointer<TMenuKeysFilter> g_filter;

// Shift+F10 is the Menu key of keyboards without one: the focused widget gets the same keyboard
// menu request the platform sends for the Menu key, at the same place (its cursor or current
// item), so every list, grid and field opens the menu the Menu key opens.
class TShiftF10Filter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return QObject::eventFilter(watched, event);
        // Once, at the widget the key is for; an open menu takes its keys itself.
        QWidget* focus = QApplication::focusWidget();
        if (watched != focus || QApplication::activePopupWidget())
            return QObject::eventFilter(watched, event);
        if (!focus->isEnabled()) return true;
        const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
        QApplication::sendEvent(focus, &menu);
        return true;
    }
};

QPointer<TShiftF10Filter> g_shiftF10;

}  // namespace

void PlaceMenuKeys(QMenu* menu) {
    if (!menu) return;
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
    if (!g_filter && qApp) {
        g_filter = new TMenuKeysFilter(qApp);
        qApp->installEventFilter(g_filter);
    }
    if (!g_shiftF10 && qApp) {
        g_shiftF10 = new TShiftF10Filter(qApp);
        qApp->installEventFilter(g_shiftF10);
    }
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
