/*
 * Shows the open project's pages in four fixed columns, reading each page from the store at the
 * moment its cell is drawn. rows_ is the count last announced to Qt, and only Refresh moves it, so
 * it can lag behind the store between two calls.
 */
#include "ui/main/pages_table_model.h"

#include "foundation/locked_object.h"
#include "model/crawl_lists.h"
#include "model/uri_item.h"
#include "ui/qt/lang_qt.h"

namespace kes {

int TPagesTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TPagesTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant TPagesTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole) || !HasCrawlLists())
        return {};
    // The row number needs no page, so it is answered without taking the lock.
    if (index.column() == 0) return index.row() + 1;
    TFilteredPageList& store = PageStore();
    // Held until the function returns, because p is read all the way through the switch below.
    TReadLock r(store);
    // The store may have shrunk since the last Refresh, leaving rows here that it no longer has.
    if (index.row() >= store.Items().Count()) return {};
    const TURIItem* p = store.Items()[index.row()];
    switch (index.column()) {
        case 1:
            return ToQt(p->GetURL());
        case 2:
            return p->Code;
        default:
            switch (p->GetPageType()) {
                case ptHTML:
                    return QStringLiteral("HTML");
                case ptRedirect:
                    return QStringLiteral("Redirect");
                case ptImage:
                    return QStringLiteral("Image");
                case ptScript:
                    return QStringLiteral("Script");
                case ptStyleSheet:
                    return QStringLiteral("CSS");
                case ptDocument:
                    return QStringLiteral("Document");
                case ptVideo:
                    return QStringLiteral("Video");
                default:
                    return QStringLiteral("Other");
            }
    }
}

QVariant TPagesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* names[] = {"№", "URL", "Code", "Type"};
    // The first name is shown as it is; the others are keys looked up in the current language.
    return section == 0 ? QString::fromUtf8(names[0]) : LangText(names[section]);
}

void TPagesTableModel::Refresh() {
    int count = 0;
    if (HasCrawlLists()) {
        // The lock ends with this block, before any signal is sent: views answer those by calling
        // data(), which takes it again.
        TReadLock r(PageStore());
        count = PageStore().Items().Count();
    }
    if (count == rows_) return;
    if (count > rows_) {
        // Going from 10 to 15 pages inserts rows 10 to 14.
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    } else {
        // A smaller count does not tell which rows went, so everything is read again.
        beginResetModel();
        rows_ = count;
        endResetModel();
    }
}

}  // namespace kes
