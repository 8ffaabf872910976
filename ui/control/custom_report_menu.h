#pragma once
// The custom report grid's popup menu PopupMenuCustom: "Open in Web Archive" takes the URL of the
// cell the menu was asked on, enabled only on a URL, Source or Destination cell of a row while the
// window is idle; Copy copies that cell.
#include <string>

#include "model/field_ids.h"

namespace kes {

// Whether a report column holds the URLs the archive command opens.
bool IsCustomReportURLField(TFieldID field);

// What the menu reads of the grid when it opens.
struct TCustomReportMenuInput {
    bool idle = false;     // no work runs and the report on show is built
    bool cellHit = false;  // the menu was asked on a cell of a row
    TFieldID field = 0;    // that cell's column
    std::string cellText;  // the report's text of that row for that column
};

struct TCustomReportMenuStates {
    bool archive = false;
    std::string archiveURL;  // the URL the archive command opens: the cell's own
    bool copy = false;
};

TCustomReportMenuStates CustomReportMenuStates(const TCustomReportMenuInput& in);

}  // namespace kes
