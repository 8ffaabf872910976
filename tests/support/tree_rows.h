#pragma once
// Finding a row of a tree view by its caption, as a user reads it.
#include <QAbstractItemModel>
#include <QString>
#include <QTreeView>

namespace kes::test {

// The first row, depth first, whose caption starts with text; invalid when there is none.
inline QModelIndex FindRow(QTreeView* v, const QString& text, const QModelIndex& parent = {}) {
    QAbstractItemModel* m = v->model();
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        if (i.data().toString().startsWith(text)) return i;
        if (const QModelIndex c = FindRow(v, text, i); c.isValid()) return c;
    }
    return {};
}

}  // namespace kes::test
