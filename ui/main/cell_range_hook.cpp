/*
 * Lays a block selection of cells over a QTableView. An event filter on the view and its viewport
 * turns Qt keys and mouse events into the codes TTreeSelection takes; that object keeps the block
 * and asks about the table through the geometry class, and the delegate paints what the hook
 * reports as inside. The selection counts columns by their place on screen while the model uses
 * logical indexes, so the horizontal header converts wherever the two meet. The view keeps just
 * one current cell, which serves as the focused cell.
 */
#include "ui/main/cell_range_hook.h"

#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>

#include "ui/control/page_actions.h"
#include "ui/dialogs/address_elide.h"
#include "ui/main/cell_copy.h"

namespace kes {

namespace {

// Cells inside an active block are drawn selected and no others; without a block the view's
// own selected cell is.
class TCellRangeDelegate : public TAddressElideDelegate {
public:
    TCellRangeDelegate(const TCellRangeHook& hook, QObject* parent)
        : TAddressElideDelegate(parent), hook_(hook) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        TAddressElideDelegate::initStyleOption(option, index);
        // Without a block the state set by the view stands. With one, the flag must be cleared as
        // well as set, or a current cell outside the block would still look selected.
        if (!hook_.Active()) return;
        if (hook_.InSelection(index))
            option->state |= QStyle::State_Selected;
        else
            option->state &= ~QStyle::State_Selected;
    }

private:
    const TCellRangeHook& hook_;
};

}  // namespace

// Arrows need translating because Qt's codes for them lie far above the character range. Keys that
// must leave the block alone give 0. For the rest, B gives its own code 66 and Home gives 33, the
// same value as the exclamation mark.
int CellRangeKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Left:
            return vk::Left;
        case Qt::Key_Right:
            return vk::Right;
        case Qt::Key_Up:
            return vk::Up;
        case Qt::Key_Down:
            return vk::Down;
        case Qt::Key_A:
            return vk::A;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Pause:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        // The keyboard's menu acts on the block: it does not let it go.
        case Qt::Key_Menu:
        // Qt reports 0 for events that stand for no key, such as composed text. Key_unknown is a
        // different value and ends up as 33.
        case 0:
            return 0;
        default:
            // Printable keys by their code (Space stays below 33), the others (Home, Page Down,
            // Delete, the function keys) as any other key.
            return qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde ? qtKey : 33;
    }
}

// Flags combine, so a left drag with Shift held gives ssShift | ssLeft. Alt, Meta and the middle
// button leave no trace in the result.
std::uint8_t SelectionShift(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    std::uint8_t s = ssNone;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    return s;
}

// On a miss row and column keep their old values, so read them only after true. A column with
// logical index 5 that was dragged to the front is reported as 0.
bool TTableSelectionGeometry::HitTest(int x, int y, int& row, int& column) const {
    const QModelIndex i = view_.indexAt(QPoint(x, y));
    if (!i.isValid()) return false;
    row = i.row();
    column = view_.horizontalHeader()->visualIndex(i.column());
    return true;
}

int TTableSelectionGeometry::RowCount() const {
    return view_.model() ? view_.model()->rowCount() : 0;
}

// Hidden columns are counted too, which matches visualIndex(), where they keep their positions.
int TTableSelectionGeometry::ColumnCount() const {
    return view_.model() ? view_.model()->columnCount() : 0;
}

int TTableSelectionGeometry::FocusedRow() const {
    return view_.currentIndex().isValid() ? view_.currentIndex().row() : -1;
}

int TTableSelectionGeometry::FocusedColumn() const {
    const QModelIndex i = view_.currentIndex();
    return i.isValid() ? view_.horizontalHeader()->visualIndex(i.column()) : -1;
}

void TTableSelectionGeometry::Repaint() {
    view_.viewport()->update();
}

int TTableSelectionGeometry::DefaultRowHeight() const {
    // The fallback follows the font: a font height of 16 gives rows of 20.
    const int h = view_.verticalHeader()->defaultSectionSize();
    return h > 0 ? h : view_.fontMetrics().height() + 4;
}

int TTableSelectionGeometry::ClientHeight() const {
    return view_.viewport()->height();
}

// Read from the cursor itself, so it is current even when no mouse event arrives. It is negative
// above the viewport and can exceed ClientHeight() below it.
int TTableSelectionGeometry::PointerY() const {
    return view_.viewport()->mapFromGlobal(QCursor::pos()).y();
}

