#pragma once
// Opening a list's context menu as the user does and choosing its items: a right-click through
// the window at a row (or a click and the Menu key), then the items chosen with the mouse or the
// arrow keys and Return as each menu comes up.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <utility>

namespace kes::test {

// The point of a row's cell in the coordinates of the window the list is in.
inline QPoint InWindow(QAbstractItemView* view, const QModelIndex& cell) {
    view->scrollTo(cell);
    return view->viewport()->mapTo(view->window(), view->visualRect(cell).center());
}

// A right-click through the window: the platform's press, then the menu Qt asks for it.
inline void RightClick(QAbstractItemView* view, const QModelIndex& cell) {
    const QPoint at = InWindow(view, cell);
    QTest::mousePress(view->window()->windowHandle(), Qt::RightButton, {}, at);
    QTest::mouseRelease(view->window()->windowHandle(), Qt::RightButton, {}, at);
}

// A click on the row, then the Menu key: the menu comes at the focused row, as the window's
// keyboard menu comes (the focus widget's cursor rectangle).
inline void MenuKey(QAbstractItemView* view, const QModelIndex& cell) {
    const QPoint at = InWindow(view, cell);
    QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, at);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, view);
    const QPoint pos = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent e(QContextMenuEvent::Keyboard, pos, focus->mapToGlobal(pos));
    QApplication::sendEvent(focus, &e);
}

// Chooses the items of `path` (an action's object name, or its text without the mnemonic) in the
// menus as they come up: by a click, or by the arrow keys and Return. Works also while a menu's
// own loop runs. meanwhile runs once the first menu is up, before anything is chosen.
class TMenuChooser {
public:
    TMenuChooser(QStringList path, bool keys, std::function<void()> meanwhile)
        : path_(std::move(path)), keys_(keys), meanwhile_(std::move(meanwhile)) {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Step(); });
        poll_.start();
    }
    bool Done() const { return step_ == path_.size(); }
    QString Missing() const { return Done() ? QString() : path_.value(step_); }

private:
    void Step() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || menu == last_ || Done()) return;
        QAction* item = nullptr;
        for (QAction* a : menu->actions()) {
            const QString name = a->menu() ? a->menu()->objectName() : a->objectName();
            if (name == path_[step_] || a->objectName() == path_[step_] ||
                a->text().remove('&') == path_[step_])
                item = a;
        }
        if (!item || !item->isEnabled()) return;  // the test's checks tell what is missing
        if (step_ == 0 && meanwhile_) meanwhile_();
        last_ = menu;
        ++step_;
        if (keys_) {
            for (int i = 0; i < 40 && menu->activeAction() != item; ++i) QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        }
        if (Done()) poll_.stop();
    }

    QStringList path_;
    bool keys_;
    std::function<void()> meanwhile_;
    qsizetype step_ = 0;
    QMenu* last_ = nullptr;
    QTimer poll_;
};

}  // namespace kes::test
