#include "ui/main/pages_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>

#include "model/page_field.h"
#include "ui/control/column_fit.h"
#include "ui/control/page_actions.h"
#include "ui/dialogs/address_elide.h"
#include "ui/main/cell_range_hook.h"

namespace kes {
namespace {

// Rows as tall as a row that shows an image, whether or not the tab's columns carry any;
// addresses cut in the middle.
class TEvenRowsDelegate : public TAddressElideDelegate {
public:
    using TAddressElideDelegate::TAddressElideDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), ImageRowHeight(option)));
        return s;
    }
    // The height of a text row with an image in the view's font and style.
    int RowHeight(const QAbstractItemView& view) const {
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.font = view.font();
        option.fontMetrics = view.fontMetrics();
        option.widget = &view;
        option.text = QStringLiteral("Xg");
        option.features |= QStyleOptionViewItem::HasDisplay;
        const int icon = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
        option.decorationSize = view.iconSize().isValid() ? view.iconSize() : QSize(icon, icon);
        return std::max(ImageRowHeight(option), view.fontMetrics().height() + 4);
    }

private:
    static int ImageRowHeight(const QStyleOptionViewItem& option) {
        QStyleOptionViewItem withImage = option;
        withImage.features |= QStyleOptionViewItem::HasDecoration;
        const QWidget* w = option.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &withImage, QSize(), w).height();
    }
};

}  // namespace

TPagesGrid::TPagesGrid(const TLoadedData& data, QWidget* parent)
    : TPagesGrid(new TPagesGridModel(data, nullptr), parent) {}

TPagesGrid::TPagesGrid(TPagesGridModel* model, QWidget* parent)
    : QTableView(parent),
      model_(model),
      geometry_(std::make_unique<TTableSelectionGeometry>(*this, autoscroll_)),
      selection_(std::make_unique<TTreeSelection>(geometry_.get())) {
    model_->setParent(this);
    setObjectName("lsPages");
    setModel(model_);
    // One row height for every row, as tall as a row that shows an image.
    auto* delegate = new TEvenRowsDelegate(this);
    setItemDelegate(delegate);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(delegate->RowHeight(*this));
    rowHeight_ = [this, delegate] { return delegate->RowHeight(*this); };
    setShowGrid(false);
    setCornerButtonEnabled(false);
    // Tab leaves the grid, as in the other lists; columns scroll by pixels.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Ranges are the cell selection's; the view keeps the focused row.
    setSelectionMode(QAbstractItemView::SingleSelection);
    model_->SetCellSelection(selection_.get());
    model_->VisualColumn = [this](int logical) { return header()->visualIndex(logical); };
    model_->ShownRows = [this] {
        const QModelIndex top = indexAt(QPoint(0, 0));
        const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
        const int first = top.isValid() ? top.row() : 0;
        return std::pair<int, int>(first, bottom.isValid() ? bottom.row() : first + 200);
    };
    autoscroll_.setInterval(100);
    connect(&autoscroll_, &QTimer::timeout, this, [this] { selection_->AutoscrollTick(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { selection_->Clear(); });
    // A reset (a header rebuild, a refilter landing, the crawl's end) would drop the focused row,
    // and the frames that follow it would empty themselves: the focused page keeps the focus and
    // its selection on whatever row it now has.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { KeepFocus(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { RestoreFocus(); });
    // A tick that reads the rows whole moves the focus with its page; a page gone from them
    // (removed to be crawled again) is awaited back as after a reset.
    connect(model_, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { KeepFocus(); });
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] {
        if (awaited_.page >= 0 || !currentIndex().isValid())
            RestoreFocus();
        else
            kept_ = {};
    });
    // Focus put on a row by the user or a command ends the wait; the first row the view takes
    // by itself as it gets the keyboard focus does not.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& now) {
        if (!restoring_ && !focusing_ && now.isValid()) awaited_ = {};
    });
    // Rows a crawl adds may bring it back too.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (awaited_.page < 0) return;
        kept_ = awaited_;
        RestoreFocus();
    });
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The pointer follows the column under it without a button held.
    viewport()->setMouseTracking(true);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    // The model sorts through the page store; the header only shows the mark.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(true);
    header()->setTextElideMode(Qt::ElideRight);
    connect(header(), &QHeaderView::sectionClicked, model_, &TPagesGridModel::HeaderClick);
    connect(model_, &TPagesGridModel::SortMarkChanged, this, &TPagesGrid::ShowSortMark);
}

TPagesGrid::~TPagesGrid() = default;

void TPagesGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // A column wider than the grid cannot be shown whole: once its left edge is in sight, chasing
    // its right edge would only push the columns before it out of view, so the row alone is
    // brought into view.
    if (index.isValid() && columnWidth(index.column()) > viewport()->width() &&
        columnViewportPosition(index.column()) >= 0) {
        const int x = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(x);
        return;
    }
    QTableView::scrollTo(index, hint);
}

