/*
 * Builds pages in memory with chosen types, codes, flags and counts, then checks which of them
 * each preset filter rule accepts. The fixture owns the pages, so a test works with plain
 * references and passes them to rules that live only for one check. Settings and the links-set
 * switch sit in shared model state reached through M(), so a test sets them before it builds and
 * matches a rule. Many checks come in pairs that differ in a single property, so that only this
 * property can explain the different answers. One test also compares the rules with the statistics
 * counters, which must agree on the same pages.
 */
#include "model/fs_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/page_model.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::ModelTest;

class PresetTest : public ModelTest {
protected:
    // Takes ownership and hands back a reference that stays valid while pages_ grows: a
    // reallocation moves the unique_ptrs, not the pages they point to.
    template <class T>
    T& Keep(std::unique_ptr<T> p) {
        // Bound before the move, because p is null once it has been moved from.
        T& r = *p;
        pages_.push_back(std::move(p));
        return r;
    }
    TURIHTML& Html(const char* url, int code = 200) {
        auto& p = Keep(std::make_unique<TURIHTML>(url));
        p.Code = static_cast<std::uint16_t>(code);
        return p;
    }
    TURIItem& Item(std::uint8_t type, const char* url, int code) {
        auto& p = Keep(CreateURIItemByType(type, url));
        p.Code = static_cast<std::uint16_t>(code);
        return p;
    }
    TURIImage& Image(const char* url, int code = 200) {
        // The cast is unchecked and relies on CreateURIItemByType building a TURIImage for
        // ptImage.
        return static_cast<TURIImage&>(Item(ptImage, url, code));
    }
    // Each test gets a fresh fixture, so pages never carry over. As a member of the derived class,
    // the vector is destroyed before the ModelTest base, though after TearDown has run.
    std::vector<std::unique_ptr<TURIItem>> pages_;
};

TEST_F(PresetTest, ScopeTypeAndCodes) {
    TURIItem& redirect301 = Item(ptRedirect, "https://example.com/r", 301);
    TURIHTML& html301 = Html("https://example.com/h", 301);
    TURIItem& other = Item(ptOther, "https://example.com/o", 200);
    TURIItem& ext400 = Item(ptOther, "https://other.org/x", 400);
    TURIItem& code499 = Item(ptOther, "https://example.com/a", 499);
    TURIItem& code399 = Item(ptOther, "https://example.com/b", 399);
    TURIItem& code500 = Item(ptOther, "https://example.com/c", 500);
    TURIItem& blocked = Item(ptOther, "https://example.com/d", 404);
    blocked.SetOptionFlag(optRobotsBlocked, true);
    TURIImage& img = Image("https://example.com/i.png");

    // The rule is owned by the case, while the page is only borrowed from the fixture and must
    // outlive the table.
    struct Case {
        const char* what;
        std::unique_ptr<TFSRule> rule;
        TURIItem* page;
        bool match;
    };
    std::vector<Case> cases;
    // Takes ownership of the raw rule pointer, so each call must pass its own new object.
    auto add = [&](const char* w, TFSRule* r, TURIItem& p, bool m) {
        cases.push_back({w, std::unique_ptr<TFSRule>(r), &p, m});
    };
    // The rule is given 400 alone but covers the whole hundred: 400 and 499 are in, 399 and 500
    // are out. These four rows pin both ends.
    add("code ex 400..499 at 400", new TFSPageCodeEx(fsAll, 255, 400), ext400, true);
    add("code ex 400..499 at 499", new TFSPageCodeEx(fsAll, 255, 400), code499, true);
    add("code ex 400..499 at 399", new TFSPageCodeEx(fsAll, 255, 400), code399, false);
    add("code ex 400..499 at 500", new TFSPageCodeEx(fsAll, 255, 400), code500, false);
    // The page's code is 404, well inside the range, so only the robots flag can turn it away.
    add("code ex skips robots-blocked", new TFSPageCodeEx(fsAll, 255, 400), blocked, false);
    // This row and the next use pages with the same code 301, so the page type alone decides
    // between them.
    add("redirect 301", new TFSPageCode(fsAll, 8, 301), redirect301, true);
    add("html 301 is no redirect", new TFSPageCode(fsAll, 8, 301), html301, false);
    add("type 0 takes other", new TFSPageType(fsAll, 0), other, true);
    add("type 0 takes redirects", new TFSPageType(fsAll, 0), redirect301, true);
    add("type 0 not HTML", new TFSPageType(fsAll, 0), html301, false);
    add("type 255 takes images", new TFSPageType(fsAll, 255), img, true);
    add("internal scope", new TFSPage(fsInternal), ext400, false);
    add("external scope", new TFSPage(fsExternal), ext400, true);
    // The last argument is the condition on the flag: true lists pages where optRobotsBlocked is
    // clear, false, as in the later "blocked" row, those where it is set.
    add("allowed: not blocked", new TFSPageOptions(fsInternal, optRobotsBlocked, true), other, true);
    add("allowed: blocked", new TFSPageOptions(fsInternal, optRobotsBlocked, true), blocked, false);
    // This page carries no robots flag, so it is the internal scope that rejects it.
    add("allowed: external", new TFSPageOptions(fsInternal, optRobotsBlocked, true), ext400, false);
    add("blocked", new TFSPageOptions(fsAll, optRobotsBlocked, false), blocked, true);
    add("block all", new TFSRuleBlockAll(), other, false);
    for (const auto& c : cases) EXPECT_EQ(c.rule->Match(*c.page), c.match) << c.what;

    // A links-set project takes every page into scope.
    M().LinksSetMode = true;
    // The external page now passes, yet the blocked one still fails: the mode widens the scope but
    // leaves the option check in force.
    EXPECT_TRUE(TFSPageOptions(fsInternal, optRobotsBlocked, true).Match(ext400));
    EXPECT_FALSE(TFSPageOptions(fsInternal, optRobotsBlocked, true).Match(blocked));
}

