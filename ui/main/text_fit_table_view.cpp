#include "ui/main/text_fit_table_view.h"

#include <QAbstractItemDelegate>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "ui/control/column_fit.h"

namespace kes {

namespace {

// A text's width as the sum of its characters' widths: no shaping, so cheap enough for every
// row the fit reads; kerning makes it differ from the measured width by a pixel or so.
class TWidthEstimate {
public:
    explicit TWidthEstimate(const QFont& font) : metrics_(font) { latin_.fill(-1); }
    int Of(const QString& text) {
        int width = 0;
        for (const QChar c : text) width += Advance(c);
        return width;
    }

private:
    int Advance(QChar c) {
        const char16_t u = c.unicode();
        if (u < latin_.size()) {
            if (latin_[u] < 0) latin_[u] = metrics_.horizontalAdvance(c);
            return latin_[u];
        }
        const auto [it, added] = others_.try_emplace(u, 0);
        if (added) it->second = metrics_.horizontalAdvance(c);
        return it->second;
    }

    QFontMetrics metrics_;
    std::array<int, 256> latin_{};
    std::unordered_map<char16_t, int> others_;
};

}  // namespace

TMarkedSectionHeader::TMarkedSectionHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // As the table's own header.
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize TMarkedSectionHeader::sectionSizeFromContents(int logicalIndex) const {
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // The toolkit counts the mark's room (the section's height and a margin) in every caption
    // while a mark shows.
    if (isSortIndicatorShown() && logicalIndex != sortIndicatorSection())
        size.rwidth() -= size.height() + style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    return size;
}

TTextFitTableView::TTextFitTableView(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new TMarkedSectionHeader(this));
}

int TTextFitTableView::sizeHintForColumn(int column) const {
    QAbstractItemModel* m = model();
    QHeaderView* rowsHeader = verticalHeader();
    // Rows moved or hidden: the table's own fit, which knows them.
    if (!m || rowsHeader->sectionsMoved() || rowsHeader->sectionsHidden())
        return QTableView::sizeHintForColumn(column);
    ensurePolished();
    const QModelIndex root = rootIndex();
    const int rowCount = m->rowCount(root);
    const int top = std::max(0, rowsHeader->visualIndexAt(0));
    int bottom = rowsHeader->visualIndexAt(viewport()->height());
    if (!isVisible() || bottom == -1) bottom = rowCount - 1;
    const std::vector<int> rows =
        ColumnFitRows(rowCount, top, bottom, horizontalHeader()->resizeContentsPrecision());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    TWidthEstimate estimate(option.font);
    std::vector<int> widths;
    widths.reserve(rows.size());
    for (int row : rows)
        widths.push_back(estimate.Of(m->index(row, column, root).data(Qt::DisplayRole).toString()));
    int hint = 0;
    for (int row : WidestTextRows(rows, widths, kMeasuredTexts)) {
        const QModelIndex index = m->index(row, column, root);
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return showGrid() ? hint + 1 : hint;
}

}  // namespace kes
