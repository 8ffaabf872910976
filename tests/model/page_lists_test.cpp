// Page lists, the URL dictionary, the page sequence and the sort order.
#include "model/page_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/field_ids.h"
#include "model/page_sequence.h"
#include "model/sort_order.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::ModelTest;

// The lists under test hold plain pointers, and the fixture owns the records in owned_. A test
// that fills a THashedPageList therefore empties it with Clear(false), which leaves the records to
// the fixture.
class PageListsTest : public ModelTest {
protected:
    // Records go before the model whose storages they are filed in.
    void TearDown() override {
        owned_.clear();
        ModelTest::TearDown();
    }
    // The response code is set to 200 because the counters and the sort by code depend on it. The
    // ID is left unset, so a test that needs a certain ID sets it before adding the page.
    TURIHTML* Html(const std::string& url, int words = 0) {
        auto* p = new TURIHTML(url);
        p->WordCount = words;
        p->Code = 200;
        owned_.emplace_back(p);
        return p;
    }
    TURIItem* Other(const std::string& url, std::uint8_t type = ptImage) {
        auto p = CreateURIItemByType(type, url);
        // The pointer is taken before the move, which leaves p empty.
        TURIItem* r = p.get();
        owned_.push_back(std::move(p));
        return r;
    }
    std::vector<std::unique_ptr<TURIItem>> owned_;
};

TEST(PageSequenceTest, MatchesVectorUnderRandomInsertAndErase) {
    TPageSequence seq;
    std::vector<TURIItem*> ref;
    std::mt19937 rng(7);
    for (int step = 0; step < 40000; ++step) {
        // The addresses are made up and point at no record, so the sequence may store and compare
        // them but must not follow them. Counting from step + 1 keeps them distinct and not null.
        auto* p = reinterpret_cast<TURIItem*>(static_cast<std::uintptr_t>(step + 1) * 8);
        // Two steps in three insert, so the sequence grows to roughly 13,000 items while erasures
        // keep hitting it all over. The modulus of size + 1 lets an insert land at the very end as
        // well.
        if (ref.empty() || rng() % 3 != 0) {
            std::size_t at = rng() % (ref.size() + 1);
            seq.insert(at, p);
            ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(at), p);
        } else {
            std::size_t at = rng() % ref.size();
            ASSERT_EQ(seq.erase(at), ref[at]);
            ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    ASSERT_EQ(seq.size(), ref.size());
    EXPECT_EQ(seq.to_vector(), ref);
    for (std::size_t i = 0; i < ref.size(); i += 997) EXPECT_EQ(seq.at(i), ref[i]);
    // A tail copy starts anywhere: at a leaf's edge, inside one, at the end and past it.
    for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128},
                             ref.size() / 2, ref.size() - 1, ref.size(), ref.size() + 5}) {
        // The leading null shows that append_tail adds behind what the vector already holds
        // instead of replacing it. A start at or past the end adds nothing.
        std::vector<TURIItem*> tail{nullptr};
        seq.append_tail(from, tail);
        std::vector<TURIItem*> want{nullptr};
        if (from < ref.size())
            want.insert(want.end(), ref.begin() + static_cast<std::ptrdiff_t>(from), ref.end());
        EXPECT_EQ(tail, want) << "from " << from;
    }
}

