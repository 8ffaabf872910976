#pragma once
// The item model of a statistics tree (SEO issues, crawl statistics): captions with their
// bullet or chart colour in column 0, counts in column 1. The rows live in the tree's logic
// object (IStatsTreeRows); this model only draws them.
#include <QAbstractItemModel>
#include <QIcon>
#include <QTreeView>
#include <array>
#include <functional>
#include <string>

#include "ui/control/stats_tree_rows.h"

namespace kes {

// True on a caption that came from the site (IStatsTreeRows::CaptionFromSite).
inline constexpr int kSiteCaptionRole = Qt::UserRole + 1;

class TStatsTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // valueCaption: the message key of the count column's header.
    explicit TStatsTreeModel(const IStatsTreeRows& rows, QObject* parent = nullptr,
                             std::string valueCaption = "Value");

    // After the rows' counts changed; structureChanged: rows were added or removed.
    void RowsRefreshed(bool structureChanged);
    // Runs reorder, which moves rows among their siblings only: the view keeps its expanded,
    // current and selected rows where they went.
    void RowsReordered(const std::function<void()>& reorder);
    // After a language change.
    void Retranslate();
    int RowOf(const QModelIndex& index) const;
    // The first column's index of a row (invalid for no row).
    QModelIndex IndexOf(int row) const { return IndexOfRow(row, 0); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QModelIndex IndexOfRow(int row, int column) const;
    void ChangedBelow(int parent, int column, const QList<int>& roles = {});

    const IStatsTreeRows& rows_;
    std::array<QIcon, 5> bullets_;
    std::string valueCaption_;
};

// A statistics tree view: expanded after every rebuild, counts right-aligned.
class TStatsTreeView : public QTreeView {
    Q_OBJECT
public:
    TStatsTreeView(const IStatsTreeRows& rows, const QString& objectName, QWidget* parent = nullptr,
                   std::string valueCaption = "Value");
    TStatsTreeModel& Model() { return *model_; }
    // Per update tick, after the rows were refreshed.
    void RowsRefreshed(bool structureChanged);
    // A new structure opens its top rows only, not every level (a site's folder tree may hold
    // tens of thousands of rows).
    bool ExpandTopOnly = false;

protected:
    // New counts and bullets never change a row's height (captions wrap, counts do not): the tree repaints
    // them without measuring every caption below the changed rows again, which each tick would
    // otherwise cost the window.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    TStatsTreeModel* model_;
};

}  // namespace kes
