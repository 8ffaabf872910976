/*
 * Shows a tree of statistics rows held by a separate rows object: the model turns Qt's calls into
 * lookups there, and the view looks after row heights and expansion. Each model index carries its
 * row's number as internal id, and -1 stands for the invisible root above the top rows. After the
 * rows change, the view's RowsRefreshed tells the model first and then expands a rebuilt tree.
 * Moving rows among their siblings has to happen inside RowsReordered, so that the indexes views
 * hold on to can follow.
 */
#include "ui/main/stats_tree_model.h"

#include <QColor>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/main/cell_copy.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

QIcon Dot(QColor c, bool square) {
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(c.darker(130));
    p.setBrush(c);
    if (square)
        p.drawRect(QRectF(2.5, 2.5, 9, 9));
    else
        p.drawEllipse(QRectF(2, 2, 10, 10));
    return QIcon(pm);
}

// The report list's pictures by kind: a theme icon, else a dot in the kind's colour.
QIcon KindIcon(int kind) {
    struct TKind {
        const char* theme;
        QRgb colour;
    };
    // The kind is the position in this table, so inserting or moving an entry changes the picture
    // of the kinds after it.
    static const TKind kKinds[] = {
        {"image-x-generic", 0x70AD47},   // 0 images
        {"insert-link", 0x5B9BD5},       // 1 external links, a group of three
        {"go-down", 0xED7D31},           // 2 few incoming links
        {"go-up", 0xED7D31},             // 3 many outgoing links
        {"folder", 0x707C65},            // 4 a group
        {"emblem-default", 0x70AD47},    // 5 answered 2xx
        {"dialog-error", 0xC00000},      // 6 no answer, 4xx, 5xx
        {"go-jump", 0x5B9BD5},           // 7 redirects
        {"network-server", 0x255E91},    // 8 external domains
        {"format-text-bold", 0xFFC000},  // 9 anchors
        {"view-refresh", 0x707C65},      // 10 self links
        {"go-previous", 0x5B9BD5},       // 11 incoming links
        {"go-next", 0x5B9BD5},           // 12 outgoing links
    };
    // Kinds 0 to 12 have an entry; -1 or 13 gets an empty icon.
    if (kind < 0 || kind >= static_cast<int>(std::size(kKinds))) return {};
    const TKind& k = kKinds[kind];
    const QIcon theme = QIcon::fromTheme(QString::fromLatin1(k.theme));
    return theme.isNull() ? Dot(QColor::fromRgb(k.colour), false) : theme;
}

// Gives a caption the height it needs to wrap within the first column's width, so long
// captions show whole on a narrow panel. The room is reckoned a little short: a row a few
// pixels too tall is better than a caption cut.
class TWrappingDelegate : public QStyledItemDelegate {
public:
    explicit TWrappingDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.column() != 0) return size;
        // Each level costs one indentation, and root decoration costs one more. With decoration, a
        // row two levels below the top has depth 3: at an indentation of 20 and a column of 300
        // the caption gets 300 - 60 - 10 = 230 pixels, and a 16 pixel icon leaves 230 - 22 = 208.
        int depth = view_->rootIsDecorated() ? 1 : 0;
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) ++depth;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        int width = view_->header()->sectionSize(0) - view_->indentation() * depth - 10;
        if (!index.data(Qt::DecorationRole).isNull()) width -= opt.decorationSize.width() + 6;
        // A column this narrow would wrap a caption into a very tall row, so the default height
        // stays.
        if (width < 40 || opt.text.isEmpty()) return size;
        // The rectangle is tall enough that only its width limits the text; the height that comes
        // back is that of the wrapped lines.
        const QRect text =
            opt.fontMetrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, opt.text);
        size.setHeight(std::max(size.height(), text.height() + 4));
        return size;
    }

private:
    QTreeView* view_;
};

}  // namespace

TStatsTreeModel::TStatsTreeModel(const IStatsTreeRows& rows, QObject* parent, std::string valueCaption)
    : QAbstractItemModel(parent), rows_(rows), valueCaption_(std::move(valueCaption)) {
    // The icons are indexed by TOVTreeInfoMode. data() tests for imNotSet before it reads one.
    bullets_[imOk] = Dot(QColor(0x70, 0xAD, 0x47), false);
    bullets_[imError] = Dot(QColor(0xC0, 0x00, 0x00), false);
    bullets_[imInfo] = Dot(QColor(0x5B, 0x9B, 0xD5), false);
    bullets_[imWarning] = Dot(QColor(0xED, 0x7D, 0x31), false);
}

int TStatsTreeModel::RowOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

// A row's position is not stored, so it is searched for among its siblings: with siblings 7, 9, 4,
// row 9 gets position 1 and internal id 9. A negative row, or one its parent does not list, gives
// an invalid index.
QModelIndex TStatsTreeModel::IndexOfRow(int row, int column) const {
    if (row < 0) return {};
    const auto& siblings = rows_.ChildrenOf(rows_.ParentOf(row));
    for (std::size_t k = 0; k < siblings.size(); ++k)
        if (siblings[k] == row) return createIndex(static_cast<int>(k), column, static_cast<quintptr>(row));
    return {};
}

