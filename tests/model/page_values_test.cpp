/*
 * Checks how a page record's fields become cell text, plain numbers and a sort order. The fixture
 * builds a page with known values, and a shared helper starts each lookup from a marker text, so a
 * test sees both the returned status and whether the output was written at all. The decimal
 * separator, the external value source and the scraping report live outside the page, so the
 * fixture or the test itself puts them back. The last tests call the number formatters directly
 * and check that rendering keeps the caller's buffer.
 */
#include "model/page_values.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/scraping_engine.h"
#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/project_data.h"
#include "model/sort_order.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::ModelTest;

class PageValuesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The separator is shared state and NumberFormats switches it to a comma, so it is set
        // before each test; the expected texts, such as "1.234", are written with a point.
        SetValueDecimalSeparator(".");
    }
    void TearDown() override {
        // A test may have attached a source that is a local of its own body. That object is gone
        // by now, so the pointer has to be cleared before another test renders a value.
        SetExternalPageValues(nullptr);
        ModelTest::TearDown();
    }
    static void Meta(TURIHTML& p, TMetaIndex i, const std::string& t) {
        TStringWithTrigger s;
        s.SetValue(t);
        p.SetMetaStringLocked(i, s);
    }
    // A small internal HTML page with the usual values.
    std::unique_ptr<TURIHTML> Page() {
        auto p = std::make_unique<TURIHTML>("https://example.com/dir/page.html");
        p->Code = 200;
        p->SetStatus("200 OK");
        p->SetContentType("text/html; charset=utf-8");
        p->SetServer("nginx");
        p->Size = 2048;
        // Together with Size this fixes the text share: 512 / 2048 gives the 25 expected for
        // fidTextHTMLRatio, both as text and as a number.
        p->CharCount = 512;
        p->TimeResponseMs = 1234;
        p->TimeLoad = 5;
        // Zero counts as a measured time: it must render as "0.000" and not as a missing value.
        p->TimeParse = 0;
        p->WordCount = 300;
        p->InternalLinks = 12;
        p->ExternalLinks = 3;
        p->SetIncomingIntLinks(7);
        p->PageRank = 0.1234567f;
        Meta(*p, stIndexTitle, "Привет World");
        Meta(*p, stIndexDescription, "A description");
        p->SetHString(0, "First heading");
        p->SetHString(1, "Sub one");
        // Slot 0 of MetaH25 extends the H2 list, so H2 holds "Sub one" and then an empty entry.
        // That lets the tests tell an empty heading (index 1) from one that does not exist (index
        // 2).
        p->Rare().MetaH25[0].AddEmpty();
        return p;
    }
    // One lookup and its outcome. Index -1 asks for the field without picking an element of a
    // list; a value of "<unchanged>" states that the call must leave the output alone.
    struct Expect {
        TFieldID id;
        int index;
        TFieldStatus status;
        const char* value;
    };
    void Check(const TURIItem& p, std::initializer_list<Expect> cases, bool forDisplay = true) {
        for (const auto& c : cases) {
            // A fresh marker for every case, so a value left over from the previous field cannot
            // pass for a result, and an emptied output differs from an untouched one.
            std::string v = "<unchanged>";
            TFieldStatus st = GetPropertyAsString(p, c.id, c.index, v, forDisplay);
            EXPECT_EQ(st, c.status) << std::hex << c.id << " index " << c.index;
            EXPECT_EQ(v, c.value) << std::hex << c.id << " index " << c.index;
        }
    }
};

