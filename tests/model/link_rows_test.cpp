#include "model/link_rows.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kes
