/*
 * Holds the links found on pages and turns them into lines of text and back. A TLink joins a
 * hashed URL with its '#' part, flags, counts and the pages it came from; the lists keep raw
 * pointers to links, which they free on deletion. TLinkList adds an order by link type, duplicate
 * marking and copies without repeats to the plain list. Saving writes one quoted line per link
 * between frame lines, and loading reads fields by position, accepting shorter lines too. Links
 * are compared by hash first, then by URL.
 */
#include "model/links.h"

#include <charconv>
#include <stdexcept>
#include <unordered_set>

#include "foundation/csv_export.h"
#include "foundation/url_functions.h"
#include "model/uri_item.h"

namespace kes {

namespace {

constexpr std::string_view kSep = "~{~}~";
// Followed by a header it opens a saved list; alone on a line it closes one.
constexpr std::string_view kFrame = "*-*";

// Doubles each quote inside the value, so that SplitQuoted can tell it from the closing one: it's
// becomes 'it''s'.
std::string Quote(std::string_view v) {
    std::string r = "'";
    for (char c : v) {
        if (c == '\'') r += '\'';
        r += c;
    }
    r += '\'';
    return r;
}

// The old reader's rule: a field wrapped in single quotes loses them and doubled quotes
// become one; any other field stands as it is.
std::string Dequote(std::string_view f) {
    if (f.size() < 2 || f.front() != '\'' || f.back() != '\'') return std::string(f);
    std::string r;
    f = f.substr(1, f.size() - 2);
    for (std::size_t i = 0; i < f.size(); ++i) {
        r += f[i];
        // Steps over the second quote of a pair, so 'a''b' gives a'b.
        if (f[i] == '\'' && i + 1 < f.size() && f[i + 1] == '\'') ++i;
    }
    return r;
}

// Reads quoted fields as whole values, so a separator inside a quoted URL stays part of it.
// False when the line is not entirely made of quoted fields joined by the separator.
bool SplitQuoted(std::string_view s, std::vector<std::string>& out) {
    out.clear();
    std::size_t pos = 0;
    for (;;) {
        if (pos >= s.size() || s[pos] != '\'') return false;
        std::string v;
        std::size_t j = pos + 1;
        bool closed = false;
        while (j < s.size()) {
            // Two quotes in a row are one quote of the value; a single one closes the field.
            if (s[j] == '\'') {
                if (j + 1 < s.size() && s[j + 1] == '\'') {
                    v += '\'';
                    j += 2;
                    continue;
                }
                closed = true;
                break;
            }
            v += s[j++];
        }
        // A failure may leave some fields in out. SplitPlain, which the caller tries next, clears
        // them.
        if (!closed) return false;
        out.push_back(std::move(v));
        pos = j + 1;
        if (pos == s.size()) return true;
        // Only the separator may follow a closing quote. Anything else means the line is not in
        // the quoted form.
        if (s.substr(pos, kSep.size()) != kSep) return false;
        pos += kSep.size();
    }
}

// The plain form: split at every separator (empty fields kept), then de-quote each field.
void SplitPlain(std::string_view s, std::vector<std::string>& out) {
    // Gives at least one field, even for an empty text, so LoadFromCSV must check the number of
    // fields itself.
    out.clear();
    std::size_t pos = 0;
    for (;;) {
        std::size_t p = s.find(kSep, pos);
        if (p == std::string_view::npos) {
            out.push_back(Dequote(s.substr(pos)));
            return;
        }
        out.push_back(Dequote(s.substr(pos, p - pos)));
        pos = p + kSep.size();
    }
}

bool ParseInt(std::string_view s, std::int32_t& v) {
    // std::from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be the number. "12x" fails, though v may then already hold 12, so
    // callers must not use v after a failure.
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// A text field of the saved form on one line: line breaks and the backslash escaped.
std::string EscapeText(std::string_view t) {
    // The backslash is escaped too; otherwise a text that really holds a backslash and an "n"
    // would come back as a line break.
    if (t.find_first_of("\r\n\\") == std::string_view::npos) return std::string(t);
    std::string r;
    for (char c : t) {
        if (c == '\r')
            r += "\\r";
        else if (c == '\n')
            r += "\\n";
        else if (c == '\\')
            r += "\\\\";
        else
            r += c;
    }
    return r;
}

std::string UnescapeText(std::string_view t) {
    if (t.find('\\') == std::string_view::npos) return std::string(t);
    std::string r;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // A backslash at the very end has nothing to escape and stays as it is.
        if (t[i] != '\\' || i + 1 == t.size()) {
            r += t[i];
            continue;
        }
        const char n = t[++i];
        // Any character other than r and n stands for itself, which turns a doubled backslash back
        // into one.
        r += n == 'r' ? '\r' : n == 'n' ? '\n' : n;
    }
    return r;
}

// True for "%2F" and also for "%20", as digits count; false for "%2f", whose letter is lower case.
bool HasUpperHexEscape(std::string_view s) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (std::size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == '%' && hex(s[i + 1]) && hex(s[i + 2])) return true;
    return false;
}

bool IsHtmlType(std::uint8_t t) {
    return t == ltLink || t == ltAlternate;
}

}  // namespace

