// The result tabs: the tab list and its stored text, the default columns of every tab, the
// column sets built for statistics, headings and scraping rules, row counts and cell texts.
#include "ui/control/result_tabs.h"

#include <gtest/gtest.h>

#include "foundation/lang_msg.h"
#include "foundation/scrap_rules.h"
#include "model/field_ids.h"
#include "model/hashed_url.h"
#include "model/page_field.h"
#include "support/model_fixture.h"
#include "support/sample_pages.h"
#include "ui/control/index_query_url.h"
#include "ui/control/tab_columns.h"
#include "ui/control/working_status.h"

namespace kes {
namespace {

// Flattens a column list to its field IDs, so one comparison checks both which columns there are
// and their order. Names, widths and indexes are not compared.
std::vector<TFieldID> IDs(const TPageFieldList& l) {
    std::vector<TFieldID> r;
    for (int i = 0; i < l.Count(); ++i) r.push_back(l[i].FieldID());
    return r;
}

TEST(ResultTabs, ListTextAndVisibility) {
    TTabsList tabs;
    tabs.InitTabs();
    EXPECT_EQ(tabs.Count(), 24);
    // The text follows the order of the tab list, not the tab numbers: 23 stands before 22.
    EXPECT_EQ(tabs.GetVisibleColumnsAsString(),
              "0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;23;22");
    // A part that is not a number is skipped, and the numbers left replace the whole visible set,
    // so 1 is hidden although it is not named.
    tabs.UpdateVisibility("0;x;5");
    EXPECT_EQ(tabs.GetVisibleColumnsAsString(), "0;5");
    EXPECT_TRUE(tabs.IsVisible(5));
    EXPECT_FALSE(tabs.IsVisible(1));
    // An empty text changes nothing: 0 and 5 stay visible from the call before.
    tabs.UpdateVisibility("");
    EXPECT_EQ(tabs.GetVisibleColumnsAsString(), "0;5");
    // 99 and -1 are outside the tab numbers, "3x" is not wholly a number and the empty part is
    // skipped. Spaces around 7 are allowed, so 7 alone is left and 0 and 5 go.
    tabs.UpdateVisibility("99;-1; 7 ;;3x");
    EXPECT_EQ(tabs.GetVisibleColumnsAsString(), "7");
    // Unlike an empty text given to UpdateVisibility, HideTab can leave no tab visible at all.
    tabs.HideTab(7);
    EXPECT_EQ(tabs.GetVisibleColumnsAsString(), "");
    EXPECT_EQ(tabs.VisibleCount(), 0);
    tabs.ShowTab(40);  // unknown: nothing
    EXPECT_EQ(tabs.GetTabInfo(40), nullptr);
    EXPECT_FALSE(tabs.IsVisible(40));

    // 24 is one past the last tab. Numbers outside the range give an empty name instead of
    // failing.
    EXPECT_EQ(TTabInfo::GetTabName(24), "");
    EXPECT_EQ(TTabInfo::GetTabName(-1), "");
    EXPECT_EQ(TTabInfo::GetTabName(17), "PageRank");
    EXPECT_EQ(TTabInfo::GetTabName(0), GetLangMsg("nameAllLinks"));
    EXPECT_EQ(TTabInfo(4, true).FileName(), "response time");
    EXPECT_EQ(TTabInfo(21, true).FileName(), "custom_extraction");
    EXPECT_EQ(TTabInfo(30, true).FileName(), "");
}

TEST(ResultTabs, WheelHidingAndRefusedChanges) {
    EXPECT_EQ(WheelTabIndex(23, 24, +1), 0);  // up on the last: the first
    EXPECT_EQ(WheelTabIndex(0, 24, -1), 23);  // down on the first: the last
    EXPECT_EQ(WheelTabIndex(5, 24, -1), 4);
    EXPECT_EQ(WheelTabIndex(5, 24, +1), 6);
    // With no tabs there is no index to wrap to, so the answer is -1.
    EXPECT_EQ(WheelTabIndex(0, 0, +1), -1);
    // Removed position in the old row, length of the new row.
    EXPECT_EQ(IndexAfterHiding(0, 5), 0);
    // The left neighbour takes over. Six tabs became five, so index 5 no longer exists and 4 is
    // the last one; removing position 0 has no left neighbour and stays at 0.
    EXPECT_EQ(IndexAfterHiding(5, 5), 4);
    EXPECT_EQ(IndexAfterHiding(3, 5), 2);
    EXPECT_EQ(IndexAfterHiding(0, 0), -1);
    // A tab change is refused in these three states only; a running scan or export, checked on the
    // next line, does not block it.
    for (int s : {wsAborting, wsLoadingDB, wsCompressingDB}) EXPECT_TRUE(TabChangeRefused(s)) << s;
    for (int s : {wsIdle, wsScaning, wsCalcPR, wsExporting}) EXPECT_FALSE(TabChangeRefused(s)) << s;
}

TEST(ResultTabs, DefaultColumnLists) {
    TPageFieldListSet set;
    // A list for tab 3 is put in beforehand. The 22 counted below show that it does not stay as an
    // extra entry when the defaults are set.
    set.AddPageFieldList(3, 0, {fidURL});
    InitPageFieldLists(set);
    ASSERT_EQ(set.Count(), 22);
    // Tabs 0-18, then 20, 19, 21.
    EXPECT_EQ(set.Item(19).TabIndex(), 20);
    // Item goes by position, GetPageFieldList by tab number. The two agree up to 18 and part from
    // 19 on, so one must not be used for the other.
    EXPECT_EQ(set.Item(20).TabIndex(), 19);
    // Tabs 22 and 23 have no column list, so a caller has to expect null here.
    EXPECT_EQ(set.GetPageFieldList(22), nullptr);
    EXPECT_EQ(set.GetPageFieldList(23), nullptr);
    const TPageFieldList& all = *set.GetPageFieldList(0);
    ASSERT_EQ(all.Count(), 38);
    EXPECT_EQ(all[0].FieldID(), fidRowNumber);
    EXPECT_EQ(all[12].FieldID(), fidTitleMeta);
    EXPECT_EQ(all[37].FieldID(), fidParsingTime);
    EXPECT_EQ(set.GetPageFieldList(1)->Count(), 29);
    EXPECT_EQ(IDs(*set.GetPageFieldList(9)), (std::vector<TFieldID>{fidRowNumber, fidURL}));
    EXPECT_EQ(set.GetPageFieldList(16)->FilterMode(), fmTitle);
    EXPECT_EQ(set.GetPageFieldList(18)->FilterMode(), fmInternalHTML);
    // Tab 20 is stored before tab 19, so taking a position for a tab number would swap these two
    // modes.
    EXPECT_EQ(set.GetPageFieldList(19)->FilterMode(), fmCustomSearch);
    EXPECT_EQ(set.GetPageFieldList(20)->FilterMode(), fmPageRank);
    EXPECT_EQ(set.GetPageFieldList(4)->FilterMode(), fmRespondTime);
}

TEST(ResultTabs, TheURLColumnIsTheWidestOfEveryTab) {
    TPageFieldListSet set;
    InitPageFieldLists(set);
    for (int t = 0; t < set.Count(); ++t) {
        const TPageFieldList& l = set.Item(t);
        const TPageField* url = l.FindField(fidURL, -1);
        // A tab without a URL column has nothing to measure the others against.
        if (!url) continue;
        for (int i = 0; i < l.Count(); ++i)
            EXPECT_LE(l[i].Width(), url->Width()) << "tab " << int(l.TabIndex()) << ": " << l[i].Name();
    }
    // The heading columns the H1-H6 tab builds per heading.
    for (TFieldID h : {fidH1, fidH2, fidH6})
        EXPECT_LT(TPageField::GetFieldData(h, -1, nullptr).ColWidth,
                  TPageField::GetFieldData(fidURL, -1, nullptr).ColWidth);
}

class TabColumnsTest : public test::CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        InitPageFieldLists(set_);
    }
    // Every call is handed the same scratch list, so columns built by one call must be read before
    // the next one.
    TTabColumns Build(TTabColumnsContext c) { return BuildTabColumns(set_, c, scratch_); }
    TFilteredPageList& S() { return lists_->PageStore; }
    TPageFieldListSet set_;
    TPageFieldList scratch_;
};

