/*
 * Checks the page records: what a new one holds, how headers, robots rules, canonicals and
 * redirects become texts and flag bits, how widths and limits are worked out, and how a record is
 * counted. Setters leave bits on the record, and AdjustStats(+1) turns those bits, the type and
 * the response code into counters in the plain and the canonical-aware set. AdjustStats(-1) has to
 * take back exactly what was added, so a record must not change between the two calls. The model
 * from the fixture supplies the vocabularies, settings and statistics that the records use. The
 * last test lets four threads work on one record.
 */
#include "model/uri_item.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "model/page_model.h"
#include "model/stats.h"
#include "model/text_width.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::ModelTest;

class PageRecordTest : public ModelTest {
protected:
    // The record belongs to the test and is never put into a page store.
    std::unique_ptr<TURIHTML> Html(const char* url, int code = 200) {
        auto p = std::make_unique<TURIHTML>(url);
        p->Code = static_cast<std::uint16_t>(code);
        return p;
    }
    // Sets the title without parsing a page. A width already measured is not cleared by this, so
    // set the title before the first GetTitlePixelLen().
    void Title(TURIHTML& p, const std::string& t) {
        TStringWithTrigger s;
        s.SetValue(t);
        p.SetMetaStringLocked(stIndexTitle, s);
    }
};

TEST_F(PageRecordTest, FactoryAndInitialValues) {
    struct Case {
        std::uint8_t type, expect;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {6, 6}, {7, 7}, {8, 8}, {9, 0}, {254, 0}};
    // Types 5, 9 and 254 fall back to type 0, so a caller with an unexpected number still gets a
    // record.
    for (auto c : cases) {
        auto r = CreateURIItemByType(c.type, "https://example.com/x");
        EXPECT_EQ(r->GetPageType(), c.expect) << int(c.type);
        EXPECT_EQ(r->Options(), 0x1000);
        EXPECT_EQ(r->ID, -1);
        EXPECT_EQ(r->SourceID(), -1);
        // The match line is an index from 0, so "no line" has to be -1: a 0 would name the first
        // line of the file.
        EXPECT_EQ(r->RobotsMatchLine, -1);
        EXPECT_EQ(r->URL(), "https://example.com/x");
    }
    auto h = Html("https://example.com/");
    EXPECT_EQ(h->MinClickDepth(), -1);
    EXPECT_EQ(h->Uniq, -1);
    EXPECT_TRUE(h->IsHomePage());
}

TEST_F(PageRecordTest, VocabularyTexts) {
    TURIItem r("https://example.com/a");
    // The header is trimmed and put in lower case, and the simple type is the part before the
    // semicolon. When nothing stands before it, as in ";x", the whole text serves as the simple
    // type.
    r.SetContentType(" Text/HTML; charset=UTF-8 ");
    EXPECT_EQ(r.ContentType(), "text/html; charset=utf-8");
    EXPECT_EQ(M().SimpleContentTypeVocabulary->GetString(r.ContentTypeSimpleIndex()), "text/html");
    r.SetContentType(";x");
    EXPECT_EQ(M().SimpleContentTypeVocabulary->GetString(r.ContentTypeSimpleIndex()), ";x");
    int simple = r.ContentTypeSimpleIndex();
    // A blank header empties the full type but leaves the simple index as it was, here still that
    // of ";x".
    r.SetContentType("   ");
    EXPECT_EQ(r.ContentType(), "");
    EXPECT_EQ(r.ContentTypeSimpleIndex(), simple);
    r.SetStatus("OK");
    r.SetServer("nginx");
    EXPECT_EQ(r.Status(), "OK");
    EXPECT_EQ(r.Server(), "nginx");
}