// ---- TURLList ----

TURLListItem& TURLList::Add(std::string_view AURL, std::string_view anchorValue, std::string_view alt,
                            std::string_view title, bool noFollow, bool isURLFromHEAD, bool isInImgSrc) {
    // Each item is allocated on its own, so the reference returned stays good when the list grows.
    auto it = std::make_unique<TURLListItem>();
    it->URL = AURL;
    it->Anchor = anchorValue;
    it->Alt = alt;
    it->Title = title;
    it->IsNoFollow = noFollow;
    it->IsURLFromHEAD = isURLFromHEAD;
    it->IsInImgSrc = isInImgSrc;
    items_.push_back(std::move(it));
    return *items_.back();
}

const TURLListItem* TURLList::FindFirstURL(std::string_view AURL) const {
    for (const auto& i : items_)
        if (i->URL == AURL) return i.get();
    return nullptr;
}

const TURLListItem* TURLList::FindFirstURL(std::string_view AURL, std::string_view anchorValue) const {
    for (const auto& i : items_)
        if (i->URL == AURL && i->Anchor == anchorValue) return i.get();
    return nullptr;
}

// ---- TLink ----

std::string TLink::GetURL() const {
    // HashAnchor keeps its '#', so joining the two parts gives the full URL back.
    return THashedURL::GetURL() + HashAnchor;
}

void TLink::SetURL(std::string_view value) {
    if (value.empty()) {
        // An empty URL resets the flags, counts and sources as well, not the address alone.
        Clear();
        return;
    }
    HashAnchor.clear();
    std::size_t p = value.find('#');
    // A '#' at the very start is not split off: "#top" goes to the hashed URL whole, while
    // "page#top" gives "page" and "#top".
    if (p != std::string_view::npos && p > 0) {
        THashedURL::SetURL(value.substr(0, p));
        HashAnchor.assign(value.substr(p));
    } else {
        THashedURL::SetURL(value);
    }
    // The site's home is one link however it is spelled ("http://site/" or "http://site"): as
    // the start link has it, without the slash. Else a crawl of chosen pages that lost the home
    // would queue it twice, or hold it as a second row.
    if (const std::string_view u = CompressedURL(); u.size() > 1 && u.back() == '/' && IsInternal()) {
        TProtocol protocol = pNA;
        // The size test above ensures that at least one character is left when the slash is cut.
        if (IsCompressedHomeURL(u, protocol)) THashedURL::SetURL(std::string(u.substr(0, u.size() - 1)));
    }
}

void TLink::Clear() {
    THashedURL::ClearURL();
    Options = 0;
    URIItemID = -1;
    KeptSourceID = -1;
    LoadedSrcURLID = 0;
    IncomingLinksCounter = 0;
    CanonicalLinksCounter = 0;
    SrcPage = nullptr;
    IsLinkFromHEAD = false;
    HashAnchor.clear();
    sourcePageIDs_.reset();
}