TEST_F(TabColumnsTest, StatisticsBuildIntoScratchAndKeepTheStoredLayout) {
    TTabColumnsContext c;
    c.tab = tabAllLinks;
    // Without a modifier the result points at the stored list itself and nothing is built.
    TTabColumns r = Build(c);
    EXPECT_EQ(r.fields, set_.GetPageFieldList(0));
    EXPECT_FALSE(r.built);
    c.modifier = cmRedirChain;
    r = Build(c);
    ASSERT_EQ(r.fields, &scratch_);
    EXPECT_EQ(IDs(scratch_), (std::vector<TFieldID>{fidRowNumber, fidURL, fidURLLength, fidHTTPS, fidCode,
                                                    fidStatus, fidRedirectURL}));
    EXPECT_EQ(r.filterMode, fmAllLinks);
    // Building the redirect chain columns must leave the tab's own 38 columns as they were.
    EXPECT_EQ(set_.GetPageFieldList(0)->Count(), 38);

    // The context is reset before each case, or the modifier set earlier would still choose the
    // columns.
    c = {};
    c.tab = tabInternal;
    c.modifier = cmTextHTMLRatio;
    EXPECT_EQ(IDs(*Build(c).fields), (std::vector<TFieldID>{fidRowNumber, fidURL, fidContentType,
                                                            fidCharsCount, fidSize, fidTextHTMLRatio}));

    c = {};
    c.tab = tabCustomFilters;
    c.reportMode = cstTopAnchors;
    EXPECT_EQ(IDs(*Build(c).fields), (std::vector<TFieldID>{fidRowNumber, fidAnchor, fidRep}));

    struct {
        int tab;
        bool linksSet;
        TPageListFilterMode mode;
    } const modes[] = {{tabIndexing, false, fmInternalHTML}, {tabIndexing, true, fmHTML},
                       {tabScraping, false, fmInternalHTML}, {tabScraping, true, fmHTML},
                       {tabPageSpeed, false, fmPageSpeed},   {tabTitle, false, fmTitle}};
    for (const auto& m : modes) {
        c = {};
        c.tab = m.tab;
        c.linksSet = m.linksSet;
        r = Build(c);
        EXPECT_EQ(r.filterMode, m.mode) << m.tab;
        // linksSet changes only the filter mode; the columns still come from the tab's stored
        // list.
        EXPECT_EQ(r.fields, set_.GetPageFieldList(static_cast<std::uint8_t>(m.tab))) << m.tab;
    }
    c = {};
    c.tab = tabDashboard;
    // The dashboard has no columns, so fields is null and must be checked before use.
    EXPECT_EQ(Build(c).fields, nullptr);
}

