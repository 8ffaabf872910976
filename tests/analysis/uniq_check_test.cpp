// Text uniqueness: the pairwise comparison, the save, and the whole job against a loopback
// site (downloads without cookies or redirects, failures, stop and cancel).
#include "analysis/uniq_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <set>

#include "analysis_fixture.h"
#include "support/fixture_server.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Makes a set with a known overlap: count consecutive values starting at from, then the extra
// ones. Hashes(101, 7, {1}) holds 101 to 107 and 1, so it shares exactly one value with Hashes(1,
// 8).
TShingleHashTable Hashes(std::uint64_t from, int count, std::vector<std::uint64_t> extra = {}) {
    std::vector<std::uint64_t> v(static_cast<std::size_t>(count));
    std::iota(v.begin(), v.end(), from);
    v.insert(v.end(), extra.begin(), extra.end());
    return TShingleHashTable(std::move(v));
}

class UniqTest : public test::AnalysisTest {
protected:
    // The list owns the result, and the returned pointer only borrows it. It is looked up again by
    // number, so the number must be unique within the list.
    TUniqResult* Result(TUniqResultList& list, const std::string& path, int num, TShingleHashTable t) {
        list.Add(std::make_unique<TUniqResult>(Html("http://site.test/" + path), num, std::move(t)));
        return list.FindByNum(num);
    }
};

// The title counts as text, script and style contents do not, entities are decoded, and a
// paragraph of pure white space adds nothing, not even a second space.
TEST(UniqTextTest, VisibleTextInDocumentOrder) {
    EXPECT_EQ(ExtractVisibleText("<html><head><title> T </title><style>.c{color:red}</style></head>"
                                 "<body><p> a </p><script>var x = 'no words';</script><p>b &amp; c</p>"
                                 "<p>\n\t</p></body></html>"),
              "T a b & c");
}

// A page's uniqueness is 100 minus its highest similarity to another page, rounded to a whole
// number. Halves go to the even neighbour, which is why 87.5 goes up while 86.5 goes down.
TEST_F(UniqTest, PairwiseSimilarityAndRounding) {
    TUniqResultList list;
    // 1 of 8 shared: 12.5 % alike, 87.5 rounds to 88. 27 of 200 shared: 13.5 %, 86.5 rounds to 86.
    auto* r1 = Result(list, "r1", 1, Hashes(1, 8));
    auto* r2 = Result(list, "r2", 2, Hashes(101, 7, {1}));
    auto* r3 = Result(list, "r3", 3, Hashes(1000, 200));
    // 173 values of its own plus 1000 to 1026 from r3's range make 200, so both sets have the same
    // size and share 27.
    auto* r4 = Result(list, "r4", 4, Hashes(2000, 173, [] {
                          std::vector<std::uint64_t> v(27);
                          std::iota(v.begin(), v.end(), 1000);
                          return v;
                      }()));
    ASSERT_TRUE(CalculateUniqueness(list));
    EXPECT_EQ(r1->URIHTML()->Uniq, 88);
    EXPECT_EQ(r2->URIHTML()->Uniq, 88);
    EXPECT_EQ(r3->URIHTML()->Uniq, 86);
    EXPECT_EQ(r4->URIHTML()->Uniq, 86);
    const auto rows = list.SimilarityRows(*r1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Num, 2);
    // Twice the shared count over the sum of both sizes: 2 * 1 / (8 + 8) = 12.5 %.
    EXPECT_DOUBLE_EQ(rows[0].Similarity, 12.5);
    EXPECT_EQ(rows[1].Num, 3);
    EXPECT_DOUBLE_EQ(rows[1].Similarity, 0.0);
    EXPECT_EQ(list.FindData(r3->Page), r3);
    EXPECT_EQ(list.FindByNum(9), nullptr);
}

