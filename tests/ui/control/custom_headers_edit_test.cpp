/*
 * Checks how a header row is judged from its name and value, and which known header names remain
 * on offer once some are in the table. Both are plain functions of their input, so no window or
 * project is needed.
 */
#include "ui/control/custom_headers_edit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kes {
namespace {

TEST(CustomHeadersEdit, RowStates) {
    struct Case {
        std::string name, value;
        THeaderRowState state;
    };
    // The lower-case host and te show that case is ignored for risky names, and Hostname that the
    // whole name has to match. The value with a zero byte needs its explicit length 3, or the
    // string would end after the a.
    const Case cases[] = {
        {"X-Token", "abc", THeaderRowState::Ok},
        {"X-Token", "", THeaderRowState::Ok},
        {"", "v", THeaderRowState::BadName},
        {"With Space", "v", THeaderRowState::BadName},
        {"Colon:", "v", THeaderRowState::BadName},
        {"X-A", "1\r\nX-B: 2", THeaderRowState::BadValue},
        {"X-A", "1\n", THeaderRowState::BadValue},
        {"X-A", std::string("a\0b", 3), THeaderRowState::BadValue},
        {"host", "example.com", THeaderRowState::Risky},
        {"Content-Length", "5", THeaderRowState::Risky},
        {"te", "trailers", THeaderRowState::Risky},
        {"Upgrade", "h2c", THeaderRowState::Risky},
        {"Hostname", "x", THeaderRowState::Ok},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckHeaderRow(c.name, c.value), c.state) << c.name;
    EXPECT_STREQ(HeaderRowStateKey(THeaderRowState::Ok), "");
    EXPECT_STREQ(HeaderRowStateKey(THeaderRowState::BadName), "nameHeaderBadName");
}

TEST(CustomHeadersEdit, NamesNotInUseKeepTableOrder) {
    TCustomHeaders h;
    EXPECT_EQ(HeaderNamesNotInUse(h).size(), 34u);
    h.Add("Referer", "x");
    h.Add("accept", "y");  // exact match only: "Accept" stays offered
    auto names = HeaderNamesNotInUse(h);
    // Of 34 names only Referer is taken, which leaves 33; a name added to the table changes both
    // numbers.
    ASSERT_EQ(names.size(), 33u);
    EXPECT_EQ(names.front(), "Accept");
    EXPECT_EQ(std::ranges::count(names, "Referer"), 0);
    for (const char* n : kCustomHeaderNames) h.Add(n, "");
    EXPECT_TRUE(HeaderNamesNotInUse(h).empty());
}

}  // namespace
}  // namespace kes