// Takes only what the markup says about the link; src.URL is not read, so the link keeps the URL
// it has.
void TLink::Assign(const TURLListItem& src) {
    Alt = src.Alt;
    Anchor = src.Anchor;
    Title = src.Title;
    SetIsNoFollow(src.IsNoFollow);
    IsLinkFromHEAD = src.IsURLFromHEAD;
    SetIsInImgSrc(src.IsInImgSrc);
    SetIsCoded(src.IsCoded);
}

void TLink::Assign(const TLink& src) {
    THashedURL::Assign(src);
    LinkType = src.LinkType;
    SrcNode = src.SrcNode;
    SrcPage = src.SrcPage;
    URIItemID = src.URIItemID;
    KeptSourceID = src.KeptSourceID;
    Anchor = src.Anchor;
    HashAnchor = src.HashAnchor;
    Alt = src.Alt;
    Title = src.Title;
    Options = src.Options;
    Hreflang = src.Hreflang;
    IsLinkFromHEAD = src.IsLinkFromHEAD;
    SourceClickDepth = src.SourceClickDepth;
    LoadedSrcURLID = src.LoadedSrcURLID;
    IncomingLinksCounter = src.IncomingLinksCounter;
    CanonicalLinksCounter = src.CanonicalLinksCounter;
    // The sources are added to those already here, while the other fields are overwritten. On a
    // new link, as in Dup, that makes an exact copy. Assigning a link to itself must skip this, as
    // a vector cannot insert its own range.
    if (src.sourcePageIDs_ && &src != this) {
        if (!sourcePageIDs_) sourcePageIDs_ = std::make_unique<TLinkSources>();
        sourcePageIDs_->insert(sourcePageIDs_->end(), src.sourcePageIDs_->begin(), src.sourcePageIDs_->end());
    }
}

std::unique_ptr<TLink> TLink::Dup() const {
    auto l = std::make_unique<TLink>();
    l->Assign(*this);
    return l;
}

// Looks at the live page only; an ID read from a saved line stays in LoadedSrcURLID.
std::int32_t TLink::SrcURLID() const {
    return SrcPage ? SrcPage->ID : -1;
}
std::string TLink::SrcURL() const {
    return SrcPage ? SrcPage->URL() : std::string();
}

void TLink::AddSourcePageID(std::int32_t pageID, bool noFollow, bool canonical) {
    // Created at the first merged source, so a link without any carries just a null pointer.
    if (!sourcePageIDs_) sourcePageIDs_ = std::make_unique<TLinkSources>();
    sourcePageIDs_->push_back({pageID, noFollow, canonical});
}

bool TLink::IsExternalDomain(std::string_view domain) const {
    if (IsInternal()) return false;
    std::string u = GetURL();
    std::size_t p = u.find(domain);
    if (p == std::string::npos) return false;
    std::size_t q = u.find('?');
    // Positions counted from 1, as the reports' SQL test counts them.
    return !(q != std::string::npos && q + 1 > 1 && q < p);
}