// Batches taken out of a long sequence (small and large, with items it does not hold, leaves and
// whole subtrees emptied) leave what a vector leaves, and the sequence stays usable.
TEST(PageSequenceTest, EraseAllMatchesVector) {
    TPageSequence seq;
    std::vector<TURIItem*> ref;
    for (int i = 0; i < 100000; ++i) {
        // Multiples of 16 leave the address 8 free for an item that is surely not held, which is
        // put into each batch further down.
        auto* p = reinterpret_cast<TURIItem*>(static_cast<std::uintptr_t>(i + 1) * 16);
        seq.push_back(p);
        ref.push_back(p);
    }
    std::mt19937 rng(5);
    for (std::size_t batch : {1u, 7u, 300u, 5000u, 40000u}) {
        std::unordered_set<const TURIItem*> gone;
        // Half of the batch is a run of neighbours, which can empty whole leaves, cut short if it
        // reaches the end. The loop after it draws scattered items until the set has its full
        // size, so it needs a sequence longer than the batch.
        const std::size_t run = rng() % ref.size();  // a run of neighbours and some scattered ones
        for (std::size_t k = 0; k < batch / 2 && run + k < ref.size(); ++k) gone.insert(ref[run + k]);
        while (gone.size() < batch) gone.insert(ref[rng() % ref.size()]);
        gone.insert(reinterpret_cast<TURIItem*>(std::uintptr_t{8}));  // not held
        std::vector<TURIItem*> taken, want;
        // The predicate also records what it removes, by way of the comma operator, so want holds
        // the erased items in sequence order. That is the order erase_all has to report them in.
        std::erase_if(ref, [&](TURIItem* p) { return gone.contains(p) && (want.push_back(p), true); });
        EXPECT_EQ(seq.erase_all(gone, &taken), want.size()) << batch;
        EXPECT_EQ(taken, want);
        ASSERT_EQ(seq.size(), ref.size());
        EXPECT_EQ(seq.to_vector(), ref);
        for (std::size_t i = 0; i < ref.size(); i += 331) EXPECT_EQ(seq.at(i), ref[i]);
        seq.insert(ref.size() / 2, ref.front());  // inserts still find their place
        ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(ref.size() / 2), ref.front());
        EXPECT_EQ(seq.to_vector(), ref);
        // The size has grown by one, so its half need not be the place just filled. After the
        // first batch 99,999 items remain: the insert goes to 49,999, the erase to 50,000, and the
        // copy of the front item stays. Later batches can thus meet an item held twice, and both
        // places count.
        EXPECT_EQ(seq.erase(ref.size() / 2), ref[ref.size() / 2]);
        ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(ref.size() / 2));
    }
    std::unordered_set<const TURIItem*> all(ref.begin(), ref.end());
    // The result counts places emptied, not entries of the set, which matters when an item is held
    // more than once.
    EXPECT_EQ(seq.erase_all(all), ref.size());
    EXPECT_TRUE(seq.empty());
}

// A list without a sort order finds pages by ID; one placed out of ID order (a start page first)
// and one it does not hold are taken or left all the same.
TEST_F(PageListsTest, ExtractAllByIDKeepsTheRestInOrder) {
    TSortedSimplePagesList list;
    std::vector<TURIItem*> pages;
    for (int i = 0; i < 2000; ++i) {
        TURIItem* p = Other("https://example.com/i" + std::to_string(i) + ".png");
        // IDs run from 2 to 2001 in list order, so pages[i] has the ID i + 2.
        p->ID = i + 2;
        list.Add(p);
        pages.push_back(p);
    }
    TURIItem* start = Other("https://example.com/");
    start->ID = 1500;  // out of ID order at the top
    list.Insert(0, start);
    // The stranger shares ID 700 with pages[698], and start shares 1500 with pages[1498]. A
    // matching ID is therefore only a hint: the pointer decides, so the stranger is not counted
    // and pages[1498] stays in the list. That makes four taken out of five asked for.
    TURIItem* stranger = Other("https://example.com/s.png");
    stranger->ID = 700;
    std::unordered_set<const TURIItem*> gone{pages[3], pages[1999], start, stranger, pages[698]};
    std::vector<TURIItem*> taken;
    EXPECT_EQ(list.ExtractAll(gone, &taken), 4u);
    EXPECT_EQ(taken.size(), 4u);
    std::vector<TURIItem*> want;
    for (TURIItem* p : pages)
        if (!gone.contains(p)) want.push_back(p);
    EXPECT_EQ(list.ToVector(), want);
}

TEST_F(PageListsTest, DictionaryGrowthCapacityAndErrors) {
    TBasicURLDictionary d;
    EXPECT_EQ(d.Capacity(), 0);
    std::vector<TURIHTML*> pages;
    for (int i = 0; i < 4; ++i) pages.push_back(Html("https://example.com/p" + std::to_string(i)));
    // Storage is made on the first Add. With 4 slots the table takes 3 entries; the fourth passes
    // the threshold and doubles it to 8 slots with a threshold of 6, so free slots always remain
    // to end a probe run.
    d.Add(pages[0]);
    EXPECT_EQ(d.Capacity(), 4);
    EXPECT_EQ(d.GrowThreshold(), 3);
    d.Add(pages[1]);
    d.Add(pages[2]);
    EXPECT_EQ(d.Capacity(), 4);
    d.Add(pages[3]);
    EXPECT_EQ(d.Capacity(), 8);
    EXPECT_EQ(d.GrowThreshold(), 6);
    EXPECT_THROW(d.Add(pages[0]), EListError);
    // A capacity below the number of entries is refused, as the entries would have nowhere to go.
    // A capacity that is accepted is rounded up, here from 5 to 8.
    EXPECT_THROW(d.SetCapacity(0), EListError);
    EXPECT_THROW(d.GetItem("nope"), EListError);
    EXPECT_THROW(TBasicURLDictionary(-1), EListError);
    TBasicURLDictionary e;
    e.SetCapacity(5);
    EXPECT_EQ(e.Capacity(), 8);
    // A plain string key lands where the URL object does.
    THashedURL* v = nullptr;
    EXPECT_TRUE(d.TryGetValue(std::string(pages[2]->CompressedURL()), v));
    EXPECT_EQ(v, pages[2]);
}

