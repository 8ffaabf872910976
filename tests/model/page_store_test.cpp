// The page store: adding and ownership, view modes as a table, refiltering, concurrency.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/field_ids.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

// Builds pages with Page(), hands them to the store and checks them in both the full list and the
// filtered view over it. What the view shows follows from the store's FilterMode, DupMode,
// RespectCanonical and filter rules, together with project settings reached through M(). A page is
// judged against these as it is added, so a test that changes them afterwards has to call
// Refilter() before looking at the view again. The last test drives the same calls from several
// threads under the store's read and write locks.
class PageStoreTest : public test::CrawlListsTest {
protected:
    TFilteredPageList& S() { return lists_->PageStore; }
};

// The caller owns the page until Add takes it. The default code of 200 matters to the view modes
// that turn other answers away.
std::unique_ptr<TURIItem> Page(std::uint8_t type, const std::string& url, int code = 200) {
    auto p = CreateURIItemByType(type, url);
    p->Code = static_cast<std::uint16_t>(code);
    return p;
}

class EvenIDFilter : public IPageViewFilter {
public:
    bool IsEmpty() const override { return false; }
    bool Match(TURIItem& page, const TPageFieldList*) const override { return page.ID % 2 == 0; }
    std::unique_ptr<IPageViewFilter> Clone() const override { return std::make_unique<EvenIDFilter>(); }
};

TEST_F(PageStoreTest, AddTakesOwnershipOnlyWhenAdded) {
    std::unique_ptr<TURIItem> none;
    EXPECT_FALSE(S().Add(none));
    auto a = Page(ptHTML, "https://example.com/a");
    // Add empties the unique_ptr on success, so tests keep a raw pointer to reach the page
    // afterwards.
    TURIItem* raw = a.get();
    EXPECT_TRUE(S().Add(a));
    EXPECT_EQ(a, nullptr);
    auto dup = Page(ptHTML, "https://example.com/a");
    EXPECT_FALSE(S().Add(dup));
    ASSERT_NE(dup, nullptr);  // still ours: freed by the unique_ptr, never by the store
    EXPECT_EQ(S().Count(), 1);
    EXPECT_EQ(S().View().Count(), 1);
    EXPECT_EQ(S().ItemByIDLocked(1), raw);
    // The look-up key is the compressed URL, not the full one.
    EXPECT_EQ(S().FindInItemsLocked(std::string(raw->CompressedURL())), raw);
    S().DeleteLocked(raw);
    EXPECT_EQ(S().Count(), 0);
    EXPECT_EQ(S().View().Count(), 0);
}

TEST_F(PageStoreTest, ClearRestartsIdsAndResetsState) {
    S().DupesHIndex = 5;
    auto a = Page(ptHTML, "https://example.com/a");
    S().Add(a);
    S().Clear();
    EXPECT_EQ(S().DupesHIndex, -1);
    auto b = Page(ptHTML, "https://example.com/b");
    TURIItem* rb = b.get();
    S().Add(b);
    // The cleared page had ID 1 too, so a counter that went on would give 2 here.
    EXPECT_EQ(rb->ID, 1);
    S().Refilter();
    EXPECT_EQ(S().View().Count(), 1);
}

