#pragma once
// ISheetRows: what the tab exports read of a result grid, so the writers take their rows from
// an interface and not from a widget: the grid's columns and its rows in view order. The
// window's grid model implements it for every page mode; TPageViewRows is the plain one over
// a page view and a column list.
#include <cstdint>
#include <functional>
#include <string>

#include "model/field_ids.h"

namespace kes {

class TPageFieldList;
class TSimplePagesList;

class ISheetRows {
public:
    struct TRowInfo {
        std::uint8_t PageType = 0;  // ptHTML, ptImage, ... of the row's page
        bool HTTPS = false;
        bool Internal = false;
    };

    virtual ~ISheetRows() = default;
    virtual int ColumnCount() const = 0;
    // Whether the column is written (visible and not left out by the window).
    virtual bool ColumnExported(int column) const = 0;
    virtual std::string ColumnCaption(int column) const = 0;
    // The column's field ID; 0 for a column without a field (written as nothing).
    virtual TFieldID ColumnField(int column) const = 0;
    virtual std::int64_t RowCount() const = 0;
    virtual TRowInfo Row(std::int64_t row) const = 0;
    // The cell's text without display formatting; the row-number column is the writers'.
    virtual void CellText(std::int64_t row, int column, std::string& out) const = 0;
};

// Rows written so far and in all; false stops the export (it then throws EExportCancelled).
using TExportProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// A page view (in its order) with the columns of a tab. The caller holds the page store's
// read lock while the rows are read.
class TPageViewRows : public ISheetRows {
public:
    TPageViewRows(const TSimplePagesList& view, const TPageFieldList& fields)
        : view_(view), fields_(fields) {}
    int ColumnCount() const override;
    bool ColumnExported(int column) const override;
    std::string ColumnCaption(int column) const override;
    TFieldID ColumnField(int column) const override;
    std::int64_t RowCount() const override;
    TRowInfo Row(std::int64_t row) const override;
    void CellText(std::int64_t row, int column, std::string& out) const override;

private:
    const TSimplePagesList& view_;
    const TPageFieldList& fields_;
};

}  // namespace kes