TEST_F(PageListsTest, DictionaryAgreesWithStdMapUnderRandomUse) {
    // Few slots and many collisions: removals in the middle of probe runs must keep the rest findable.
    TBasicURLDictionary d;
    std::map<std::string, THashedURL*> ref;
    std::vector<TURIHTML*> pool;
    for (int i = 0; i < 600; ++i) pool.push_back(Html("https://example.com/x/" + std::to_string(i)));
    std::mt19937 rng(11);
    for (int step = 0; step < 20000; ++step) {
        TURIHTML* p = pool[rng() % pool.size()];
        std::string key(p->CompressedURL());
        switch (rng() % 4) {
            case 0:
            case 1:
                if (ref.count(key)) {
                    EXPECT_THROW(d.Add(p), EListError);
                } else {
                    d.Add(p);
                    ref[key] = p;
                }
                break;
            case 2:
                // Removing a key that is not there does nothing, just like erase on the map, so no
                // check is needed first.
                d.Remove(key);
                ref.erase(key);
                break;
            case 3: {
                THashedURL* v = nullptr;
                // This lookup goes by the URL object while the removal goes by string, so both
                // forms of a key must hash and compare alike.
                bool found = d.TryGetValue(*p, v);
                ASSERT_EQ(found, ref.count(key) == 1) << step;
                if (found) {
                    ASSERT_EQ(v, ref[key]);
                }
            }
        }
        ASSERT_EQ(d.Count(), static_cast<int>(ref.size()));
    }
    for (auto& [k, v] : ref) EXPECT_EQ(d.GetItem(k), v);
    auto keys = d.Keys();
    EXPECT_EQ(keys.size(), ref.size());
    // The key need not be the item's own URL: the entry is found under the key it was stored with.
    d.AddOrSetValue("custom-key", pool[0]);
    EXPECT_EQ(d.GetItem("custom-key"), pool[0]);
    d.Clear();
    EXPECT_EQ(d.Capacity(), 0);
}

// A page without an ID gets the last one plus one, and a page that brings its own keeps it and
// moves the counter up. So a gets 1, b keeps 10 and c gets 11, leaving a gap that is not filled.
TEST_F(PageListsTest, AddPageNumbersCountsAndRejectsDuplicates) {
    THashedPageList l;
    l.RawAdd = true;
    auto* a = Html("https://example.com/a");
    EXPECT_TRUE(l.AddPage(a));
    EXPECT_EQ(a->ID, 1);
    auto* b = Html("https://example.com/b");
    b->ID = 10;
    l.AddPage(b);
    EXPECT_EQ(l.LastPageID(), 10);
    auto* c = Other("https://example.com/c.png");
    l.AddPage(c);
    EXPECT_EQ(c->ID, 11);
    EXPECT_EQ(l.HTMLCount(), 2);
    EXPECT_EQ(l.HTMLInternal200Count(), 2);
    // The duplicate is a separate object with the same URL. It is rejected before anything
    // changes: the count stays at 3 and the page keeps its unset ID of -1.
    auto dup = std::make_unique<TURIHTML>("https://example.com/a");
    EXPECT_THROW(l.AddPage(dup.get()), EListError);
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(dup->ID, -1);
    EXPECT_EQ(l.ItemByID(10), b);
    EXPECT_EQ(l.ItemByID(0), nullptr);
    EXPECT_EQ(l.ItemByURL(*dup, false), a);
    // Removing by pointer returns the place the page had, while removing by number returns the
    // page itself, or null when the number fits nothing. The URL lookup and the HTML counter have
    // to follow the removal.
    EXPECT_EQ(l.Remove(a), 0);
    EXPECT_EQ(l.ItemByURL(*dup, false), nullptr);
    EXPECT_EQ(l.HTMLCount(), 1);
    EXPECT_EQ(l.Remove(99), nullptr);
    l.Clear(false);  // the test owns the pages
}