TEST_F(PageStoreTest, OfferToViewPerMode) {
    struct Case {
        const char* name;
        TPageListFilterMode mode;
        TPageDupMode dup;
        bool linksSet;
        std::vector<std::string> want;  // last path segments in the view
    };
    // The fixture pages: internal HTML 200, external HTML 200, internal image, internal image
    // blocked by robots, internal HTML 404, an internal video and document.
    std::vector<Case> cases{
        {"all", fmAllLinks, dmAll, false, {"ih", "eh", "img", "bimg", "i404", "vid", "doc"}},
        {"internal", fmInternalLinks, dmAll, false, {"ih", "img", "bimg", "i404", "vid", "doc"}},
        {"internal, links set",
         fmInternalLinks,
         dmAll,
         true,
         {"ih", "eh", "img", "bimg", "i404", "vid", "doc"}},
        {"external", fmExternalLinks, dmAll, false, {"eh"}},
        {"title", fmTitle, dmAll, false, {"ih"}},
        {"title, links set", fmTitle, dmAll, true, {"ih", "eh"}},
        {"meta robots", fmMetaRobots, dmAll, false, {"ih", "bimg", "i404"}},
        {"dups, none", fmDups, dmNone, false, {"ih"}},
        {"dups, links set", fmDups, dmNone, true, {"ih", "eh", "img", "bimg", "vid", "doc"}},
        {"dups, title (no duplicates)", fmDups, dmTitle, false, {}},
        {"H, dmH1: any type with the 200 rule", fmH, dmH1, false, {"ih", "img", "bimg", "vid", "doc"}},
        {"images", fmImages, dmAll, false, {"img", "bimg"}},
        {"video", fmVideo, dmAll, false, {"vid"}},
        {"documents", fmDocuments, dmAll, false, {"doc"}},
        {"HTML", fmHTML, dmAll, false, {"ih", "eh", "i404"}},
        {"internal HTML", fmInternalHTML, dmAll, false, {"ih", "i404"}},
        {"page rank", fmPageRank, dmAll, false, {"ih"}},
        {"page speed", fmPageSpeed, dmAll, false, {"ih"}},
    };
    for (const auto& c : cases) {
        // Without this the second case would offer the same seven URLs again, and Add would refuse
        // them as duplicates.
        S().Clear();
        M().LinksSetMode = c.linksSet;
        // The modes are set before the pages go in, and no Refilter follows, so the view shows
        // what Add alone let through.
        S().FilterMode = c.mode;
        S().DupMode = c.dup;
        // Takes the page by value to give Add the named unique_ptr it empties. A failed ASSERT
        // leaves only this lambda, not the test.
        auto add = [&](std::unique_ptr<TURIItem> p) { ASSERT_TRUE(S().Add(p)); };
        add(Page(ptHTML, "https://example.com/ih"));
        add(Page(ptHTML, "https://other.org/eh"));
        add(Page(ptImage, "https://example.com/img"));
        auto b = Page(ptImage, "https://example.com/bimg");
        b->SetOptionFlag(optRobotsBlocked, true);
        add(std::move(b));
        add(Page(ptHTML, "https://example.com/i404", 404));
        add(Page(ptVideo, "https://example.com/vid"));
        add(Page(ptDocument, "https://example.com/doc"));
        std::vector<std::string> got;
        S().View().ForEach([&](TURIItem* p) { got.push_back(p->URL().substr(p->URL().rfind('/') + 1)); });
        EXPECT_EQ(got, c.want) << c.name;
        // A page the mode keeps out of the view still stays in the store.
        EXPECT_EQ(S().Count(), 7) << c.name;
    }
    M().LinksSetMode = false;
}

TEST_F(PageStoreTest, CanonicalRuleAndFilterRules) {
    auto p = Page(ptHTML, "https://example.com/p");
    auto* h = static_cast<TURIHTML*>(p.get());
    h->SetCanonical("https://example.com/other");
    ASSERT_FALSE(h->IsCanonicalMatched());
    S().Add(p);
    EXPECT_EQ(S().View().Count(), 1);  // RespectCanonical off
    S().RespectCanonical = true;
    S().Refilter();
    EXPECT_EQ(S().View().Count(), 0);
    // The project setting wins: RespectCanonical is still on, yet the page comes back.
    M().Settings.CheckRelCanonical = false;
    S().Refilter();
    EXPECT_EQ(S().View().Count(), 1);
    // With the rule in force again, only the mode set below can explain the page being shown.
    M().Settings.CheckRelCanonical = true;
    // fmH with dmH1 ignores the canonical rule.
    S().FilterMode = fmH;
    S().DupMode = dmH1;
    S().Refilter();
    EXPECT_EQ(S().View().Count(), 1);
    // Filter rules: only even IDs.
    S().FilterMode = fmAllLinks;
    // Left on, the canonical rule would hide the first page by itself and hide what the ID filter
    // does.
    S().RespectCanonical = false;
    auto q = Page(ptHTML, "https://example.com/q");
    S().Add(q);
    EvenIDFilter even;
    S().SetFilterRules(&even);
    S().Refilter();
    ASSERT_EQ(S().View().Count(), 1);
    EXPECT_EQ(S().View()[0]->ID, 2);
}

TEST_F(PageStoreTest, SortedFilteredViewKeepsOrderWhileAdding) {
    TSortColumn col{fidWordsCount};
    S().View().SetSortField(&col);
    S().FilterMode = fmHTML;
    for (int i = 0; i < 2000; ++i) {
        // Multiples of 3 become images: 667 of the 2000, which leaves the 1333 HTML pages counted
        // at the end.
        auto p = Page(i % 3 ? ptHTML : ptImage, "https://example.com/p" + std::to_string(i));
        // Scatters counts over 0 to 100, so pages arrive unsorted: i = 1, 2, 4 give 41, 82, 63.
        // The count is set before Add because the view sorts on it.
        if (p->GetPageType() == ptHTML) static_cast<TURIHTML*>(p.get())->WordCount = (i * 7919) % 101;
        S().Add(p);
    }
    int last = -1, n = 0;
    S().View().ForEach([&](TURIItem* p) {
        int w = static_cast<TURIHTML*>(p)->WordCount;
        // Many pages share a count, so equal neighbours are allowed.
        EXPECT_GE(w, last);
        last = w;
        ++n;
    });
    EXPECT_EQ(n, 1333);
}