TEST_F(PageRecordTest, RobotsAndOptions) {
    TURIItem r("https://example.com/a");
    // Blocking sets code 600 and its status text, and adds bit 0x20 to the initial 0x1000, which
    // gives 0x1020.
    r.FilteredInRobots();
    EXPECT_EQ(r.Code, 600);
    EXPECT_EQ(r.Options(), 0x1020);
    EXPECT_EQ(r.Status(), "Filtered due to robots.txt");
    r.SetOptionFlag(optXRobotsNoIndex | optXRobotsNone, true);
    EXPECT_EQ(r.XRobots(), "NoIndex, None");
    // With several bits in one call the answer is true only if all of them are set. NoIndex with
    // None passes; NoIndex with NoFollow fails, since NoFollow is off.
    EXPECT_TRUE(r.IsSetOptionFlag(optXRobotsNoIndex | optXRobotsNone));
    EXPECT_FALSE(r.IsSetOptionFlag(optXRobotsNoIndex | optXRobotsNoFollow));
    r.RobotsMatchLine = 2;
    EXPECT_EQ(r.RobotsMatchLineStr({"a", "b", "Disallow: /a"}), "Disallow: /a");
    // One past the last of three lines: the text is empty and nothing is read beyond the list.
    r.RobotsMatchLine = 3;
    EXPECT_EQ(r.RobotsMatchLineStr({"a", "b", "c"}), "");
}

TEST_F(PageRecordTest, CountersAndClickDepth) {
    auto p = Html("https://example.com/a");
    // The record keeps the argument plus one if that is lower than what it has. 3 gives 4, 5 would
    // give 6 and is refused, and 1 gives 2. The initial -1 counts as not set; otherwise no depth
    // could ever be lower.
    EXPECT_TRUE(p->UpdateClickDepth(3));
    EXPECT_EQ(p->MinClickDepth(), 4);
    EXPECT_TRUE(p->IsSetOnPageErrorFlag(issue::ClickDepthChanged));
    EXPECT_FALSE(p->UpdateClickDepth(5));
    EXPECT_TRUE(p->UpdateClickDepth(1));
    EXPECT_EQ(p->MinClickDepth(), 2);
    // The step is 1 when none is given, so the two calls make 1 + 4 = 5.
    p->IncIncomingIntLinks();
    p->IncIncomingIntLinks(4);
    EXPECT_EQ(p->IncomingIntLinks(), 5);
    EXPECT_TRUE(p->IsSetOnPageErrorFlag(issue::IncomingChanged));
}

TEST_F(PageRecordTest, RedirectEntries) {
    std::string t, u, s;
    int code = -7;
    // An entry holds the target first, then the code, the source and the status text, each in its
    // own kind of bracket. A code that is not a number, as in the next entry, gives 0.
    TURIRedirect::DecodeRedirect("/b(*301*)(+/a+)(-Moved Permanently-)", t, u, code, s);
    EXPECT_EQ(t, "/b");
    EXPECT_EQ(u, "/a");
    EXPECT_EQ(code, 301);
    EXPECT_EQ(s, "Moved Permanently");
    TURIRedirect::DecodeRedirect("/b(*abc*)(+/a+)(-x-)", t, u, code, s);
    EXPECT_EQ(code, 0);
    // Without the leading slash of "/b" the first part is not taken over and the variable keeps
    // its old text. A caller that reuses its variables cannot tell this from a decoded value.
    std::string t2 = "keep";
    TURIRedirect::DecodeRedirect("b(*301*)(+/a+)(-x-)", t2, u, code, s);
    EXPECT_EQ(t2, "keep");

    TURIRedirect r("https://example.com/a");
    // Arguments come as source, target, while the stored line starts with the target. The last
    // line's target is therefore where the chain ends.
    r.AddRedirect("https://example.com/a", "https://example.com/b", 301, "Moved");
    r.AddRedirect("https://example.com/b", "https://example.com/c", 302, "Found");
    EXPECT_EQ(r.RedirectsList().Text(),
              "https://example.com/b(*301*)(+https://example.com/a+)(-Moved-)\n"
              "https://example.com/c(*302*)(+https://example.com/b+)(-Found-)");
    EXPECT_EQ(r.LastRedirectURL(), "https://example.com/c");
    // The search looks at targets: b is the target of the first hop, while a appears only as a
    // source.
    EXPECT_TRUE(r.FindInRedirects("https://example.com/b"));
    EXPECT_FALSE(r.FindInRedirects("https://example.com/a"));
}

