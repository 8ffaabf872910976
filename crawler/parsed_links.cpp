/*
 * Turns raw links found on a page into entries of the out-link list. Each add method appends to
 * one deque and returns a pointer to the new entry, so the caller can fill in texts and flags
 * afterwards, for instance with Assign. DecodeAndAdd normalises the URL first, while both Add
 * overloads store it as given.
 */
#include "crawler/parsed_links.h"

#include "foundation/url_functions.h"

namespace kes {

// Leaves URL and LinkType as the list set them, but replaces the IsCoded that DecodeAndAdd worked
// out.
void TParsedLink::Assign(const TParsedURLItem& item) {
    Alt = item.Alt;
    Anchor = item.Anchor;
    Title = item.Title;
    IsNoFollow = item.IsNoFollow;
    IsLinkFromHEAD = item.IsURLFromHEAD;
    IsInImgSrc = item.IsInImgSrc;
    IsCoded = item.IsCoded;
}

void TParsedLink::Assign(TParsedURLItem&& item) {
    Alt = std::move(item.Alt);
    Anchor = std::move(item.Anchor);
    Title = std::move(item.Title);
    IsNoFollow = item.IsNoFollow;
    IsLinkFromHEAD = item.IsURLFromHEAD;
    IsInImgSrc = item.IsInImgSrc;
    IsCoded = item.IsCoded;
}

bool HasUpperPercentEscape(std::string_view url) {
    // The bound keeps both digits in range: in "%2F" only i = 0 is tried, and a shorter text gives
    // false.
    for (std::size_t i = 0; i + 2 < url.size(); ++i)
        if (url[i] == '%' && IsUpperHexDigit(url[i + 1]) && IsUpperHexDigit(url[i + 2])) return true;
    return false;
}

TParsedLink* TParsedLinkList::DecodeAndAdd(std::string_view url, TLinkType type) {
    if (url.empty()) return nullptr;
    std::string host, normalized;
    int kind = NormalizeURLParts(url, "", host, normalized);
    if (kind != kURLAbsolute && kind != kURLRelative) return nullptr;
    if (normalized.empty()) return nullptr;
    TParsedLink& l = items_.emplace_back();
    l.URL = std::move(normalized);
    l.LinkType = type;
    // Tests the URL as passed in, since normalising may have changed its escapes.
    l.IsCoded = HasUpperPercentEscape(url);
    return &l;
}

TParsedLink* TParsedLinkList::AddLinkAlternate(std::string_view href, std::string_view hreflang) {
    TParsedLink* l = DecodeAndAdd(href, ltAlternate);
    if (l) l->Hreflang = std::string(hreflang);
    return l;
}

TParsedLink* TParsedLinkList::Add(std::string&& url, TLinkType type) {
    if (url.empty()) return nullptr;
    TParsedLink& l = items_.emplace_back();
    l.URL = std::move(url);
    l.LinkType = type;
    return &l;
}

TParsedLink* TParsedLinkList::Add(std::string_view url, TLinkType type) {
    if (url.empty()) return nullptr;
    TParsedLink& l = items_.emplace_back();
    l.URL = std::string(url);
    l.LinkType = type;
    return &l;
}

}  // namespace kes
