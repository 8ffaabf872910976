#pragma once
// Small helpers for controls, menus, actions and the date-range combo boxes (UI thread).
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <initializer_list>
#include <optional>
#include <span>

class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kes {

class TMessageBoxes;

// Asks for one line of text (nothing when cancelled). The window keeps its size, so a window
// manager draws no resize handle under its buttons; it is wide enough for its whole caption.
std::optional<QString> AskTextLine(QWidget* parent, const QString& caption, const QString& prompt,
                                   const QString& text = {});

// The width a window needs for its title bar to show the whole caption: the caption in a bold
// face of the program's font, with room for the window's icon and buttons beside it.
int TitleBarWidth(const QString& caption);

// A resizable scroll area over a column of rows without margins or gaps; rows are inserted
// before the closing stretch of Rows.
struct TRowsScroller {
    QScrollArea* Area;
    QWidget* Host;
    QVBoxLayout* Rows;
};
TRowsScroller MakeRowsScroller(QWidget* parent);

// Null entries and controls already in the state are skipped.
void SetControlsEnabled(std::span<QWidget* const> controls, bool value);
void SetControlsVisible(std::span<QWidget* const> controls, bool value);
inline void EnableControlArray(std::span<QWidget* const> controls) {
    SetControlsEnabled(controls, true);
}
inline void DisableControlArray(std::span<QWidget* const> controls) {
    SetControlsEnabled(controls, false);
}
inline void SetControlsEnabled(std::initializer_list<QWidget*> controls, bool value) {
    SetControlsEnabled(std::span<QWidget* const>(controls.begin(), controls.size()), value);
}
inline void SetControlsVisible(std::initializer_list<QWidget*> controls, bool value) {
    SetControlsVisible(std::span<QWidget* const>(controls.begin(), controls.size()), value);
}

// Menu items are actions in Qt; null entries are skipped.
void SetMenuItemsEnabled(std::span<QAction* const> items, bool value);
inline void EnableMenuItemArray(std::span<QAction* const> items) {
    SetMenuItemsEnabled(items, true);
}
inline void DisableMenuItemArray(std::span<QAction* const> items) {
    SetMenuItemsEnabled(items, false);
}
void SetActionsEnabled(std::span<QAction* const> actions, bool value);
inline void SetActionsEnabled(std::initializer_list<QAction*> actions, bool value) {
    SetActionsEnabled(std::span<QAction* const>(actions.begin(), actions.size()), value);
}
// Appends the action to the menu and returns the item that shows it (the action itself).
QAction* AddActionMenuItem(QMenu* parent, QAction* action);

// Pop a button's menu up: at (x + 10, y + 10) of the button's parent for a push button; Width
// pixels left of and 5 below the button's corner for a tool button. Nothing without a menu.
QPoint ButtonMenuPoint(const QPushButton* button);
QPoint ToolButtonMenuPoint(const QToolButton* button);
void ShowButtonMenu(QPushButton* button);
void ShowToolButtonMenu(QToolButton* button);

// True while an arrow key is held down in this application. Qt has no asynchronous key state,
// so key presses and releases are followed by an application event filter installed on the
// first call (call it once at start-up so the first answer is already right).
bool IsArrowKeyDown();

// For a file about to be written: the name when it does not exist; when it exists, asks
// (caption "Project exporting", text "File exists" with the name) and gives the name on Yes,
// an empty name on No. Nothing is deleted: the writer replaces the file only once the new one
// is complete (TReplacingFile), so a failed or cancelled export keeps the old file.
QString ConfirmOverwrite(const QString& fileName, QWidget* owner = nullptr);
QString ConfirmOverwrite(const QString& fileName, TMessageBoxes& boxes, QWidget* owner = nullptr);

// Date-range choices, kept as the item's data.
QString DateRangeText(int code);                    // "" for an unknown code
void AddDateRangeItem(QComboBox* combo, int code);  // code 0 adds nothing
void SelectDateRange(QComboBox* combo, int code);   // unchanged when no item has the code
int GetSelectedDateRange(const QComboBox* combo);   // 0 when nothing is selected

// A window shown over another (a progress form) takes the focus; when it goes, the focus goes
// back to the control that had it, and the window under it is the active one again, so its
// keys answer at once (a window manager need not hand the activation back by itself, and the
// activation of a form that was shown briefly may arrive after it has gone).
class TFocusReturn : public QObject {
public:
    // As the window shows.
    void Remember(QWidget* shown);
    // As it hides: nothing when another window has been made active meanwhile.
    void Give(const QWidget* hiding);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> control_;
    QPointer<QWidget> window_;
    QPointer<QWidget> watched_;
    QPointer<QWindow> watchedHandle_;
};

}  // namespace kes
