/*
 * Exercises a single link and lists of links: how a URL is split and reset, how a list is saved as
 * text and loaded again, where added links land, how repeats are found and how the CSV export
 * looks. The text tests fill links, save them under a list name, load the text into a fresh list
 * and compare field by field; the source page comes back as an ID in LoadedSrcURLID. The duplicate
 * tests depend on call order, because marks stay on the links after a call. Each TSimpleLinkList
 * is emptied with DeleteAll before its test ends, while a TLinkList just goes out of scope.
 */
#include "model/links.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

class LinksTest : public test::ModelTest {};

// A '#' part is split off only when something stands before it: "#only" leaves HashAnchor empty,
// while a bare '#' at the end of a URL is kept as "#".
TEST_F(LinksTest, SetURLHashPartAndClear) {
    TLink l("https://example.com/a#part");
    EXPECT_EQ(l.HashAnchor, "#part");
    EXPECT_EQ(l.URLNoHashAnchor(), "https://example.com/a");
    EXPECT_EQ(l.GetURL(), "https://example.com/a#part");
    l.SetURL("#only");
    EXPECT_EQ(l.HashAnchor, "");
    l.SetURL("https://example.com/b#");
    EXPECT_EQ(l.HashAnchor, "#");
    l.Anchor = "anchor";
    l.LinkType = ltImage;
    l.SourceClickDepth = 3;
    l.SetIsNoFollow(true);
    l.AddSourcePageID(5);
    // An empty URL resets what belongs to the old address, here the options and the list of source
    // pages. The anchor text, the type and the click depth stay, so a caller that reuses a link
    // has to set those itself.
    l.SetURL("");
    EXPECT_EQ(l.CompressedURL(), "");
    EXPECT_EQ(l.Options, 0);
    EXPECT_EQ(l.SourcePageIDList(), nullptr);
    EXPECT_EQ(l.Anchor, "anchor");
    EXPECT_EQ(l.LinkType, ltImage);
    EXPECT_EQ(l.SourceClickDepth, 3);
}

// The URLs contain the quote that encloses a field and the ~{~}~ that separates fields, also both
// together and a quote at the very end, so a reader that merely splits on the separator would cut
// them in the wrong place.
TEST_F(LinksTest, TextFormRoundTripsAnyURL) {
    TURIHTML src("https://example.com/src");
    src.ID = 42;
    TSimpleLinkList list;
    const char* urls[] = {"https://example.com/it's", "https://example.com/a~{~}~b",
                          "https://example.com/q'~{~}~'x", "https://other.org/p?a=1&b='2'",
                          "https://example.com/end'"};
    for (const char* u : urls) {
        TLink* l = list.Add(u);
        l->SrcPage = &src;
        l->SourceClickDepth = 2;
        l->SetIsNoFollow(true);
    }
    std::string text;
    list.SaveAsCSV(text, "ready");
    TSimpleLinkList back;  // keeps the order (a TLinkList puts type-0 links first)
    // Starts at a value no load can report, so the check for 0 also proves that LoadFromCSV writes
    // the counter when nothing was skipped.
    int skipped = -1;
    back.LoadFromCSV(text, "ready", &skipped);
    EXPECT_EQ(skipped, 0);
    ASSERT_EQ(back.Count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(back[i]->GetURL(), urls[i]);
        EXPECT_EQ(back[i]->LoadedSrcURLID, 42);
        EXPECT_EQ(back[i]->SourceClickDepth, 2);
        EXPECT_TRUE(back[i]->IsNoFollow());
        EXPECT_EQ(back[i]->URIItemID, -1);  // a link the crawl found names no page of its own
    }
    list.DeleteAll();
    back.DeleteAll();

    // What a page fetched for a queued link takes from it comes back too: an image's alt and
    // title (line breaks and backslashes kept), the link's kind, marks, counts and the pages
    // that linked to it while it waited, and the ID of the page it crawls again.
    TSimpleLinkList images;
    TLink* img = images.Add("https://example.com/i.png");
    img->SrcPage = &src;
    img->LinkType = ltImage;
    // A raw line break would end the record early, and the backslash, quotes and separator have to
    // come back as plain text.
    img->Alt = "two\nlines \\ and 'quotes' ~{~}~";
    img->Title = "t\r";
    img->Anchor = "a";
    img->HashAnchor = "#h";
    img->Hreflang = "de";
    img->IsLinkFromHEAD = true;
    img->SetIsCanonical(true);
    img->SetIsCoded(true);
    img->IncomingLinksCounter = 4;
    img->CanonicalLinksCounter = 1;
    // Page ID 0 is a real entry here and must not be dropped as if it were unset. The next two
    // calls differ in one flag only, so losing or swapping the flags would show in the comparison
    // below.
    img->AddSourcePageID(0);
    img->AddSourcePageID(17, true, true);
    img->AddSourcePageID(18, false, true);
    img->URIItemID = 11;
    text.clear();
    images.SaveAsCSV(text, "ready");
    TSimpleLinkList imagesBack;
    imagesBack.LoadFromCSV(text, "ready");
    ASSERT_EQ(imagesBack.Count(), 1);
    const TLink& b = *imagesBack[0];
    EXPECT_EQ(b.LinkType, ltImage);
    EXPECT_EQ(b.Alt, img->Alt);
    EXPECT_EQ(b.Title, img->Title);
    EXPECT_EQ(b.Anchor, "a");
    EXPECT_EQ(b.HashAnchor, "#h");
    EXPECT_EQ(b.Hreflang, "de");
    EXPECT_TRUE(b.IsLinkFromHEAD);
    EXPECT_TRUE(b.IsCanonical());
    EXPECT_TRUE(b.IsCoded());
    // A mark that was not set must stay off: this catches option bits that shift on the way
    // through the text.
    EXPECT_FALSE(b.IsInitial());
    EXPECT_EQ(b.IncomingLinksCounter, 4);
    EXPECT_EQ(b.CanonicalLinksCounter, 1);
    ASSERT_NE(b.SourcePageIDList(), nullptr);
    EXPECT_EQ(*b.SourcePageIDList(), (TLinkSources{{0}, {17, true, true}, {18, false, true}}));
    EXPECT_EQ(b.LoadedSrcURLID, 42);
    EXPECT_EQ(b.URIItemID, 11);
    images.DeleteAll();
    imagesBack.DeleteAll();

    // A URL with a line break is written percent-encoded so its line stays one line.
    TSimpleLinkList one;
    one.Add("https://example.com/a\nb");
    text.clear();
    one.SaveAsCSV(text, "");
    // Saved without a header line, one link gives two line ends: its own and that of the closing
    // *-* line. A raw break inside the URL would make it three.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    one.DeleteAll();
}