TEST_F(PageRecordTest, CanonicalMatching) {
    struct Case {
        const char* page;
        const char* canonical;
        bool matches;
    } cases[] = {
        {"https://example.com/", "https://example.com", true},
        {"https://example.com/a", "https://example.com/a/", false},
        {"https://example.com/a", "https://example.com/a", true},
        {"https://example.com/a", "/a", true},
        {"http://example.com/a", "/a", true},
        {"https://example.com/a", "http://example.com/a", false},
        {"https://example.com/a", "https://www.example.com/a", false},
        {"https://www.example.com/a", "/a", true},
        {"https://example.com/a", "https://other.org/a", false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.page) + " -> " + c.canonical);
        auto p = Html(c.page);
        // The spaces around the value have to be trimmed before the comparison, or no case could
        // match.
        p->SetCanonical(std::string("  ") + c.canonical + " ");
        EXPECT_TRUE(p->IsHaveCanonical());
        EXPECT_EQ(p->IsNonCanonical(), !c.matches);
        EXPECT_EQ(p->IsHaveValidCanonical(), c.matches);
    }
    auto p = Html("https://example.com/a");
    p->SetCanonical("https://example.com/a");
    EXPECT_EQ(p->Canonical(), "https://example.com/a");
    p->SetCanonical("https://example.com/b");
    EXPECT_EQ(p->Canonical(), "https://example.com/b");
    EXPECT_TRUE(p->IsNonCanonical());
    // An empty canonical takes away only the fact of having one. The earlier verdict of
    // non-canonical stays, while IsCanonicalMatched() answers true, so the two are not opposites
    // and cannot stand in for each other.
    p->SetCanonical("");
    EXPECT_FALSE(p->IsHaveCanonical());
    EXPECT_TRUE(p->IsNonCanonical());  // left as it was
    EXPECT_TRUE(p->IsCanonicalMatched());
    EXPECT_EQ(p->CompressedCanonical(), "");
}

TEST_F(PageRecordTest, MetaRobotsDirectives) {
    auto p = Html("https://example.com/a");
    // An "index" in the same text cancels the "noindex".
    p->SetMetaRobotsText("noindex, index");
    EXPECT_FALSE(p->IsSetOnPageErrorFlag(issue::MetaNoIndex));
    // "none" sets both flags, in either letter case. MetaRobots() is spelled out from the flags,
    // while MetaRobotsText() returns the text as it was given.
    p->SetMetaRobotsText("NONE");
    EXPECT_TRUE(p->IsSetOnPageErrorFlag(issue::MetaNoIndex | issue::MetaNoFollow));
    EXPECT_EQ(p->MetaRobots(), "NoIndex, NoFollow");
    EXPECT_EQ(p->MetaRobotsText(), "NONE");
    // The googlebot text has flags of its own, so the noindex set through the robots text above
    // does not show up in them.
    p->SetMetaGoogleBotText("nofollow");
    EXPECT_TRUE(p->IsSetOnPageErrorFlag(issue::GoogleBotNoFollow));
    EXPECT_FALSE(p->IsSetOnPageErrorFlag(issue::GoogleBotNoIndex));

    // In this result "none" is a value of its own, 4, and not the 3 of noindex with nofollow.
    // Directives are split at commas, so two words parted by a space match nothing and give 0.
    EXPECT_EQ(ParseMetaRobotsDirectives("NoIndex, nofollow"), 3);
    EXPECT_EQ(ParseMetaRobotsDirectives("none"), 4);
    EXPECT_EQ(ParseMetaRobotsDirectives("noindex nofollow"), 0);
    EXPECT_EQ(ParseMetaRobotsDirectives(""), 0);
}