TEST_F(UniqTest, SameTextsEmptyTextsAndALonePage) {
    TUniqResultList list;
    auto* a = Result(list, "a", 1, Hashes(1, 10));
    auto* b = Result(list, "b", 2, Hashes(1, 10));
    auto* c = Result(list, "c", 3, Hashes(50, 10));
    auto* e1 = Result(list, "e1", 4, {});
    auto* e2 = Result(list, "e2", 5, {});
    e1->URIHTML()->Uniq = 30;  // an earlier check's value does not stay
    ASSERT_TRUE(CalculateUniqueness(list));
    EXPECT_EQ(a->URIHTML()->Uniq, 0);
    EXPECT_EQ(b->URIHTML()->Uniq, 0);
    EXPECT_EQ(c->URIHTML()->Uniq, 100);
    // Texts too short for one shingle are not measured: not duplicates of each other.
    EXPECT_EQ(e1->URIHTML()->Uniq, -1);
    EXPECT_EQ(e2->URIHTML()->Uniq, -1);
    EXPECT_TRUE(list.SimilarityRows(*e1).empty());
    const auto rows = list.SimilarityRows(*a);  // the short texts are in no page's rows
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Num, 2);
    EXPECT_DOUBLE_EQ(rows[0].Similarity, 100.0);
    EXPECT_EQ(rows[1].Num, 3);
    EXPECT_DOUBLE_EQ(rows[1].Similarity, 0.0);

    TUniqResultList alone;
    auto* only = Result(alone, "only", 1, Hashes(500, 3));
    ASSERT_TRUE(CalculateUniqueness(alone));
    // With nothing to compare against, the highest similarity stays 0 and the page is fully
    // unique.
    EXPECT_EQ(only->URIHTML()->Uniq, 100);
    // A stop callback that returns true makes the calculation report false, even for a single
    // page.
    EXPECT_FALSE(CalculateUniqueness(alone, [] { return true; }));
}