TEST_F(LinksTest, TextFormFramesAndBrokenLines) {
    TLinkList empty;
    std::string text;
    empty.SaveAsCSV(text, "ready");
    // An empty list still writes its header and closing line, and loading that frame gives no
    // links rather than a skipped line.
    EXPECT_EQ(text, "*-*ready\r\n*-*\r\n");
    TLinkList none;
    none.LoadFromCSV(text, "ready");
    EXPECT_EQ(none.Count(), 0);

    // Lines written in the plain form (unquoted fields) and broken lines.
    const std::string u = THashedURL::CompressURL("https://example.com/x");
    // The saved lines hold the URL in its compressed form, so the sample is built with
    // CompressURL. The text before the header and after the closing line checks that loading keeps
    // to the frame.
    std::string saved = "junk\r\n*-*ready\r\n" + u + "~{~}~3~{~}~7~{~}~1\r\n" + "'" + u +
                        "'~{~}~'1'~{~}~'x'~{~}~'1'\r\n" + "'" + u + "'~{~}~'flags'~{~}~'8'~{~}~'2'\r\n" +
                        "one field only\r\n" + "'" + u + "'~{~}~'1'\r\n" + "*-*\r\nafter\r\n";
    TSimpleLinkList q;
    int skipped = 0;
    q.LoadFromCSV(saved, "ready", &skipped);
    // Five lines lie inside the frame. The three with four fields load; the ones with one and two
    // fields are skipped and counted. "junk" and "after" are outside it and count as neither.
    ASSERT_EQ(q.Count(), 3);
    EXPECT_EQ(skipped, 2);
    // The first line has no quotes around its fields: 3 is read as the options, which include
    // nofollow, and 7 as the source page ID.
    EXPECT_TRUE(q[0]->IsNoFollow());
    EXPECT_EQ(q[0]->LoadedSrcURLID, 7);
    EXPECT_EQ(q[1]->Options, 0);  // a bad flags field only clears the options
    EXPECT_EQ(q[1]->LoadedSrcURLID, 8);
    EXPECT_EQ(q[2]->LoadedSrcURLID, 0);
    EXPECT_EQ(q[2]->GetURL(), "https://example.com/x");
    q.DeleteAll();

    // Without a header line the text is read from its first line.
    TLinkList noHeader;
    TSimpleLinkList w;
    w.Add("https://example.com/y");
    std::string t2;
    w.SaveAsCSV(t2, "");
    noHeader.LoadFromCSV(t2, "ready");
    EXPECT_EQ(noHeader.Count(), 1);
    w.DeleteAll();
}

