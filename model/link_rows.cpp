#include "model/link_rows.h"

#include <cstring>

#include "model/uri_item.h"

namespace kes {

namespace {
constexpr std::uint8_t kFromHEAD = 1, kInternal = 2;

void PutLen(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

std::size_t GetLen(const std::string& in, std::size_t& pos) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(in[pos++]);
        n |= static_cast<std::size_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return n;
    }
}

void PutText(std::string& out, std::string_view s) {
    PutLen(out, s.size());
    out.append(s);
}

std::string_view GetText(const std::string& in, std::size_t& pos) {
    const std::size_t n = GetLen(in, pos);
    std::string_view v(in.data() + pos, n);
    pos += n;
    return v;
}
}  // namespace

std::int32_t TLinkRows::TRow::SrcURLID() const {
    return SrcPage ? SrcPage->ID : -1;
}

std::unique_ptr<TLink> TLinkRows::TRow::ToLink() const {
    auto l = std::make_unique<TLink>();
    l->THashedURL::SetURL(CompressedURL());
    l->HashAnchor.assign(HashAnchor());
    l->LinkType = LinkType;
    l->Options = Options;
    l->IsLinkFromHEAD = IsLinkFromHEAD;
    l->SrcPage = SrcPage;
    l->Anchor.assign(Anchor);
    l->Title.assign(Title);
    l->Alt.assign(Alt);
    l->Hreflang.assign(Hreflang);
    return l;
}

void TLinkRows::Add(const TLink& l) {
    if (l.IsRejected()) return;
    char head[sizeof(TURIItem*) + 4];
    TURIItem* src = l.SrcPage;
    std::memcpy(head, &src, sizeof src);
    head[sizeof src] = static_cast<char>(l.LinkType);
    const TLinkOptions o = l.Options;
    std::memcpy(head + sizeof src + 1, &o, sizeof o);
    head[sizeof src + 3] =
        static_cast<char>((l.IsLinkFromHEAD ? kFromHEAD : 0) | (l.IsInternal() ? kInternal : 0));
    data_.append(head, sizeof head);
    const std::string_view url = l.CompressedURL();
    PutLen(data_, url.size());
    PutLen(data_, l.HashAnchor.size());
    data_.append(url);
    data_.append(l.HashAnchor);
    PutText(data_, l.Anchor);
    PutText(data_, l.Title);
    PutText(data_, l.Alt);
    PutText(data_, l.Hreflang);
    ++count_;
}

void TLinkRows::AddAll(const TSimpleLinkList& links) {
    for (const TLink* l : links.Items())
        if (l) Add(*l);
}

void TLinkRows::Clear() {
    data_.clear();
    count_ = 0;
}

std::size_t TLinkRows::Decode(std::size_t pos, TRow& row) const {
    std::memcpy(&row.SrcPage, data_.data() + pos, sizeof row.SrcPage);
    pos += sizeof row.SrcPage;
    row.LinkType = static_cast<std::uint8_t>(data_[pos]);
    std::memcpy(&row.Options, data_.data() + pos + 1, sizeof row.Options);
    const auto bits = static_cast<std::uint8_t>(data_[pos + 3]);
    pos += 4;
    row.IsLinkFromHEAD = bits & kFromHEAD;
    row.Internal = bits & kInternal;
    const std::size_t urlLen = GetLen(data_, pos);
    const std::size_t hashLen = GetLen(data_, pos);
    row.To = std::string_view(data_.data() + pos, urlLen + hashLen);
    row.HashAt = urlLen;
    pos += urlLen + hashLen;
    row.Anchor = GetText(data_, pos);
    row.Title = GetText(data_, pos);
    row.Alt = GetText(data_, pos);
    row.Hreflang = GetText(data_, pos);
    return pos;
}

void TSharedLinkList::AddDup(const TLink& l) {
    if (l.IsRejected()) return;
    std::unique_lock g(lock_);
    // Single links (tests, imports) share a last batch instead of one buffer each.
    if (rows_.empty() || rows_.back().Count() >= 256) rows_.emplace_back();
    rows_.back().Add(l);
    ++count_;
}

void TSharedLinkList::Add(TLinkRows&& rows) {
    if (rows.Empty()) return;
    rows.ShrinkToFit();
    std::unique_lock g(lock_);
    count_ += rows.Count();
    rows_.push_back(std::move(rows));
}

void TSharedLinkList::Clear() {
    std::unique_lock g(lock_);
    rows_.clear();
    rows_.shrink_to_fit();
    count_ = 0;
}

int TSharedLinkList::Count() const {
    std::shared_lock g(lock_);
    return count_;
}

}  // namespace kes