TEST_F(PresetTest, InternalHTMLPresets) {
    // An HTML page with code 200 and an https URL, so its foreign host is the only reason for both
    // rules to refuse it.
    TURIHTML& ext = Html("https://other.org/");
    EXPECT_FALSE(TFSInternalHTML200().Match(ext));
    EXPECT_FALSE(TFSPageHTTPS().Match(ext));
    M().LinksSetMode = true;
    EXPECT_TRUE(TFSInternalHTML200().Match(ext));
    EXPECT_FALSE(TFSPageHTTPS().Match(ext));  // no links-set exception
    // Back to the ordinary scope before the remaining checks, which are about internal pages.
    M().LinksSetMode = false;

    TURIHTML& p = Html("http://example.com/deep/er/page");
    EXPECT_TRUE(TFSPageHTTP().Match(p));
    EXPECT_FALSE(TFSPageHTTPS().Match(p));
    // The level is taken from the page itself, so the check does not depend on how levels are
    // counted. Asking for one level more fails, so the argument is no upper bound.
    EXPECT_TRUE(TFSInternalHTML200Level(p.Level()).Match(p));
    EXPECT_FALSE(TFSInternalHTML200Level(p.Level() + 1).Match(p));

    // Both maxima are strict limits: 5 internal links against 5 is not too many, 101 external
    // links against 100 is. TFSLotsOfOutLinks matches although only the external count is over its
    // limit.
    p.ExternalLinks = 101;
    p.InternalLinks = 5;
    M().Settings.IntLinksCountMax = 5;
    M().Settings.ExtLinksCountMax = 100;
    EXPECT_TRUE(TFSLotsOfOutLinks().Match(p));
    EXPECT_FALSE(TFSMaxInternalLinks().Match(p));
    EXPECT_TRUE(TFSMaxExternalLinks().Match(p));
    // The lack-of-links limit is strict as well: 2 incoming links are fewer than 3 but not fewer
    // than 2.
    p.SetIncomingIntLinks(2);
    EXPECT_TRUE(TFSCustomLackOfInLinks(3).Match(p));
    EXPECT_FALSE(TFSCustomLackOfInLinks(2).Match(p));
    EXPECT_FALSE(TFSInternalNoIncomingLinks().Match(p));
    p.SetIncomingIntLinks(0);
    EXPECT_TRUE(TFSInternalNoIncomingLinks().Match(p));

    p.SetOnPageErrorFlag(issue::NoTitle | issue::NoH1, true);
    // Every flag in the mask must be set on the page. NoTitle with NoH1 matches; NoTitle with
    // TitleLong does not, since TitleLong was never set.
    EXPECT_TRUE(TFSInternalHTML200OnPage(issue::NoTitle | issue::NoH1).Match(p));
    EXPECT_FALSE(TFSInternalHTML200OnPage(issue::NoTitle | issue::TitleLong).Match(p));

    EXPECT_FALSE(TFSAlternateMediaPresent().Match(p));
    p.Rare().AlternateMedia.SetValue("only screen");
    EXPECT_TRUE(TFSAlternateMediaPresent().Match(p));
    TURIHTML& notFound = Html("https://example.com/404", 404);
    // The same media value as on the page above, so the 404 code is what keeps this page off the
    // list.
    notFound.Rare().AlternateMedia.SetValue("only screen");
    EXPECT_FALSE(TFSAlternateMediaPresent().Match(notFound));
}