TEST_F(LinksTest, PlacementDupesAndCopies) {
    TLinkList l;
    for (std::uint8_t t : {ltImage, ltLink, ltScript, ltAlternate}) {
        auto k = std::make_unique<TLink>("https://example.com/t" + std::to_string(t));
        k->LinkType = t;
        l.Add(std::move(k));
    }
    std::vector<int> order;
    for (TLink* k : l.Items()) order.push_back(k->LinkType);
    // Links and alternates go to the front as they arrive, images and scripts to the back. Added
    // as image, link, script, alternate, they end up as alternate, link, image, script.
    EXPECT_EQ(order, (std::vector<int>{6, 0, 2, 1}));
    // Taken in one go, the links get the same places as added one by one, behind those there.
    TLinkList many;
    many.Add(std::make_unique<TLink>("https://example.com/old"))->LinkType = ltLink;
    std::vector<std::unique_ptr<TLink>> batch;
    for (std::uint8_t t : {ltImage, ltLink, ltScript, ltAlternate, ltLink}) {
        // The size is read before the new element goes in, so the names run from m0 to m4 in batch
        // order.
        batch.push_back(std::make_unique<TLink>("https://example.com/m" + std::to_string(batch.size())));
        batch.back()->LinkType = t;
    }
    // A null entry is passed over: six pointers go in and five new links appear.
    batch.push_back(nullptr);
    many.AddMany(std::move(batch));
    std::vector<std::string> got;
    for (TLink* k : many.Items()) got.push_back(k->GetURL().substr(20));
    // Each link or alternate is put before the earlier ones, so m1, m3, m4 come out reversed ahead
    // of "old", while m0 and m2 follow it in their own order.
    EXPECT_EQ(got, (std::vector<std::string>{"m4", "m3", "m1", "old", "m0", "m2"}));

    TLinkList d;
    for (const char* a : {"one", "two", "three"}) d.Add("https://example.com/same", ltLink)->Anchor = a;
    // The stricter call has to come first: with anchors compared the three links differ, and
    // without them two of the three repeat the first. In the other order the marks already set
    // would hide what the anchors do.
    EXPECT_EQ(d.MarkDupes(true), 0);
    EXPECT_EQ(d.MarkDupes(false), 2);
    EXPECT_FALSE(d[0]->IsDupe());

    TLinkList r;
    r.Add("https://example.com/rejected", ltLink)->SetIsRejected(true);
    r.Add("https://example.com/second", ltLink);
    r.Add("https://example.com/second", ltImage);
    // The rejected link is left out, and the two links to /second count as one although their
    // types differ.
    auto u = r.DupUniqNoRejected();
    ASSERT_EQ(u->Count(), 1);
    EXPECT_EQ(u->First()->GetURL(), "https://example.com/second");
    EXPECT_THROW(TLinkList().First(), std::out_of_range);
    TLinkList e;
    e.DeleteLast();
    EXPECT_EQ(e.RemoveLast(), nullptr);
    // Removes by type: both ltLink entries go, the rejected one included, and the image remains.
    // The count also shows that DupUniqNoRejected left the source list whole.
    r.Delete(static_cast<std::uint8_t>(ltLink));
    EXPECT_EQ(r.Count(), 1);
}

// The marks of the one-pass MarkDupes and DupUniqNoRejected equal those of the plain
// pairwise comparison they replace, whatever the order, the anchors and earlier marks.
std::vector<bool> PairwiseDupeMarks(const TLinkList& list, bool matchAnchors, int& count) {
    std::vector<bool> dupe;
    for (const TLink* l : list.Items()) dupe.push_back(l->IsDupe());
    const std::size_t n = dupe.size();
    count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A link marked earlier neither marks others nor is counted again. For "!/a|1", "/a|1",
        // "/a|1", "/a|2" the second link becomes the one kept, giving a count of 2 by URL alone
        // and 1 with anchors.
        if (dupe[i]) continue;
        // Starting at 0 is harmless: an equal unmarked link before i would already have marked i
        // on its own turn, so the first unmarked link of a group is the one that stays.
        for (std::size_t j = 0; j < n; ++j) {
            const TLink& a = *list[static_cast<int>(i)];
            const TLink& b = *list[static_cast<int>(j)];
            if (j == i || dupe[j]) continue;
            if (a.Hash() == b.Hash() && a.CompareURL(b) && (!matchAnchors || a.Anchor == b.Anchor)) {
                dupe[j] = true;
                ++count;
            }
        }
    }
    return dupe;
}

