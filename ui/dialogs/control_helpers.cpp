/*
 * Helps dialogs with scroll areas, groups of controls, button menus, short questions, date ranges
 * and the keyboard focus. Most of it is free functions that work on the widgets passed in and keep
 * nothing. Two parts hold state and listen through event filters: IsArrowKeyDown keeps one key
 * tracker for the whole application, and TFocusReturn follows the window last shown. For the
 * latter, Remember must run as the window shows and Give as it hides.
 */
#include "ui/dialogs/control_helpers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <set>

#include "foundation/lang_msg.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

TRowsScroller MakeRowsScroller(QWidget* parent) {
    TRowsScroller r;
    r.Area = new QScrollArea(parent);
    r.Area->setObjectName("Scroller");
    r.Area->setWidgetResizable(true);
    r.Host = new QWidget;
    r.Rows = new QVBoxLayout(r.Host);
    r.Rows->setContentsMargins(0, 0, 0, 0);
    r.Rows->setSpacing(0);
    r.Rows->addStretch(1);
    // The area takes ownership of Host. The layout must already be set by now, or the rows would
    // not be shown.
    r.Area->setWidget(r.Host);
    return r;
}

void SetControlsEnabled(std::span<QWidget* const> controls, bool value) {
    for (QWidget* c : controls)
        if (c && c->isEnabled() != value) c->setEnabled(value);
}

void SetControlsVisible(std::span<QWidget* const> controls, bool value) {
    // The widget's own flag, not whether it is on screen: a hidden parent must not make a
    // child look hidden.
    for (QWidget* c : controls)
        if (c && c->isHidden() == value) c->setVisible(value);
}

void SetMenuItemsEnabled(std::span<QAction* const> items, bool value) {
    for (QAction* a : items)
        if (a) a->setEnabled(value);
}

void SetActionsEnabled(std::span<QAction* const> actions, bool value) {
    SetMenuItemsEnabled(actions, value);
}

QAction* AddActionMenuItem(QMenu* parent, QAction* action) {
    if (!parent || !action) return nullptr;
    parent->addAction(action);
    return action;
}

// pos() is in the parent's coordinates, so the parent maps it: a button at (100, 40) in a parent
// whose corner is at (500, 300) on the screen gives (610, 350). A button without a parent maps
// (10, 10) itself.
QPoint ButtonMenuPoint(const QPushButton* button) {
    QPoint p = button->pos() + QPoint(10, 10);
    return button->parentWidget() ? button->parentWidget()->mapToGlobal(p)
                                  : button->mapToGlobal(QPoint(10, 10));
}

QPoint ToolButtonMenuPoint(const QToolButton* button) {
    QPoint p = button->mapToGlobal(button->pos());
    return {p.x() - button->width(), p.y() + 5};
}

// popup() returns at once, while the menu is still open.
void ShowButtonMenu(QPushButton* button) {
    if (button && button->menu()) button->menu()->popup(ButtonMenuPoint(button));
}

void ShowToolButtonMenu(QToolButton* button) {
    if (button && button->menu()) button->menu()->popup(ToolButtonMenuPoint(button));
}

namespace {

// Keeps the arrow keys that are down now, so releasing one of two held keys still leaves the
// other. It is a set because an application filter can see one press several times on its way from
// window to control; adding it again changes nothing.
class ArrowKeyTracker : public QObject {
public:
    std::set<int> down;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* ke = static_cast<QKeyEvent*>(event);
            int k = ke->key();
            // A held key repeats as releases and presses; counting those would make it look
            // released for moments.
            if ((k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down) &&
                !ke->isAutoRepeat()) {
                if (event->type() == QEvent::KeyPress)
                    down.insert(k);
                else
                    down.erase(k);
            }
        } else if (event->type() == QEvent::ApplicationDeactivate) {
            down.clear();  // releases while another program has the focus never reach us
        }
        // The filter only watches: the base returns false, so the keys still reach their control.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// Before the application object exists the answer is false and nothing is installed; the next call
// tries again. A key already held when the tracker is installed is not known to it.
bool IsArrowKeyDown() {
    static ArrowKeyTracker* tracker = nullptr;
    if (!tracker) {
        if (!qApp) return false;
        tracker = new ArrowKeyTracker();
        tracker->setParent(qApp);
        qApp->installEventFilter(tracker);
    }
    return !tracker->down.empty();
}

std::optional<QString> AskTextLine(QWidget* parent, const QString& caption, const QString& prompt,
                                   const QString& text) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(text);
    // The dialog makes its layout when it is first sized: fixed, it shows no resize grip under
    // its buttons, and a caption longer than its fields widens it.
    dialog.adjustSize();
    // Widens the field by just what the caption lacks: with a field of 200, a dialog of 240 and a
    // caption needing 300, the field gets at least 260.
    if (auto* field = dialog.findChild<QLineEdit*>(); field && dialog.width() < TitleBarWidth(caption))
        field->setMinimumWidth(field->width() + TitleBarWidth(caption) - dialog.width());
    // Comes after the field's new minimum, so the size the layout fixes includes it.
    if (QLayout* layout = dialog.layout()) layout->setSizeConstraint(QLayout::SetFixedSize);
    // Cancelling gives no value at all, while an empty line that was accepted gives an empty
    // string; callers can tell them apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

int TitleBarWidth(const QString& caption) {
    // The icon, the buttons and the gaps a window manager puts around the caption.
    constexpr int kTitleBarRoom = 120;
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(caption) + kTitleBarRoom;
}

QString ConfirmOverwrite(const QString& fileName, TMessageBoxes& boxes, QWidget* owner) {
    // An empty name comes back without a question. As No also gives an empty name, callers need
    // one test: empty means do not write.
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return fileName;
    QString text = ToQt(FormatLangText(GetLangMsg("File exists"), {fileName.toStdString()}));
    if (boxes.AskYesNo(owner, LangText("Project exporting"), text, TMessageBoxes::Icon::Information))
        return fileName;
    return {};
}

QString ConfirmOverwrite(const QString& fileName, QWidget* owner) {
    return ConfirmOverwrite(fileName, MessageBoxes(), owner);
}

namespace {

const char* dateRangeKey(int code) {
    switch (code) {
        case 1:
            return "nameDtRangeMonth";
        case 2:
            return "nameDtRangeYear";
        case 10:
            return "nameDtRange7D";
        case 11:
            return "nameDtRangeLast30D";
        case 12:
            return "nameDtRangeLast90D";
        case 13:
            return "nameDtRangeLast180D";
        case 14:
            return "nameDtRangeLast365D";
        case 20:
            return "nameDtRangePrevWeek";
        case 21:
            return "nameDtRangePrevMonth";
        case 22:
            return "nameDtRangeCustom";
        default:
            return nullptr;
    }
}

}  // namespace

QString DateRangeText(int code) {
    const char* key = dateRangeKey(code);
    if (!key) return {};
    QString text = LangText(key);
    // Only the custom range gets the dots, added here and not kept in the language text.
    if (code == 22) text += QStringLiteral("...");
    return text;
}

// 0 is what GetSelectedDateRange returns for no selection, so it must not be an item's code.
// Another unknown code does add an item, with empty text.
void AddDateRangeItem(QComboBox* combo, int code) {
    if (!combo || code == 0) return;
    combo->addItem(DateRangeText(code), code);
}

// The first item with the code wins.
void SelectDateRange(QComboBox* combo, int code) {
    if (!combo) return;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).toInt() == code) {
            combo->setCurrentIndex(i);
            return;
        }
}