std::string TLink::SaveAsCSV() const {
    // An internal nofollow link in an image source gives 1 + 2 + 8 = 11. The bit for internal is
    // written but not read back by LoadFromCSV.
    int flags =
        (IsInternal() ? 1 : 0) | (IsNoFollow() ? 2 : 0) | (IsVideo() ? 4 : 0) | (IsInImgSrc() ? 8 : 0);
    // A line break inside the URL would end its line.
    std::string r = Quote(PercentEncodeChars(CompressedURL(), "\r\n"));
    // LoadFromCSV finds fields by position, so their order must not change and a new one belongs
    // at the end.
    auto field = [&r](std::string_view v) {
        r += kSep;
        r += Quote(v);
    };
    field(std::to_string(flags));
    // Without a live page the ID from an earlier load is written again, so a queue saved twice
    // keeps its sources; 0 stands for none.
    field(std::to_string(SrcPage ? SrcPage->ID : (LoadedSrcURLID > 0 ? LoadedSrcURLID : 0)));
    field(std::to_string(SourceClickDepth));
    // What the page fetched for this link takes from it (an image's alt and title, the link's
    // kind), its counts and the pages that linked to it while it waited: a queue read back
    // crawls on as if it had never been saved. Readers of the four fields above ignore these.
    const int more = (IsLinkFromHEAD ? 1 : 0) | (IsCanonical() ? 2 : 0) | (IsInitial() ? 4 : 0) |
                     (IsCoded() ? 8 : 0) | (IsYoutube() ? 16 : 0);
    field(std::to_string(LinkType));
    field(std::to_string(more));
    field(std::to_string(IncomingLinksCounter));
    field(std::to_string(CanonicalLinksCounter));
    // Each merged source as its ID, "n" when its link was nofollow, "c" when canonical.
    std::string ids;
    if (sourcePageIDs_)
        for (const TLinkSource& src : *sourcePageIDs_) {
            if (!ids.empty()) ids += ' ';
            ids += std::to_string(src.ID);
            if (src.NoFollow) ids += 'n';
            if (src.Canonical) ids += 'c';
        }
    field(ids);
    field(EscapeText(Alt));
    field(EscapeText(Title));
    field(EscapeText(Anchor));
    field(EscapeText(HashAnchor));
    field(EscapeText(Hreflang));
    // A page crawled again keeps its ID over a pause.
    field(std::to_string(URIItemID));
    return r;
}

bool TLink::LoadFromCSV(std::string_view str) {
    std::vector<std::string> f;
    // The quoted form goes first because splitting at every separator would break a quoted URL
    // that contains one.
    if (!SplitQuoted(str, f)) SplitPlain(str, f);
    if (f.size() < 2 || f[0].empty()) return false;
    std::int32_t src = 0, depth = 0;
    // Source and depth are checked before anything is stored, so a line refused here leaves the
    // link unchanged.
    if (f.size() > 2 && !ParseInt(f[2], src)) return false;
    if (f.size() > 3 && !ParseInt(f[3], depth)) return false;
    SetURL(f[0]);
    std::int32_t flags = 0;
    if (ParseInt(f[1], flags)) {
        SetIsNoFollow(flags & 2);
        SetIsVideo(flags & 4);
        SetIsInImgSrc(flags & 8);
    } else {
        // Flags that cannot be read do not refuse the line; the link is kept with none set.
        Options = 0;
    }
    LoadedSrcURLID = src;
    SourceClickDepth = depth;
    // Fields 0 to 13 make the long form. The page ID, field 14, is optional, so a line that ends
    // before it still loads in full.
    if (f.size() < 14) return true;  // the four-field form
    std::int32_t type = 0, more = 0, incoming = 0, canonical = 0;
    // All four numbers are checked before any is stored. If one is bad, the link stands with its
    // first four fields alone.
    if (!ParseInt(f[4], type) || type < 0 || type > 255 || !ParseInt(f[5], more) ||
        !ParseInt(f[6], incoming) || !ParseInt(f[7], canonical))
        return true;
    LinkType = static_cast<std::uint8_t>(type);
    IsLinkFromHEAD = more & 1;
    SetIsCanonical(more & 2);
    SetIsInitial(more & 4);
    SetIsCoded(more & 8);
    SetIsYoutube(more & 16);
    IncomingLinksCounter = incoming;
    CanonicalLinksCounter = canonical;
    for (std::size_t pos = 0; pos < f[8].size();) {
        std::size_t e = f[8].find(' ', pos);
        if (e == std::string::npos) e = f[8].size();
        std::string_view item = std::string_view(f[8]).substr(pos, e - pos);
        // This canonical hides the count of the same name, which has already been stored above.
        bool noFollow = false, canonical = false;
        // The letters are taken off the end in any order: "12nc" gives ID 12 with both marks set.
        while (!item.empty() && (item.back() == 'n' || item.back() == 'c')) {
            (item.back() == 'n' ? noFollow : canonical) = true;
            item.remove_suffix(1);
        }
        std::int32_t id = 0;
        // An item that is not a number is dropped, and the rest of the list is still read.
        if (ParseInt(item, id)) AddSourcePageID(id, noFollow, canonical);
        pos = e + 1;
    }
    Alt = UnescapeText(f[9]);
    Title = UnescapeText(f[10]);
    Anchor = UnescapeText(f[11]);
    // Must come after SetURL, which clears the '#' part; the URL field was saved without it.
    HashAnchor = UnescapeText(f[12]);
    Hreflang = UnescapeText(f[13]);
    // A link without an ID is saved with -1, so only a positive number is taken.
    if (std::int32_t id = 0; f.size() > 14 && ParseInt(f[14], id) && id > 0) URIItemID = id;
    return true;
}