TEST_F(TabColumnsTest, HeadingAndDuplicateColumnsFollowThePages) {
    // The first argument of SetHString is the heading level less one: 0 is H1, 1 is H2. Each page
    // gets one H1 and h2 texts of H2.
    auto page = [&](int n, int h2) {
        auto p = std::make_unique<TURIHTML>("https://example.com/h" + std::to_string(n));
        p->Code = 200;
        p->SetHString(0, "one");
        for (int i = 0; i < h2; ++i) p->SetHString(1, "two " + std::to_string(i));
        test::AddPage(S(), std::move(p));
    };
    TTabColumnsContext c;
    c.tab = tabHeadings;
    c.headingCounts = HeadingMaxCounts(S());
    // -1 means there are no pages to count, while 0 means pages without that heading. The
    // difference matters: -1 still gives a level its pair of columns, 0 gives it none.
    EXPECT_EQ(c.headingCounts[0], -1);
    // An empty view: one pair per level.
    EXPECT_EQ(Build(c).fields->Count(), 2 + 12);
    page(1, 1);
    page(2, 3);
    page(3, 0);
    // The counts are a snapshot, so they are taken again once pages are added. Each is the largest
    // number on one page: H2 occurs 1, 3 and 0 times, which gives 3.
    c.headingCounts = HeadingMaxCounts(S());
    EXPECT_EQ(c.headingCounts[0], 1);
    EXPECT_EQ(c.headingCounts[1], 3);
    EXPECT_EQ(c.headingCounts[2], 0);
    const TPageFieldList& h = *Build(c).fields;
    ASSERT_EQ(h.Count(), 2 + 2 + 6);  // H1 pair, three H2 pairs
    EXPECT_EQ(h[4].FieldID(), 0x11000D);
    EXPECT_EQ(h[5].FieldID(), 0x5000D);
    // Columns 0 and 1 are fixed, 2 and 3 are the H1 pair, and the H2 pairs start at 4, 6 and 8.
    // Column 8 therefore belongs to the third H2, whose zero-based index is 2.
    EXPECT_EQ(h[8].FieldIndex(), 2);
    EXPECT_NE(h[4].Name(), h[6].Name());  // occurrences are told apart
    // The modifier outweighs the counts: three H2 are still recorded, yet only the H1 pair is
    // shown.
    c.modifier = cmH1;
    EXPECT_EQ(IDs(*Build(c).fields), (std::vector<TFieldID>{fidRowNumber, fidURL, fidH1Meta, fidH1Length}));
    c.modifier = cmTitleH1;
    EXPECT_EQ(Build(c).fields->Count(), 6);

    c = {};
    c.tab = tabDuplicates;
    c.headingCounts = HeadingMaxCounts(S());
    EXPECT_EQ(Build(c).fields->Count(), 11);
    c.dupMode = dmTitle;
    EXPECT_EQ(IDs(*Build(c).fields),
              (std::vector<TFieldID>{fidRowNumber, fidURL, fidCode, fidTitleMeta, fidTitleLength}));
    c.dupMode = dmH1;
    EXPECT_EQ(Build(c).fields->Count(), 5);
    // dupMode is still dmH1, but the forced level replaces the H1 columns. The text column comes
    // three times because headingCounts[1] is 3, and no length columns are added.
    c.forcedHIndex = 1;  // H2 texts, one per occurrence
    EXPECT_EQ(IDs(*Build(c).fields),
              (std::vector<TFieldID>{fidRowNumber, fidURL, fidCode, 0x11000D, 0x11000D, 0x11000D}));
}

