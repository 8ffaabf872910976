// The custom report grid's cells: in every report the focused cell picks what the page details
// show (the row's domain or anchor, the page of the address the cell shows, or nothing), and a
// double-click opens the address a URL, Source, Destination, Link-to or domain cell shows.
#include "ui/control/custom_report_cells.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ui/control/custom_report_site.h"

namespace kes {
namespace {

class CustomReportCellsTest : public test::CustomReportSiteTest {
protected:
    TReportDetails Details(int row, int column) {
        return CustomReportCellDetails(report_, row, view_.Fields().Item(column).FieldID(),
                                       lists_->PageStore);
    }
    static TReportDetails PageOf(const TURIItem* page) {
        return page ? TReportDetails{TReportDetailsKind::Page, page->ID, {}} : TReportDetails{};
    }
    const TURIItem* Page(const std::string& url) {
        TReadLock r(lists_->PageStore);
        return lists_->PageStore.FindInItems(THashedURL::CompressURL(url), true);
    }
};

std::string Describe(const TReportDetails& d) {
    return std::to_string(static_cast<int>(d.Kind)) + " page " + std::to_string(d.PageID) + " \"" + d.Text +
           "\"";
}

TEST_F(CustomReportCellsTest, EveryReportsFocusedCellPicksWhatTheDetailsShow) {
    anchors_.Add("");  // links without a text have a row of their own
    const std::string s = "https://example.com/";
    for (const TCustomReportMode mode :
         {cstAllImages, cstAllExternalLinks, cstAllIncomingLinks, cstAllOutcomingLinks, cstTopExternalDomains,
          cstNoResponce, cstSuccessResponce, cstRedirResponce, cstClientErrResponce, cstServerErrResponce,
          cstLotsOfOutLinks, cstLackOfInLinks, cstTopAnchors, cstSelfLinks}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Build(mode);
        const bool pageReport = mode == cstLotsOfOutLinks || mode == cstLackOfInLinks;
        if (!pageReport) {
            ASSERT_GT(report_.Count(), 0);
        }
        std::map<TReportDetailsKind, int> seen;
        for (int row = 0; row < report_.Count(); ++row)
            for (int column = 0; column < view_.Fields().Count(); ++column) {
                const TFieldID field = view_.Fields().Item(column).FieldID();
                SCOPED_TRACE("row " + std::to_string(row) + " " + view_.Fields().Item(column).Name());
                TReportDetails want;
                if (mode == cstTopExternalDomains) {
                    // Whatever the column, the row's domain.
                    want = {TReportDetailsKind::ExtDomain, -1, report_.GetTEDReportRec(row).Domain};
                } else if (mode == cstTopAnchors) {
                    std::pair<std::string, std::int32_t> anchor;
                    ASSERT_TRUE(report_.GetTopAnchordRec(row, anchor));
                    want = {TReportDetailsKind::Anchor, -1, anchor.first};
                } else if (mode == cstSelfLinks) {
                    const std::string url = report_.GetText(row, fidURL);
                    // The page itself; its link to a place in it too, not to another address.
                    if (field == fidURL) want = PageOf(Page(url));
                    if (field == fidLinkTo)
                        want = PageOf(url == s + "a" ? nullptr : Page(url));  // a?x is no page of the site
                } else {
                    const TSourceTargetRec pair = report_.GetLinkRec(row);
                    if (field == fidURL || field == fidSource) want = PageOf(pair.SourcePage);
                    if (field == fidDestination) want = PageOf(pair.TargetPage);
                }
                const TReportDetails got = Details(row, column);
                EXPECT_EQ(got, want) << Describe(got) << " for " << Describe(want);
                ++seen[got.Kind];
            }
        // Past the rows: nothing.
        EXPECT_EQ(Details(report_.Count(), 1), TReportDetails{});
        EXPECT_EQ(Details(-1, 1), TReportDetails{});
        if (pageReport) continue;
        // Every link report shows pages, and nothing on a number or a mark.
        if (mode != cstTopExternalDomains && mode != cstTopAnchors) {
            EXPECT_GT(seen[TReportDetailsKind::Page], 0);
            EXPECT_GT(seen[TReportDetailsKind::None], 0);
        }
    }
    // The anchor row of links without a text asks for those links, not for its caption.
    Build(cstTopAnchors);
    bool empty = false;
    for (int row = 0; row < report_.Count(); ++row) empty = empty || Details(row, 1).Text.empty();
    EXPECT_TRUE(empty);
}

TEST(CustomReportCellOpenTest, ADoubleClickOpensTheAddressOfAnAddressOrDomainCell) {
    const struct {
        const char* column;
        TFieldID field;
        const char* text;
        const char* opens;
    } cases[] = {
        {"URL", fidURL, "https://example.com/a.html", "https://example.com/a.html"},
        {"Source", fidSource, "http://example.com/", "http://example.com/"},
        {"Destination", fidDestination, "https://other.org/x?y=1", "https://other.org/x?y=1"},
        {"Link to", fidLinkTo, "https://example.com/#top", "https://example.com/#top"},
        {"Domain", fidDomain, "python.org", "https://python.org"},
        {"Domain, empty", fidDomain, "", ""},
        {"Domain, not a host", fidDomain, "a b/c", ""},
        {"No.", fidRowNumber, "1", ""},
        {"Response code", fidCode, "404", ""},
        {"Anchor", fidAnchor, "https://example.com/", ""},
        {"Count", fidLinksToDomain, "2336", ""},
        {"Destination, mail", fidDestination, "mailto:a@example.com", ""},
        {"URL, empty", fidURL, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(CustomReportCellOpenURL(c.field, c.text), c.opens);
    }
}

}  // namespace
}  // namespace kes