// ---- TSimpleLinkList ----

TLink* TSimpleLinkList::Add(std::string_view AURL) {
    // The unique_ptr still owns the link while the vector grows, so it is freed if push_back
    // throws.
    auto l = std::make_unique<TLink>(AURL);
    links_.push_back(l.get());
    return l.release();
}

// The list takes the pointer over and will delete it, so the caller must not free it or add it to
// a second list.
TLink* TSimpleLinkList::Add(TLink* linkValue) {
    links_.push_back(linkValue);
    return linkValue;
}

TLink* TSimpleLinkList::AddDup(const TLink& linkValue) {
    auto l = linkValue.Dup();
    links_.push_back(l.get());
    return l.release();
}

TLink* TSimpleLinkList::InsertDup(int index, const TLink& linkValue) {
    // An index equal to Count() is allowed and puts the copy at the end.
    if (index < 0 || index > Count()) throw std::out_of_range("link list index out of range");
    auto l = linkValue.Dup();
    InsertAt(static_cast<std::size_t>(index), l.get());
    return l.release();
}

bool TSimpleLinkList::AddDupUniq(const TLink& linkValue) {
    if (IsLinkExists(linkValue)) return false;
    // The qualified call puts the copy at the end, also for a list whose own AddDup places links
    // by type.
    TSimpleLinkList::AddDup(linkValue);
    return true;
}

TLink* TSimpleLinkList::FindLink(const TLink& linkValue) const {
    // The hash settles most cases cheaply; the URLs are compared because different ones may share
    // a hash.
    for (TLink* l : links_)
        if (l->Hash() == linkValue.Hash() && l->CompareURL(linkValue)) return l;
    return nullptr;
}

TLink* TSimpleLinkList::First() const {
    if (links_.empty()) throw std::out_of_range("link list index out of range");
    return links_.front();
}

TLink* TSimpleLinkList::Last() const {
    if (links_.empty()) throw std::out_of_range("link list index out of range");
    return links_.back();
}

void TSimpleLinkList::Delete(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("link list index out of range");
    TLink* l = links_[static_cast<std::size_t>(index)];
    // Taken out of the list before it is freed, so the list never holds a dead pointer.
    links_.erase(links_.begin() + index);
    delete l;
}

void TSimpleLinkList::DeleteLast() {
    if (links_.empty()) return;
    delete links_.back();
    links_.pop_back();
}

// Unlike DeleteLast, this hands the link to the caller, who must free it. Null when the list is
// empty.
TLink* TSimpleLinkList::RemoveLast() {
    if (links_.empty()) return nullptr;
    TLink* l = links_.back();
    links_.pop_back();
    return l;
}

void TSimpleLinkList::DeleteAll() {
    for (TLink* l : links_) delete l;
    links_.clear();
}

void TSimpleLinkList::SaveAsCSV(std::string& out, std::string_view Header) const {
    if (!Header.empty()) {
        out += kFrame;
        out += Header;
        out += "\r\n";
    }
    for (const TLink* l : links_) {
        out += l->SaveAsCSV();
        out += "\r\n";
    }
    // Written for an empty list too, so that a reader knows where this list ends when more text
    // follows.
    out += kFrame;
    out += "\r\n";
}

