/*
 * Packs links into byte strings and reads them back, in two formats that share one row head:
 * TLinkRows writes texts inline, while TSharedLinkList writes numbers of texts held in its pool
 * and splits its rows into blocks. A row has no length or end mark; its flag byte tells which
 * parts follow, so each reader must take the parts in the order its writer put them. The source
 * page is written only on a change, so reading starts at the front of a buffer or block, and
 * dropping rows means writing the kept ones again.
 */
#include "model/link_rows.h"

#include <cstring>

#include "model/uri_item.h"

namespace kes {

namespace {
// Flags of a row's first byte: which parts follow.
constexpr std::uint8_t kFromHEAD = 1, kInternal = 2, kNewSrc = 4, kHash = 8, kAnchor = 16, kTitle = 32,
                       kAlt = 64, kHreflang = 128;

// Seven bits go in each byte, lowest first, and a set high bit says another byte follows. 300
// becomes AC 02; a value below 128, zero included, takes one byte.
void PutLen(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

// pos must stand on a number PutLen wrote and ends just past it. AC 02 gives 0x2C + (2 << 7) =
// 300.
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

// The view points into the buffer, so it holds only until the buffer changes.
std::string_view GetText(const std::string& in, std::size_t& pos) {
    const std::size_t n = GetLen(in, pos);
    std::string_view v(in.data() + pos, n);
    pos += n;
    return v;
}
// The flags, the source page when it changes, the link type and options: what both row formats
// start with. A page's rows all come from the page, so its source is written once, not with
// every row.
void PutRowHead(std::string& out, const TLinkRows::TRow& r, bool hasHash, TURIItem*& lastSrc, bool& haveSrc) {
    // haveSrc is separate from lastSrc because a null source is a value too: the first row writes
    // its source even when that is null.
    const bool newSrc = !haveSrc || r.SrcPage != lastSrc;
    const std::uint8_t flags = (r.IsLinkFromHEAD ? kFromHEAD : 0) | (r.Internal ? kInternal : 0) |
                               (newSrc ? kNewSrc : 0) | (hasHash ? kHash : 0) |
                               (r.Anchor.empty() ? 0 : kAnchor) | (r.Title.empty() ? 0 : kTitle) |
                               (r.Alt.empty() ? 0 : kAlt) | (r.Hreflang.empty() ? 0 : kHreflang);
    out.push_back(static_cast<char>(flags));
    if (newSrc) {
        char src[sizeof(TURIItem*)];
        // The pointer itself is stored, so the bytes mean something only in this process and while
        // the page object lives. It may lie unaligned in the buffer, hence memcpy here and in the
        // reader.
        std::memcpy(src, &r.SrcPage, sizeof src);
        out.append(src, sizeof src);
        lastSrc = r.SrcPage;
        haveSrc = true;
    }
    out.push_back(static_cast<char>(r.LinkType));
    PutLen(out, r.Options);
}
// Reads what PutRowHead wrote; the row keeps the source of the row before it unless a new one
// comes. Returns the flags.
std::uint8_t GetRowHead(const std::string& in, std::size_t& pos, TLinkRows::TRow& row) {
    const auto flags = static_cast<std::uint8_t>(in[pos++]);
    if (flags & kNewSrc) {
        std::memcpy(&row.SrcPage, in.data() + pos, sizeof row.SrcPage);
        pos += sizeof row.SrcPage;
    }
    row.IsLinkFromHEAD = flags & kFromHEAD;
    row.Internal = flags & kInternal;
    row.LinkType = static_cast<std::uint8_t>(in[pos++]);
    row.Options = static_cast<TLinkOptions>(GetLen(in, pos));
    return flags;
}
}  // namespace

std::int32_t TLinkRows::TRow::SrcURLID() const {
    return SrcPage ? SrcPage->ID : -1;
}

// The texts are copied, so the link may outlive the rows; the source page is still the shared
// pointer.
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
    // The row only views the link's strings; Put copies them into the buffer before this returns.
    // To stays unset, which is why Put takes the url and its '#' part as arguments.
    TRow row;
    row.SrcPage = l.SrcPage;
    row.LinkType = l.LinkType;
    row.Options = l.Options;
    row.IsLinkFromHEAD = l.IsLinkFromHEAD;
    row.Internal = l.IsInternal();
    row.Anchor = l.Anchor;
    row.Title = l.Title;
    row.Alt = l.Alt;
    row.Hreflang = l.Hreflang;
    Put(data_, row, l.CompressedURL(), l.HashAnchor, lastSrc_, haveSrc_);
    ++count_;
}

void TLinkRows::Put(std::string& out, const TRow& r, std::string_view url, std::string_view hash,
                    TURIItem*& lastSrc, bool& haveSrc) {
    PutRowHead(out, r, !hash.empty(), lastSrc, haveSrc);
    // The url and its '#' part lie together, so a reader views them as one target.
    PutLen(out, url.size());
    if (!hash.empty()) PutLen(out, hash.size());
    out.append(url);
    out.append(hash);
    if (!r.Anchor.empty()) PutText(out, r.Anchor);
    if (!r.Title.empty()) PutText(out, r.Title);
    if (!r.Alt.empty()) PutText(out, r.Alt);
    if (!r.Hreflang.empty()) PutText(out, r.Hreflang);
}

void TLinkRows::AddAll(const TSimpleLinkList& links) {
    for (const TLink* l : links.Items())
        if (l) Add(*l);
}

void TLinkRows::Clear() {
    data_.clear();
    count_ = 0;
    // Goes with the data: otherwise the next row from the same page would leave its source out of
    // an empty buffer.
    lastSrc_ = nullptr;
    haveSrc_ = false;
}

// Returns where the next row starts. Every text is assigned, empty ones too, so that only the
// source carries over from the row before.
std::size_t TLinkRows::Decode(std::size_t pos, TRow& row) const {
    // row keeps the source of the row before it.
    const std::uint8_t flags = GetRowHead(data_, pos, row);
    const std::size_t urlLen = GetLen(data_, pos);
    const std::size_t hashLen = flags & kHash ? GetLen(data_, pos) : 0;
    row.To = std::string_view(data_.data() + pos, urlLen + hashLen);
    row.HashAt = urlLen;
    pos += urlLen + hashLen;
    row.Anchor = flags & kAnchor ? GetText(data_, pos) : std::string_view();
    row.Title = flags & kTitle ? GetText(data_, pos) : std::string_view();
    row.Alt = flags & kAlt ? GetText(data_, pos) : std::string_view();
    row.Hreflang = flags & kHreflang ? GetText(data_, pos) : std::string_view();
    return pos;
}

namespace {
// A block starts a new one past this, so no row (at most about 45 bytes: flags, source, type,
// options and six numbers) makes a block grow beyond what it reserved.
constexpr std::size_t kBlockBytes = 64 * 1024, kBlockFull = kBlockBytes - 64;

std::uint32_t GetNumber(const std::string& in, std::size_t& pos) {
    return static_cast<std::uint32_t>(GetLen(in, pos));
}
}  // namespace

// The flags come from the row's texts and the numbers from ids, so both must describe the same
// link.
void TSharedLinkList::Put(std::string& out, const TLinkRows::TRow& r, const TTextIds& ids, TURIItem*& lastSrc,
                          bool& haveSrc) {
    PutRowHead(out, r, ids.HashLen != 0, lastSrc, haveSrc);
    PutLen(out, ids.To);
    if (ids.HashLen) PutLen(out, ids.HashLen);
    if (!r.Anchor.empty()) PutLen(out, ids.Anchor);
    if (!r.Title.empty()) PutLen(out, ids.Title);
    if (!r.Alt.empty()) PutLen(out, ids.Alt);
    if (!r.Hreflang.empty()) PutLen(out, ids.Hreflang);
}

std::size_t TSharedLinkList::Decode(const std::string& block, std::size_t pos, TLinkRows::TRow& row,
                                    TTextIds& ids) const {
    const std::uint8_t flags = GetRowHead(block, pos, row);
    ids.To = GetNumber(block, pos);
    ids.HashLen = flags & kHash ? GetNumber(block, pos) : 0;
    row.To = texts_.Text(ids.To);
    // The pool holds the target as one text, so the split is counted from its end: 24 bytes with a
    // '#' part of 4 gives 20.
    row.HashAt = row.To.size() - ids.HashLen;
    // Each call moves pos on, so the four calls below must keep the order in which Put writes. An
    // absent text leaves its old number in ids; Put does not read it, as the row's view is empty.
    auto text = [&](std::uint8_t bit, std::uint32_t& id) {
        if (!(flags & bit)) return std::string_view();
        id = GetNumber(block, pos);
        return texts_.Text(id);
    };
    row.Anchor = text(kAnchor, ids.Anchor);
    row.Title = text(kTitle, ids.Title);
    row.Alt = text(kAlt, ids.Alt);
    row.Hreflang = text(kHreflang, ids.Hreflang);
    return pos;
}

// The caller holds the write lock. The target is interned together with its '#' part, so one URL
// with two different parts makes two texts.
void TSharedLinkList::Append(const TLinkRows::TRow& row) {
    TTextIds ids;
    ids.To = texts_.Intern(row.To);
    ids.HashLen = static_cast<std::uint32_t>(row.To.size() - row.HashAt);
    if (!row.Anchor.empty()) ids.Anchor = texts_.Intern(row.Anchor);
    if (!row.Title.empty()) ids.Title = texts_.Intern(row.Title);
    if (!row.Alt.empty()) ids.Alt = texts_.Intern(row.Alt);
    if (!row.Hreflang.empty()) ids.Hreflang = texts_.Intern(row.Hreflang);
    // Checked before writing: a block at 65471 bytes still takes a row of 45 and ends at 65516,
    // within the 65536 reserved.
    if (blocks_.empty() || blocks_.back().size() >= kBlockFull) {
        blocks_.emplace_back().reserve(kBlockBytes);
        haveSrc_ = false;
    }
    Put(blocks_.back(), row, ids, lastSrc_, haveSrc_);
    ++count_;
}

// Takes no lock itself, since Add does and the lock is not recursive.
void TSharedLinkList::AddDup(const TLink& l) {
    if (l.IsRejected()) return;
    TLinkRows rows;
    rows.Add(l);
    Add(std::move(rows));
}

void TSharedLinkList::Add(TLinkRows&& rows) {
    if (rows.Empty()) return;
    // Held over the whole batch, so a page's rows lie together and no reader sees half of them.
    std::unique_lock g(lock_);
    rows.ForEach([&](const TLinkRows::TRow& r) { Append(r); });
}

// The caller holds the write lock, so drop must not call back into this list. Kept rows reuse
// their text numbers; the texts of dropped rows stay in the pool until Clear.
int TSharedLinkList::RemoveIfLocked(const std::function<bool(const TLinkRows::TRow&)>& drop) {
    int removed = 0;
    TLinkRows::TRow row;
    TTextIds ids;
    for (std::string& block : blocks_) {
        std::string kept;
        TURIItem* lastSrc = nullptr;
        bool haveSrc = false;
        int dropped = 0;
        for (std::size_t pos = 0; pos < block.size();) {
            pos = Decode(block, pos, row, ids);
            if (drop(static_cast<const TLinkRows::TRow&>(row)))
                ++dropped;
            else
                // Written again: the row that gave its source may have been dropped.
                Put(kept, row, ids, lastSrc, haveSrc);
        }
        // The block stays as it was, and so does the writer's source state that belongs to it.
        if (dropped == 0) continue;
        removed += dropped;
        // Only the last block is appended to, so the writer's state must match its new end. If
        // page B's rows went and page A's are now last, a remembered B would let the next B row
        // omit its source and be read as A's.
        if (&block == &blocks_.back()) {
            lastSrc_ = lastSrc;
            haveSrc_ = haveSrc;
            kept.reserve(kBlockBytes);
        }
        block = std::move(kept);
    }
    count_ -= removed;
    return removed;
}

void TSharedLinkList::Clear() {
    std::unique_lock g(lock_);
    // Rows and pool go together, as the rows hold numbers that mean nothing without their texts.
    blocks_.clear();
    blocks_.shrink_to_fit();
    texts_.Clear();
    lastSrc_ = nullptr;
    haveSrc_ = false;
    count_ = 0;
}

int TSharedLinkList::Count() const {
    std::shared_lock g(lock_);
    return count_;
}

std::size_t TSharedLinkList::MemoryBytes() const {
    std::shared_lock g(lock_);
    // Capacities are counted, not sizes, so the unused reserve of a block is included.
    std::size_t n = texts_.MemoryBytes() + blocks_.capacity() * sizeof(std::string);
    for (const std::string& b : blocks_) n += b.capacity();
    return n;
}

}  // namespace kes