TEST_F(PageListsTest, HomePageDuplicatesAndLookups) {
    THashedPageList l;
    l.RawAdd = true;
    auto* h1 = Html("http://example.com/");
    EXPECT_FALSE(l.CheckHomepageDupe(h1));
    l.AddPage(h1);
    auto* h2 = Html("http://www.example.com/");
    EXPECT_TRUE(l.CheckHomepageDupe(h2));
    EXPECT_EQ(h2->ID, 0);
    EXPECT_FALSE(h2->WriteToDB());
    auto* hs = Html("https://example.com");
    EXPECT_FALSE(l.CheckHomepageDupe(hs));
    l.AddPage(hs);
    EXPECT_EQ(l.ItemByURL("http://www.example.com/", true), h1);
    EXPECT_EQ(l.ItemByURL("https://www.example.com/", true), hs);
    l.Clear(false);
}

TEST_F(PageListsTest, Enumerators) {
    TSimplePagesList l;
    // Odd IDs give five internal pages and even ones four HTML pages on another host, hence nine
    // HTML pages of which five are internal.
    for (int id = 1; id <= 9; ++id)
        l.Add(id % 2 ? static_cast<TURIItem*>(Html("https://example.com/" + std::to_string(id)))
                     : Other("https://other.org/" + std::to_string(id), ptHTML));
    int html = 0, internal = 0;
    for (TURIHTML* p : l.HTMLItems()) html += p != nullptr;
    for (TURIHTML* p : l.HTMLInternalItems()) internal += p->IsInternal();
    EXPECT_EQ(html, 9);
    EXPECT_EQ(internal, 5);
    TSimplePagesList empty;
    EXPECT_EQ(empty.CalculateHTagCount(0), 0);
}

// The ID index follows every change of the list: pages numbered by it or arriving with their
// IDs (in any order), removed, brought back under their old IDs, and the list emptied and filled
// again as a reopened project fills it.
TEST_F(PageListsTest, ItemByIDFollowsAddsRemovalsAndReloads) {
    THashedPageList l;
    l.RawAdd = true;
    std::vector<TURIItem*> pages;
    for (int i = 0; i < 3000; ++i) {
        TURIItem* p = i % 3 ? static_cast<TURIItem*>(Html("https://example.com/" + std::to_string(i)))
                            : Other("https://example.com/" + std::to_string(i) + ".png");
        // The numbering goes on from there: pages[0] to pages[4] have IDs 1 to 5, pages[6] gets
        // 2501 and the last page 5494. The index thus has a wide gap between 5 and 2500 to cope
        // with.
        if (i == 5) p->ID = 2500;  // a page brought back under an ID above the others
        l.AddPage(p);
        pages.push_back(p);
    }
    auto expectAll = [&](const std::vector<TURIItem*>& held) {
        for (TURIItem* p : held) ASSERT_EQ(l.ItemByID(p->ID), p) << p->ID;
    };
    expectAll(pages);
    // Zero, negative numbers, the first ID not yet given and one far beyond the range must each
    // give null, so the lookup has to check its bounds at both ends.
    for (std::int32_t unknown : {0, -1, -7, l.LastPageID() + 1, 1 << 30})
        EXPECT_EQ(l.ItemByID(unknown), nullptr) << unknown;

    // Every other page goes: their IDs name nobody, those left are still found.
    std::vector<TURIItem*> kept, gone;
    for (std::size_t i = 0; i < pages.size(); ++i) (i % 2 ? gone : kept).push_back(pages[i]);
    for (TURIItem* p : gone) ASSERT_GE(l.Remove(p), 0);
    for (TURIItem* p : gone) EXPECT_EQ(l.ItemByID(p->ID), nullptr) << p->ID;
    expectAll(kept);

    // One comes back under its old ID (a rescan finding it again), as a new record.
    auto* back = Html(gone[7]->URL());
    back->ID = gone[7]->ID;
    l.AddPage(back);
    EXPECT_EQ(l.ItemByID(back->ID), back);
    EXPECT_EQ(l.ItemByID(gone[8]->ID), nullptr);

    // Emptied and filled again from the rows, newest first: each ID names its page once more.
    l.Clear(false);
    EXPECT_EQ(l.ItemByID(kept.front()->ID), nullptr);
    kept.push_back(back);
    // Running backwards, the first page added is back with ID 2510, then come 5493 and so on down
    // to 1. The index must therefore accept a high ID first and lower ones after it.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) l.AddPage(*it);
    expectAll(kept);
    for (TURIItem* p : gone) {
        // The old record of the page that came back still carries the same ID, which now names the
        // new record.
        if (p->ID != back->ID) {
            EXPECT_EQ(l.ItemByID(p->ID), nullptr) << p->ID;
        }
    }
    l.Clear(false);  // the test owns the pages
}

