#pragma once
// What the custom report grid shows of the built report: the mode's columns (against which the
// quick filter and the builder's rules match), the rows the report's rules keep, and the
// column the user last sorted by, kept across filter changes. Main thread.
#include "model/page_field.h"
#include "reports/custom_report.h"

namespace kes {

// A report column of numbers (a count, a response code): after a text, it stays beside it.
bool IsNumberReportField(TFieldID field);
// A report column of addresses (a page, a link's target, a domain): what tells its rows apart.
bool IsAddressReportField(TFieldID field);
// The report's own sort column (0..2) a click on a column of this field sorts by, -1 when the
// column does not sort the report (the row number, the nofollow mark, the two page reports).
int CustomReportSortColumn(TCustomReportMode mode, TFieldID field);
// The grid column (index into the mode's columns) whose rows are in the order of the report's
// sort column, -1 for none.
int CustomReportMarkColumn(TCustomReportMode mode, int sortColumn);

class TCustomReportView {
public:
    explicit TCustomReportView(TCustomReport& report) : report_(report) {}

    // A report was built (or cleared): its columns, its filter and its first order.
    void Built(int sortColumn, bool descending);
    // Before a build's worker starts (the report's mode set): the columns and the order of the
    // rows to come. The worker filters and sorts them (FilteredRows), and the build takes them
    // in place of Built.
    void BeginBuild(int sortColumn, bool descending);
    // The report's filter rules changed: the view is filtered again and keeps its order.
    void Refilter();
    // A header click on grid column `column` of the mode: the rows are put in the order of that
    // column, in the direction they are in, or turned round when they already were in it. A column that does
    // not sort leaves the rows and the mark as they are (false).
    bool SortByColumn(int column);
    // The report's columns, the builder's choice on the custom report tab.
    const TPageFieldList& Fields() const { return fields_; }
    // The report's sort column (0..2), -1 for the order built.
    int SortColumn() const { return sortColumn_; }

    // Where the header shows the rows' order: always the column the rows are sorted by.
    struct TSortMark {
        int Column = -1;  // grid column, -1: no mark
        bool Descending = false;
    };
    TSortMark SortMark() const;

private:
    void TakeColumns();

    TCustomReport& report_;
    TPageFieldList fields_;
    TCustomReportMode fieldsMode_ = cstNone;
    int sortColumn_ = -1;
};

}  // namespace kes
