#pragma once
// The product's web addresses the main window opens or reads: the product site for the
// interface language and the pages under it, the documentation, the forum thread and the
// social-network link of the tool bar. The outside addresses are settings (kestrova.conf keys,
// with our defaults), so a build for another maker changes no code.
#include <string>
#include <string_view>

#include "foundation/index_checker_types.h"

namespace kes {

class TConfStore;

std::string UrlHome();        // https:// and the product site's host for the current language
std::string UrlNewVersion();  // the version file the update check reads
std::string DocsURL();        // UrlHome + "/documentation/"
// A page of the product site (http, as the site's help links are), e.g. "articles/pagespeed/".
std::string SitePageURL(std::string_view path);
// A help page under the service site address of the settings (https only), e.g.
// "articles/pagespeed/"; empty while no usable address is set, so the link is not offered.
std::string HelpPageURL(std::string_view path);

// Where the user gets a request address for an index-check provider (the settings' help link
// under the address field); the provider's own site, by the interface language where it has
// two. Empty for a provider without such a page.
std::string IndexProviderHelpURL(TIndexCheckerMode mode, bool russian);

// Addresses read from the settings, by the interface language ("ru" has its own).
struct TProductLinks {
    std::string ForumURL;
    std::string SocialText;  // "Telegram" in Russian, else "Facebook"
    std::string SocialURL;
};
TProductLinks ProductLinks(const TConfStore& conf, bool russian);

// Where the tool bar's banner and text link are drawn: the banner centred in the space between
// `left` and the link, never left of `left`, and left out (extent 0..0) where it would reach the
// link; the link 10 pixels from the right end.
struct TToolbarLinksLayout {
    int BannerLeft = 0, BannerRight = 0;  // both ends included; 0..0 without a banner placed
    bool BannerPlaced() const { return BannerRight > BannerLeft; }
    int LinkLeft = 0;
};
TToolbarLinksLayout LayoutToolbarLinks(int width, int left, int bannerWidth, int linkTextWidth);
enum class TToolbarHit { None, Banner, Link };
// Banner first, then the link; without a banner its extent 0..0 still counts as a hit on it.
TToolbarHit HitToolbarLinks(const TToolbarLinksLayout& layout, int x);

}  // namespace kes
