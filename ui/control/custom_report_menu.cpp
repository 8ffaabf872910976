#include "ui/control/custom_report_menu.h"

#include "ui/control/page_actions.h"

namespace kes {

bool IsCustomReportURLField(TFieldID field) {
    return field == fidURL || field == fidSource || field == fidDestination;
}

TCustomReportMenuStates CustomReportMenuStates(const TCustomReportMenuInput& in) {
    TCustomReportMenuStates s;
    s.copy = in.cellHit;
    // The row's own URL: nothing ties a report row to the pages grid's rows.
    if (in.idle && in.cellHit && IsCustomReportURLField(in.field) && IsBrowserURL(in.cellText)) {
        s.archive = true;
        s.archiveURL = in.cellText;
    }
    return s;
}

}  // namespace kes