// The statuses differ in what happens to the output: an unset keywords text is missing and leaves
// it alone, while an H1 index past the list is missing and empties it. Callers that reuse a buffer
// depend on this difference.
TEST_F(PageValuesTest, HTMLPageTextValues) {
    auto p = Page();
    // Page() leaves the click depth unset, which would make fidLevel not applicable, so a depth is
    // given here.
    p->SetMinClickDepth(2);
    // Worked values: 2048 bytes are 2.00 Kb; 1234 ms are 1.234 s; the URL has 33 characters; the
    // title counts 6 + 1 + 5 = 12 characters although its Cyrillic letters take two bytes each in
    // UTF-8. The page rank 0.1234567 appears as 0.123500, rounded to four decimals and padded to
    // six. fidH1Length + 1 addresses the H2 lengths, whose output is emptied even when the index
    // is not applicable.
    Check(*p, {
                  {fidURL, -1, vlExists, "https://example.com/dir/page.html"},
                  {fidStatus, -1, vlExists, "200 OK"},
                  {fidContentType, -1, vlExists, "text/html; charset=utf-8"},
                  {fidServer, -1, vlExists, "nginx"},
                  {fidTitle, -1, vlExists, "Привет World"},
                  {fidTitleMeta, -1, vlExists, "Привет World"},  // display flag reads the same value
                  {fidDescription, -1, vlExists, "A description"},
                  {fidKeywords, -1, vlMissing, "<unchanged>"},
                  {fidH1, -1, vlExists, "First heading"},
                  {fidH1, 1, vlMissing, ""},  // H1 beyond the list: missing and emptied
                  {fidH2, 0, vlExists, "Sub one"},
                  {fidH2, 1, vlMissing, ""},  // added empty
                  {fidH2, 2, vlNA, "<unchanged>"},
                  {fidH3, -1, vlNA, "<unchanged>"},
                  {fidCode, -1, vlExists, "200"},
                  {fidSize, -1, vlExists, "2.00 Kb"},
                  {fidResponseTime, -1, vlExists, "1.234"},
                  {fidParsingTime, -1, vlExists, "0.000"},
                  {fidDownloadTime, -1, vlExists, "0.005"},
                  {fidWordsCount, -1, vlExists, "300"},
                  {fidLevel, -1, vlExists, "2"},
                  {fidInternalLinks, -1, vlExists, "12"},
                  {fidIncomingLinks, -1, vlExists, "7"},
                  {fidUniq, -1, vlExists, "n/a"},
                  {fidPRStatus, -1, vlExists, "OK"},
                  {fidTextHTMLRatio, -1, vlExists, "25"},
                  {fidIndexable, -1, vlExists, "Yes"},
                  {fidURLLength, -1, vlExists, "33"},
                  {fidTitleLength, -1, vlExists, "12"},  // characters, not bytes
                  {fidKeywordsLength, -1, vlExists, ""},
                  {fidH1Length, -1, vlExists, "13"},
                  {fidH1Length + 1, 1, vlMissing, ""},
                  {fidH1Length + 1, 5, vlNA, ""},
                  {fidPageRank, -1, vlExists, "0.123500"},
                  {fidLastCheck, -1, vlExists, ""},
                  {fidLastChange, -1, vlMissing, "<unchanged>"},
                  {fidSource, -1, vlNA, "<unchanged>"},
                  {fidContent, -1, vlMissing, "<unchanged>"},
                  {fidAlternateMedia, -1, vlMissing, "<unchanged>"},
                  {fidRedirectURL, -1, vlNA, "<unchanged>"},
                  {fidImgAlt, -1, vlNA, "<unchanged>"},
                  {0x1FFFF, -1, vlNA, "<unchanged>"},
              });
}

TEST_F(PageValuesTest, LevelIndexingAndNotYetAvailableValues) {
    auto p = Page();
    // Level is the click depth, not the URL level; never reached is not applicable.
    Check(*p, {{fidLevel, -1, vlNA, "-1"}});
    // Indexing: empty for display, "n/a" not applicable for export until checked.
    Check(*p, {{fidIndexing, -1, vlExists, ""}}, true);
    // The last argument is forDisplay. The same unchecked page gives an empty existing value on
    // screen, but export gets a readable "n/a" together with a status that marks it as not
    // applicable.
    Check(*p, {{fidIndexing, -1, vlNA, "n/a"}}, false);
    p->SetIndexing(ndxIndexed);
    Check(*p, {{fidIndexing, -1, vlExists, "+"}}, false);
    p->SetIndexing(ndxNotIndexed);
    Check(*p, {{fidIndexing, -1, vlExists, "-"}}, false);
    p->SetIndexing(ndxSkipped);
    Check(*p, {{fidIndexing, -1, vlExists, "?"}}, false);
    // Page-speed and scraping values until their sources are attached.
    Check(*p, {{fidScore, -1, vlNA, "<unchanged>"},
               {fidSI, -1, vlNA, "<unchanged>"},
               {fidSizeTotal, -1, vlNA, "<unchanged>"},
               {fidResults, -1, vlExists, "0"},  // no scraping report entry
               {fidScrapResult, -1, vlNA, "<unchanged>"}});
}