TEST_F(TabColumnsTest, ScraperColumnsPerRuleAndResult) {
    TPageFieldList& l = *set_.GetPageFieldList(tabScraping);
    // A width unlike the default marks the layout, to show below that rebuilding the rule columns
    // does not reset it.
    l[1].SetWidth(333);
    TScrapRuleSet rules("set");
    rules.Add(TScrapRule("price", qtXPath, "//b"));
    rules.Add(TScrapRule("sku", qtXPath, "//i"));
    // With no result counts each rule gets one column: 4 fixed and 2 for the rules make 6.
    BuildScraperPageFields(l, &rules, {});
    ASSERT_EQ(l.Count(), 6);
    EXPECT_EQ(l[4].Name(), "price #1");
    EXPECT_EQ(l[5].Name(), "sku #1");
    EXPECT_EQ(l[5].IntIndex(), 1);
    EXPECT_EQ(l[5].Width(), 80);
    // The counts go by rule position. Only the first rule has one, so price gets two columns and
    // sku none, and the total is again 6.
    BuildScraperPageFields(l, &rules, {2});
    ASSERT_EQ(l.Count(), 6);
    EXPECT_EQ(l[5].Name(), "price #2");
    // IntIndex is the rule's position and IntIndex2 the result's, both from zero, while the number
    // in the name starts at 1.
    EXPECT_EQ(l[5].IntIndex(), 0);
    EXPECT_EQ(l[5].IntIndex2(), 1);
    EXPECT_EQ(l[1].Width(), 333);  // the other columns keep their layout
    // Without rules the columns of the previous build are taken off, leaving the 4 fixed ones.
    BuildScraperPageFields(l, nullptr, {2});
    EXPECT_EQ(l.Count(), 4);
}

