#pragma once
// What the custom report grid shows of the built report: the mode's columns (against which the
// quick filter and the builder's rules match), the rows the report's rules keep, and the
// column the user last sorted by, kept across filter changes. Main thread.
#include "model/page_field.h"
#include "reports/custom_report.h"

namespace kes {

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
    // A header click on a column of the mode (0 is the row number, never sorted): the same
    // column again turns the order round. False when nothing changed.
    bool SortByColumn(int column);
    // The report's columns, the builder's choice on the custom report tab.
    const TPageFieldList& Fields() const { return fields_; }
    int SortColumn() const { return sortColumn_; }

private:
    void TakeColumns();

    TCustomReport& report_;
    TPageFieldList fields_;
    TCustomReportMode fieldsMode_ = cstNone;
    int sortColumn_ = -1;
};

}  // namespace kes
