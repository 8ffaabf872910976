/*
 * Builds the web addresses the main window uses and places the tool bar's banner and link. Most
 * addresses are a base for the product or service site with a path joined on, while the forum and
 * social links can be replaced by settings. The tool bar part is plain arithmetic on pixel widths:
 * one call computes the layout, and the hit test must be given the layout that was drawn for
 * clicks to match the picture.
 */
#include "ui/control/product_links.h"

#include <algorithm>

#include "analysis/maker_service_contract.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "platform/conf_store.h"

namespace kes {

std::string UrlHome() {
    return GetProductSiteHttpsURL();
}

std::string UrlNewVersion() {
    return UrlHome() + "/files/new_version_v2.txt";
}

std::string DocsURL() {
    return UrlHome() + "/documentation/";
}

std::string SitePageURL(std::string_view path) {
    std::string base = GetProductSiteHttpURL();
    // A base that already has a query gets the path appended to that query, so no slash may come
    // between.
    if (base.find('?') == std::string::npos && !base.ends_with('/')) base += '/';
    return base + std::string(path);
}

std::string HelpPageURL(std::string_view path) {
    const std::string site = ServiceSiteURL(AppConfig().Service);
    if (site.empty()) return {};
    // One leading slash is dropped, so "/articles/" and "articles/" give the same address.
    return site + "/" + std::string(path.starts_with('/') ? path.substr(1) : path);
}

std::string IndexProviderHelpURL(TIndexCheckerMode mode, bool russian) {
    switch (mode) {
        case idxYandex:
            return "https://yandex.ru/dev/xml/";
        case idxYD_XMLProxy:
            return "https://xmlproxy.ru/";
        case idxYD_XMLRiver:
        case idxGL_XMLRiver:
            return "https://xmlriver.com/";
        case idxYD_XMLStock:
        case idxGL_XMLStock:
            return "https://xmlstock.com/";
        case idxYD_SerpRiver:
        case idxGL_SerpRiver:
            return russian ? "https://serpriver.ru/" : "https://serpriver.com/";
        // Leaves the switch for the empty result. There is no default label, so a compiler can
        // warn when a new mode is not handled here.
        case idxYD_Quorvin:
            break;
    }
    return {};
}

TProductLinks ProductLinks(const TConfStore& conf, bool russian) {
    TProductLinks r;
    // The language comes from the argument, not from the current interface language as in UrlHome.
    const std::string home = GetProductSiteHttpsURL(russian ? "ru" : "en");
    r.ForumURL = conf.Read(russian ? "ForumURLRu" : "ForumURL", home + "/forum/");
    r.SocialText = russian ? "Telegram" : "Facebook";
    r.SocialURL = conf.Read(russian ? "SocialURLRu" : "SocialURL",
                            russian ? "https://t.me/kestrova" : "https://www.facebook.com/kestrova.app");
    return r;
}

TToolbarLinksLayout LayoutToolbarLinks(int width, int left, int bannerWidth, int linkTextWidth) {
    TToolbarLinksLayout r;
    r.LinkLeft = width - linkTextWidth - 10;
    if (bannerWidth > 0) {
        // With width 1000, left 100, banner 300 and link text 90, the banner spans 355 to 655,
        // clear of the link at 900. At width 500 it would end at 405, past the link at 400, so it
        // is left out.
        const int bannerLeft = std::max(left, (width - bannerWidth - left - linkTextWidth) / 2 + left);
        // A banner that would reach the link is left out: drawn over it, it would hide the link
        // and a click there would have two targets.
        if (bannerLeft + bannerWidth < r.LinkLeft) {
            r.BannerLeft = bannerLeft;
            r.BannerRight = bannerLeft + bannerWidth;
        }
    }
    return r;
}

TToolbarHit HitToolbarLinks(const TToolbarLinksLayout& layout, int x) {
    if (x >= layout.BannerLeft && x <= layout.BannerRight) return TToolbarHit::Banner;
    // There is no right bound, so the margin after the text counts as the link too.
    if (x >= layout.LinkLeft) return TToolbarHit::Link;
    return TToolbarHit::None;
}

}  // namespace kes