TEST_F(PresetTest, TextRatioRoundsHalvesToEven) {
    // The ratio is chars * 100 / size, rounded, and matches when it is below the setting. The
    // halves show the rounding: 12.5 becomes 12 and passes under 13, where rounding up would give
    // 13 and fail; 13.5 becomes 14 and fails against 14, where cutting off would give 13 and pass.
    struct Case {
        int chars, size, setting;
        bool match;
    } cases[] = {
        {949, 10000, 10, true},                           // 9.49 -> 9
        {951, 10000, 10, false},                          // 9.51 -> 10
        {125, 1000, 13, true},                            // 12.5 -> 12
        {125, 1000, 12, false},  {135, 1000, 14, false},  // 13.5 -> 14
    };
    for (auto c : cases) {
        TURIHTML& p = Html("https://example.com/r");
        p.CharCount = c.chars;
        p.Size = c.size;
        M().Settings.TextHTMLRatioMin = c.setting;
        EXPECT_EQ(TFSMinRatioTextHTML().Match(p), c.match) << c.chars << "/" << c.size << " vs " << c.setting;
    }
}

TEST_F(PresetTest, Canonicals) {
    TURIHTML& self = Html("https://example.com/a");
    self.SetCanonical("https://example.com/a");
    TURIHTML& other = Html("https://example.com/b");
    other.SetCanonical("https://example.com/a");
    // The flags are set by hand here; the wrong and duplicate lists look at them, not at the
    // canonical's text alone.
    other.SetOnPageErrorFlag(issue::CanonicalTargetBad | issue::MultiCanonical, true);
    TURIHTML& none = Html("https://example.com/c");
    // A page of another code is in no canonical list, as the statistics leave it out.
    TURIHTML& missing = Html("https://example.com/d", 404);
    // Canonical and flags are the same as on the page "other", which leaves the 404 code as the
    // only difference.
    missing.SetCanonical("https://example.com/a");
    missing.SetOnPageErrorFlag(issue::CanonicalTargetBad | issue::MultiCanonical, true);

    EXPECT_TRUE(TFSCanonical().Match(self));
    EXPECT_TRUE(TFSCanonical().Match(other));
    EXPECT_FALSE(TFSCanonical().Match(none));
    EXPECT_TRUE(TFSValidCanonical().Match(self));
    EXPECT_FALSE(TFSValidCanonical().Match(other));
    EXPECT_TRUE(TFSNonCanonical().Match(other));
    EXPECT_TRUE(TFSWrongCanonical().Match(other));
    EXPECT_TRUE(TFSDupCanonical().Match(other));
    EXPECT_FALSE(TFSWrongCanonical().Match(self));
    // Joined with ||, so a match by any one of the four rules fails the check.
    EXPECT_FALSE(TFSCanonical().Match(missing) || TFSNonCanonical().Match(missing) ||
                 TFSWrongCanonical().Match(missing) || TFSDupCanonical().Match(missing));
    // With the setting off, all five lists are empty, even for the two pages that matched above.
    M().Settings.CheckRelCanonical = false;
    for (TURIHTML* p : {&self, &other})
        EXPECT_FALSE(TFSCanonical().Match(*p) || TFSValidCanonical().Match(*p) ||
                     TFSNonCanonical().Match(*p) || TFSWrongCanonical().Match(*p) ||
                     TFSDupCanonical().Match(*p));
}

