// Cutting a document laid out in one piece into pages: pages end in gaps or at the top of the
// piece that would not fit, never inside one, unless a piece alone is taller than a page.
#include "ui/control/page_breaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kes {
namespace {

std::string Show(const std::vector<TPageBand>& pages) {
    std::string s;
    for (const TPageBand& p : pages)
        s += std::to_string(int(p.Top)) + "+" + std::to_string(int(p.Height)) + " ";
    return s;
}

TEST(BreakIntoPages, PagesEndBetweenPieces) {
    struct Case {
        const char* what;
        std::vector<TKeepSpan> spans;
        double height, page;
        const char* pages;
    };
    const Case cases[] = {
        {"fits on one page", {{0, 40}, {40, 80}}, 80, 100, "0+80 "},
        {"empty document", {}, 0, 100, "0+0 "},
        {"no pieces: cut at the page height", {}, 250, 100, "0+100 100+100 200+50 "},
        {"piece ending exactly at the foot stays",
         {{0, 50}, {50, 100}, {100, 150}},
         150,
         100,
         "0+100 100+50 "},
        {"piece across the foot starts the next page",
         {{0, 60}, {60, 120}, {120, 180}},
         180,
         100,
         "0+60 60+60 120+60 "},
        {"a page in a gap ends at its height", {{0, 40}, {130, 170}}, 170, 100, "0+100 100+70 "},
        {"overlapping pieces move together", {{0, 50}, {50, 80}, {70, 120}}, 120, 100, "0+50 50+70 "},
        {"pieces in any order", {{70, 120}, {0, 50}, {50, 80}}, 120, 100, "0+50 50+70 "},
        {"a piece taller than a page is cut at the page height",
         {{0, 10}, {10, 260}, {260, 270}},
         270,
         100,
         "0+10 10+100 110+100 210+60 "},
        {"a tall piece, then one across the foot",
         {{0, 250}, {250, 320}},
         320,
         100,
         "0+100 100+100 200+50 250+70 "},
        {"no page height: one page", {{0, 50}}, 80, 0, "0+80 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Show(BreakIntoPages(c.spans, c.height, c.page)), c.pages);
    }
}

}  // namespace
}  // namespace kes
