/*
 * Checks how a project's self links and anchor texts are held in memory, written to the project's
 * tables and read back. The fixture opens a database in a temporary folder and ties both lists to
 * it and to project 7, whose number ends the table names: selflinks7, kwd7 and pageanchors7. The
 * two round-trip tests fill a list, create its table, save, slip in extra rows with plain SQL,
 * then load and compare. A table has to exist before a list with entries is saved to it, and
 * StoredItems tells how many entries the last save stored.
 */
#include <gtest/gtest.h>

#include "foundation/base.h"
#include "foundation/language.h"
#include "foundation/project.h"
#include "model/anchors.h"
#include "model/page_anchors.h"
#include "model/page_model.h"
#include "model/self_links.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace kes {
namespace {

class TablesTest : public test::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        base_.Open(dir_.file("t.db3"), true);
        // The ID becomes part of the table names, so it is set before a test makes its first table
        // call.
        project_.ID = 7;
        links_.Project = &project_;
        links_.Base = &base_;
        anchors_.Project = &project_;
        anchors_.Base = &base_;
    }
    // Members are destroyed in reverse order: the lists go first, then the project and database
    // they point to, and last the folder that holds the database file. Keep this order when adding
    // members.
    test::TempDir dir_;
    TBase base_;
    TProject project_;
    TSelfLinks links_;
    TAnchors anchors_;
};

TEST_F(TablesTest, SelfLinksTargets) {
    TURIHTML page("https://example.com/a");
    // The target is cut down against the page's own URL. A link to the page itself leaves an empty
    // string, and one that only adds a query leaves "?q=1". Letters are compared exactly, so the
    // EXAMPLE.com link is kept whole, and so is the link to the site root, which does not begin
    // with the page's URL.
    links_.Add(&page, "https://example.com/a", "x", false);
    links_.Add(&page, "https://example.com/a?q=1", "x", false);
    links_.Add(&page, "https://EXAMPLE.com/a#b", "x", false);
    links_.Add(&page, "https://example.com/", "x", false);
    ASSERT_EQ(links_.Count(), 4);
    EXPECT_EQ(links_.Items()[0].LinkTo, "");
    EXPECT_EQ(links_.Items()[1].LinkTo, "?q=1");
    EXPECT_EQ(links_.Items()[2].LinkTo, "https://EXAMPLE.com/a#b");
    EXPECT_EQ(links_.Items()[3].LinkTo, "https://example.com/");
    // A null page has to be accepted without a failure.
    links_.RemovePage(nullptr);
    TSelfLinks parser;  // no project: no table, entries only
    parser.Add(&page, "https://example.com/a#t", "t", true);
    parser.RemovePage(&page);
    EXPECT_EQ(parser.Count(), 0);
}