// A positive dy moves the content down, so the bar's value falls. Scrolling by pixels, value 100
// with dy 40 becomes 60; scrolling by rows, value 10 becomes 7, as only the sign of dy matters
// there. The bar clamps the value at its ends.
void TTableSelectionGeometry::ScrollBy(int dy) {
    // A view that scrolls by rows moves the three rows the selection asks for.
    QScrollBar* bar = view_.verticalScrollBar();
    if (view_.verticalScrollMode() == QAbstractItemView::ScrollPerItem)
        bar->setValue(bar->value() - (dy > 0 ? 3 : -3));
    else
        bar->setValue(bar->value() - dy);
}

void TTableSelectionGeometry::SetAutoscroll(bool on) {
    if (on)
        autoscroll_.start();
    else
        autoscroll_.stop();
}

TCellRangeHook::TCellRangeHook(QTableView* view)
    : QObject(view),
      view_(view),
      viewport_(view->viewport()),
      geometry_(std::make_unique<TTableSelectionGeometry>(*view, autoscroll_)),
      selection_(std::make_unique<TTreeSelection>(geometry_.get())) {
    setObjectName("CellRangeHook");
    // setItemDelegate() takes no ownership; the view deletes the delegate because it is passed as
    // the parent.
    view->setItemDelegate(new TCellRangeDelegate(*this, view));
    // The block is the selection's; the view keeps one current cell.
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    autoscroll_.setInterval(100);
    connect(&autoscroll_, &QTimer::timeout, this, [this] { selection_->AutoscrollTick(); });
    // Both filters are needed: key presses go to the view, mouse events to its viewport.
    view->installEventFilter(this);
    viewport_->installEventFilter(this);
}

TCellRangeHook::~TCellRangeHook() = default;

bool TCellRangeHook::InSelection(const QModelIndex& index) const {
    return index.isValid() && selection_->IsSelectionActive() &&
           selection_->IsCellInSelection(index.row(), view_->horizontalHeader()->visualIndex(index.column()));
}

QString TCellRangeHook::SelectionText() const {
    if (!selection_->IsSelectionActive() || !view_->model()) return {};
    const QAbstractItemModel& model = *view_->model();
    QHeaderView* h = view_->horizontalHeader();
    // Both callbacks get on-screen positions and map them back to logical columns, so the text
    // follows the order shown. Hidden columns inside the block are left out.
    return QString::fromStdString(CopyCellSelection(
        *selection_, model.rowCount(),
        [&model, h](int row, int shown) {
            return CellCopyText(model, model.index(row, h->logicalIndex(shown))).toStdString();
        },
        [this, h](int shown) {
            const int c = h->logicalIndex(shown);
            return c >= 0 && !view_->isColumnHidden(c);
        }));
}

bool TCellRangeHook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // The selection sees the key before the view does, so the focused cell it can ask for is
        // still the one before the move.
        selection_->KeyPress(CellRangeKey(k->key()), SelectionShift(k->modifiers()));
        Changed();
        // Shift+arrows and Ctrl+A belong to the block; the view would move its current cell.
        const bool arrows = k->key() >= Qt::Key_Left && k->key() <= Qt::Key_Down;
        // The modifiers must match exactly: Ctrl+Shift+Right is still passed on to the view after
        // the selection has seen it.
        if ((k->modifiers() == Qt::ShiftModifier && arrows) ||
            (k->modifiers() == Qt::ControlModifier && k->key() == Qt::Key_A))
            return true;
        return false;
    }
    if (watched != viewport_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            const QPoint p = m->position().toPoint();
            selection_->MouseDown(m->button() == Qt::LeftButton    ? mbLeft
                                  : m->button() == Qt::RightButton ? mbRight
                                                                   : mbMiddle,
                                  p.x(), p.y(), SelectionShift(m->modifiers(), m->buttons()));
            Changed();
            // Passing the press on lets the view set its current cell and take focus.
            return false;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            const QPoint p = m->position().toPoint();
            selection_->MouseMove(p.x(), p.y(), SelectionShift(m->modifiers(), m->buttons()));
            // Moves without the left button go on to the view, though the selection has already
            // seen them.
            if (!(m->buttons() & Qt::LeftButton)) return false;
            // The view's own drag would move its current cell along; the block is the selection's.
            Changed();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(event);
            const QPoint p = m->position().toPoint();
            // buttons() no longer holds the button just released, so letting go of the left one
            // arrives without ssLeft.
            selection_->MouseUp(p.x(), p.y(), SelectionShift(m->modifiers(), m->buttons()));
            Changed();
            return false;
        }
        default:
            return false;
    }
}

}  // namespace kes