TEST_F(LinksTest, DupeMarksEqualThePairwiseComparison) {
    struct TCase {
        const char* name;
        // "path|anchor", a leading '!' for a link marked before the call, a leading '~' for a rejected one
        std::vector<std::string> links;
    };
    const std::vector<TCase> cases = {
        {"empty", {}},
        {"all different", {"/a|x", "/b|x", "/c|x"}},
        {"one URL, three anchors", {"/same|one", "/same|two", "/same|three"}},
        {"repeats apart", {"/a|1", "/b|1", "/a|1", "/c|2", "/b|2", "/a|2"}},
        {"first of a group marked before", {"!/a|1", "/a|1", "/a|1", "/a|2"}},
        {"later ones marked before", {"/a|1", "!/a|1", "/a|2", "!/a|2"}},
        {"hash part and query differ", {"/a|", "/a#top|", "/a?q=1|", "/A|", "/a|"}},
        {"rejected in between", {"~/a|1", "/a|1", "~/b|", "/b|", "/b|"}},
        {"empty anchors", {"/x|", "/x|", "/x|t", "/y|", "/x|"}},
    };
    for (const TCase& c : cases) {
        for (bool matchAnchors : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (matchAnchors ? ", anchors" : ", URLs"));
            // Built anew for each mode, since the marks left by one MarkDupes call would change
            // the result of the next.
            TLinkList list;
            for (std::string spec : c.links) {
                const bool marked = spec.starts_with('!'), rejected = spec.starts_with('~');
                if (marked || rejected) spec.erase(0, 1);
                const std::size_t bar = spec.find('|');
                TLink* l = list.Add("https://example.com" + spec.substr(0, bar), ltLink);
                l->Anchor = spec.substr(bar + 1);
                l->SetIsDupe(marked);
                l->SetIsRejected(rejected);
            }
            int expectedCount = 0;
            // Has to run before MarkDupes, because the comparison starts from the marks the links
            // carry at that moment.
            const std::vector<bool> expected = PairwiseDupeMarks(list, matchAnchors, expectedCount);
            std::vector<std::string> before;
            for (const TLink* l : list.Items()) before.push_back(l->GetURL() + "|" + l->Anchor);

            auto unique = list.DupUniqNoRejected();
            std::vector<std::string> expectedUnique;
            // Keeps URLs in order of first appearance and looks at rejection but not at duplicate
            // marks. A rejected link does not use up its URL: "~/a", "/a", "~/b", "/b", "/b" gives
            // /a and /b.
            for (const TLink* l : list.Items()) {
                bool seen = false;
                for (const std::string& u : expectedUnique) seen = seen || u == l->URLNoHashAnchor();
                if (!l->IsRejected() && !seen) expectedUnique.push_back(l->URLNoHashAnchor());
            }
            std::vector<std::string> gotUnique;
            for (const TLink* l : unique->Items()) gotUnique.push_back(l->URLNoHashAnchor());
            EXPECT_EQ(gotUnique, expectedUnique);

            EXPECT_EQ(list.MarkDupes(matchAnchors), expectedCount);
            std::vector<bool> got;
            std::vector<std::string> after;
            for (const TLink* l : list.Items()) {
                got.push_back(l->IsDupe());
                after.push_back(l->GetURL() + "|" + l->Anchor);
            }
            EXPECT_EQ(got, expected);
            EXPECT_EQ(after, before);  // nothing moves
        }
    }
}

TEST_F(LinksTest, DecodeAndAddAndExternalDomain) {
    TLinkList l;
    // An empty URL adds nothing and returns null, so callers must check the result before using
    // it.
    EXPECT_EQ(l.DecodeAndAdd("", ltLink), nullptr);
    TLink* c = l.DecodeAndAdd("https://example.com/a%20b", ltLink);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsCoded());
    TLink* alt = l.AddLinkAlternate("https://example.com/en", "en");
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->Hreflang, "en");
    EXPECT_EQ(alt->LinkType, ltAlternate);

    TLink ext("https://other.org/page?ref=example.com");
    // The name is matched against the link's host, so example.com in the query does not count. A
    // link to example.com itself is not external here, even though its host matches the name.
    EXPECT_FALSE(ext.IsExternalDomain("example.com"));
    EXPECT_TRUE(ext.IsExternalDomain("other.org"));
    TLink in("https://example.com/page");
    EXPECT_FALSE(in.IsExternalDomain("example.com"));
}

TEST_F(LinksTest, CsvExport) {
    test::TempDir dir;
    TLinkList l;
    TLink* k = l.Add("https://example.com/a#h", ltImage);
    k->Alt = "alt, with comma";
    k->Title = "t";
    l.SaveToCSVFile(dir.file("links.csv"));
    // Binary mode keeps the bytes as they were written, without line end translation.
    std::ifstream f(dir.file("links.csv"), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_NE(ss.str().find("URL"), std::string::npos);
    EXPECT_NE(ss.str().find("https://example.com/a#h"), std::string::npos);
    // A value with a comma must be quoted, or it would spread over two columns.
    EXPECT_NE(ss.str().find("\"alt, with comma\""), std::string::npos);
}

}  // namespace
}  // namespace kes
