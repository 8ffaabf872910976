// The custom report's popup menu: "Open in Web Archive" takes the URL of the cell it was asked on,
// only a URL, Source or Destination cell while the window is idle; Copy needs a cell.
#include "ui/control/custom_report_menu.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

TEST(CustomReportMenuTest, TheArchiveOpensTheURLOfAURLSourceOrDestinationCell) {
    struct Case {
        const char* column;
        TFieldID field;
        const char* text;
        bool archive;
    };
    const Case cases[] = {
        {"URL", fidURL, "https://example.com/a.html", true},
        {"Source", fidSource, "http://example.com/", true},
        {"Destination", fidDestination, "https://other.org/x?y=1", true},
        {"No.", fidRowNumber, "1", false},
        {"Response code", fidCode, "404", false},
        {"Domain", fidDomain, "other.org", false},
        {"Link to", fidLinkTo, "https://example.com/#top", false},
        {"Anchor", fidAnchor, "https://example.com/", false},
        {"Count", fidRep, "2336", false},
        // A URL column holding no web address (a mail link's target).
        {"Destination, mail", fidDestination, "mailto:a@example.com", false},
        {"URL, empty", fidURL, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        TCustomReportMenuInput in;
        in.idle = true;
        in.cellHit = true;
        in.field = c.field;
        in.cellText = c.text;
        const TCustomReportMenuStates s = CustomReportMenuStates(in);
        EXPECT_EQ(s.archive, c.archive);
        EXPECT_EQ(s.archiveURL, c.archive ? std::string(c.text) : std::string());
        EXPECT_TRUE(s.copy);
        // While work runs the archive waits; Copy does not.
        in.idle = false;
        EXPECT_FALSE(CustomReportMenuStates(in).archive);
        EXPECT_TRUE(CustomReportMenuStates(in).copy);
    }
    // Below the last row: nothing to open or copy.
    TCustomReportMenuInput none;
    none.idle = true;
    none.field = fidURL;
    EXPECT_FALSE(CustomReportMenuStates(none).archive);
    EXPECT_FALSE(CustomReportMenuStates(none).copy);
}

}  // namespace
}  // namespace kes