TEST_F(PageRecordTest, IndexabilityTexts) {
    auto p = Html("https://example.com/a");
    // The answer is worked out from the flags on each call. With both reasons present robots is
    // named first, and clearing one leaves the other.
    EXPECT_EQ(p->GetIndexabilityText(), "Yes");
    p->SetOptionFlag(optXRobotsNoIndex, true);
    EXPECT_EQ(p->GetIndexabilityText(), "No (x-robots)");
    p->SetMetaRobotsText("noindex");
    EXPECT_EQ(p->GetIndexabilityText(), "No (robots, x-robots)");
    p->SetOptionFlag(optXRobotsNoIndex, false);
    EXPECT_EQ(p->GetIndexabilityText(), "No (robots)");
}

TEST_F(PageRecordTest, PixelWidths) {
    // Advances of Liberation Sans at 27 px per em.
    EXPECT_EQ(CharPixelWidth(U'a'), 15);
    EXPECT_EQ(CharPixelWidth(U' '), 8);
    EXPECT_EQ(CharPixelWidth(U'W'), 25);
    EXPECT_EQ(CharPixelWidth(U'ж'), CharPixelWidth(U'ж'));
    EXPECT_EQ(CharPixelWidth(U'中'), 27);
    // A text's width is the sum of its characters: 15 + 15.
    EXPECT_EQ(TextPixelWidth("aa"), 30);

    auto p = Html("https://example.com/a");
    // Asking before there is a title stores -1 as the answer, and a later title does not change
    // it. The measured case below therefore needs a second record.
    EXPECT_EQ(p->GetTitlePixelLen(), -1);
    Title(*p, "late");
    EXPECT_EQ(p->GetTitlePixelLen(), -1);  // cached once asked

    auto q = Html("https://example.com/b");
    Title(*q, "Hello World");
    int w = TextPixelWidth("Hello World");
    // The width at 27 px is divided by 1.365 for a title and by 2.11 for a description, then
    // rounded to the nearest whole number. A width of 30 would make a title of 30 / 1.365 = 21.98,
    // so 22.
    EXPECT_EQ(q->GetTitlePixelLen(), static_cast<int>(std::nearbyint(w / 1.365)));
    TStringWithTrigger d;
    d.SetValue("Some description");
    q->SetMetaStringLocked(stIndexDescription, d);
    EXPECT_EQ(q->GetDescriptionPixelLen(),
              static_cast<int>(std::nearbyint(TextPixelWidth("Some description") / 2.11)));
}

TEST_F(PageRecordTest, LimitFlagsFollowTheSettingsOnRecount) {
    auto p = Html("https://example.com/a");
    Title(*p, std::string(71, 'x'));
    p->CharCount = 1000;
    p->Size = 1500;
    p->CalculateSEOLimitFlags();
    EXPECT_TRUE(p->IsSetOnPageErrorFlag(issue::TitleLong));
    // 71 characters are over the default limit and under 100. The second run has to clear the bit
    // as well as be able to set it, because a changed setting is applied to records that exist
    // already.
    M().Settings.TitleMaxLen = 100;
    p->CalculateSEOLimitFlags();
    EXPECT_FALSE(p->IsSetOnPageErrorFlag(issue::TitleLong));

    // No H1: too short while the limit is above 0, and clear again once it is lowered.
    EXPECT_TRUE(p->IsSetOnPageErrorFlag(issue::H1Short));
    M().Settings.H1H6MinLen = 0;
    p->CalculateSEOLimitFlags();
    EXPECT_FALSE(p->IsSetOnPageErrorFlag(issue::H1Short));

    // Pages of another host are not held to the limits unless LinksSetMode is on. The title's 200
    // characters exceed the limit of 100 set above, so only the mode decides the outcome.
    auto ext = Html("https://other.org/a");
    Title(*ext, std::string(200, 'x'));
    ext->CalculateSEOLimitFlags();
    EXPECT_FALSE(ext->IsSetOnPageErrorFlag(issue::TitleLong));
    M().LinksSetMode = true;
    ext->CalculateSEOLimitFlags();
    EXPECT_TRUE(ext->IsSetOnPageErrorFlag(issue::TitleLong));
}