void TPagesGrid::ShowSortMark(int column, Qt::SortOrder order) {
    QHeaderView* h = header();
    h->setSortIndicatorShown(column >= 0);
    if (column < 0) return;
    h->setSortIndicator(column, order);
    // The mark takes room from the caption: a column that fitted its caption grows by it.
    const int need = h->sectionSizeHint(column);
    if (h->sectionSize(column) >= need) return;
    // Columns that fitted the grid keep fitting it, the others giving the room (RoomForTheMark,
    // in the order shown); wider ones scroll anyway.
    const int available = h->viewport()->width();
    if (!isVisible() || h->length() > available) {
        h->resizeSection(column, need);
        return;
    }
    const int n = h->count();
    std::vector<int> widths(static_cast<std::size_t>(n)), least(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) {
        const int logical = h->logicalIndex(v);
        const bool shown = !h->isSectionHidden(logical);
        widths[static_cast<std::size_t>(v)] = shown ? h->sectionSize(logical) : 0;
        least[static_cast<std::size_t>(v)] = shown ? h->sectionSizeHint(logical) : 0;
    }
    const std::vector<int> fitted =
        RoomForTheMark(std::move(widths), least, h->visualIndex(column), need, available);
    for (int v = 0; v < n; ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical) && fitted[static_cast<std::size_t>(v)] != h->sectionSize(logical))
            h->resizeSection(logical, fitted[static_cast<std::size_t>(v)]);
    }
}

void TPagesGrid::KeepColumnAfterURLInSight() {
    const TPageFieldList* fields = model_->Fields();
    if (!fields) return;
    QHeaderView* h = header();
    int url = -1;
    for (int i = 0; i < fields->Count() && i < h->count(); ++i)
        if (fields->Item(i).FieldID() == fidURL && !h->isSectionHidden(i)) url = i;
    if (url < 0) return;
    int next = -1;
    for (int v = h->visualIndex(url) + 1; v < h->count() && next < 0; ++v)
        if (!h->isSectionHidden(h->logicalIndex(v))) next = h->logicalIndex(v);
    if (next < 0) return;
    const int before = h->sectionPosition(url);
    const int room = h->viewport()->width() - before - h->sectionSize(next);
    // Narrower than this a cut address tells nothing: the grid scrolls then.
    constexpr int kLeastURLWidth = 160;
    const int least = std::max(h->sectionSizeHint(url), kLeastURLWidth);
    if (h->sectionSize(url) > room) h->resizeSection(url, std::max(least, room));
}

void TPagesGrid::FillPagesHeader(const TPageFieldList* fields, bool keepRows) {
    model_->SetFields(fields, keepRows);
    if (!fields) return;
    QHeaderView* h = header();
    for (int i = 0; i < fields->Count(); ++i) {
        const TPageField& f = fields->Item(i);
        h->setSectionHidden(i, !f.Visible());
        // Never narrower than the caption, so no header is cut on both sides.
        if (f.Width() > 0) h->resizeSection(i, std::max(f.Width(), h->sectionSizeHint(i)));
    }
    // Visual order by the fields' positions.
    std::vector<int> order;
    for (int i = 0; i < fields->Count(); ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return fields->Item(a).ColPos() < fields->Item(b).ColPos(); });
    for (int v = 0; v < static_cast<int>(order.size()); ++v)
        h->moveSection(h->visualIndex(order[static_cast<std::size_t>(v)]), v);
}

void TPagesGrid::KeepFocus() {
    kept_ = {};
    // A page still awaited back keeps its claim over the row the view fell on meanwhile.
    if (awaited_.page >= 0) {
        kept_ = awaited_;
        return;
    }
    const QModelIndex i = currentIndex();
    if (!i.isValid()) return;
    kept_.page = model_->PageIDAt(i.row());
    if (const TURIItem* page = model_->PageAt(i.row())) kept_.url = page->GetURL();
    kept_.column = i.column();
    kept_.selected = selectionModel()->isRowSelected(i.row());
}

TURIItem* TPagesGrid::FocusedPage() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? model_->PageAt(i.row()) : nullptr;
}

void TPagesGrid::RestoreFocus() {
    const TKeptFocus k = std::exchange(kept_, {});
    if (k.page < 0) return;
    int row = model_->RowOfPage(k.page);
    awaited_ = row < 0 ? k : TKeptFocus{};
    // Another project's page under the same ID is not the one awaited.
    if (const TURIItem* page = row >= 0 ? model_->PageAt(row) : nullptr; page && page->GetURL() != k.url)
        row = -1;
    if (row < 0 || model_->columnCount() <= 0) return;
    const QModelIndex i = model_->index(row, std::clamp(k.column, 0, model_->columnCount() - 1));
    const int x = horizontalScrollBar()->value();
    const bool restoring = std::exchange(restoring_, true);
    selectionModel()->setCurrentIndex(i, k.selected
                                             ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                             : QItemSelectionModel::NoUpdate);
    restoring_ = restoring;
    horizontalScrollBar()->setValue(x);
}