TEST(ResultTabs, RowCountsByPagesMode) {
    TRowCountInput in;
    // Each source has a number of its own, so a result shows which one a mode read.
    in.viewCount = 10;
    in.canonicalChains = 2;
    in.redirectRows = 3;
    in.reportCount = 4;
    EXPECT_EQ(PagesRowCount(pmDefault, in), 10);
    EXPECT_EQ(PagesRowCount(pmPageSpeed, in), 10);
    EXPECT_EQ(PagesRowCount(pmCanonicalChains, in), 2);
    EXPECT_EQ(PagesRowCount(pmRedirChain, in), 3);
    EXPECT_EQ(PagesRowCount(pmCustomReport, in), 4);
    // This report is counted by the view, not by reportCount, so the answer turns from 4 to 10.
    in.reportMode = cstLackOfInLinks;
    EXPECT_EQ(PagesRowCount(pmCustomReport, in), 10);
    EXPECT_EQ(PagesRowCount(pmScraping, in), 0);  // no results yet
    in.scrapingResults = true;
    EXPECT_EQ(PagesRowCount(pmScraping, in), 10);
}

TEST_F(TabColumnsTest, CellTextsMarkEmptyAndMissingMetaTexts) {
    // Whether a page belongs to the site is settled while its URL object is made. The domain is
    // set before the pages are created and can be cleared once they exist; the cells below still
    // tell them apart.
    THashedURL::SetMainDomain("example.com");
    auto html = [&](const std::string& url, int code, const char* title) {
        auto p = std::make_unique<TURIHTML>(url);
        p->Code = code;
        if (title) test::SetMeta(*p, stIndexTitle, title);
        return std::unique_ptr<TURIItem>(std::move(p));
    };
    auto empty = html("https://example.com/e", 200, nullptr);
    // A keywords tag without content is there but empty.
    test::SetMeta(static_cast<TURIHTML&>(*empty), stIndexKeywords, "");
    auto none = html("https://example.com/n", 200, nullptr);
    auto none404 = html("https://example.com/x", 404, nullptr);
    auto outside = html("https://other.org/n", 200, nullptr);
    auto titled = html("https://example.com/t", 200, "Hello");
    THashedURL::SetMainDomain("");
    TPageField meta(fidTitleMeta), plain(fidKeywords), keywords(fidKeywordsMeta), number(fidRowNumber);
    std::string out;
    GetPageCellText(*titled, meta, 0, out);
    EXPECT_EQ(out, "Hello");
    GetPageCellText(*empty, keywords, 0, out);
    EXPECT_EQ(out, GetLangMsg("fltEmpty"));
    // The same missing content gets a mark only through the meta field; the plain field stays
    // blank.
    GetPageCellText(*empty, plain, 0, out);
    EXPECT_EQ(out, "");
    GetPageCellText(*none, meta, 0, out);
    EXPECT_EQ(out, GetLangMsg("fltNULL"));
    // Only the first occurrence is marked as missing: a page without a second H1 leaves that cell
    // blank.
    TPageField secondH1(fidH1Meta, 1);
    GetPageCellText(*none, secondH1, 0, out);
    EXPECT_EQ(out, "");
    // Missing texts are not marked on a page that answered 404, nor on one outside the site.
    GetPageCellText(*none404, meta, 0, out);
    EXPECT_EQ(out, "");
    GetPageCellText(*outside, meta, 0, out);
    EXPECT_EQ(out, "");
    // The row passed in counts from zero and the number shown from one.
    GetPageCellText(*titled, number, 41, out);
    EXPECT_EQ(out, "42");
    // A hidden column gives an empty text even though the page has a title.
    meta.SetVisible(false);
    GetPageCellText(*titled, meta, 0, out);
    EXPECT_EQ(out, "");
}

TEST(ResultTabs, IndexQuerySearchURL) {
    EXPECT_EQ(
        IndexQuerySearchURL("https://www.example.com/a b"),
        "https://yandex.ru/search/?text=url%3Aexample.com%2Fa%20b%20%7C%20url%3Awww.example.com%2Fa%20b");
    EXPECT_EQ(IndexQuerySearchURL("HTTP://example.com/\xD0\xB9?x=1&y=~"),
              "https://yandex.ru/search/"
              "?text=url%3Aexample.com%2F%D0%B9%3Fx%3D1%26y%3D~%20%7C%20url%3Awww.example.com%2F%D0%"
              "B9%3Fx%3D1%26y%3D~");
}

}  // namespace
}  // namespace kes