TEST_F(PageValuesTest, ExternalSourcesAnswerWhenAttached) {
    struct Source : IExternalPageValues {
        // Element 0 is a filler so that the index equals the line number counted from 1:
        // RobotsMatchLine 2 picks "Disallow: /dir/".
        std::vector<std::string> lines{"", "User-agent: *", "Disallow: /dir/"};
        TFieldStatus PageSpeed(const TURIHTML&, TFieldID id, std::string& v, bool) const override {
            // Any other id is answered as missing without touching v, which is why fidFCP below
            // keeps the marker.
            if (id != fidScore) return vlMissing;
            v = "97";
            return vlExists;
        }
        const std::vector<std::string>* NumberedRobotsLines() const override { return &lines; }
    } src;
    auto p = Page();
    // The page stores just the number of the matching line. Until a source supplies the lines, the
    // column exists but its text is empty.
    p->RobotsMatchLine = 2;
    Check(*p, {{fidMatchedRobotsLine, -1, vlExists, ""}});
    SetExternalPageValues(&src);
    Check(*p, {{fidScore, -1, vlExists, "97"},
               {fidFCP, -1, vlMissing, "<unchanged>"},
               {fidMatchedRobotsLine, -1, vlExists, "Disallow: /dir/"}});
}

TEST_F(PageValuesTest, ScrapingColumnsReadTheScrapingReport) {
    ProjectData().ScrapingReport.SetRulesCount(2);
    auto task = std::make_unique<TURLScrapingTaskInfo>();
    auto r1 = std::make_unique<TScrapRuleResult>();
    r1->RuleNum = 1;
    r1->RuleResult.AddResult("first", false);
    r1->RuleResult.AddResult("second", false);
    task->RulesResult.Add(std::move(r1));
    // The total is set by hand and not derived from the results added above; fidResults shows this
    // number.
    task->RulesResult.TotalCount = 2;
    // The report takes over the task, and the page refers to it by the returned index alone.
    const int index = ProjectData().ScrapingReport.Add(std::move(task));

    auto p = Page();
    p->Rare().ScraperDataIndex = index;
    TPageField col(fidScrapResult, -1);
    // The first index picks the rule and the second the result within it, so 1 and 1 lead to
    // "second".
    col.SetIntIndex(1);
    col.SetIntIndex2(1);
    std::string v;
    EXPECT_EQ(GetPropertyAsString(*p, col, v, true), vlExists);
    EXPECT_EQ(v, "second");
    // Rule 0 lies within the rule count of 2 but has no entry for this page. The cell exists and v
    // is emptied, so the earlier "second" does not linger.
    col.SetIntIndex(0);  // a rule without results on this page
    EXPECT_EQ(GetPropertyAsString(*p, col, v, true), vlExists);
    EXPECT_EQ(v, "");
    Check(*p, {{fidResults, -1, vlExists, "2"}});

    // Sorted by a scraping column a page goes by the value its cell shows; by the count of
    // results, by that count.
    auto more = std::make_unique<TURLScrapingTaskInfo>();
    auto r2 = std::make_unique<TScrapRuleResult>();
    r2->RuleNum = 1;
    r2->RuleResult.AddResult("alpha", false);
    r2->RuleResult.AddResult("beta", false);
    more->RulesResult.Add(std::move(r2));
    // Five differs from the two results stored, so the sort by count below has to use TotalCount;
    // counting the entries would give a tie of 2 and 2.
    more->RulesResult.TotalCount = 5;
    auto q = std::make_unique<TURIHTML>("https://example.com/other.html");
    q->Code = 200;
    q->Rare().ScraperDataIndex = ProjectData().ScrapingReport.Add(std::move(more));
    const TSortColumn byValue{static_cast<std::uint32_t>(fidScrapResult), 1, 1};  // "second" / "beta"
    // Ascending order puts "second" after "beta". Passing true reverses the order, so the same
    // pair is then checked with the pages swapped.
    EXPECT_TRUE(GoesAfter(byValue, false, *p, *q));
    EXPECT_FALSE(GoesAfter(byValue, false, *q, *p));
    EXPECT_TRUE(GoesAfter(byValue, true, *q, *p));
    const TSortColumn byCount{static_cast<std::uint32_t>(fidResults), 0, 0};  // 2 / 5
    EXPECT_TRUE(GoesAfter(byCount, false, *q, *p));
    EXPECT_FALSE(GoesAfter(byCount, false, *p, *q));

    // A stale index must not be followed: the value cell is not applicable and leaves v alone,
    // while the result count falls back to "0".
    p->Rare().ScraperDataIndex = index + 5;  // outside the report
    v = "x";
    EXPECT_EQ(GetPropertyAsString(*p, col, v, true), vlNA);
    EXPECT_EQ(v, "x");
    Check(*p, {{fidResults, -1, vlExists, "0"}});
    ProjectData().ScrapingReport.Clear();
}