// The page flagged optInit goes to the top of a list without a sort field although it is added
// second. The others keep their order of arrival behind it.
TEST_F(PageListsTest, StartPageFirstWithoutSortField) {
    TSortedSimplePagesList l;
    l.Add(Html("https://example.com/1"));
    auto* start = Html("https://example.com/");
    start->SetOptionFlag(optInit, true);
    l.Add(start);
    l.Add(Html("https://example.com/2"));
    EXPECT_EQ(l[0], start);
    EXPECT_EQ(l[2]->URL(), "https://example.com/2");
}

// Reduces each URL to what follows its last slash, in list order, so that an expected order can be
// written as short names.
std::vector<std::string> Paths(const TSimplePagesList& l) {
    std::vector<std::string> r;
    l.ForEach([&](TURIItem* p) { r.push_back(p->URL().substr(p->URL().rfind('/') + 1)); });
    return r;
}

TEST_F(PageListsTest, SortOrderCasesFromTheColumnTable) {
    struct Case {
        const char* name;
        std::uint32_t field;
        bool inverted;
        std::vector<std::string> want;
    };
    // Pages in arrival order: img1 (type image), h3 (3 words), img2, h1 (1 word), h3b (3 words).
    auto make = [&](TSortedSimplePagesList& l, std::uint32_t field, bool inverted) {
        TSortColumn c{field};
        // Field and direction are set before the first Add, and no sort call follows, so each page
        // has to find its place as it is added. Its code and word count must be final by then too.
        l.SetSortField(&c);
        l.SortInverted = inverted;
        auto* i1 = Other("https://example.com/img1");
        i1->Code = 404;
        auto* h3 = Html("https://example.com/h3", 3);
        auto* i2 = Other("https://example.com/img2");
        i2->Code = 200;
        auto* h1 = Html("https://example.com/h1", 1);
        h1->Code = 301;
        auto* h3b = Html("https://example.com/h3b", 3);
        for (TURIItem* p : {static_cast<TURIItem*>(i1), static_cast<TURIItem*>(h3), i2,
                            static_cast<TURIItem*>(h1), static_cast<TURIItem*>(h3b)})
            l.Add(p);
    };
    // By code, h3, img2 and h3b all have 200 and stay in order of arrival, followed by h1 with 301
    // and img1 with 404. Inverting turns the whole order round, ties included, which is why equal
    // codes then come newest first. Columns that order nothing fall back to arrival.
    std::vector<Case> cases{
        {"word count: non-HTML newest first, then by words",
         fidWordsCount,
         false,
         {"img2", "img1", "h1", "h3", "h3b"}},
        {"word count inverted", fidWordsCount, true, {"h3b", "h3", "h1", "img1", "img2"}},
        {"code", fidCode, false, {"h3", "img2", "h3b", "h1", "img1"}},
        {"code inverted: highest first, equal codes newest first",
         fidCode,
         true,
         {"img1", "h1", "h3b", "img2", "h3"}},
        {"incoming links: non-counters newest first",
         fidIncomingLinks,
         false,
         {"img2", "img1", "h3", "h1", "h3b"}},
        {"unknown column keeps arrival order", 0x2ffff, false, {"img1", "h3", "img2", "h1", "h3b"}},
        {"image alt: other pages newest first, then images by alt",
         fidImgAlt,
         false,
         {"h3b", "h1", "h3", "img1", "img2"}},
        {"source: other types before HTML, each type by source",
         fidSource,
         false,
         {"img1", "img2", "h3", "h1", "h3b"}},
        {"title with the display flag sorts as the title",
         fidTitleMeta,
         false,
         {"img2", "img1", "h3", "h1", "h3b"}},
        {"page rank: equal ranks newest first", fidPageRank, false, {"img2", "img1", "h3b", "h1", "h3"}},
        {"page-speed column with the display flag keeps arrival order",
         static_cast<std::uint32_t>(fidScore | fidMetaDisplayFlag),
         false,
         {"img1", "h3", "img2", "h1", "h3b"}},
    };
    for (const auto& c : cases) {
        TSortedSimplePagesList l;
        make(l, c.field, c.inverted);
        EXPECT_EQ(Paths(l), c.want) << c.name;
    }
}