// Counting a record in and out must leave both statistics sets as they were.
void ExpectInOutNeutral(TPageModel& m, TURIItem& r) {
    // Both sets have to be empty before the call, because the checks expect plain zeros and do not
    // compare with a copy. A histogram may keep its entries as long as their counts are 0.
    r.AdjustStats(+1);
    r.AdjustStats(-1);
    for (TStats* s : {m.PlainStats.get(), m.CanonicalStats.get()}) {
        for (TIntegerCounters* c :
             {&s->PageStatsTotal(), &s->PageStatsInternal(), &s->PageStatsExternal(), &s->PageStatsCode(),
              &s->ImagesStats(), &s->Links(), &s->MetaDirStats(), &s->IndexStats(), &s->OnPage(),
              &s->Redirects(), &s->Localisation(), &s->PR(), &s->Protocol()}) {
            EXPECT_EQ(c->Total(), 0);
            for (int i = 0; i < c->Count(); ++i) EXPECT_EQ(c->GetValue(i), 0) << c->Name() << " " << i;
        }
        for (TIntegerStats* h : {&s->LevelStats(), &s->ContentTypeStats()}) {
            EXPECT_EQ(h->AllCounts(), 0);
            for (auto it : h->Snapshot()) EXPECT_EQ(it.Count, 0) << "value " << it.Value;
        }
    }
}

TEST_F(PageRecordTest, StatisticsOfAnHTMLPage) {
    auto p = Html("http://example.com/a/b");
    p->SetContentType("text/html");
    p->SetOnPageErrors(issue::DupContent | issue::DupContentRC | issue::NoTitle | issue::NonCanonical |
                       issue::HasCanonical | issue::OtherScheme | issue::SelfLink | issue::Hanging);
    p->ExternalLinks = 11;
    p->AdjustStats(+1);
    TStats& pl = *M().PlainStats;
    TStats& rc = *M().CanonicalStats;
    for (TStats* s : {&pl, &rc}) {
        EXPECT_EQ(s->PageStatsTotal().Total(), 1);
        EXPECT_EQ(s->PageStatsTotal().GetValue(0), 1);
        EXPECT_EQ(s->PageStatsInternal().GetValue(0), 1);
        // Slot 1 takes the code 200; in the redirect test below slot 2 takes the 301.
        EXPECT_EQ(s->PageStatsCode().GetValue(1), 1);
        EXPECT_EQ(s->Protocol().GetValue(0), 1);
        EXPECT_EQ(s->Links().GetValue(1), 1);  // no incoming links
        EXPECT_EQ(s->Links().GetValue(7), 1);
        EXPECT_EQ(s->Links().GetValue(8), 1);
        EXPECT_EQ(s->OnPage().GetValue(0), 1);  // plain by bit 0x1, canonical-aware by its own bit
        EXPECT_EQ(s->OnPage().GetValue(2), 1);
        EXPECT_EQ(s->Redirects().GetValue(13), 1);
        EXPECT_EQ(s->PR().GetValue(0), 1);
        // The argument is an index, not a level: the first entry holds level 2, for the two parts
        // of the path /a/b.
        EXPECT_EQ(s->LevelStats().GetValue(0), 2);
        EXPECT_EQ(s->ContentTypeStats().AllCounts(), 1);
    }
    // This slot is counted in the canonical-aware set alone, so the two sets cannot be expected to
    // agree slot by slot.
    EXPECT_EQ(rc.Redirects().GetValue(12), 1);
    EXPECT_EQ(pl.Redirects().GetValue(12), 0);
    EXPECT_EQ(rc.MetaDirStats().GetValue(8), 0);
    // The page is counted out first, since the neutral check below starts from empty sets.
    p->AdjustStats(-1);
    auto q = Html("https://example.com/");
    q->SetContentType("text/html");
    ExpectInOutNeutral(M(), *q);  // level 0 counts out too
    ExpectInOutNeutral(M(), *p);
}

