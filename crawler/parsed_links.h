// What the page parser finds before the crawl's link list takes it: raw links as found
// (merged per URL and anchor while a page is read) and the page's out-links in the order the
// worker consumes them. The out-link list follows the crawl's link-list rules for adding:
// DecodeAndAdd normalises and drops what does not normalise.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/links.h"

namespace kes {

// TLinkType comes with the crawl's link list (model/links.h).

// One raw link as found on the page.
struct TParsedURLItem {
    bool IsURLFromHEAD = false;
    bool IsInImgSrc = false;
    bool IsCoded = false;
    bool IsNoFollow = false;
    std::string URL, Anchor, Alt, Title;
};

// One out-link of a page.
struct TParsedLink {
    std::string URL;  // normalised, with its '#' part when it had one
    TLinkType LinkType = ltLink;
    std::string Anchor, Alt, Title, Hreflang;
    bool IsNoFollow = false;
    bool IsLinkFromHEAD = false;
    bool IsInImgSrc = false;
    bool IsCoded = false;
    bool IsCanonical = false;

    void Assign(const TParsedURLItem& item);
    void Assign(TParsedURLItem&& item);  // takes the texts
};

class TParsedLinkList {
public:
    // Null for an empty URL or one that does not normalise; the link is appended.
    TParsedLink* DecodeAndAdd(std::string_view url, TLinkType type);
    TParsedLink* AddLinkAlternate(std::string_view href, std::string_view hreflang);
    // Appends the URL as it stands; null for an empty URL.
    TParsedLink* Add(std::string_view url, TLinkType type);
    TParsedLink* Add(std::string&& url, TLinkType type);

    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const TParsedLink& operator[](int i) const { return items_.at(static_cast<std::size_t>(i)); }
    const std::deque<TParsedLink>& Items() const { return items_; }
    // Hands the links over and leaves the list empty.
    std::deque<TParsedLink> TakeItems() { return std::exchange(items_, {}); }

private:
    std::deque<TParsedLink> items_;  // stable addresses for the returned links
};

// A '%' followed by two upper-case hexadecimal digits.
bool HasUpperPercentEscape(std::string_view url);

}  // namespace kes
