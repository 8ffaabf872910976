// The page data list's rows for HTML pages, redirects and images.
#include "ui/control/page_data_rows.h"

#include <gtest/gtest.h>

#include <tuple>

#include "foundation/language.h"
#include "model/page_values.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/sample_pages.h"
#include "support/test_paths.h"

namespace kes {
namespace {

class PageDataRowsTest : public test::ModelTest {
protected:
    // The values' separator is set to a point here, so the commas expected for Russian further
    // down can come only from the language.
    void SetUp() override {
        ModelTest::SetUp();
        SetValueDecimalSeparator(".");
    }
    // Returns the first row with exactly this caption, counter included, or null. The pointer
    // leads into the vector, so callers keep the rows in a local variable while they use it.
    static const TPageDataRow* Find(const std::vector<TPageDataRow>& rows, const std::string& caption) {
        for (const auto& r : rows)
            if (r.Caption == caption) return &r;
        return nullptr;
    }
    static std::vector<std::string> Captions(const std::vector<TPageDataRow>& rows) {
        std::vector<std::string> v;
        for (const auto& r : rows) v.push_back(r.Caption);
        return v;
    }
};

TEST_F(PageDataRowsTest, HTMLPageHeadingsAndDates) {
    TURIHTML p("https://example.com/a");
    p.Code = 200;
    test::SetMeta(p, stIndexTitle, "Привет");
    // Two H1 texts share one row: the value joins them with a line break, and the caption counts 1
    // + 2 = 3 characters without that break.
    p.SetHString(0, "A");
    p.SetHString(0, "BC");
    p.TimeResponseMs = 1500;
    // A depth of -1 leaves the Level row in place with an empty value, whereas "Last change" has
    // no row at all here.
    p.SetMinClickDepth(-1);
    const auto rows = PageDataRows(p, {});
    ASSERT_NE(Find(rows, "H1 (3)"), nullptr);
    EXPECT_EQ(Find(rows, "H1 (3)")->Value, "A\nBC");
    ASSERT_NE(Find(rows, "Title (6)"), nullptr);  // characters, not bytes
    EXPECT_EQ(Find(rows, "Response time")->Value, "1.500");
    EXPECT_EQ(Find(rows, "Level")->Value, "");
    EXPECT_EQ(Find(rows, "Last change"), nullptr);
    EXPECT_TRUE(Find(rows, "HTTPS")->IsBool);
    EXPECT_TRUE(Find(rows, "HTTPS")->BoolValue);
    EXPECT_FALSE(Find(rows, "Image")->BoolValue);
    EXPECT_EQ(rows.front().Caption, "URL");
    EXPECT_EQ(Find(rows, "Redirect URL"), nullptr);
}

// The times are written with the decimal mark of the window's language, whatever the values'
// own separator (the system locale's), and the counts grouped as the grid groups them.
TEST_F(PageDataRowsTest, TimesAndCountsAreWrittenAsTheLanguageWritesThem) {
    // The language is global state, so it is reset on every way out of the test, including an
    // early return.
    struct Restore {
        ~Restore() { ResetLanguageState(); }
    } restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    TURIHTML p("https://example.com/a");
    p.Code = 200;
    p.TimeResponseMs = 4;
    // 1250 ms are 1.250 seconds. The Russian "1,250" is the same number with a decimal comma, not
    // a grouped count.
    p.TimeLoad = 1250;
    p.TimeParse = 7;
    p.WordCount = 14781;
    p.InternalLinks = 1200;
    p.ExternalLinks = 7;
    for (auto [lang, response, load, parse, words, internal] :
         {std::tuple{"en", "0.004", "1.250", "0.007", "14,781", "1,200"},
          std::tuple{"ru", "0,004", "1,250", "0,007", "14 781", "1 200"}}) {
        SetLanguage(lang);
        // The rows are built anew after each change of language, because their values are finished
        // texts.
        const auto rows = PageDataRows(p, {});
        EXPECT_EQ(Find(rows, "Response time")->Value, response) << lang;
        EXPECT_EQ(Find(rows, "Download time")->Value, load) << lang;
        EXPECT_EQ(Find(rows, "Parsing time")->Value, parse) << lang;
        EXPECT_EQ(Find(rows, "Words count")->Value, words) << lang;
        EXPECT_EQ(Find(rows, "InternalLinks")->Value, internal) << lang;
        EXPECT_EQ(Find(rows, "ExternalLinks")->Value, "7") << lang;
    }
}

TEST_F(PageDataRowsTest, RedirectsAndImages) {
    TURIRedirect r("http://example.com/old");
    r.Code = 301;
    const auto rr = PageDataRows(r, {});
    EXPECT_NE(Find(rr, "Redirect URL"), nullptr);
    EXPECT_EQ(Find(rr, "Download time"), nullptr);
    EXPECT_FALSE(Find(rr, "HTTPS")->BoolValue);

    TURIImage img("https://example.com/i.png");
    img.ImgAlt = "alt text";
    // The callback turns keys into captions: "Image" comes out as "Picture", and the other keys
    // pass through unchanged.
    const auto ri = PageDataRows(img, [](const std::string& k) { return k == "Image" ? "Picture" : k; });
    const auto c = Captions(ri);
    // Guards the indexing below, since size() - 3 would wrap around for a shorter list.
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[c.size() - 3], "Picture");
    EXPECT_EQ(c[c.size() - 2], "IMG alt (8)");
    // An image without a title still gets the row, with a count of 0.
    EXPECT_EQ(c.back(), "IMG title (0)");
    EXPECT_TRUE(Find(ri, "Picture")->BoolValue);
}

// The captions get the width of their texts but at most half the panel, rounded down, and the
// values get the rest. At 271 a wish for 140 is cut to 135, which leaves 136.
TEST(PageDataColumns, CaptionsFitTheirTextsAndValuesNeverGetLessRoom) {
    const struct {
        int captions, width, caption, value;
    } cases[] = {
        {110, 450, 110, 340},  // room enough: the captions whole, the values the rest
        {140, 250, 125, 125},  // a narrow panel: the captions give way first
        {140, 271, 135, 136},
        {110, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const TPageDataColumns cols = PageDataColumnWidths(c.captions, c.width);
        EXPECT_EQ(cols.caption, c.caption) << c.width;
        EXPECT_EQ(cols.value, c.value) << c.width;
    }
}

}  // namespace
}  // namespace kes