TEST_F(TablesTest, SelfLinksRoundTripThroughTheTable) {
    TURIHTML a("https://example.com/a"), b("https://example.com/b");
    TURIItem img("https://example.com/i.png");
    a.ID = 1;
    b.ID = 2;
    img.ID = 3;
    // The links of b are added on both sides of those of a, so the order after the load shows that
    // rows come back grouped by page ID: a's two at 0 and 1, then b's from index 2. The two equal
    // links of a are both kept, which makes four.
    links_.Add(&b, "https://example.com/b#x", "bx", true);
    links_.Add(&a, "https://example.com/a#1", "one", false);
    links_.Add(&a, "https://example.com/a#1", "one", false);
    links_.Add(&b, "https://example.com/b#y", "by", false);
    links_.ResetTable();
    links_.DBWrite({});
    EXPECT_EQ(links_.StoredItems, 4);
    // A row of a page no longer there, and one of a non-HTML page, are skipped.
    TFastQuery ins("INSERT INTO selflinks7 (page_id, linkto, nofollow, anchor) VALUES (:ID, '#z', 0, 'z')",
                   base_);
    ins.BindInt(0, 3).ExecSQL();
    ins.BindInt(0, 99).ExecSQL();

    int lookups = 0, maxSet = -1;
    TPageLookup pages;
    pages.itemByID = [&](std::int32_t id) -> TURIItem* {
        ++lookups;
        return id == 1 ? static_cast<TURIItem*>(&a) : id == 2 ? &b : id == 3 ? &img : nullptr;
    };
    // Clear() empties the list and its stored figure but leaves the table alone, so the load below
    // still finds its rows.
    links_.Clear();
    EXPECT_EQ(links_.StoredItems, 0);
    links_.DBLoad(
        [&](TPBSetMode m, std::int32_t v) {
            if (m == pbSetMax) maxSet = v;
        },
        pages);
    // The progress maximum counts the table's rows before any are skipped: the four saved and the
    // two inserted by hand.
    EXPECT_EQ(maxSet, 6);
    // The figure is the rows of pages held, not the table's (work cut before the save wrote
    // its pages' rows and left the figure of before).
    EXPECT_EQ(project_.Metrics.SelfLinksCount.load(), 4);
    ASSERT_EQ(links_.Count(), 4);
    // The IDs are 1, 2, 3 and 99. Four lookups for six rows hold only while rows of one ID stand
    // together, so the load depends on their order.
    EXPECT_EQ(lookups, 4);  // once per run of rows with one ID
    EXPECT_EQ(links_.Items()[0].HTMLPage, &a);
    EXPECT_EQ(links_.Items()[2].LinkTo, "#x");
    EXPECT_TRUE(links_.Items()[2].IsNoFollow);

    // RemovePage() works on both sides: a's two links leave the list and its two rows leave the
    // table, so 6 rows become 4. RemoveFromList() below touches memory alone, and RemovePageRows()
    // the table.
    links_.RemovePage(&a);
    EXPECT_EQ(links_.Count(), 2);
    EXPECT_EQ(TableRecordCount("selflinks7", {}, base_), 4);
    // Many pages at once leave the list in one pass; their rows go page by page.
    TURIHTML c("https://example.com/c");
    links_.Add(&c, "https://example.com/c#1", "c", false);
    links_.RemoveFromList({&b, &img});
    ASSERT_EQ(links_.Count(), 1);
    EXPECT_EQ(links_.Items()[0].HTMLPage, &c);
    EXPECT_EQ(TableRecordCount("selflinks7", {}, base_), 4);
    links_.RemovePageRows(&b);
    // What remains are the two rows inserted by hand, for IDs 3 and 99.
    EXPECT_EQ(TableRecordCount("selflinks7", {}, base_), 2);

    links_.DeleteDBTable(7);
    EXPECT_FALSE(TableExists("selflinks7", base_));
}

TEST_F(TablesTest, SelfLinksLoadStopsWhenCancelled) {
    TURIHTML a("https://example.com/a");
    a.ID = 1;
    for (int i = 0; i < 5; ++i) links_.Add(&a, "https://example.com/a#" + std::to_string(i), "", false);
    links_.ResetTable();
    links_.DBWrite({});
    M().ProjectLoadCancelled = true;
    TPageLookup pages{nullptr, [&](std::int32_t) -> TURIItem* { return &a; }};
    // The list still holds the five links just saved when this load starts. A count of 0 therefore
    // shows that the old entries are dropped and that no row is taken in while the cancel flag is
    // set.
    links_.DBLoad({}, pages);
    EXPECT_EQ(links_.Count(), 0);
    M().ProjectLoadCancelled = false;
}

TEST_F(TablesTest, FailedSelfLinksSaveStoresNoCount) {
    TURIHTML a("https://example.com/a");
    a.ID = 1;
    links_.Add(&a, "https://example.com/a#1", "", false);
    // A figure left from an earlier save, so that the 0 expected after the failure can only come
    // from DBWrite() resetting it.
    links_.StoredItems = 5;
    // No table: the insert fails, nothing stays and no count is claimed.
    EXPECT_THROW(links_.DBWrite({}), EDatabaseError);
    EXPECT_EQ(links_.StoredItems, 0);

    links_.Clear();
    // The table is still missing, so this call passes only because an empty list never reaches the
    // insert.
    links_.DBWrite({});  // nothing to write: the count stays
    EXPECT_EQ(links_.StoredItems, 0);
}

