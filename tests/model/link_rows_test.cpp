#include "model/link_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace kes
