#pragma once
// The item model of the custom report grid lsCustomReport: the rows of the built report, read
// through the sheet its CSV export writes. Counts show grouped and are copied as numbers.
#include <QAbstractTableModel>
#include <QIcon>
#include <memory>
#include <string>

#include "ui/control/custom_report_tree.h"

namespace kes {

class TCustomReport;

class TCustomReportModel : public QAbstractTableModel {
public:
    // The report's rows name page records; its holder drops the rows of pages that go and
    // the tab reloads before it next paints, so every row read is there.
    TCustomReportModel(QObject* parent, TCustomReport& report)
        : QAbstractTableModel(parent), report_(report) {}
    // Takes the built report's rows; the count is kept, as the report may be rebuilt later.
    void Reload();
    // Shows nothing: while a build runs on the worker, the report is not read.
    void Clear();
    const TCustomReportSheet* Sheet() const { return sheet_.get(); }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !sheet_ ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !sheet_ ? 0 : sheet_->ColumnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    TCustomReport& report_;
    std::unique_ptr<TCustomReportSheet> sheet_;
    int rows_ = 0;
    mutable std::string buffer_;
    mutable QIcon tick_;  // made on first use
};

}  // namespace kes