TEST_F(TablesTest, AnchorGroupsAndTableRoundTrip) {
    // The repeated text becomes one entry with count 2, and the empty text is an entry too, which
    // makes four. The length groups count uses, not distinct texts, so two-word anchors give 2.
    // The empty text has no words and falls into no group.
    anchors_.AppendFromLocked({"two words", "two words", "one", "three word text", ""});
    anchors_.UpdateAnchorsArrays();
    EXPECT_EQ(anchors_.AnchorsCountArray.size(), 4u);
    ASSERT_EQ(anchors_.AnchorsWorldCountArray.size(), 3u);
    EXPECT_EQ(anchors_.AnchorsWorldCountArray[0], std::make_pair(TAnchors::WordCountLabel(1), 1));
    EXPECT_EQ(anchors_.AnchorsWorldCountArray[1], std::make_pair(TAnchors::WordCountLabel(2), 2));
    EXPECT_EQ(anchors_.AnchorsWorldCountArray[2], std::make_pair(TAnchors::WordCountLabel(3), 1));
    EXPECT_EQ(TAnchors::WordCountLabel(12), "12");

    CreateKeywordsTable(&project_, &base_);
    anchors_.DBSave({});
    EXPECT_EQ(anchors_.StoredItems, 4);
    // Gives the load a second row for "one". The metric counts all five rows, while the list keeps
    // the count of 1 and does not add the 50.
    TFastQuery dup("INSERT INTO kwd7 (kw, cnt) VALUES ('one', 50)", base_);
    dup.ExecSQL();

    TAnchors loaded;
    loaded.Project = &project_;
    loaded.Base = &base_;
    loaded.DBLoad({});
    EXPECT_EQ(project_.Metrics.AnchorsCount.load(), 5);
    ASSERT_NE(loaded.Find("one"), nullptr);
    EXPECT_EQ(loaded.Find("one")->Count, 1);  // the first row wins
    EXPECT_EQ(loaded.Find("two words")->Count, 2);
    EXPECT_EQ(loaded.Find("two words")->WordCount, 2);
    EXPECT_EQ(loaded.AnchorsWorldCountArray.size(), 3u);
    DropKeywordsTable(&project_, &base_);
    EXPECT_FALSE(TableExists("kwd7", base_));
}

// A page's anchors, packed with their counts, go into the statistics and out again; a text
// counted out to nothing leaves the report and the table, and the table made again from the
// pages' rows equals the counts in memory.
TEST_F(TablesTest, PageAnchorsCountInAndOutAndRecountFromTheirRows) {
    // Packing folds repeats into one entry with a count, keeps the order of first appearance and
    // does not drop the empty text: five anchors become three entries.
    const std::string home = PackAnchors({"Home", "next", "Home", "", "Home"});
    std::vector<std::pair<std::string, std::int32_t>> unpacked;
    ForEachPackedAnchor(home, [&](std::string_view t, std::int32_t n) { unpacked.emplace_back(t, n); });
    EXPECT_EQ(unpacked,
              (std::vector<std::pair<std::string, std::int32_t>>{{"Home", 3}, {"next", 1}, {"", 1}}));
    // A damaged pack gives what comes before the damage.
    unpacked.clear();
    // The cut byte belongs to the last entry, so the two before it are still handed out.
    ForEachPackedAnchor(home.substr(0, home.size() - 1),
                        [&](std::string_view t, std::int32_t n) { unpacked.emplace_back(t, n); });
    EXPECT_EQ(unpacked.size(), 2u);

    const std::string other = PackAnchors({"Home", "more"});
    // The second argument is the sign of the change. Home goes from 3 to 4 and back to 1, while
    // "next" and the empty text end at nothing and are no longer found.
    anchors_.AddPacked(home, 1);
    anchors_.AddPacked(other, 1);
    anchors_.AddPacked(home, -1);
    // Counting out a text that was never counted in must not leave an entry with a negative count;
    // the size stays 2.
    anchors_.AddPacked(PackAnchors({"never counted"}), -1);
    EXPECT_EQ(anchors_.Size(), 2u);
    EXPECT_EQ(anchors_.Find("next"), nullptr);
    ASSERT_NE(anchors_.Find("Home"), nullptr);
    EXPECT_EQ(anchors_.Find("Home")->Count, 1);
    anchors_.UpdateAnchorsArrays();
    EXPECT_EQ(anchors_.AnchorsCountArray,
              (std::vector<std::pair<std::string, std::int32_t>>{{"Home", 1}, {"more", 1}}));
    anchors_.AddPacked(PackAnchors({"next"}), 1);  // back from nothing
    EXPECT_EQ(anchors_.Find("next")->Count, 1);

    // The rows of the pages kept: the statistics made from them alone.
    CreatePageAnchorsTable(project_, base_);
    ASSERT_TRUE(KeepsPageAnchors(project_, base_));
    // Page b's row is taken out again below, so the recount sees only page a's anchors, Home and
    // more, once each.
    for (const auto& [url, packed] : {std::pair{"a", other}, std::pair{"b", PackAnchors({"next"})}}) {
        TFastQuery q("INSERT INTO pageanchors7 (url, anchors) VALUES (:U, :A)", base_);
        q.BindText(0, url);
        q.BindBlob(1, packed.data(), packed.size());
        q.ExecSQL();
    }
    // Taking also removes the row, so the same call a second time gives an empty string.
    EXPECT_EQ(TakePageAnchors(project_.ID, "b", base_), PackAnchors({"next"}));
    EXPECT_EQ(TakePageAnchors(project_.ID, "b", base_), "");
    TAnchors recounted;
    recounted.Project = &project_;
    recounted.Base = &base_;
    recounted.AddPacked(home, 1);  // what memory held is replaced
    ASSERT_TRUE(RecountAnchorsFromRows(project_, recounted, base_));
    // This test never created the keyword table itself, so a fresh list that loads both texts
    // shows that the recount made and filled it, not only the list in memory.
    TAnchors loaded;
    loaded.Project = &project_;
    loaded.Base = &base_;
    loaded.DBLoad({});
    EXPECT_EQ(loaded.CountsLocked(),
              (std::vector<std::pair<std::string, std::int32_t>>{{"Home", 1}, {"more", 1}}));
    DropPageAnchorsTable(project_, base_);
    EXPECT_FALSE(RecountAnchorsFromRows(project_, recounted, base_));
}