TEST_F(UniqTest, SaveWritesEveryHTMLPageAndMinusOneWithoutResult) {
    auto* a = Html("http://site.test/a");
    auto* b = Html("http://site.test/b");
    // An image among the pages: the save has to get past it without failing.
    AddPage(ptImage, "http://site.test/i.png");
    InsertRows();
    a->Uniq = 42;
    b->Uniq = -1;
    std::string error;
    ASSERT_TRUE(SaveUniqToDB(&project, Store().Items(), db, error)) << error;
    EXPECT_DOUBLE_EQ(Column("uniq", a->ID), 42.0);
    EXPECT_DOUBLE_EQ(Column("uniq", b->ID), -1.0);
    EXPECT_FALSE(db.InTransaction());
    TProject mem;
    mem.SetInMemory(true);
    // A project held in memory has nothing to write to: the save reports success, and the row
    // keeps 42 instead of taking 7.
    a->Uniq = 7;
    ASSERT_TRUE(SaveUniqToDB(&mem, Store().Items(), db, error));
    EXPECT_DOUBLE_EQ(Column("uniq", a->ID), 42.0);
    // Removing the page table forces the save to fail halfway. It must give an error text and must
    // not leave a transaction open, which would get in the way of later work on the same
    // connection.
    db.ExecSQLChecked("DROP TABLE pg7");
    EXPECT_FALSE(SaveUniqToDB(&project, Store().Items(), db, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(db.InTransaction());
}

// The leading "<html>" is six characters long, so the test below can insert a script block at
// offset 6, right after the tag. Changing the start of this text would move that point.
const char* kText1 =
    "<html><title>Red apples</title><body><p>Red apples grow on tall trees in the old garden near the "
    "river.</p>"
    "<p>We pick them every autumn and bake pies for the whole village.</p></body></html>";

TEST_F(UniqTest, JobDownloadsComparesAndSaves) {
    test::FixtureServer srv;
    srv.page("/same1", kText1);
    // The same words with a script block and other markup: the same text.
    srv.page("/same2",
             std::string(kText1).replace(6, 0, "<script>var many = 'other words in a script';</script>"));
    srv.page("/diff", "<p>Blue cars drive along the wide road to the city centre every single morning.</p>");
    srv.route("/err",
              {.status = 404,
               .body = "<p>Nothing was found at this address, please try the main page instead.</p>"});
    srv.route("/img", {.contentType = "image/png", .body = "PNGDATA"});
    srv.redirect("/moved", "/same1", 301);
    srv.page("/short", "<p>Contact us today</p>");
    auto* same1 = Html(srv.siteUrl("/same1"));
    auto* same2 = Html(srv.siteUrl("/same2"));
    auto* diff = Html(srv.siteUrl("/diff"));
    auto* err = Html(srv.siteUrl("/err"), 404);
    auto* img = Html(srv.siteUrl("/img"));
    auto* moved = Html(srv.siteUrl("/moved"));
    // Nothing is expected to listen on this port, so the download ends without an answer.
    auto* closed = Html("http://127.0.0.1:1/closed");
    auto* shortText = Html(srv.siteUrl("/short"));
    auto* picture = AddPage(ptImage, srv.siteUrl("/pic.png"));
    InsertRows();

    TUniqResultList results;
    // Held by a pointer so that the completion callback can destroy the job.
    auto job = std::make_unique<TUniqueCheck>(&project, &Store().Items(), db, results);
    job->UserAgent = "KestrovaTest/1";
    job->RequestTimeout = 5;
    job->FirstThreadLead = 1ms;
    // A braced list in a range-for needs a single element type, so the HTML pages are cast to the
    // base type that picture already has.
    for (TURIItem* p :
         {static_cast<TURIItem*>(same1), static_cast<TURIItem*>(same2), static_cast<TURIItem*>(diff),
          static_cast<TURIItem*>(err), static_cast<TURIItem*>(img), static_cast<TURIItem*>(moved),
          static_cast<TURIItem*>(closed), static_cast<TURIItem*>(shortText), picture})
        job->AddToQueue(p);
    same1->Uniq = 55;  // a value of an earlier check goes
    int done = 0;
    bool dbError = true;
    // The database flag is read before the reset, since j points to the job being destroyed. The
    // job in turn must not touch its own members once this callback has returned.
    job->OnDone = [&](TUniqueCheck* j) {
        ++done;
        dbError = j->DBError();
        job.reset();
    };
    job->Start(3);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_FALSE(dbError);

    EXPECT_EQ(same1->Uniq, 0);
    EXPECT_EQ(same2->Uniq, 0);
    EXPECT_EQ(diff->Uniq, 100);
    EXPECT_EQ(err->Uniq, 100);    // an error page's body is a text like any other
    EXPECT_EQ(img->Uniq, -1);     // not HTML: no text to compare
    EXPECT_EQ(closed->Uniq, -1);  // no answer
    // The redirect is not followed: its own empty body, like a text of three words, is too
    // short to measure, and two such pages are not duplicates of each other.
    EXPECT_EQ(moved->Uniq, -1);
    EXPECT_EQ(shortText->Uniq, -1);
    EXPECT_EQ(srv.hits("/pic.png"), 0);
    // One hit, from the page itself. Following the redirect from /moved would have made it two.
    EXPECT_EQ(srv.hits("/same1"), 1);
    // Nine items were queued. The picture is not downloaded, the image reply is not HTML and the
    // closed port gives no answer, which leaves six.
    EXPECT_EQ(results.Count(), 6);
    const auto req = srv.lastRequest("/same1");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->header("User-Agent"), "KestrovaTest/1");
    EXPECT_FALSE(req->hasHeader("Cookie"));

    EXPECT_DOUBLE_EQ(Column("uniq", same2->ID), 0.0);
    EXPECT_DOUBLE_EQ(Column("uniq", diff->ID), 100.0);
    EXPECT_DOUBLE_EQ(Column("uniq", closed->ID), -1.0);
    EXPECT_DOUBLE_EQ(Column("uniq", shortText->ID), -1.0);
    // Every page has its own number.
    std::set<int> nums;
    for (int i = 0; i < results.Count(); ++i) nums.insert(results[i]->Num);
    EXPECT_EQ(nums.size(), 6u);
}

TEST_F(UniqTest, CancelEndsASlowDownloadWithoutComparingOrSaving) {
    test::FixtureServer srv;
    srv.route("/slow", {.body = "<p>one two three four five six</p>", .delay = 10s});
    // The differing query makes five separate pages that share the one slow route.
    for (int i = 0; i < 5; ++i) Html(srv.siteUrl("/slow?" + std::to_string(i)));
    InsertRows();
    TUniqResultList results;
    TUniqueCheck job(&project, &Store().Items(), db, results);
    job.FirstThreadLead = 1ms;
    job.RequestTimeout = 30;
    for (int i = 0; i < Store().Items().Count(); ++i) job.AddToQueue(Store().Items()[i]);
    int done = 0;
    job.OnDone = [&](TUniqueCheck*) { ++done; };
    job.Start(2);
    // Cancelling before a request is under way would not show that a running download is cut
    // short.
    ASSERT_TRUE(WaitFor([&] { return srv.inFlight() >= 1; }));
    EXPECT_EQ(job.Phase(), TUniqueCheck::phDownloading);
    const auto t0 = std::chrono::steady_clock::now();
    job.Cancel();
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    // The server holds its reply for 10 seconds and the request timeout is 30, so finishing within
    // 5 can only come from the cancel.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_TRUE(job.Cancelled());
    EXPECT_EQ(job.Phase(), TUniqueCheck::phDone);
    EXPECT_EQ(results.Count(), 0);
    EXPECT_DOUBLE_EQ(Column("uniq", Store().Items()[0]->ID), -1.0);
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

// Many pages with shared blocks (a menu on all, a footer on half, quotes between neighbours):
// every thread count gives what comparing each pair directly gives.
TEST_F(UniqTest, GroupedAndThreadedComparisonMatchesPairByPair) {
    TUniqResultList list;
    // The fixed seed gives the same pages in each run, so a mismatch can be reproduced.
    std::mt19937_64 rng(3);
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        std::vector<std::uint64_t> h;
        for (std::uint64_t k = 1; k <= 12; ++k) h.push_back(k);
        if (i % 2) h.insert(h.end(), {100, 101, 102});
        // Neighbouring pages overlap here: page 3 gets 1001 three times and 1002 once, page 4 gets
        // each of them twice. Repeated values are handed to the table on purpose of the formula,
        // not removed first.
        for (int k = 0; k < 4; ++k) h.push_back(1000 + static_cast<std::uint64_t>((i + k) / 3));
        // Each seventh page gets no values of its own and consists of shared blocks alone; the
        // others get up to 39.
        const int own = i % 7 == 0 ? 0 : static_cast<int>(rng() % 40);
        // Setting bit 62 keeps the random values far above the small shared ones, so they cannot
        // match a block by chance.
        for (int k = 0; k < own; ++k) h.push_back(rng() | (1ull << 62));
        if (i % 50 == 0) h.clear();  // a few empty texts
        Result(list, "p" + std::to_string(i), i + 1, TShingleHashTable(std::move(h)));
    }
    // The reference result, worked out by comparing each page directly with each other one. Empty
    // pages are skipped as partners and get -1 themselves.
    std::vector<std::int32_t> expected;
    for (int r = 0; r < n; ++r) {
        double max = 0;
        for (int o = 0; o < n; ++o)
            if (o != r && !list[o]->HashTable.Empty())
                max = std::max(max, ShingleSimilarity(list[o]->HashTable, list[r]->HashTable));
        // nearbyint rounds halves to even in the default mode, the same rule the calculation has
        // to follow; ordinary rounding would differ on values such as 86.5.
        expected.push_back(
            list[r]->HashTable.Empty() ? -1 : static_cast<std::int32_t>(std::nearbyint(100.0 - max)));
    }
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ASSERT_TRUE(CalculateUniqueness(list, {}, {}, threads));
        for (int r = 0; r < n; ++r)
            EXPECT_EQ(list[r]->URIHTML()->Uniq, expected[static_cast<std::size_t>(r)]) << r;
    }
    // Atomic because the stop callback may be called from several of the four threads at once. It
    // asks for a stop from the 51st call on, so the calculation is interrupted after it has begun.
    std::atomic<int> calls{0};
    EXPECT_FALSE(CalculateUniqueness(
        list, [&] { return ++calls > 50; }, {}, 4));
}

}  // namespace
}  // namespace kes