TEST_F(PageStoreTest, NotWrittenUrlsMatchExactly) {
    // Paths are case-sensitive: a page kept out at "/Page" says nothing about "/page".
    auto& set = ProjectData().NotWrittenURLs;
    EXPECT_FALSE(set.Find("x"));
    // The hex escape ends at the slash, which is no hex digit. A path starting with a digit or a
    // to f would be swallowed into it.
    set.AddLocked("\x02/Page");
    EXPECT_TRUE(set.FindLocked("\x02/Page"));
    EXPECT_FALSE(set.FindLocked("\x02/page"));
    set.AddLocked("\x02/page");
    EXPECT_EQ(set.Count(), 2u);
    EXPECT_EQ(set.SnapshotLocked().size(), 2u);
}

// A page names its source by ID: the project's HTML page of that ID while it is there, nothing
// once it has gone, and the page that comes back under that ID again.
TEST_F(PageStoreTest, SourcePagesAreFoundByID) {
    auto src = Page(ptHTML, "https://example.com/src");
    TURIItem* rs = src.get();
    S().Add(src);
    auto img = Page(ptImage, "https://example.com/i.png");
    TURIItem* ri = img.get();
    S().Add(img);
    auto a = Page(ptImage, "https://example.com/a.png");
    // This page never enters the store; it holds just the ID, and SourcePage() looks the page up
    // at each call.
    a->SetSourceID(rs->ID);
    auto b = Page(ptImage, "https://example.com/b.png");
    b->SetSourceID(ri->ID);  // not an HTML page: no source page
    EXPECT_EQ(a->SourcePage(), rs);
    EXPECT_EQ(b->SourcePage(), nullptr);
    // Copied first, since the page is not to be read once the store has deleted it.
    const std::int32_t id = rs->ID;
    S().Delete(rs);
    EXPECT_EQ(a->SourcePage(), nullptr);
    EXPECT_EQ(a->SourceID(), id);
    auto again = Page(ptHTML, "https://example.com/src");
    // An ID set before Add is kept, which lets the returning page be found under its old number.
    again->ID = id;
    TURIItem* back = again.get();
    S().Add(again);
    EXPECT_EQ(a->SourcePage(), back);
}

// Workers add under the write lock (re-entering for look-ups), readers walk the view and look
// pages up, a refilter runs from a read hold (upgrade). Run under TSan/ASan for races.
TEST_F(PageStoreTest, ConcurrentAddAndRead) {
    TSortColumn col{fidURL};
    S().View().SetSortField(&col);
    constexpr int kWriters = 4, kPerWriter = 1500;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                auto p = Page(ptHTML, "https://example.com/w" + std::to_string(w) + "/" + std::to_string(i));
                // One hold covers the check, the Add and the look-up, so no other writer can come
                // between and LastPageID() is still this page's.
                TWriteLock lock(S());
                // Has to precede Add, which leaves p null.
                S().CheckHomepageDupe(p.get());
                ASSERT_TRUE(S().Add(p));
                // Re-entrant read inside the write section, as the worker's look-ups do.
                ASSERT_NE(S().ItemByIDLocked(S().Items().LastPageID()), nullptr);
            }
        });
    std::atomic<long> seen{0};
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&, r] {
            while (!done.load()) {
                TReadLock lock(S());
                int n = S().View().Count();
                // The read hold keeps the view from changing between the count and this access, so
                // n / 2 stays in range.
                if (n > 0) seen += S().View()[n / 2] != nullptr;
                for (int id = 1 + r; id <= S().Items().LastPageID(); id += 97)
                    if (S().ItemByIDLocked(id)) ++seen;
                // Only one reader upgrades: two read holders both waiting to write could each wait
                // for the other to let go.
                if (r == 0 && n > 2000) {
                    S().BeginWrite();  // upgrade
                    S().EndWrite();
                }
            }
        });
    // Writers fill the first four slots and are joined first. Readers loop until done is set, so
    // joining them earlier would never return.
    for (int w = 0; w < kWriters; ++w) threads[static_cast<std::size_t>(w)].join();
    done = true;
    for (std::size_t i = kWriters; i < threads.size(); ++i) threads[i].join();
    EXPECT_EQ(S().Count(), kWriters * kPerWriter);
    EXPECT_EQ(S().View().Count(), kWriters * kPerWriter);
    S().Refilter();
    EXPECT_EQ(S().View().Count(), kWriters * kPerWriter);
    // 4 writers with 1500 pages each must give IDs 1 to 6000 with no gap or repeat.
    for (int id = 1; id <= kWriters * kPerWriter; ++id) ASSERT_NE(S().ItemByID(id), nullptr) << id;
}

}  // namespace
}  // namespace kes
