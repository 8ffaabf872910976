#include "model/link_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/text_pool.h"
#include "model/uri_item.h"

namespace kes {
namespace {

TEST(LinkRowsTest, RowsKeepWhatTheLinksTableAndPageDetailsRead) {
    TURIItem src("https://example.com/src");
    src.ID = 42;
    struct Case {
        const char* url;
        std::string anchor, title, alt, hreflang;
        std::uint8_t type;
        bool nofollow, fromHead;
    };
    const Case cases[] = {
        {"https://example.com/a#part", "to a part", "", "", "", ltLink, false, false},
        {"https://other.org/x", std::string(300, 'w'), "t", "", "", ltLink, true,
         false},  // long text, external
        {"https://example.com/i.png", "", "", "an image", "", ltImage, false, false},
        {"https://example.com/en/", "", "", "", " en ", ltAlternate, false, true},
    };
    TLinkList links;
    for (const Case& c : cases) {
        TLink* l = links.Add(c.url, c.type);
        l->Anchor = c.anchor;
        l->Title = c.title;
        l->Alt = c.alt;
        l->Hreflang = c.hreflang;
        l->SetIsNoFollow(c.nofollow);
        l->IsLinkFromHEAD = c.fromHead;
        l->SrcPage = &src;
    }
    links.Add("https://example.com/rejected", ltLink)->SetIsRejected(true);

    TLinkRows rows;
    rows.AddAll(links);
    ASSERT_EQ(rows.Count(), 4);
    int i = 0;
    rows.ForEach([&](const TLinkRows::TRow& r) {
        const TLink& l = *links[i++];
        EXPECT_EQ(r.To, std::string(l.CompressedURL()) + l.HashAnchor);
        EXPECT_EQ(r.CompressedURL(), l.CompressedURL());
        EXPECT_EQ(r.SrcURLID(), 42);
        EXPECT_EQ(r.Internal, l.IsInternal());
        auto back = r.ToLink();
        EXPECT_EQ(back->GetURL(), l.GetURL());
        EXPECT_EQ(back->Hash(), l.Hash());
        EXPECT_EQ(back->Level(), l.Level());
        EXPECT_EQ(back->Anchor, l.Anchor);
        EXPECT_EQ(back->Title, l.Title);
        EXPECT_EQ(back->Alt, l.Alt);
        EXPECT_EQ(back->Hreflang, l.Hreflang);
        EXPECT_EQ(back->LinkType, l.LinkType);
        EXPECT_EQ(back->Options, l.Options);
        EXPECT_EQ(back->IsLinkFromHEAD, l.IsLinkFromHEAD);
        EXPECT_EQ(back->IsInternal(), l.IsInternal());
        EXPECT_EQ(back->SrcPage, &src);
    });
    EXPECT_EQ(i, 4);

    TSharedLinkList shared;
    shared.Add(std::move(rows));
    shared.AddDup(*links[0]);
    EXPECT_EQ(shared.Count(), 5);
    int seen = 0;
    shared.ForEach([&](const TLinkRows::TRow&) { ++seen; });
    EXPECT_EQ(seen, 5);
    shared.Clear();
    EXPECT_EQ(shared.Count(), 0);
}

// A row names its source only when it differs from the row before: every row must still read
// back its own source, also after the rows that named it were dropped.
TEST(LinkRowsTest, SourcesSurviveMixedRowsAndRemoval) {
    TURIItem a("https://example.com/a"), b("https://example.com/b");
    a.ID = 1;
    b.ID = 2;
    TURIItem* order[] = {&a, &a, &b, &b, &a, nullptr, &a};
    TLinkList links;
    for (std::size_t i = 0; i < std::size(order); ++i) {
        TLink* l = links.Add("https://example.com/t" + std::to_string(i) + (i % 2 ? "#h" : ""), ltLink);
        l->Anchor = i % 3 ? "x" : "";
        l->SrcPage = order[i];
    }
    TLinkRows rows;
    rows.AddAll(links);
    auto sources = [&] {
        std::vector<std::pair<std::string, std::int32_t>> out;
        rows.ForEach([&](const TLinkRows::TRow& r) { out.emplace_back(std::string(r.To), r.SrcURLID()); });
        return out;
    };
    auto all = sources();
    ASSERT_EQ(all.size(), std::size(order));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].second, order[i] ? order[i]->ID : -1) << i;
        EXPECT_EQ(all[i].first, std::string(links[static_cast<int>(i)]->CompressedURL()) +
                                    links[static_cast<int>(i)]->HashAnchor)
            << i;
    }
    // Drop the first row of each run of one source.
    EXPECT_EQ(rows.RemoveIf([&](const TLinkRows::TRow& r) {
        return r.To == all[0].first || r.To == all[2].first || r.To == all[4].first;
    }),
              3);
    auto kept = sources();
    const std::vector<std::pair<std::string, std::int32_t>> want = {all[1], all[3], all[5], all[6]};
    EXPECT_EQ(kept, want);
    // Rows added after a removal still carry their own source.
    TLink late("https://example.com/late");
    late.SrcPage = &b;
    rows.Add(late);
    EXPECT_EQ(sources().back().second, 2);
    EXPECT_EQ(rows.Count(), 5);
}

