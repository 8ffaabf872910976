#pragma once
// Links: what the parser finds on a page, the start URLs, the crawl queue's entries, the rows
// of the links table and the lists of the page-details panel are all TLink objects. A TLink
// is a THashedURL (compressed target URL, level, state, hash); the part from '#' on is kept
// apart in HashAnchor.
//
// The link text form (one link per line, a list framed by "*-*" lines) is also the saved
// crawl queue, so it must read back whatever URL was written.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/hashed_url.h"

namespace kes {

class TURIItem;
class TNodeBasic;

enum TLinkType : std::uint8_t {
    ltLink = 0,
    ltScript = 1,
    ltImage = 2,
    ltPrevNext = 3,
    ltStylesheet = 4,
    ltRedirect = 5,
    ltAlternate = 6,
};

enum TLinkOption : std::uint16_t {
    lnkNoFollow = 0x001,
    lnkRejected = 0x002,
    lnkIntLink = 0x004,
    lnkVideoLink = 0x008,
    lnkYoutubeLink = 0x010,
    lnkCoded = 0x020,
    lnkInitial = 0x040,
    lnkCanonical = 0x080,
    lnkDupe = 0x100,
    lnkIsInImgSrc = 0x200,
};
using TLinkOptions = std::uint16_t;
// A page whose link to a URL was merged into the one that queued it, with what its own link
// said: the graph row it gets is that link's, whichever link came first.
struct TLinkSource {
    std::int32_t ID = 0;
    bool NoFollow = false;
    bool Canonical = false;
    bool operator==(const TLinkSource&) const = default;
};
using TLinkSources = std::vector<TLinkSource>;

// One raw link as the parser found it, before normalisation.
struct TURLListItem {
    bool IsURLFromHEAD = false, IsInImgSrc = false, IsCoded = false, IsNoFollow = false;
    std::string URL, Anchor, Alt, Title;
};

class TURLList {
public:
    TURLListItem& Add(std::string_view AURL, std::string_view anchor, std::string_view alt,
                      std::string_view title, bool noFollow, bool isURLFromHEAD, bool isInImgSrc);
    const TURLListItem* FindFirstURL(std::string_view AURL) const;
    const TURLListItem* FindFirstURL(std::string_view AURL, std::string_view anchor) const;
    int Count() const { return static_cast<int>(items_.size()); }
    const TURLListItem& operator[](int i) const { return *items_[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::unique_ptr<TURLListItem>> items_;
};

class TLink : public THashedURL {
public:
    TLink() { Clear(); }
    explicit TLink(std::string_view AURL) : TLink() { SetURL(AURL); }
    ~TLink() override = default;

    std::string GetURL() const override;
    void SetURL(std::string_view value) override;
    void ClearURL() override { Clear(); }
    void Clear();
    void Assign(const TURLListItem& src);
    void Assign(const TLink& src);
    using THashedURL::Assign;
    std::unique_ptr<TLink> Dup() const;

    std::string URLNoHashAnchor() const { return THashedURL::GetURL(); }
    std::int32_t SrcURLID() const;
    std::string SrcURL() const;
    const TLinkSources* SourcePageIDList() const { return sourcePageIDs_.get(); }
    void AddSourcePageID(std::int32_t pageID, bool noFollow = false, bool canonical = false);
    // The link's own source, noted in the link it is merged into.
    void AddSourceOf(const TLink& merged) {
        AddSourcePageID(merged.SrcURLID(), merged.IsNoFollow(), merged.IsCanonical());
    }

    bool Compare(const TLink& linkValue) const {
        return LinkType == linkValue.LinkType && CompareURL(linkValue) && Hash() == linkValue.Hash();
    }
    bool CompareURL(const TLink& linkValue) const { return CompressedURL() == linkValue.CompressedURL(); }
    bool IsExternalDomain(std::string_view domain) const;

    // One line of the link text form (without line end).
    std::string SaveAsCSV() const;
    // Reads one line; false (the link left as it was cleared) when the line cannot be read.
    bool LoadFromCSV(std::string_view str);

    bool Has(TLinkOption o) const { return Options & o; }
    void Set(TLinkOption o, bool v) { Options = v ? (Options | o) : (Options & ~o); }
    bool IsNoFollow() const { return Has(lnkNoFollow); }
    void SetIsNoFollow(bool v) { Set(lnkNoFollow, v); }
    bool IsRejected() const { return Has(lnkRejected); }
    void SetIsRejected(bool v) { Set(lnkRejected, v); }
    bool IsVideo() const { return Has(lnkVideoLink); }
    void SetIsVideo(bool v) { Set(lnkVideoLink, v); }
    bool IsYoutube() const { return Has(lnkYoutubeLink); }
    void SetIsYoutube(bool v) { Set(lnkYoutubeLink, v); }
    bool IsCoded() const { return Has(lnkCoded); }
    void SetIsCoded(bool v) { Set(lnkCoded, v); }
    bool IsInitial() const { return Has(lnkInitial); }
    void SetIsInitial(bool v) { Set(lnkInitial, v); }
    bool IsCanonical() const { return Has(lnkCanonical); }
    void SetIsCanonical(bool v) { Set(lnkCanonical, v); }
    bool IsDupe() const { return Has(lnkDupe); }
    void SetIsDupe(bool v) { Set(lnkDupe, v); }
    bool IsInImgSrc() const { return Has(lnkIsInImgSrc); }
    void SetIsInImgSrc(bool v) { Set(lnkIsInImgSrc, v); }

    std::int32_t SourceClickDepth = 0;
    bool IsLinkFromHEAD = false;
    std::uint8_t LinkType = ltLink;
    std::int32_t LoadedSrcURLID = 0;
    std::int32_t URIItemID = -1;
    // A page crawled again keeps the source it had, by ID (-1: none): that page may be crawled
    // again at the same time, under the same ID.
    std::int32_t KeptSourceID = -1;
    TLinkOptions Options = 0;
    std::string Alt, Anchor, HashAnchor, Title, Hreflang;
    TURIItem* SrcPage = nullptr;    // not owned
    TNodeBasic* SrcNode = nullptr;  // not owned
    std::int32_t IncomingLinksCounter = 0;
    // Of those, the canonical links: an HTML page does not count them, a redirect does.
    std::int32_t CanonicalLinksCounter = 0;
    // Counts `from` (a link to the same URL, or this link itself) among the incoming links.
    void CountIncoming(const TLink& from) {
        ++IncomingLinksCounter;
        if (from.IsCanonical()) ++CanonicalLinksCounter;
    }
    // The incoming links an HTML page counts.
    std::int32_t NonCanonicalIncoming() const { return IncomingLinksCounter - CanonicalLinksCounter; }

private:
    std::unique_ptr<TLinkSources> sourcePageIDs_;
};

// A list of links that does not own them: it frees a link only in Delete, DeleteLast and
// DeleteAll; links left in it when it goes stay alive (their owner frees them).
class TSimpleLinkList {
public:
    TSimpleLinkList() = default;
    virtual ~TSimpleLinkList() = default;
    TSimpleLinkList(const TSimpleLinkList&) = delete;
    TSimpleLinkList& operator=(const TSimpleLinkList&) = delete;

    TLink* Add(std::string_view AURL);
    virtual TLink* Add(TLink* linkValue);
    virtual TLink* AddDup(const TLink& linkValue);
    TLink* InsertDup(int index, const TLink& linkValue);
    bool AddDupUniq(const TLink& linkValue);
    bool IsLinkExists(const TLink& linkValue) const { return FindLink(linkValue) != nullptr; }
    TLink* FindLink(const TLink& linkValue) const;
    // Raise std::out_of_range on an empty list.
    TLink* First() const;
    TLink* Last() const;
    void Delete(int index);
    void DeleteLast();
    TLink* RemoveLast();
    void DeleteAll();

    int Count() const { return static_cast<int>(links_.size()); }
    TLink* operator[](int i) const { return links_[static_cast<std::size_t>(i)]; }
    const std::vector<TLink*>& Items() const { return links_; }
    void Reserve(std::size_t n) { links_.reserve(n); }

    // The list text form: an optional "*-*"+Header line, one line per link, a closing "*-*";
    // every line ends in CR LF.
    void SaveAsCSV(std::string& stream, std::string_view Header) const;
    // Appends the links read; unreadable lines are skipped (their count is returned in skipped).
    void LoadFromCSV(std::string_view stream, std::string_view Header, int* skipped = nullptr);

protected:
    void InsertAt(std::size_t i, TLink* l) {
        links_.insert(links_.begin() + static_cast<std::ptrdiff_t>(i), l);
    }
    std::vector<TLink*> links_;
};

// A list that owns its links. With HtmlFirst (the default) links of types 0 and 6 go to the
// front, the others to the end.
class TLinkList : public TSimpleLinkList {
public:
    TLinkList() = default;
    ~TLinkList() override { Clear(); }

    using TSimpleLinkList::Add;
    TLink* Add(TLink* linkValue) override;
    TLink* Add(std::unique_ptr<TLink> linkValue) { return Add(linkValue.release()); }
    // Every link in the place Add gives it, one after the other, in one pass: a page's links
    // arrive by the hundred thousand and a front insert each would move the whole list.
    void AddMany(std::vector<std::unique_ptr<TLink>> linksValue);
    TLink* AddDup(const TLink& linkValue) override;
    TLink* Add(std::string_view AURL, std::uint8_t linkType);
    TLink* DecodeAndAdd(std::string_view AURL, std::uint8_t linkType);
    TLink* AddLinkAlternate(std::string_view Href, std::string_view HrefLang);
    std::unique_ptr<TLinkList> Dup() const;
    std::unique_ptr<TLinkList> DupUniqNoRejected() const;
    int MarkDupes(bool matchAnchors);
    void FillSrcNode(TNodeBasic* node);
    void FillSrcPage(TURIItem* AURIItem);
    TLink* FindFirstURLToLink(std::string_view AURL) const;
    void Delete(std::uint8_t linkType);
    void Remove(int index) { TSimpleLinkList::Delete(index); }
    void Clear() { DeleteAll(); }
    // CSV export: "URL", "Alt", "Title", then one line per link.
    void SaveToCSVFile(const std::filesystem::path& fileName) const;

    void SetProjectID(std::int64_t projectID);
    const std::string& TableName() const { return tableName_; }

    bool HtmlFirst = true;

    // Hands the links over to the caller, who then owns them; the list is left empty.
    std::vector<TLink*> ReleaseAll() {
        std::vector<TLink*> out;
        out.swap(links_);
        return out;
    }

private:
    std::string tableName_;
};

}  // namespace kes