// The by-length captions follow the language on show, though no anchor was added since the
// switch (the chart opened in Russian, then in English).
TEST_F(TablesTest, AnchorGroupCaptionsFollowTheLanguage) {
    // The language is reached through global functions, not the fixture, so it is reset at both
    // ends to keep the choice out of other tests.
    ResetLanguageState();
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    SetLanguage("ru");
    std::vector<std::string> texts = {"one"};
    // Makes ten texts of 1 to 10 words. Lengths 1 to 8 get a group each, and 9 and 10 share the
    // last one, hence "Other" with 2.
    for (int n = 2; n <= 10; ++n) texts.push_back(texts.back() + " w");
    anchors_.AppendFrom(texts);
    anchors_.UpdateAnchorsArrays();
    ASSERT_EQ(anchors_.AnchorsWorldCountArray.size(), 9u);
    EXPECT_EQ(anchors_.AnchorsWorldCountArray[0].first, "1 слово");
    SetLanguage("en");
    anchors_.UpdateAnchorsArrays();
    ASSERT_EQ(anchors_.AnchorsWorldCountArray.size(), 9u);
    EXPECT_EQ(anchors_.AnchorsWorldCountArray[0], std::make_pair(std::string("1 word"), 1));
    EXPECT_EQ(anchors_.AnchorsWorldCountArray[1].first, "2 words");
    EXPECT_EQ(anchors_.AnchorsWorldCountArray[8], std::make_pair(std::string("Other"), 2));
    ResetLanguageState();
}

TEST_F(TablesTest, ManyWordCountsGiveEightGroupsAndTheRest) {
    std::vector<std::string> texts;
    for (int n = 1; n <= 10; ++n) {
        std::string t;
        // Each text ends in a space, which must not count as one more word.
        for (int i = 0; i < n; ++i) t += "w ";
        texts.push_back(t);
    }
    anchors_.AppendFrom(texts);
    anchors_.UpdateAnchorsArrays();
    ASSERT_EQ(anchors_.AnchorsWorldCountArray.size(), 9u);
    EXPECT_EQ(anchors_.AnchorsWorldCountArray[8].second, 2);
    auto before = anchors_.AnchorsWorldCountArray;
    anchors_.UpdateAnchorsArrays();  // nothing changed
    EXPECT_EQ(anchors_.AnchorsWorldCountArray, before);
    int maxSet = -1;
    TAnchors empty;
    empty.Project = &project_;
    empty.Base = &base_;
    // maxSet starts at -1, so a 0 shows that the callback was called even with nothing to save. No
    // keyword table exists here, and the empty save must not fail for want of it.
    empty.DBSave([&](TPBSetMode m, std::int32_t v) {
        if (m == pbSetMax) maxSet = v;
    });
    EXPECT_EQ(maxSet, 0);
    EXPECT_EQ(empty.StoredItems, 0);
}

}  // namespace
}  // namespace kes