bool TPagesGrid::SelectPage(std::int32_t pageID) {
    awaited_ = {};
    const int row = model_->RowOfPage(pageID);
    if (row < 0) return false;
    clearSelection();
    // Finding a page again brings its row into view; the columns stay where the user left them.
    const int x = horizontalScrollBar()->value();
    setCurrentIndex(model_->index(row, 0));
    scrollTo(model_->index(row, 0));
    horizontalScrollBar()->setValue(x);
    return true;
}

bool TPagesGrid::FocusFirstShown(const std::vector<std::int32_t>& pageIDs, int column) {
    for (const std::int32_t id : pageIDs) {
        const int row = model_->RowOfPage(id);
        if (row < 0 || model_->columnCount() <= 0) continue;
        awaited_ = {};
        clearSelection();
        const int x = horizontalScrollBar()->value();
        setCurrentIndex(model_->index(row, std::clamp(column, 0, model_->columnCount() - 1)));
        scrollTo(currentIndex());
        horizontalScrollBar()->setValue(x);
        return true;
    }
    return false;
}

void TPagesGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (rowHeight_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        verticalHeader()->setDefaultSectionSize(rowHeight_());
}

void TPagesGrid::keyPressEvent(QKeyEvent* event) {
    awaited_ = {};  // the user moves on
    selection_->KeyPress(event->key() == Qt::Key_Left                                          ? vk::Left
                         : event->key() == Qt::Key_Right                                       ? vk::Right
                         : event->key() == Qt::Key_Up                                          ? vk::Up
                         : event->key() == Qt::Key_Down                                        ? vk::Down
                         : event->key() == Qt::Key_A                                           ? vk::A
                         : event->key() >= Qt::Key_Space && event->key() <= Qt::Key_AsciiTilde ? event->key()
                         : event->key() > 0xFFFF                                               ? 0
                                                                                               : 33,
                         SelectionShift(event->modifiers()));
    // Shift+arrows and Ctrl+A belong to the cell selection.
    const bool arrows = event->key() >= Qt::Key_Left && event->key() <= Qt::Key_Down;
    if ((event->modifiers() == Qt::ShiftModifier && arrows) ||
        (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_A))
        return;
    QTableView::keyPressEvent(event);
}

void TPagesGrid::focusInEvent(QFocusEvent* event) {
    const bool focusing = std::exchange(focusing_, true);
    QTableView::focusInEvent(event);
    focusing_ = focusing;
}

void TPagesGrid::mousePressEvent(QMouseEvent* event) {
    awaited_ = {};
    const QPoint p = event->position().toPoint();
    selection_->MouseDown(event->button() == Qt::LeftButton    ? mbLeft
                          : event->button() == Qt::RightButton ? mbRight
                                                               : mbMiddle,
                          p.x(), p.y(), SelectionShift(event->modifiers(), event->buttons()));
    QTableView::mousePressEvent(event);
}

void TPagesGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const int column = columnAt(p.x());
    const TPageField* field = column >= 0 ? model_->FieldAt(column) : nullptr;
    const bool held = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ||
                      event->buttons() != Qt::NoButton;
    if (const auto pointer =
            PointerOverGrid(idle_, held, field ? std::optional(field->FieldID()) : std::nullopt))
        ShowPointer(*pointer);
    selection_->MouseMove(p.x(), p.y(), SelectionShift(event->modifiers(), event->buttons()));
    // The view's own drag would move the focused row along; the block is the selection's.
    if (!(event->buttons() & Qt::LeftButton)) QTableView::mouseMoveEvent(event);
}

void TPagesGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    selection_->MouseUp(p.x(), p.y(), SelectionShift(event->modifiers(), event->buttons()));
    QTableView::mouseReleaseEvent(event);
}

void TPagesGrid::leaveEvent(QEvent* event) {
    // Whether work runs shows on the screen's pointer, the window's; the grid's own goes.
    ShowPointer(TGridPointer::Default);
    QTableView::leaveEvent(event);
}

void TPagesGrid::ShowPointer(TGridPointer pointer) {
    switch (pointer) {
        case TGridPointer::Default:
            viewport()->unsetCursor();
            break;
        case TGridPointer::Arrow:
            viewport()->setCursor(Qt::ArrowCursor);
            break;
        case TGridPointer::Hand:
            viewport()->setCursor(Qt::PointingHandCursor);
            break;
    }
}

QString TPagesGrid::SelectionText() const {
    // The selection holds columns where they are shown; the model wants its own numbers.
    QHeaderView* h = header();
    return QString::fromStdString(CopyCellSelection(
        *selection_, model_->rowCount(),
        [this, h](int row, int shown) {
            return CellCopyText(*model_, model_->index(row, h->logicalIndex(shown))).toStdString();
        },
        [this, h](int shown) {
            const int c = h->logicalIndex(shown);
            return c >= 0 && !isColumnHidden(c);
        }));
}

}  // namespace kes
