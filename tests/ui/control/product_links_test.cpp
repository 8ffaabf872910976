// The product's addresses and the tool bar links' places.
#include "ui/control/product_links.h"

#include <gtest/gtest.h>

#include "foundation/language.h"
#include "platform/conf_store.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

TEST(ProductLinks, ToolbarPlacesFollowTheWidths) {
    // 1,000 wide, exit button ending at 90 (+10), banner 300, link 70.
    auto l = LayoutToolbarLinks(1000, 100, 300, 70);
    EXPECT_EQ(l.BannerLeft, 365);
    EXPECT_EQ(l.BannerRight, 665);
    EXPECT_EQ(l.LinkLeft, 920);
    EXPECT_EQ(HitToolbarLinks(l, 365), TToolbarHit::Banner);
    EXPECT_EQ(HitToolbarLinks(l, 665), TToolbarHit::Banner);
    EXPECT_EQ(HitToolbarLinks(l, 700), TToolbarHit::None);
    EXPECT_EQ(HitToolbarLinks(l, 920), TToolbarHit::Link);
    // Just room for it, then too little: the banner is left out rather than drawn over the link.
    l = LayoutToolbarLinks(500, 100, 300, 70);
    EXPECT_EQ(l.BannerLeft, 115);
    EXPECT_EQ(l.BannerRight, 415);
    l = LayoutToolbarLinks(350, 100, 300, 70);
    EXPECT_FALSE(l.BannerPlaced());
    EXPECT_EQ(HitToolbarLinks(l, 150), TToolbarHit::None);
    EXPECT_EQ(HitToolbarLinks(l, 270), TToolbarHit::Link);
    // No banner: its extent stays 0..0.
    l = LayoutToolbarLinks(1000, 100, 0, 70);
    EXPECT_EQ(l.BannerLeft, 0);
    EXPECT_EQ(l.BannerRight, 0);
    EXPECT_EQ(HitToolbarLinks(l, 0), TToolbarHit::Banner);
    EXPECT_EQ(HitToolbarLinks(l, 1), TToolbarHit::None);
    EXPECT_EQ(HitToolbarLinks(l, 925), TToolbarHit::Link);
}

TEST(ProductLinks, AddressesBySettingsAndLanguage) {
    test::TempDir dir;
    TConfStore conf(dir.file("kestrova.conf"));
    auto en = ProductLinks(conf, false);
    auto ru = ProductLinks(conf, true);
    EXPECT_EQ(en.SocialText, "Facebook");
    EXPECT_EQ(ru.SocialText, "Telegram");
    EXPECT_TRUE(en.SocialURL.starts_with("https://"));
    EXPECT_NE(en.ForumURL, ru.ForumURL);
    conf.Write("ForumURL", "https://forum.example.org/t/1");
    EXPECT_EQ(ProductLinks(conf, false).ForumURL, "https://forum.example.org/t/1");
    EXPECT_EQ(DocsURL(), UrlHome() + "/documentation/");
    EXPECT_TRUE(UrlHome().starts_with("https://"));
    EXPECT_TRUE(SitePageURL("articles/pagespeed/").starts_with("http://"));
    EXPECT_TRUE(SitePageURL("articles/pagespeed/").ends_with("/articles/pagespeed/"));
}

}  // namespace
}  // namespace kes
