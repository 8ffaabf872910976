/*
 * Serves a Qt table view from the page store's view, the chain lists or a custom report; mode_ and
 * PageRows() decide which. Page rows change in two steps: a fetch prepares the new rows while the
 * old ones stay shown, then a commit swaps them in between the begin and end signals Qt needs.
 * Refresh takes in changes per tick, Reload a whole new view, ViewReordered the same pages in
 * another order, and DropRows empties everything. Sorting only moves the mark in sort_ and asks
 * ResortView for the order; the rows move later, through ViewReordered.
 */
#include "ui/main/pages_grid_model.h"

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "model/chain_lists.h"
#include "model/page_store.h"
#include "model/page_values.h"
#include "model/sort_order.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "ui/control/tab_columns.h"
#include "ui/main/grid_icons.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

// The alpha byte is ignored, so a colour given without one is still opaque: 0xFF8000 becomes red
// 255, green 128, blue 0.
QColor RGB(std::uint32_t c) {
    return QColor::fromRgb(static_cast<QRgb>(c));
}

// Any alignment value other than right or centre falls back to left.
Qt::Alignment AlignmentOf(const TPageField& f) {
    switch (f.Align()) {
        case taRightJustify:
            return Qt::AlignRight | Qt::AlignVCenter;
        case taCenter:
            return Qt::AlignCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

}  // namespace

TPagesGridModel::TPagesGridModel(const TLoadedData& data, QObject* parent)
    : QAbstractTableModel(parent),
      rows_(data.Pages()),
      chains_(data.CanonicalChains(), data.RedirectChains()) {
    // Loaded once here, so data() only hands out shared copies while painting.
    LoadIcons();
}

void TPagesGridModel::LoadIcons() {
    tick_ = GridIcon(TGridIcon::Tick);
    cross_ = GridIcon(TGridIcon::Cross);
    skipped_ = GridIcon(TGridIcon::Skipped);
    browser_ = GridIcon(TGridIcon::Browser);
    similar_ = GridIcon(TGridIcon::Similar);
    pageAnswered_ = GridIcon(TGridIcon::PageAnswered);
    pageOther_ = GridIcon(TGridIcon::PageOther);
}

// The column count changes, so this is a full reset even with keepRows; that flag only leaves the
// committed page rows as they are.
void TPagesGridModel::SetFields(const TPageFieldList* fields, bool keepRows) {
    beginResetModel();
    fields_ = fields;
    TakeListCounts();
    // The mark holds a column number of the former list, which means nothing in the new one.
    // MarkViewOrder sets it again below.
    sort_.Reset();
    if (!keepRows) {
        rows_.FetchAll();
        rows_.Commit();
    }
    endResetModel();
    // Comes after the reset ends, so whoever receives SortMarkChanged already sees the new
    // columns.
    MarkViewOrder();
}

void TPagesGridModel::MarkViewOrder() {
    // The mark shows the order the view is in: its column (with its occurrence), or none.
    sort_.Reset();
    const TSortColumn* by = rows_.Store().View().SortField();
    if (fields_ && by && PageRows())
        for (int i = 0; i < fields_->Count(); ++i) {
            const TPageField& f = fields_->Item(i);
            // The field ID alone is not enough: two columns may share it and differ only in their
            // indexes.
            if (static_cast<std::uint32_t>(f.FieldID()) == by->FieldID && f.IntIndex() == by->IntIndex &&
                f.IntIndex2() == by->IntIndex2) {
                sort_.HeaderClick(i, true);
                // On a state just reset, the first click gives ascending and a second one on the
                // same column turns it to descending.
                if (rows_.Store().View().SortInverted) sort_.HeaderClick(i, true);
                break;
            }
        }
    // Sent even when no column matched, so that a mark shown earlier is cleared.
    emit SortMarkChanged(sort_.MarkColumn(), SortMarkOrder());
}

// Fetches no page rows: those stay as last committed, and only the source that rowCount and data
// read from changes.
void TPagesGridModel::SetPagesMode(TPagesMode mode) {
    if (mode == mode_) return;
    beginResetModel();
    mode_ = mode;
    TakeListCounts();
    endResetModel();
}

// Freezes the report and chain counts. The lists behind them can be rebuilt at other times, and Qt
// must not see rowCount change outside a reset, so call this only between beginResetModel and
// endResetModel.
void TPagesGridModel::TakeListCounts() {
    reportRows_ = report_ ? report_->Count() : 0;
    chains_.TakeCounts();
}

// Canonical chains come first because PageRows() is false for them although their rows do have a
// page.
TURIItem* TPagesGridModel::PageAt(int row) const {
    if (mode_ == pmCanonicalChains) return chains_.CanonicalHead(row);
    return PageRows() ? rows_.Page(row) : nullptr;
}

// Gives -1 where the row has no page.
std::int32_t TPagesGridModel::PageIDAt(int row) const {
    if (mode_ == pmCanonicalChains) {
        const TURIItem* p = PageAt(row);
        return p ? p->ID : -1;
    }
    return PageRows() ? rows_.PageID(row) : -1;
}

const TSimpleRedirect* TPagesGridModel::RedirectAt(int row) const {
    return mode_ == pmRedirChain ? chains_.Redirect(row) : nullptr;
}

void TPagesGridModel::SetScrapingResults(bool on) {
    if (on == scrapingResults_) return;
    beginResetModel();
    scrapingResults_ = on;
    endResetModel();
}

// Decides whether row numbers may be used with rows_. Sorting, refreshing and page lookup all ask
// it first, because a row number of a chain or report would otherwise pick an unrelated page.
bool TPagesGridModel::PageRows() const {
    if (mode_ == pmScraping) return scrapingResults_;
    if (mode_ == pmCustomReport) return report_ && ReportRowsArePages(report_->Mode);
    return mode_ != pmRedirChain && mode_ != pmCanonicalChains;
}

// Columns out of range give null, including the -1 of an invalid index, so callers need only test
// the pointer.
const TPageField* TPagesGridModel::FieldAt(int column) const {
    if (!fields_ || column < 0 || column >= fields_->Count()) return nullptr;
    return &fields_->Item(column);
}

// Persistent indexes (selection, focus) follow their pages to the new rows. The rows are the
// old ones until the commit, so each index's page is read first.
void TPagesGridModel::ApplyReorder() {
    // The caller must have fetched the new rows and sent layoutAboutToBeChanged; layoutChanged
    // follows afterwards. With page 7 selected in row 2 and sorted to row 5, ID 7 is read at row
    // 2, and after the commit its index becomes row 5 in the same column.
    const QModelIndexList from = persistentIndexList();
    std::vector<std::int32_t> ids;
    ids.reserve(static_cast<std::size_t>(from.size()));
    for (const QModelIndex& i : from) ids.push_back(rows_.PageID(i.row()));
    rows_.Commit();
    // The answers stand in the order of ids, which is also the order of the persistent indexes, so
    // position k pairs old with new.
    const std::vector<int> rows = rows_.RowsOfPages(ids);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype k = 0; k < from.size(); ++k) {
        const int row = rows[static_cast<std::size_t>(k)];
        // A page no longer in the view gets a negative row; its index turns invalid, which drops
        // it from the selection.
        to.append(row >= 0 ? index(row, from[k].column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
}

void TPagesGridModel::Refresh() {
    if (!PageRows()) {
        // Nothing of the view is shown; the rows follow it quietly for when it is again.
        rows_.Refresh();
        return;
    }
    // Read before the commit, since Count() covers the new rows afterwards.
    const int old = rows_.Count();
    switch (rows_.Fetch()) {
        case TPagesGridRows::TChange::None:
            break;
        case TPagesGridRows::TChange::Appended:
            // Announced before the commit, as Qt requires. With 100 rows shown and 130 pending,
            // rows 100 to 129 are inserted.
            beginInsertRows({}, old, rows_.PendingCount() - 1);
            rows_.Commit();
            endInsertRows();
            break;
        case TPagesGridRows::TChange::Reordered: {
            emit layoutAboutToBeChanged();
            ApplyReorder();
            emit layoutChanged();
            break;
        }
    }
    // Values of shown pages change while a crawl runs (incoming links, duplicates): repaint.
    const int kept = std::min(old, rows_.Count());
    // Only rows that were there before and still are need a repaint; inserted ones are drawn
    // anyway.
    if (kept <= 0 || columnCount() <= 0) return;
    int first = 0, last = kept - 1;
    // Cuts the range down to the screen. With 100 rows kept and rows 40 to 70 shown, 40 to 70 are
    // repainted; with 110 to 140 shown, first is 110 and last 99, so nothing is sent.
    if (ShownRows) {
        const auto [top, bottom] = ShownRows();
        first = std::max(first, top);
        last = std::min(last, bottom);
    }
    if (first <= last) emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

// The report pointer and the columns stay set; only the counts go to zero, and the next Reload
// takes them again.
void TPagesGridModel::DropRows() {
    beginResetModel();
    rows_.Drop();
    reportRows_ = 0;
    chains_.Drop();
    endResetModel();
}

void TPagesGridModel::Reload(TLandedRows* whole) {
    beginResetModel();
    TakeListCounts();
    // Fetch and commit both lie inside the reset, so no persistent index has to be carried over;
    // selection and focus are lost here, unlike in ViewReordered.
    rows_.FetchAll(whole);
    rows_.Commit();
    endResetModel();
    // A refilter brings the view's order too (a tab's own, at a tab change).
    if (whole) MarkViewOrder();
}

void TPagesGridModel::HeaderClick(int column) {
    // Rows that are pages of the view (the Page Speed and scraping tabs' too) sort by the
    // column; chains and report rows keep their own order.
    const TPageField* f = FieldAt(column);
    if (!f || !PageRows()) return;
    // The click logic is told whether the column can be sorted, and its answer says whether a new
    // order is wanted at all.
    const auto click = sort_.HeaderClick(column, IsSortableField(static_cast<std::uint32_t>(f->FieldID())));
    if (click.Sort && ResortView) {
        TViewOrder order;
        // Carries the indexes along with the field ID, so that MarkViewOrder can later find this
        // very column again.
        order.Column = TSortColumn{static_cast<std::uint32_t>(f->FieldID()), f->IntIndex(), f->IntIndex2()};
        order.Inverted = click.Descending;
        ResortView(order);
    }
    // The mark moves at once, before the rows are in the new order.
    emit SortMarkChanged(sort_.MarkColumn(), SortMarkOrder());
}

void TPagesGridModel::ViewReordered(TLandedRows* whole) {
    if (!PageRows()) {
        // No page rows are on screen, so they can be exchanged without any signal to the view.
        rows_.Refresh();
        return;
    }
    // A layout change instead of a reset lets Qt keep the selection and focus. FetchAll only
    // prepares the rows; ApplyReorder commits them after reading the old page IDs.
    emit layoutAboutToBeChanged();
    rows_.FetchAll(whole);
    ApplyReorder();
    emit layoutChanged();
    if (whole) MarkViewOrder();
}

// Qt asks for an exact order, while a header click only toggles, so the request is turned into as
// many clicks as it needs.
void TPagesGridModel::sort(int column, Qt::SortOrder order) {
    const TPageField* f = FieldAt(column);
    if (!f || !IsSortableField(static_cast<std::uint32_t>(f->FieldID()))) return;
    // Through the click logic, so the mark and the view's order agree.
    if (sort_.MarkColumn() != column) HeaderClick(column);
    // If column 3 has just been marked ascending and descending was asked for, this second click
    // flips it; if the order already fits, no click is made and no new sort is started.
    if (SortMarkOrder() != order) HeaderClick(column);
}

int TPagesGridModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a cell has no child rows.
    if (parent.isValid()) return 0;
    TRowCountInput in;
    in.viewCount = rows_.Count();
    in.redirectRows = chains_.RedirectCount();
    in.canonicalChains = chains_.CanonicalCount();
    // Uses the frozen count, not report_->Count(), so a report being rebuilt does not change the
    // row count before Reload.
    in.reportCount = mode_ == pmCustomReport && report_ ? reportRows_ : 0;
    in.reportMode = report_ ? report_->Mode : cstNone;
    in.scrapingResults = scrapingResults_;
    return PagesRowCount(mode_, in);
}

QVariant TPagesGridModel::ReportData(const QModelIndex& index, int role) const {
    const TPageField* f = FieldAt(index.column());
    // The row is checked against the frozen count, the same one rowCount reports.
    if (!f || !report_ || index.row() >= reportRows_) return {};
    switch (role) {
        case Qt::DisplayRole:
        case kCopyTextRole:
            // The first column is the row number whatever its field says, counted from 1.
            if (index.column() == 0) return index.row() + 1;
            // The nofollow column shows a picture.
            if (f->FieldID() == fidNoFollow) return {};
            {
                std::string text = report_->GetText(index.row(), f->FieldID());
                // Digits are grouped for reading only; copied text keeps the plain number.
                if (role == Qt::DisplayRole && IsGroupedCountField(f->FieldID())) GroupCountText(text);
                return ToQt(text);
            }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(AlignmentOf(*f));
        default:
            return {};
    }
}

QVariant TPagesGridModel::RedirectData(const QModelIndex& index, int role) const {
    const TPageField* f = FieldAt(index.column());
    const TSimpleRedirect* hop = RedirectAt(index.row());
    if (!f || !hop) return {};
    switch (role) {
        case Qt::DisplayRole:
        case kCopyTextRole: {
            std::string t;
            RedirectCellText(*hop, *f, index.row(), true, t);
            return ToQt(t);
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(AlignmentOf(*f));
        case Qt::BackgroundRole: {
            // The order decides: a hidden column gets no fill, then the selection colour wins over
            // the hop's own colour.
            if (!f->Visible()) return {};
            // The Active group is named outright, so selected cells look the same when the window
            // loses focus.
            if (InCellSelection(index)) return QPalette().color(QPalette::Active, QPalette::Highlight);
            if (auto c = RedirectRowColour(*hop)) return RGB(*c);
            return {};
        }
        case Qt::ForegroundRole:
            if (InCellSelection(index)) return QPalette().color(QPalette::Active, QPalette::HighlightedText);
            return {};
        case Qt::DecorationRole:
            if (f->Visible() && f->FieldID() == fidHTTPS && IsHttpsURL(hop->URL)) return tick_;
            return {};
        // Plain numbers instead of display text, for the row number and the hop's code only.
        case Qt::UserRole:
            if (f->FieldID() == fidRowNumber) return index.row() + 1;
            if (BaseFieldID(f->FieldID()) == MakeFieldID(ftInt, fnum::Code)) return hop->Code;
            return {};
        default:
            return {};
    }
}

int TPagesGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !fields_ ? 0 : fields_->Count();
}

// Translates the model column to its shown position first: if the user dragged model column 5 to
// position 2, the selection is asked about column 2.
bool TPagesGridModel::InCellSelection(const QModelIndex& index) const {
    return cellSelection_ && cellSelection_->IsSelectionActive() &&
           cellSelection_->IsCellInSelection(index.row(),
                                             VisualColumn ? VisualColumn(index.column()) : index.column());
}

// An invalid QVariant means the cell has no picture of its own; data() then may put the row's
// picture in the first column.
QVariant TPagesGridModel::Decoration(const TURIItem& page, const TPageField& field) const {
    const TFieldID id = field.FieldID();
    if (id == fidHTTPS) return page.Protocol() == pHTTPS ? QVariant(tick_) : QVariant();
    if (id == fidInternalLink) return page.IsInternal() ? QVariant(tick_) : QVariant();
    // The Indexing tab's search link and the Content tab's similarity: a click on them acts.
    if (id == fidOpenInBrowser) return browser_;
    if (id == fidQuestion) return similar_;
    // The page type is tested before the cast below, which is only valid for an HTML page.
    if (id == fidIndexing && page.GetPageType() == ptHTML) {
        switch (static_cast<const TURIHTML&>(page).Indexing()) {
            case ndxIndexed:
                return tick_;
            case ndxNotIndexed:
                return cross_;
            case ndxSkipped:
            case ndxSkippedError:
                return skipped_;
            default:
                return {};
        }
    }
    return {};
}

QVariant TPagesGridModel::data(const QModelIndex& index, int role) const {
    // Reports whose rows are pages do not stop here; they are drawn by the page code below like
    // any other view.
    if (mode_ == pmCustomReport && !PageRows()) return ReportData(index, role);
    if (mode_ == pmRedirChain) return RedirectData(index, role);
    const TPageField* f = FieldAt(index.column());
    TURIItem* page = PageAt(index.row());
    // Also catches scraping mode without results, where PageAt gives null.
    if (!f || !page || index.parent().isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            if (role == Qt::ToolTipRole && mode_ == pmPageSpeed && f->FieldID() == fidScore)
                return LangText("nameDblClickInfo");
            // The reference points into a buffer reused for every cell, so it must be turned into
            // a QString before another cell is rendered.
            const std::string& t = rows_.CellTextOf(page, index.row(), *f);
            // Short texts get no tooltip. The size is in UTF-8 bytes, so 20 Cyrillic letters of
            // two bytes each already reach 40.
            if (role == Qt::ToolTipRole && t.size() < 40) return {};
            return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        }
        case kCopyTextRole: {
            const std::string& t = rows_.CellTextOf(page, index.row(), *f, false);
            return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(AlignmentOf(*f));
        case Qt::BackgroundRole: {
            // While a refilter runs no background is given, not even for selected cells.
            if (rows_.Store().IsRefiltering() || !f->Visible()) return {};
            if (InCellSelection(index)) return QPalette().color(QPalette::Active, QPalette::Highlight);
            if (auto c = PageCellColour(mode_, *page, f->FieldID(), index.row())) return RGB(*c);
            return {};
        }
        case Qt::ForegroundRole:
            if (InCellSelection(index)) return QPalette().color(QPalette::Active, QPalette::HighlightedText);
            // In the other modes the view's default text colour applies.
            if (mode_ == pmDefault || mode_ == pmCanonicalChains) return RGB(TColorToRGB(page->FontColor()));
            return {};
        case Qt::DecorationRole: {
            if (!f->Visible()) return {};
            QVariant own = Decoration(*page, *f);
            // The first column starts with the row's picture: whether the page answered.
            if (own.isValid() || index.column() != 0) return own;
            switch (RowImageOf(mode_, page->Code)) {
                case TRowImage::Answered:
                    return pageAnswered_;
                case TRowImage::Other:
                    return pageOther_;
                case TRowImage::None:
                    return {};
            }
            return {};
        }
        case Qt::UserRole: {
            if (f->FieldID() == fidRowNumber) return index.row() + 1;
            std::int32_t v = 0;
            // Without an existing value the result is invalid rather than 0, so a missing number
            // can be told from a real zero.
            if (GetIntProperty(*page, *f, v) == vlExists) return v;
            return {};
        }
        default:
            return {};
    }
}

QVariant TPagesGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers come from Qt's default, which numbers them from 1.
    if (orientation != Qt::Horizontal) return QAbstractTableModel::headerData(section, orientation, role);
    const TPageField* f = FieldAt(section);
    if (!f) return {};
    if (role == Qt::DisplayRole) return ToQt(f->Name());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(*f));
    return {};
}

}  // namespace kes