QModelIndex TStatsTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= 2 || row < 0) return {};
    // An invalid parent becomes row -1 in RowOf, whose children are the top rows.
    const auto& children = rows_.ChildrenOf(RowOf(parent));
    if (row >= static_cast<int>(children.size())) return {};
    return createIndex(row, column, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex TStatsTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    // Parents are given in column 0, the column that has children. A top row's parent is -1, which
    // comes back as an invalid index.
    return IndexOfRow(rows_.ParentOf(RowOf(child)), 0);
}

int TStatsTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(rows_.ChildrenOf(RowOf(parent)).size());
}

int TStatsTreeModel::columnCount(const QModelIndex&) const {
    return 2;
}

QVariant TStatsTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = RowOf(index);
    if (index.column() == 0) {
        if (role == Qt::DisplayRole) return ToQt(rows_.Caption(row));
        if (role == kSiteCaptionRole) return rows_.CaptionFromSite(row);
        if (role == Qt::DecorationRole) {
            // The first match wins: a status bullet, then a colour square, then the kind's
            // picture. A top row skips the square even if it has a colour.
            const TOVTreeInfoMode b = rows_.Bullet(row);
            if (b != imNotSet) return bullets_[b];
            if (auto c = rows_.Colour(row); c && rows_.ParentOf(row) >= 0)
                return Dot(QColor::fromRgb(static_cast<QRgb>(*c)), true);
            if (const int i = rows_.ImageIndex(row); i >= 0) return KindIcon(i);
        }
        if (role == Qt::FontRole && rows_.ParentOf(row) < 0) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    if (role == Qt::DisplayRole) return ToQt(rows_.ValueText(row));
    if (role == kCopyTextRole) return ToQt(rows_.ValueCopyText(row));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TStatsTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? LangText("Name") : LangText(valueCaption_);
}

// Reports a column level by level, because one dataChanged covers only siblings under the same
// parent. Starting from -1 reaches the whole tree; an empty roles list means that every role may
// have changed.
void TStatsTreeModel::ChangedBelow(int parent, int column, const QList<int>& roles) {
    const auto& children = rows_.ChildrenOf(parent);
    if (children.empty()) return;
    const QModelIndex p = IndexOfRow(parent, 0);
    emit dataChanged(index(0, column, p), index(static_cast<int>(children.size()) - 1, column, p), roles);
    for (int c : children) ChangedBelow(c, column, roles);
}

void TStatsTreeModel::RowsRefreshed(bool structureChanged) {
    if (structureChanged) {
        // The rows have already changed by now, so nothing stands between the two calls. The reset
        // makes views drop their old indexes, and with them what was expanded.
        beginResetModel();
        endResetModel();
        return;
    }
    ChangedBelow(-1, 1);
    // A bullet's colour follows its count (an issue found or gone).
    ChangedBelow(-1, 0, {Qt::DecorationRole});
}

void TStatsTreeModel::RowsReordered(const std::function<void()>& reorder) {
    emit layoutAboutToBeChanged();
    // Taken before the move and matched to the new list by position, so both must keep the same
    // order and length. If siblings 3, 5, 8 become 8, 3, 5, the index of row 8 goes from position
    // 2 to 0.
    const QModelIndexList before = persistentIndexList();
    reorder();
    // A row's index carries its row number: it finds its new place among its siblings.
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) after.push_back(IndexOfRow(RowOf(i), i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void TStatsTreeModel::Retranslate() {
    // The model keeps no copies of captions, so it is enough to make views ask again.
    ChangedBelow(-1, 0);
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

TStatsTreeView::TStatsTreeView(const IStatsTreeRows& rows, const QString& objectName, QWidget* parent,
                               std::string valueCaption)
    : QTreeView(parent), model_(new TStatsTreeModel(rows, this, std::move(valueCaption))) {
    setObjectName(objectName);
    setModel(model_);
    // Long captions (Russian ones on a narrow panel) wrap onto a second line instead of being
    // cut: rows take the height their caption needs at the column's width.
    setUniformRowHeights(false);
    setWordWrap(true);
    setItemDelegate(new TWrappingDelegate(this));
    setAlternatingRowColors(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // A new width can change how many lines a caption wraps to, so the rows must be measured
    // again. The delayed layout merges the many steps of a drag.
    connect(header(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 0) scheduleDelayedItemsLayout();
    });
    expandAll();
}

void TStatsTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
    // A bullet has one size whatever its colour: a new one changes no row's height either.
    const bool bulletsOnly = roles.size() == 1 && roles.front() == Qt::DecorationRole;
    // The base class only repaints, while QTreeView also checks row heights. Counts in column 1
    // and bullet changes take the short way; new captions, as after Retranslate, take the full
    // one.
    if ((topLeft.column() > 0 && bottomRight.column() > 0) || bulletsOnly)
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    else
        QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void TStatsTreeView::RowsRefreshed(bool structureChanged) {
    model_->RowsRefreshed(structureChanged);
    // With the structure unchanged there was no reset, so branches the user folded stay folded.
    if (!structureChanged) return;
    if (!ExpandTopOnly) {
        expandAll();
        return;
    }
    for (int r = 0; r < model_->rowCount(); ++r) expand(model_->index(r, 0));
}

}  // namespace kes