void TSimpleLinkList::LoadFromCSV(std::string_view text, std::string_view Header, int* skipped) {
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t e = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos);
        // Lines may end in "\r\n" or in "\n" alone.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (e == std::string_view::npos) break;
        pos = e + 1;
    }
    if (skipped) *skipped = 0;
    if (lines.empty()) return;
    // Stays 0 when the header is not found, so reading then begins at the first line.
    std::size_t start = 0;
    if (!Header.empty()) {
        std::string head = std::string(kFrame) + std::string(Header);
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == head) {
                start = i + 1;
                break;
            }
    }
    for (std::size_t i = start; i < lines.size(); ++i) {
        // The bare frame line ends the list; whatever comes after it is not read.
        if (lines[i] == kFrame) break;
        auto l = std::make_unique<TLink>();
        // A line that cannot be read is left out and counted when the caller asks, and loading
        // goes on. An empty line is one of these, as it gives fewer than two fields.
        if (l->LoadFromCSV(lines[i]))
            Add(l.release());
        else if (skipped)
            ++*skipped;
    }
}

// ---- TLinkList ----

TLink* TLinkList::Add(TLink* linkValue) {
    if (HtmlFirst && IsHtmlType(linkValue->LinkType))
        InsertAt(0, linkValue);
    else
        links_.push_back(linkValue);
    return linkValue;
}

// Gives the order that adding the links one by one would give, but moves the existing ones once
// instead of at every front insert. With x in the list, HTML links a and b and another link c end
// as b, a, x, c. Null entries are skipped.
void TLinkList::AddMany(std::vector<std::unique_ptr<TLink>> linksValue) {
    std::vector<TLink*> front, back, merged;
    // With the room reserved, the push_back after release() cannot throw and lose a link that no
    // one owns at that moment.
    front.reserve(linksValue.size());
    back.reserve(linksValue.size());
    merged.reserve(links_.size() + linksValue.size());
    for (auto& l : linksValue) {
        if (!l) continue;
        (HtmlFirst && IsHtmlType(l->LinkType) ? front : back).push_back(l.release());
    }
    // Front inserts one by one leave the front links in reverse order of arrival.
    merged.insert(merged.end(), front.rbegin(), front.rend());
    merged.insert(merged.end(), links_.begin(), links_.end());
    merged.insert(merged.end(), back.begin(), back.end());
    links_.swap(merged);
}

TLink* TLinkList::AddDup(const TLink& linkValue) {
    return Add(linkValue.Dup().release());
}

TLink* TLinkList::Add(std::string_view AURL, std::uint8_t linkType) {
    if (AURL.empty()) return nullptr;
    auto l = std::make_unique<TLink>(AURL);
    l->LinkType = linkType;
    links_.push_back(l.get());
    return l.release();
}

TLink* TLinkList::DecodeAndAdd(std::string_view AURL, std::uint8_t linkType) {
    if (AURL.empty()) return nullptr;
    std::string host, normalized;
    int kind = NormalizeURLParts(AURL, {}, host, normalized);
    // Only absolute and relative URLs become links; for every other kind the result is null and
    // nothing is added.
    if (kind != kURLAbsolute && kind != kURLRelative) return nullptr;
    if (normalized.empty()) return nullptr;
    TLink* l = Add(normalized, linkType);
    // Tests the address as it was written, since the normalized one may have different escapes.
    if (l) l->SetIsCoded(HasUpperHexEscape(AURL));
    return l;
}

TLink* TLinkList::AddLinkAlternate(std::string_view Href, std::string_view HrefLang) {
    TLink* l = DecodeAndAdd(Href, ltAlternate);
    if (l) l->Hreflang = HrefLang;
    return l;
}

std::unique_ptr<TLinkList> TLinkList::Dup() const {
    auto r = std::make_unique<TLinkList>();
    for (const TLink* l : links_) r->AddDup(*l);
    return r;
}

