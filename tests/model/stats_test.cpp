/*
 * Checks the counters and histograms that the statistics are built from, first alone and then as
 * the page model holds them, together with small records that give report columns their text. The
 * counter and histogram tests need no fixture, while the later ones use the model for its settings
 * and its two statistics sets. Two tests run real threads on one shared object, so a lost update
 * shows as a wrong final sum.
 */
#include "model/stats.h"

#include <gtest/gtest.h>

#include <thread>

#include "model/page_model.h"
#include "model/task_items.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

TEST(Counters, BoundsPercentsAndThreads) {
    TIntegerCounters c(4, "x");
    // Slots run from 0 to 3 here. Reads outside them give 0 and writes are dropped, so the sum
    // stays 0. The total is kept apart from the slots: while it is 0 a percentage is 0, and after
    // AdjTotal(4) one hit in slot 1 gives 1 / 4 = 25%.
    EXPECT_EQ(c.GetValue(-1), 0);
    EXPECT_EQ(c.GetValue(4), 0);
    c.AdjVal(4, 5);
    c.AdjVal(-1, 5);
    EXPECT_EQ(c.GetSum(), 0);
    EXPECT_EQ(c.GetPercents(0), 0.0f);
    c.AdjTotal(4);
    c.IncVal(1);
    EXPECT_FLOAT_EQ(c.GetPercents(1), 25.0f);
    TIntegerCounters none(0);
    EXPECT_EQ(none.Count(), 0);

    TIntegerCounters shared(1);
    auto work = [&shared] {
        for (int i = 0; i < 100000; ++i) shared.IncVal(0);
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(shared.GetValue(0), 200000);
}

TEST(Histogram, CountOrderAndDecrement) {
    TIntegerStats h;
    h.CountValue(3);
    h.CountValue(3);
    h.CountValue(1);
    ASSERT_EQ(h.GetCount(), 2);
    EXPECT_EQ(h.GetValue(0), 3);
    EXPECT_EQ(h.GetCounter(0), 2);
    EXPECT_EQ(h.AllCounts(), 3);
    // An index is good only until the next Order(): value 3 stands at index 0 before the call and
    // at index 1 after it.
    h.Order();
    EXPECT_EQ(h.GetValue(0), 1);
    EXPECT_EQ(h.GetValueIndex(3), 1);
    EXPECT_EQ(h.GetValueIndex(7), -1);
    // Counting out a value that was never counted in still lowers the overall count from 3 to 2,
    // while the entry of 3 keeps its 2.
    h.DecCountValue(9);
    EXPECT_EQ(h.AllCounts(), 2);
    EXPECT_EQ(h.GetCounter(1), 2);
    // Value 0 counts out like any other value.
    h.CountValue(0);
    h.DecCountValue(0);
    EXPECT_EQ(h.GetCounter(h.GetValueIndex(0)), 0);
    // A bad index throws here, unlike in TIntegerCounters, where it reads as 0.
    EXPECT_THROW(h.GetValue(99), std::out_of_range);
}

TEST(Histogram, ReadersWhileWritersAppend) {
    TIntegerStats h;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            for (const auto& it : h.Snapshot()) ASSERT_GE(it.Count, 0);
            // The list only grows in this test, so an index taken from GetCount() still holds when
            // GetCounter() runs, even if a writer appends between the two calls.
            int n = h.GetCount();
            if (n > 0) (void)h.GetCounter(n - 1);
        }
    });
    // The writers use separate ranges, 0 to 499 and 1000 to 1499, and count each value 40 times.
    // Exactly 1000 entries and 40000 counts at the end mean that no entry was doubled and no count
    // lost.
    std::thread w1([&] {
        for (int i = 0; i < 20000; ++i) h.CountValue(i % 500);
    });
    std::thread w2([&] {
        for (int i = 0; i < 20000; ++i) h.CountValue(1000 + i % 500);
    });
    w1.join();
    w2.join();
    stop = true;
    reader.join();
    EXPECT_EQ(h.AllCounts(), 40000);
    EXPECT_EQ(h.GetCount(), 1000);
}

class CurrentStatsTest : public test::ModelTest {};

TEST_F(CurrentStatsTest, FollowsTheCanonicalSwitchWithoutRecount) {
    // The set is picked from the setting on each call, so a reference kept from before a switch
    // goes on naming the old set.
    EXPECT_EQ(&M().CurrentStats(), M().CanonicalStats.get());
    M().Settings.CheckRelCanonical = false;
    EXPECT_EQ(&M().CurrentStats(), M().PlainStats.get());
    EXPECT_EQ(M().PlainStats->ImagesStats().Names().at(3), "Maxsize");
    EXPECT_EQ(M().PlainStats->PageStatsTotal().Name(), "Pages.Total");
}

TEST_F(CurrentStatsTest, TaskItemsAndRowRecords) {
    TBaseURLTaskInfo none(nullptr, 1);
    EXPECT_EQ(none.URL(), "");
    TURIHTML page("https://example.com/a");
    // The target is held relative to its page and joined to the page's URL for display.
    TSelfLink l{&page, "#top", "Top", false};
    EXPECT_EQ(l.GetStringByColumn(0x40062), "");
    EXPECT_EQ(l.GetStringByColumn(0x10063), "https://example.com/a#top");
    EXPECT_EQ(l.GetStringByColumn(0x10060), "Top");
    l.IsNoFollow = true;
    EXPECT_EQ(l.GetStringByColumn(0x40062), "+");
    TTEDRec t{"a.org", 5};
    EXPECT_EQ(t.GetStringByColumn(0x10004), "");
    EXPECT_EQ(t.GetStringByColumn(0x20042), "5");
    TURIItem target("https://example.com/t");
    target.Code = 404;
    TSourceTargetRec st{&page, &target};
    EXPECT_EQ(st.GetStringByColumn(0x10041), "https://example.com/t");
    EXPECT_EQ(st.GetStringByColumn(0x20005), "404");

    TCustomSearchMatch m;
    m.push_back(0);
    m.push_back(2);
    EXPECT_EQ(m.ColumnText({"a", "b", "c"}), "a, c");
    // A match holds indices into the list of names given to ColumnText(). Index 7 is past the
    // three names, so it is left out of the text.
    TCustomSearchMatch m2;
    m2.push_back(0);
    m2.push_back(7);
    EXPECT_EQ(m2.ColumnText({"a", "b", "c"}), "a");
    // Appends without removing repeats: {0, 2} and {0, 7} make four entries.
    m.AddRange(m2);
    EXPECT_EQ(m.size(), 4u);

    // The suffix is the first argument. An empty suffix matches nothing, and letter case counts.
    EXPECT_FALSE(EndsWithStr("", "abc"));
    EXPECT_FALSE(EndsWithStr("bc", ""));
    EXPECT_TRUE(EndsWithStr("bc", "abc"));
    EXPECT_FALSE(EndsWithStr("BC", "abc"));
    EXPECT_EQ(MsToSecondsText(1234), "1.234");
}

}  // namespace
}  // namespace kes