TEST_F(PageListsTest, SortByUrlProtocolPageRankAndTitle) {
    {
        TSortedSimplePagesList l;
        TSortColumn c{fidURL};
        l.SetSortField(&c);
        l.Add(Html("https://example.com/page10"));
        l.Add(Html("https://example.com/Page2"));
        l.Add(Html("https://example.com/page1"));
        // Digits compare as numbers and case is ignored: 1, 2, 10, where plain text order would
        // put page10 before page2.
        EXPECT_EQ(Paths(l), (std::vector<std::string>{"page1", "Page2", "page10"}));
    }
    {
        TSortedSimplePagesList l;
        TSortColumn c{fidHTTPS};
        l.SetSortField(&c);
        for (const char* u : {"http://example.com/a", "https://example.com/b", "https://example.com/c",
                              "http://example.com/d", "https://example.com/e"})
            l.Add(Html(u));
        // Secure pages come first, and within each protocol the order of arrival holds.
        EXPECT_EQ(Paths(l), (std::vector<std::string>{"b", "c", "e", "a", "d"}));
    }
    {
        TSortedSimplePagesList l;
        TSortColumn c{fidPageRank};
        l.SetSortField(&c);
        auto* a = Html("https://example.com/a");
        // The rank is set before the page is added, as its place is found then. The highest rank
        // comes first without inversion, and of the two pages with rank 5 the later one leads.
        a->PageRank = 1;
        auto* b = Html("https://example.com/b");
        b->PageRank = 5;
        auto* d = Html("https://example.com/d");
        d->PageRank = 5;
        l.Add(a);
        l.Add(b);
        l.Add(d);
        EXPECT_EQ(Paths(l), (std::vector<std::string>{"d", "b", "a"}));
    }
    {
        TSortedSimplePagesList l;
        TSortColumn c{fidTitle};
        l.SetSortField(&c);
        auto* n1 = Html("https://example.com/n1");
        auto* t = Html("https://example.com/t");
        TStringWithTrigger title;
        title.SetValue("Zeta");
        t->SetMetaStringLocked(stIndexTitle, title);
        auto* n2 = Html("https://example.com/n2");
        l.Add(n1);
        l.Add(t);
        l.Add(n2);
        // Pages without a title go last, in order of arrival, although an empty string would come
        // first in a plain text comparison.
        EXPECT_EQ(Paths(l), (std::vector<std::string>{"t", "n1", "n2"}));
    }
}

TEST(NaturalCompareTest, IsATotalOrder) {
    EXPECT_LT(NaturalCompare("page2", "page10"), 0);
    EXPECT_EQ(NaturalCompare("ABC", "abc"), 0);
    EXPECT_LT(NaturalCompare("a", "a1"), 0);
    // Both numbers are 1, so the leading zero has to break the tie. Otherwise two different names
    // would count as equal.
    EXPECT_NE(NaturalCompare("a01", "a1"), 0);
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_EQ(CompareText("abc", "ABC"), 0);
    // The samples mix case, prefixes and leading zeros in different digit runs, such as "a2b03"
    // and "a02b3", where a tie broken in the wrong run could make the order circular.
    std::vector<std::string> v{"x10", "x9", "X1", "x01",  "y",     "x",
                               "x1y", "1",  "01", "a2b3", "a2b03", "a02b3"};
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        const auto& a = v[rng() % v.size()];
        const auto& b = v[rng() % v.size()];
        const auto& c = v[rng() % v.size()];
        int ab = NaturalCompare(a, b), bc = NaturalCompare(b, c), ac = NaturalCompare(a, c);
        // Swapping the arguments must negate the result exactly, and the check below it asks for
        // transitivity. Sorting and binary search rely on both; without them a page could be filed
        // where it is not found again.
        EXPECT_EQ(ab, -NaturalCompare(b, a));
        if (ab <= 0 && bc <= 0) {
            EXPECT_LE(ac, 0) << a << " " << b << " " << c;
        }
    }
}

}  // namespace
}  // namespace kes