namespace {

// What makes two links of one page the same: the URL (its hash and compressed form) and,
// when asked, the anchor text. Views into the links, which outlive the set.
struct TLinkKey {
    std::int32_t Hash;
    std::string_view URL;
    std::string_view Anchor;
    // Compares all three members, so two URLs that merely share a hash are not taken for one.
    bool operator==(const TLinkKey&) const = default;
};

struct TLinkKeyHash {
    std::size_t operator()(const TLinkKey& k) const {
        // Goes through an unsigned 32-bit value, so a negative hash is not widened with its sign.
        std::size_t h = static_cast<std::uint32_t>(k.Hash);
        if (!k.Anchor.empty())
            h ^= std::hash<std::string_view>{}(k.Anchor) + 0x9e3779b97f4a7c15ULL + (h << 6);
        return h;
    }
};

using TLinkKeySet = std::unordered_set<TLinkKey, TLinkKeyHash>;

}  // namespace

std::unique_ptr<TLinkList> TLinkList::DupUniqNoRejected() const {
    // One pass with a set: a page may carry hundreds of thousands of links.
    auto r = std::make_unique<TLinkList>();
    TLinkKeySet seen;
    seen.reserve(links_.size());
    // Rejected links are passed over before they reach the set, so a later link to the same URL
    // that is not rejected is still copied. The anchor in the key is empty: links that differ only
    // in anchor count as one.
    for (const TLink* l : links_)
        if (!l->IsRejected() && seen.insert({l->Hash(), l->CompressedURL(), {}}).second)
            r->TSimpleLinkList::AddDup(*l);
    return r;
}

int TLinkList::MarkDupes(bool matchAnchors) {
    // The first unmarked link of each group stays; every later unmarked one is marked. Links
    // marked before the call are neither counted nor taken as a group's first.
    TLinkKeySet seen;
    seen.reserve(links_.size());
    int count = 0;
    for (TLink* l : links_) {
        if (l->IsDupe()) continue;
        const TLinkKey key{l->Hash(), l->CompressedURL(),
                           matchAnchors ? std::string_view(l->Anchor) : std::string_view()};
        // For links to A, B and A with anchors x, y and z, the third is marked when anchors are
        // ignored and none is when they are matched.
        if (!seen.insert(key).second) {
            l->SetIsDupe(true);
            ++count;
        }
    }
    return count;
}

void TLinkList::FillSrcNode(TNodeBasic* node) {
    for (TLink* l : links_) l->SrcNode = node;
}

// From here on SrcURLID, SrcURL and SaveAsCSV take the source from this page, so it must outlive
// its use through the links.
void TLinkList::FillSrcPage(TURIItem* AURIItem) {
    for (TLink* l : links_) l->SrcPage = AURIItem;
}

TLink* TLinkList::FindFirstURLToLink(std::string_view AURL) const {
    // Compares the full URL with its '#' part: looking for "page" does not find a link to
    // "page#top".
    for (TLink* l : links_)
        if (l->GetURL() == AURL) return l;
    return nullptr;
}

void TLinkList::Delete(std::uint8_t linkType) {
    // Goes from the end, so that a deletion does not shift the links still to be looked at.
    for (int i = Count() - 1; i >= 0; --i)
        if (links_[static_cast<std::size_t>(i)]->LinkType == linkType) TSimpleLinkList::Delete(i);
}

// A table of three columns for export; it is not the form LoadFromCSV reads.
void TLinkList::SaveToCSVFile(const std::filesystem::path& fileName) const {
    TCSVExport csv(fileName);
    for (const char* h : {"URL", "Alt", "Title"}) csv.AddCell(h);
    csv.EndLine();
    for (const TLink* l : links_) {
        csv.AddCell(l->GetURL());
        csv.AddCell(l->Alt);
        csv.AddCell(l->Title);
        csv.EndLine();
    }
    csv.Close();
}

void TLinkList::SetProjectID(std::int64_t projectID) {
    // Project 7 gets "lnk7".
    tableName_ = "lnk" + std::to_string(projectID);
}

}  // namespace kes