int GetSelectedDateRange(const QComboBox* combo) {
    if (!combo || combo->currentIndex() < 0) return 0;
    return combo->currentData().toInt();
}

// Notes where the focus is to return. A focus already inside the shown window is not taken, so the
// control noted earlier stays. Call it at each show: the focus may have moved and the native
// window may be new.
void TFocusReturn::Remember(QWidget* shown) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != shown && !shown->isAncestorOf(focus)) control_ = focus;
    // The parent's window comes first; without a parent, the window of the noted control serves.
    if (shown->parentWidget())
        window_ = shown->parentWidget()->window();
    else if (control_)
        window_ = control_->window();
    // Only one window is watched at a time: the filter leaves the old one before it goes on the
    // new, and showing the same window again does not install it twice.
    if (watched_ != shown) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = shown;
        shown->installEventFilter(this);
    }
    // The native window is tracked apart from the widget, as it exists only once the widget has
    // been created on the screen and can be replaced while the widget stays. Typed keys reach it
    // first, so it needs a filter of its own.
    if (QWindow* handle = shown->windowHandle(); handle && handle != watchedHandle_) {
        if (watchedHandle_) watchedHandle_->removeEventFilter(this);
        watchedHandle_ = handle;
        handle->installEventFilter(this);
    }
}

void TFocusReturn::Give(const QWidget* hiding) {
    // The pointers turn null when their widget is deleted; a lost control falls back to the noted
    // window, and with neither there is nothing to do.
    QWidget* window = control_ ? control_->window() : window_.data();
    if (!window || !window->isVisible()) return;
    QWidget* active = QApplication::activeWindow();
    // Another visible window has become active meanwhile, so the focus is left there. No active
    // window, or the hiding one, does not count.
    if (active && active != hiding && active != window && active->isVisible()) return;
    if (active != window) {
        window->activateWindow();
        // The window manager may see the window as focused already and answer nothing: the
        // application makes it its active window itself, so the shortcuts go to it at once.
        if (active == hiding) QApplication::setActiveWindow(window);
    }
    // A control that was hidden, disabled or moved to another window meanwhile gets no focus; the
    // window is still activated.
    if (control_ && control_->isVisible() && control_->isEnabled() && control_->window() == window)
        control_->setFocus(Qt::ActiveWindowFocusReason);
}

bool TFocusReturn::eventFilter(QObject* watched, QEvent* event) {
    // The activation asked for when the window showed can arrive after it has gone again: a
    // hidden window must not keep it (its keys would go nowhere).
    if (watched == watched_ && event->type() == QEvent::WindowActivate && !watched_->isVisible())
        Give(watched_);
    // Until the window system hands the focus back, keys typed still come to the hidden
    // window: they go on to the window that is active now.
    if (watched_ && watched == watched_->windowHandle() && !watched_->isVisible() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // The watched window is ruled out as a target, or the key would come back to this filter
        // without end. Returning true keeps the hidden window from handling the key as well.
        QWidget* active = QApplication::activeWindow();
        if (active && active != watched_ && active->isVisible() && active->windowHandle()) {
            QCoreApplication::sendEvent(active->windowHandle(), event);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kes