TEST_F(PageValuesTest, OtherRecordClasses) {
    TURIRedirect r("https://example.com/old");
    r.Code = 301;
    Check(r, {{fidRedirectURL, -1, vlExists, ""},
              {fidIncomingLinks, -1, vlExists, "0"},
              {fidTitle, -1, vlNA, "<unchanged>"}});
    r.AddRedirect("https://example.com/old", "https://example.com/mid", 301, "Moved");
    r.AddRedirect("https://example.com/mid", "https://example.com/new", 302, "Found");
    // The address comes from the last hop, but the code stays the record's own 301 and not the 302
    // of that hop.
    Check(r, {{fidRedirectURL, -1, vlExists, "https://example.com/new"}, {fidCode, -1, vlExists, "301"}});

    TURIImage img("https://example.com/a.png");
    img.ImgAlt = "logo";
    // One below 1024, so the size is still written in bytes; the 2048 of the HTML page is written
    // in Kb.
    img.Size = 1023;
    Check(img, {{fidImgAlt, -1, vlExists, "logo"},
                {fidImgTitle, -1, vlExists, ""},
                {fidSize, -1, vlExists, "1023 bytes"},
                {fidIncomingLinks, -1, vlNA, "<unchanged>"},
                {fidLevel, -1, vlNA, "<unchanged>"}});

    // A timed-out page answers code 0; a page with a source shows the source's URL while the
    // project holds that page, and nothing once it has gone.
    std::unique_ptr<TURIItem> src = std::make_unique<TURIHTML>("https://example.com/");
    // Add takes the page out of src, so the plain pointer is kept beforehand. It must not be used
    // once the store has deleted the page.
    TURIItem* srcPage = src.get();
    ASSERT_TRUE(ProjectData().PageStore.Add(src));
    TURIItem other("http://other.org/file.bin");
    other.SetSourcePage(srcPage);
    Check(other, {{fidCode, -1, vlExists, "0"},
                  {fidURL, -1, vlExists, "http://other.org/file.bin"},
                  {fidSource, -1, vlExists, "https://example.com/"},
                  {fidImgAlt, -1, vlNA, "<unchanged>"}});
    ProjectData().PageStore.Delete(srcPage);
    Check(other, {{fidSource, -1, vlNA, "<unchanged>"}});
}