TEST(TextPoolTest, EachTextOnceAndReadBack) {
    TTextPool pool;
    const std::string longText(200000, 'L');  // more than a block
    const std::vector<std::string> texts = {"menu", "", std::string("a\0b", 3), longText, "menu2"};
    std::vector<std::uint32_t> ids;
    for (const std::string& t : texts) ids.push_back(pool.Intern(t));
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));  // numbered in order of first sight
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(pool.Intern(texts[i]), ids[i]);
        EXPECT_EQ(pool.Text(ids[i]), texts[i]);
    }
    // Enough texts to fill several blocks and grow the index; all keep their numbers.
    for (int i = 0; i < 50000; ++i) ASSERT_EQ(pool.Intern("/page/" + std::to_string(i)), 5u + i);
    EXPECT_EQ(pool.Text(5 + 31337), "/page/31337");
    EXPECT_EQ(pool.Text(3), longText);
    EXPECT_EQ(pool.Count(), 50005u);
    pool.Clear();
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(pool.Intern("again"), 0u);
}

// The in-memory links list keeps texts by number and rows in blocks: every field must read back
// across block boundaries, and removal must keep each row's source.
TEST(LinkRowsTest, SharedListReadsBackAcrossBlocks) {
    TURIItem a("https://example.com/a"), b("https://example.com/b");
    a.ID = 1;
    b.ID = 2;
    constexpr int kLinks = 20000;  // a few 64 KB blocks
    TSharedLinkList shared;
    std::vector<std::unique_ptr<TLink>> want;
    for (int page = 0; page < kLinks / 50; ++page) {
        TLinkRows rows;
        for (int i = 0; i < 50; ++i) {
            const int n = page * 50 + i;
            auto l = std::make_unique<TLink>("https://example.com/t" + std::to_string(n % 700) +
                                             (n % 7 == 0 ? "#part" + std::to_string(n % 3) : ""));
            l->LinkType = n % 11 == 0 ? ltImage : ltLink;
            l->Anchor = n % 5 ? "menu item " + std::to_string(n % 13) : "";
            l->Title = n % 17 == 0 ? "title" : "";
            l->Alt = l->LinkType == ltImage ? "alt " + std::to_string(n) : "";
            l->Hreflang = n == 4321 ? std::string(70000, 'h') : "";
            l->SetIsNoFollow(n % 3 == 0);
            l->IsLinkFromHEAD = n % 19 == 0;
            l->SrcPage = page % 2 ? &b : &a;
            rows.Add(*l);
            want.push_back(std::move(l));
        }
        shared.Add(std::move(rows));
    }
    ASSERT_EQ(shared.Count(), kLinks);
    // Texts kept once: far below the 35 bytes or so a row takes with its texts inline.
    EXPECT_LT(shared.MemoryBytes(), std::size_t(kLinks) * 25);
    auto check = [&](const std::vector<int>& indexes) {
        std::size_t i = 0;
        shared.ForEach([&](const TLinkRows::TRow& r) {
            ASSERT_LT(i, indexes.size());
            const TLink& l = *want[static_cast<std::size_t>(indexes[i++])];
            EXPECT_EQ(r.CompressedURL(), l.CompressedURL());
            EXPECT_EQ(r.HashAnchor(), l.HashAnchor);
            EXPECT_EQ(r.Anchor, l.Anchor);
            EXPECT_EQ(r.Title, l.Title);
            EXPECT_EQ(r.Alt, l.Alt);
            EXPECT_EQ(r.Hreflang, l.Hreflang);
            EXPECT_EQ(r.LinkType, l.LinkType);
            EXPECT_EQ(r.IsNoFollow(), l.IsNoFollow());
            EXPECT_EQ(r.IsLinkFromHEAD, l.IsLinkFromHEAD);
            EXPECT_EQ(r.Internal, l.IsInternal());
            EXPECT_EQ(r.SrcPage, l.SrcPage);
        });
        EXPECT_EQ(i, indexes.size());
    };
    std::vector<int> all(kLinks);
    for (int i = 0; i < kLinks; ++i) all[static_cast<std::size_t>(i)] = i;
    check(all);

    // Drop every link of page a's first rows and every fourth link: the survivors keep their
    // sources, also where the row that named a source went.
    std::vector<int> kept;
    for (int i : all)
        if (!(i % 4 == 0 || (want[static_cast<std::size_t>(i)]->SrcPage == &a && i % 50 == 1)))
            kept.push_back(i);
    std::size_t seen = 0;
    const int removed = shared.RemoveIf([&](const TLinkRows::TRow&) {
        const int i = static_cast<int>(seen++);
        return i % 4 == 0 || (want[static_cast<std::size_t>(i)]->SrcPage == &a && i % 50 == 1);
    });
    EXPECT_EQ(removed, kLinks - static_cast<int>(kept.size()));
    EXPECT_EQ(shared.Count(), static_cast<int>(kept.size()));
    check(kept);
    // A row added after a removal names its own source.
    TLink late("https://example.com/late");
    late.SrcPage = &a;
    shared.AddDup(late);
    std::int32_t lastSrc = 0;
    shared.ForEach([&](const TLinkRows::TRow& r) { lastSrc = r.SrcURLID(); });
    EXPECT_EQ(lastSrc, 1);
}

}  // namespace
}  // namespace kes