// The statistics rows and their lists count the same pages, also when the writer finds a
// canonical's target bad or relative after the page was counted.
TEST_F(PresetTest, CanonicalCountsMatchTheirLists) {
    M().Settings.CheckRelCanonical = true;
    std::vector<TURIHTML*> pages;
    // Four pages per code, in the order of the tails: indexes 0 to 3 have code 200 and 4 to 7 have
    // code 404.
    for (int code : {200, 404}) {
        const std::string base = "https://example.com/" + std::to_string(code);
        for (const char* tail : {"/self", "/bad", "/relative", "/other"}) {
            TURIHTML& p = Html((base + tail).c_str(), code);
            p.SetCanonical(std::string(tail) == "/self" ? base + tail : "https://example.com/target");
            // Counting comes before the marks below, so marking has to correct counters that
            // already include the page.
            p.AdjustStats(1);
            pages.push_back(&p);
        }
        // Counted from the end, this is the /bad page of the group just added: index 1 in the
        // first round, 5 in the second. The next line takes /relative, index 2 or 6.
        pages[pages.size() - 3]->MarkCanonicalAfterCount(issue::NonCanonical | issue::CanonicalTargetBad);
        pages[pages.size() - 2]->MarkCanonicalAfterCount(issue::NonCanonical);
    }
    auto listed = [&](const TFSRule& rule) {
        int n = 0;
        for (TURIHTML* p : pages) n += rule.Match(*p) ? 1 : 0;
        return n;
    };
    TStats& st = *M().CanonicalStats;
    EXPECT_EQ(st.MetaDirStats().GetValue(8), listed(TFSValidCanonical()));
    EXPECT_EQ(st.MetaDirStats().GetValue(2), listed(TFSWrongCanonical()));
    EXPECT_EQ(st.Redirects().GetValue(12), listed(TFSNonCanonical()));
    // The fixed numbers keep the comparisons above from passing with zero on both sides. Of the
    // code 200 pages, /self is valid, /bad is wrong, and /bad, /relative and /other are
    // non-canonical; the 404 pages add nothing.
    EXPECT_EQ(listed(TFSValidCanonical()), 1);
    EXPECT_EQ(listed(TFSWrongCanonical()), 1);
    EXPECT_EQ(listed(TFSNonCanonical()), 3);
    // Marking twice moves nothing.
    pages[1]->MarkCanonicalAfterCount(issue::NonCanonical | issue::CanonicalTargetBad);
    // pages[1] is the /bad page with code 200, marked once already; counting it again would give
    // 2.
    EXPECT_EQ(st.MetaDirStats().GetValue(2), 1);
}