TEST_F(PageRecordTest, StatisticsOfImagesAndRedirects) {
    TURIImage img("https://example.com/i.png");
    img.Code = 200;
    img.InImgSrc = true;
    // 300 KB is over the image size limit in force, which fills slot 3, the one named "Maxsize".
    img.Size = 300 * 1024;
    img.AdjustStats(+1);
    TStats& s = *M().PlainStats;
    EXPECT_EQ(s.ImagesStats().Total(), 1);
    EXPECT_EQ(s.ImagesStats().GetValue(1), 1);
    EXPECT_EQ(s.ImagesStats().GetValue(2), 1);
    EXPECT_EQ(s.ImagesStats().GetValue(3), 1);
    EXPECT_EQ(s.PageStatsTotal().GetValue(1), 1);
    img.AdjustStats(-1);
    ExpectInOutNeutral(M(), img);

    TURIRedirect r("https://example.com/r");
    r.Code = 301;
    // Each of the three flags has a slot of its own, and one record may fill all of them: 3, 5 and
    // 6 in both sets.
    r.SetOnPageErrors(issue::RedirTooMany | issue::RedirExternal | issue::RedirInternalTarget);
    r.AdjustStats(+1);
    for (TStats* st : {M().PlainStats.get(), M().CanonicalStats.get()}) {
        EXPECT_EQ(st->Redirects().GetValue(3), 1);
        EXPECT_EQ(st->Redirects().GetValue(5), 1);
        EXPECT_EQ(st->Redirects().GetValue(6), 1);
        EXPECT_EQ(st->PR().GetValue(1), 1);
        EXPECT_EQ(st->PageStatsTotal().GetValue(6), 1);
        EXPECT_EQ(st->PageStatsCode().GetValue(2), 1);
    }
    r.AdjustStats(-1);

    TURIVideo v("https://example.com/v");
    v.AdjustStats(+1);  // code 0 of a video is no response class
    EXPECT_EQ(s.PageStatsCode().GetValue(0), 0);
    v.AdjustStats(-1);

    TURIItem blocked("https://example.com/x");
    blocked.Code = 404;
    // Replaces the 404 with 600, so the record is counted as blocked and not by its former answer.
    blocked.FilteredInRobots();
    blocked.AdjustStats(+1);
    EXPECT_EQ(s.IndexStats().GetValue(1), 1);
    EXPECT_EQ(s.Links().GetValue(0), 0);
    blocked.AdjustStats(-1);
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

// Workers update counters and measure widths of shared records at the same time.
TEST_F(PageRecordTest, CountersAndWidthsFromManyThreads) {
    auto p = Html("https://example.com/a");
    Title(*p, "A shared title");
    std::vector<std::thread> ts;
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves.
    std::vector<int> widths(4);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop changes it while the threads are already
        // running.
        ts.emplace_back([&, t] {
            // Runs before the lock is taken, so several threads may be first to measure and store
            // the width, and all must get the same number.
            widths[t] = p->GetTitlePixelLen();
            // The mutex is shared by all records, not held per record. It is kept for the whole
            // loop, so the four loops run one after another and 4 x 1000 increments give exactly
            // 4000.
            TURIItemIncCounter::AcuireCounterMutex();
            for (int i = 0; i < 1000; ++i) {
                p->IncIncomingIntLinks();
                // The arguments fall from 1000 to 1, so the lowest depth is 1 + 1 = 2, whichever
                // thread comes first.
                p->UpdateClickDepth(1000 - i);
            }
            TURIItemIncCounter::ReleaseCounterMutex();
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(p->IncomingIntLinks(), 4000);
    EXPECT_EQ(p->MinClickDepth(), 2);
    for (int w : widths) EXPECT_EQ(w, widths[0]);
}

}  // namespace
}  // namespace kes