TEST_F(PageValuesTest, IntValues) {
    auto p = Page();
    // Numbers follow other rules than text: an unmeasured fidUniq is vlNA with -1 here but "n/a"
    // with vlExists as text. The pixel widths are expected to equal the page's own measurement, so
    // no width is fixed in the table.
    struct Case {
        TFieldID id;
        int index;
        TFieldStatus status;
        std::int32_t value;
    } cases[] = {
        {fidCode, -1, vlExists, 200},
        {fidSize, -1, vlExists, 2048},
        {fidResponseTime, -1, vlExists, 1234},
        {fidWordsCount, -1, vlExists, 300},
        {fidIncomingLinks, -1, vlExists, 7},
        {fidUniq, -1, vlNA, -1},  // not measured: no number
        {fidTextHTMLRatio, -1, vlExists, 25},
        {fidLevel, -1, vlNA, -1},  // written even though not applicable
        {fidTitleLength, -1, vlExists, 12},
        {fidKeywordsLength, -1, vlMissing, 99},
        {fidH1Length, -1, vlExists, 13},
        {fidH1Length, 3, vlExists, -1},
        {fidH1Length + 1, 1, vlExists, 0},
        {fidTitlePixels, -1, vlExists, p->GetTitlePixelLen()},
        {fidDescriptionPixels + 0, -1, vlExists, p->GetDescriptionPixelLen()},
        {0x70011, -1, vlNA, 99},
        {fidURLLength, -1, vlExists, 33},
    };
    for (const auto& c : cases) {
        // A value that no field of this page yields, so 99 afterwards means the output was not
        // written.
        std::int32_t v = 99;
        EXPECT_EQ(GetIntProperty(*p, c.id, c.index, v), c.status) << std::hex << c.id;
        EXPECT_EQ(v, c.value) << std::hex << c.id;
    }
    TURIHTML bare("https://example.com/x");
    std::int32_t v = 99;
    // The same absent title is missing as a number but exists as empty text; the pixel width, by
    // contrast, is not applicable even as text.
    EXPECT_EQ(GetIntProperty(bare, fidTitleLength, -1, v), vlMissing);
    std::string s = "x";
    EXPECT_EQ(GetPropertyAsString(bare, fidTitleLength, -1, s, true), vlExists);
    EXPECT_EQ(s, "");  // no title: empty text
    EXPECT_EQ(GetPropertyAsString(bare, fidTitlePixels, -1, s, true), vlNA);
}

TEST_F(PageValuesTest, NumberFormats) {
    std::string s;
    struct {
        // Milliseconds are padded to three decimals, so 5 gives "0.005", and the sign is kept for
        // negative times.
        std::int32_t ms;
        const char* text;
    } ms[] = {{1234, "1.234"}, {0, "0.000"}, {5, "0.005"}, {-1500, "-1.500"}, {60000, "60.000"}};
    for (auto c : ms) {
        MsToSecondsInto(c.ms, s);
        EXPECT_EQ(s, c.text);
    }
    SetValueDecimalSeparator(",");
    MsToSecondsInto(1234, s);
    EXPECT_EQ(s, "1,234");
    // The page rank formatter follows the configured separator too, and pads 0.5 to six decimals.
    PageRankToTextInto(0.5, s);
    EXPECT_EQ(s, "0,500000");
    SetValueDecimalSeparator(".");
    PageRankToTextInto(1.0, s);
    EXPECT_EQ(s, "1.000000");
    PageRankToTextInto(0.000123456, s);
    EXPECT_EQ(s, "0.000123");
    DateTimeToTextInto(0, s);  // 1899-12-30
    EXPECT_FALSE(s.empty());
    DateTimeToTextInto(1e300, s);  // damaged value: no text, no crash
    EXPECT_EQ(s, "");
}

TEST_F(PageValuesTest, RenderingReusesTheCallersBuffer) {
    auto p = Page();
    std::string v;
    // More room than any value below needs, so a changed data pointer can only mean that the
    // string was reallocated or its buffer replaced.
    v.reserve(256);
    const char* data = v.data();
    for (TFieldID id : {fidURL, fidTitle, fidH1, fidCode, fidResponseTime, fidCanonical, fidPageRank}) {
        GetPropertyAsString(*p, id, -1, v, true);
        // Equal addresses rule out building a temporary string and moving it into v, which would
        // swap the buffer even though the capacity was sufficient.
        EXPECT_EQ(v.data(), data) << std::hex << id;
    }
}

}  // namespace
}  // namespace kes