TEST_F(PresetTest, Images) {
    // The base case for the alt rule: used in an img src and without alt text. Each of the next
    // three images changes one condition, and each change takes it off the list.
    TURIImage& noAlt = Image("https://example.com/1.png");
    noAlt.InImgSrc = true;
    TURIImage& headOnly = Image("https://example.com/2.png");
    headOnly.InImgSrc = true;
    headOnly.InHEADOnly = true;
    TURIImage& linkedOnly = Image("https://example.com/3.png");
    TURIImage& withAlt = Image("https://example.com/4.png");
    withAlt.InImgSrc = true;
    withAlt.ImgAlt = "x";
    EXPECT_TRUE(TFSImageNoAlt().Match(noAlt));
    // The image has an alt text but no title, so the two rules judge separate fields.
    EXPECT_TRUE(TFSImageNoTitle().Match(withAlt));
    EXPECT_FALSE(TFSImageNoAlt().Match(headOnly));
    EXPECT_FALSE(TFSImageNoAlt().Match(linkedOnly));
    EXPECT_FALSE(TFSImageNoAlt().Match(withAlt));
    EXPECT_FALSE(TFSImageNoAlt().Match(Html("https://example.com/p")));

    M().Settings.ImageSizeMax = 100;
    TURIImage& big = Image("https://example.com/big.png", 404);
    // The limit is set in units of 1024 bytes: 100 * 1024 = 102400. One byte more matches, the
    // exact limit does not.
    big.Size = 102401;
    TURIImage& edge = Image("https://example.com/edge.png");
    edge.Size = 102400;
    EXPECT_TRUE(TFSInternalImageMaxSize().Match(big));
    EXPECT_FALSE(TFSInternalImageMaxSize().Match(edge));
    // The 404 image is refused only by the rule that asks for code 200; the size rule and the
    // plain image rule accept it whatever its code.
    EXPECT_FALSE(TFSInternalImage200().Match(big));
    EXPECT_TRUE(TFSInternalImage().Match(big));
}

TEST_F(PresetTest, PropertyPresented) {
    TURIHTML& withTitle = Html("https://example.com/t");
    TStringWithTrigger t;
    t.SetValue("Hello");
    withTitle.SetMetaStringLocked(stIndexTitle, t);
    TURIHTML& noTitle = Html("https://example.com/n");
    TURIHTML& emptyKw = Html("https://example.com/k");
    // Setting the field matters here: these keywords match fspmEmpty and not fspmPresented, while
    // a title that was never set matches fspmNull.
    emptyKw.Rare().KeyWords.SetValue("");

    EXPECT_TRUE(TFSIntHTML200PropPresented(fidTitle, fspmPresented).Match(withTitle));
    EXPECT_FALSE(TFSIntHTML200PropPresented(fidTitle, fspmNull).Match(withTitle));
    EXPECT_TRUE(TFSIntHTML200PropPresented(fidTitle, fspmNull).Match(noTitle));
    EXPECT_TRUE(TFSIntHTML200PropPresented(fidKeywords, fspmEmpty).Match(emptyKw));
    EXPECT_FALSE(TFSIntHTML200PropPresented(fidKeywords, fspmPresented).Match(emptyKw));
    // A field that does not apply never matches.
    EXPECT_FALSE(TFSIntHTML200PropPresented(fidH3, fspmNull).Match(noTitle));
    EXPECT_FALSE(TFSIntHTML200PropPresented(fidImgAlt, fspmEmpty).Match(noTitle));
}

TEST_F(PresetTest, ContentTypeIndexAndRedirectFlags) {
    TURIItem& css = Item(ptStyleSheet, "https://example.com/s.css", 200);
    css.SetContentType("text/css; charset=utf-8");
    TURIItem& css2 = Item(ptStyleSheet, "https://example.com/t.css", 200);
    css2.SetContentType("text/css");
    // The index comes from a type with a charset and still matches a page without one, so
    // parameters after the semicolon do not make a separate content type.
    EXPECT_TRUE(TFSInternal200ContentTypeIndex(css.ContentTypeSimpleIndex()).Match(css2));
    TURIItem& r = Item(ptRedirect, "https://example.com/r", 301);
    auto& rr = static_cast<TURIRedirect&>(r);
    rr.SetOnPageErrorFlag(issue::RedirLoop | issue::RedirMultiHop, true);
    EXPECT_TRUE(TFSRedirectOnPage(issue::RedirLoop).Match(r));
    // All flags of the mask are needed: RedirLoop is set but RedirRobots is not. The extra
    // RedirMultiHop flag did not disturb the match above.
    EXPECT_FALSE(TFSRedirectOnPage(issue::RedirLoop | issue::RedirRobots).Match(r));
}

}  // namespace
}  // namespace kes
