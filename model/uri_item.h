#pragma once
// The page record family: one record per crawled URL, kept by the page store, counted into
// the statistics, filed in the duplicate storages. Records must stay small (a crawl holds
// millions): shared texts are vocabulary indexes, the URL is compressed, the issue set is one
// 64-bit word, and the fields few pages have sit in a block allocated on first use.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/content_type.h"
#include "foundation/slab_pool.h"
#include "model/h_container.h"
#include "model/hashed_url.h"
#include "model/string_containers.h"

namespace kes {

class TStats;
class TNodeBasic;  // the link graph's node (kept as a plain reference)
class TURIHTML;
class TURIItemIncCounter;
class TCustomSearchMatch;

// Page type codes of the records: the HTTP client's codes, under the names records use.
enum : std::uint8_t {
    ptOther = kPageTypeOther,
    ptHTML = kPageTypeHTML,
    ptImage = kPageTypeImage,
    ptScript = kPageTypeScript,
    ptStyleSheet = kPageTypeCSS,
    ptFlash = kPageTypeFlash,
    ptDocument = kPageTypeDocument,
    ptVideo = kPageTypeVideo,
    ptRedirect = kPageTypeRedirect,
};

// Option bits (Options).
enum : std::int32_t {
    optInit = 0x1,
    optUnused10 = 0x10,
    optRobotsBlocked = 0x20,
    optPercentEscape = 0x40,
    optXRobotsNoIndex = 0x100,
    optXRobotsNoFollow = 0x200,
    optXRobotsNone = 0x400,
    optSavedToDB = 0x800,
    optWriteToDB = 0x1000,
    optUnused2000 = 0x2000,
};

// Issue bits of HTML pages (OnPageErrors); other classes give some bits other meanings.
namespace issue {
constexpr std::uint64_t DupContent = 0x1;
constexpr std::uint64_t NoTitle = 0x4;
constexpr std::uint64_t NoDescription = 0x8;
constexpr std::uint64_t NoH1 = 0x10;
constexpr std::uint64_t MultiTitle = 0x100;
constexpr std::uint64_t MultiDescription = 0x200;
constexpr std::uint64_t MultiH1 = 0x400;
constexpr std::uint64_t TitleIsH1 = 0x800;
constexpr std::uint64_t ContentShort = 0x1000;
constexpr std::uint64_t TitleLong = 0x2000;
constexpr std::uint64_t DescriptionLong = 0x4000;
constexpr std::uint64_t H1Long = 0x8000;
constexpr std::uint64_t TitleShort = 0x10000;
constexpr std::uint64_t DescriptionShort = 0x20000;
constexpr std::uint64_t H1Short = 0x40000;
constexpr std::uint64_t Unused19 = 0x80000;
constexpr std::uint64_t ContentLong = 0x100000;
constexpr std::uint64_t TextRatioLow = 0x200000;
constexpr std::uint64_t NonCanonical = 0x800000;
constexpr std::uint64_t HasCanonical = 0x1000000;
constexpr std::uint64_t MultiCanonical = 0x2000000;
constexpr std::uint64_t CanonicalRobots = 0x4000000;
constexpr std::uint64_t CanonicalChainStart = 0x8000000;
constexpr std::uint64_t OtherScheme = 0x10000000;
constexpr std::uint64_t MetaRefresh = 0x20000000;
constexpr std::uint64_t MetaNoIndex = 0x40000000;
constexpr std::uint64_t MetaNoFollow = 0x80000000;
constexpr std::uint64_t IntNoFollowLinks = 0x100000000;
constexpr std::uint64_t ExtNoFollowLinks = 0x200000000;
constexpr std::uint64_t ExtFollowLinks = 0x400000000;
constexpr std::uint64_t NoHTMLOutLinks = 0x800000000;
constexpr std::uint64_t BadBaseHref = 0x2000000000;
constexpr std::uint64_t HasHrefLang = 0x8000000000;
constexpr std::uint64_t XDefaultNot200 = 0x10000000000;
constexpr std::uint64_t Hanging = 0x20000000000;
constexpr std::uint64_t HrefLangOther = 0x100000000000;
constexpr std::uint64_t IncomingChanged = 0x200000000000;
constexpr std::uint64_t CustomSearch = 0x400000000000;
constexpr std::uint64_t ClickDepthChanged = 0x800000000000;
constexpr std::uint64_t DupContentRC = 0x4000000000000;
constexpr std::uint64_t SelfLink = 0x8000000000000;
constexpr std::uint64_t CanonicalTargetBad = 0x10000000000000;
constexpr std::uint64_t GoogleBotNoIndex = 0x20000000000000;
constexpr std::uint64_t GoogleBotNoFollow = 0x40000000000000;
// Redirect records.
constexpr std::uint64_t RedirTooMany = 0x1;
constexpr std::uint64_t RedirCode400 = 0x2;
constexpr std::uint64_t RedirMultiHop = 0x4;
constexpr std::uint64_t RedirExternal = 0x8;
constexpr std::uint64_t RedirLoop = 0x10;
constexpr std::uint64_t RedirRobots = 0x20;
constexpr std::uint64_t RedirInternalTarget = 0x40;
// Video records.
constexpr std::uint64_t VideoNotFound = 0x1;
}  // namespace issue

// Page records live as long as their project: they are cut from the slab pool.
class TURIItem : public THashedURL, public TSlabAllocated {
public:
    explicit TURIItem(std::string_view url = {});
    ~TURIItem() override = default;

    virtual std::uint32_t GetFontColor() const;
    std::uint32_t FontColor() const { return GetFontColor(); }
    virtual void AdjustStatsIn(TStats& stats, std::int32_t shift, bool respectCanonical);
    virtual std::uint8_t GetPageType() const { return ptOther; }
    // The record's incoming-link count and click depth, for the classes that keep them.
    virtual TURIItemIncCounter* AsCounter() { return nullptr; }
    virtual const TURIItemIncCounter* AsCounter() const { return nullptr; }
    virtual TNodeBasic* GetNode() const { return nullptr; }
    virtual void SetNode(TNodeBasic*) {}
    TNodeBasic* Node() const { return GetNode(); }
    // Resets the record to its initial values (the URL part is emptied too).
    virtual void Clear();
    void AdjustStats(std::int32_t shift);

    // Texts through the process-wide vocabularies.
    std::string Status() const;
    void SetStatus(std::string_view s);
    std::string Server() const;
    void SetServer(std::string_view s);
    std::string ContentType() const;
    void SetContentType(std::string_view s);
    std::int16_t ContentTypeSimpleIndex() const { return contentTypeSimpleIndex_; }
    // The vocabulary indexes as the pages table stores them.
    std::int32_t StatusIndex() const { return statusIndex_; }
    std::int32_t ContentTypeIndex() const { return contentTypeIndex_; }
    std::int32_t ServerIndex() const { return serverIndex_; }
    // Restores stored indexes; the simple content type is derived again from the full one.
    void SetVocabularyIndexes(std::int32_t status, std::int32_t contentType, std::int32_t server);
    static std::string_view GetBaseContentType(std::string_view s);

    // The option word is read by the UI and the workers while the page writer sets
    // optSavedToDB: every access is atomic (relaxed: each bit stands alone).
    std::int32_t Options() const { return options_.load(std::memory_order_relaxed); }
    void SetOptions(std::int32_t o) { options_.store(o, std::memory_order_relaxed); }
    void SetOptionFlag(std::int32_t flag, bool value) {
        if (value)
            options_.fetch_or(flag, std::memory_order_relaxed);
        else
            options_.fetch_and(~flag, std::memory_order_relaxed);
    }
    bool IsSetOptionFlag(std::int32_t flag) const { return (Options() & flag) == flag; }
    void FilteredInRobots();
    bool IsHTML() const { return GetPageType() == ptHTML; }
    bool Is200() const { return Code == 200; }
    bool IsInternal200() const { return IsInternal() && Code == 200; }
    bool IsInit() const { return Options() & optInit; }
    bool WriteToDB() const { return Options() & optWriteToDB; }
    bool SavedToDB() const { return Options() & optSavedToDB; }
    bool IsHomePage() const;
    std::string XRobots() const;
    std::string RobotsMatchLineStr(const std::vector<std::string>& numberedRobotsLines) const;

    // The HTML page on which the link to this URL was found, named by its ID: a page an edit
    // frees leaves no pointer behind, and a page crawled again under its ID is its dependents'
    // source again. SourcePage is the open project's page of that ID when it is an HTML page.
    // Atomic: the end of a crawl of chosen pages gives sources on its worker while the grid reads.
    std::int32_t SourceID() const { return sourceID_.load(std::memory_order_relaxed); }
    void SetSourceID(std::int32_t id) { sourceID_.store(id, std::memory_order_relaxed); }
    TURIHTML* SourcePage() const;
    void SetSourcePage(const TURIItem* p) { SetSourceID(p ? p->ID : -1); }
    // Whether a crawl notes the page a link to this URL was found on: every kind of row but an
    // internal HTML page, a redirect, a script, a Flash file, a text file and a URL robots.txt
    // keeps out (stored unfetched, found on no page).
    bool TakesSourcePage() const;
    std::string SourceURL() const;

    std::int32_t ID = -1;
    std::int64_t Size = 0;
    double LastModified = 0;
    std::int32_t TimeResponseMs = 0;
    std::int16_t RobotsMatchLine = -1;
    std::uint16_t Code = 0;

protected:
    void ResetItem();

    std::atomic<std::int32_t> sourceID_{-1};
    std::int32_t statusIndex_ = -1;
    std::int32_t serverIndex_ = -1;
    std::atomic<std::int32_t> options_{optWriteToDB};
    std::int16_t contentTypeIndex_ = -1;
    std::int16_t contentTypeSimpleIndex_ = -1;
};

class TURIItemWithFlags : public TURIItem {
public:
    using TURIItem::TURIItem;
    std::uint64_t OnPageErrors() const { return errors_.load(std::memory_order_relaxed); }
    void SetOnPageErrors(std::uint64_t v) { errors_.store(v, std::memory_order_relaxed); }
    void SetOnPageErrorFlag(std::uint64_t flag, bool value) {
        if (value)
            errors_.fetch_or(flag, std::memory_order_relaxed);
        else
            errors_.fetch_and(~flag, std::memory_order_relaxed);
    }
    bool IsSetOnPageErrorFlag(std::uint64_t flag) const { return (OnPageErrors() & flag) == flag; }

protected:
    // Atomic so the bits that change after the record is published (counters, canonical)
    // never tear against readers.
    std::atomic<std::uint64_t> errors_{0};
};

class TURIItemIncCounter : public TURIItemWithFlags {
public:
    using TURIItemWithFlags::TURIItemWithFlags;
    void Clear() override;
    TURIItemIncCounter* AsCounter() override { return this; }
    const TURIItemIncCounter* AsCounter() const override { return this; }

    static void AcuireCounterMutex();
    static void ReleaseCounterMutex();
    void IncIncomingIntLinks(std::int32_t counter = 1);
    // The source's click depth is passed in (the link carries it).
    bool UpdateClickDepth(std::int32_t sourceClickDepth);

    std::int32_t IncomingIntLinks() const { return incoming_.load(std::memory_order_relaxed); }
    void SetIncomingIntLinks(std::int32_t v) { incoming_.store(v, std::memory_order_relaxed); }
    std::int32_t MinClickDepth() const { return clickDepth_.load(std::memory_order_relaxed); }
    void SetMinClickDepth(std::int32_t v) { clickDepth_.store(v, std::memory_order_relaxed); }

protected:
    std::atomic<std::int32_t> incoming_{0};
    std::atomic<std::int32_t> clickDepth_{-1};
};

class TURIRedirect : public TURIItemIncCounter {
public:
    explicit TURIRedirect(std::string_view url = {}) : TURIItemIncCounter(url) {}
    void AdjustStatsIn(TStats& stats, std::int32_t shift, bool respectCanonical) override;
    std::uint8_t GetPageType() const override { return ptRedirect; }
    TNodeBasic* GetNode() const override { return node_; }
    void SetNode(TNodeBasic* node) override;
    void Clear() override;

    static std::string EncodeRedirect(std::string_view target, std::string_view url, int code,
                                      std::string_view status);
    static void DecodeRedirect(std::string_view entry, std::string& targetURL, std::string& url, int& code,
                               std::string& status);
    void AddRedirect(std::string_view url, std::string_view target, int code, std::string_view status);
    std::string GetRedirects(int index) const;
    std::string GetRedirectsWithCodes(int index) const {
        return redirects_.GetItem(static_cast<std::size_t>(index));
    }
    bool FindInRedirects(std::string_view url) const;
    std::string LastRedirectURL() const;
    int RedirectCount() const { return static_cast<int>(redirects_.Count()); }
    TLightStringContainer& RedirectsList() { return redirects_; }

    // Hands the click depth to a node when the redirect gets one; set by the link graph.
    static void (*CopyClickDepthToNode)(TNodeBasic* node, std::int32_t depth);

private:
    TNodeBasic* node_ = nullptr;
    TLightStringContainer redirects_;
};

// A record of no known type. An address that could not be fetched (code 0) is still a page
// the site links to: it keeps the depth and incoming links those links give it.
class TURIOther : public TURIItemIncCounter {
public:
    using TURIItemIncCounter::TURIItemIncCounter;
    std::uint8_t GetPageType() const override { return ptOther; }
};

// The pages that take incoming links and a click depth from the links to them: HTML pages,
// redirects, and fetches that failed without saying what they were.
inline bool CountsIncomingLinks(const TURIItem& p) {
    const std::uint8_t t = p.GetPageType();
    return t == ptHTML || t == ptRedirect || (p.Code == 0 && p.AsCounter() != nullptr);
}

class TURIImage : public TURIItemWithFlags {
public:
    explicit TURIImage(std::string_view url = {}) : TURIItemWithFlags(url) {}
    std::uint32_t GetFontColor() const override;
    void AdjustStatsIn(TStats& stats, std::int32_t shift, bool respectCanonical) override;
    std::uint8_t GetPageType() const override { return ptImage; }
    void Clear() override;

    bool InHEADOnly = false;
    bool InImgSrc = false;
    // One pointer each and nothing allocated while empty: a site has several images a page,
    // and many have no title.
    TCompactStr ImgTitle;
    TCompactStr ImgAlt;
};

class TURIVideo : public TURIItemWithFlags {
public:
    using TURIItemWithFlags::TURIItemWithFlags;
    std::uint32_t GetFontColor() const override;
    std::uint8_t GetPageType() const override { return ptVideo; }
};

class TURICSS : public TURIItem {
public:
    using TURIItem::TURIItem;
    std::uint32_t GetFontColor() const override;
    std::uint8_t GetPageType() const override { return ptStyleSheet; }
};

class TURIJavaScript : public TURIItem {
public:
    using TURIItem::TURIItem;
    std::uint32_t GetFontColor() const override;
    std::uint8_t GetPageType() const override { return ptScript; }
};

class TURIDoc : public TURIItem {
public:
    using TURIItem::TURIItem;
    std::uint32_t GetFontColor() const override;
    std::uint8_t GetPageType() const override { return ptDocument; }
};

enum TMetaIndex : std::uint8_t { stIndexTitle = 0, stIndexDescription = 1, stIndexKeywords = 2 };
enum TPageIndexing : std::uint8_t { ndxNA, ndxIndexed, ndxNotIndexed, ndxSkipped, ndxSkippedError };
enum TPRStatusError : std::uint8_t { prerrNO, prerrHanging, prerrRedirect, prerrNoLinks };

// Fields few HTML pages carry, allocated on first write.
struct THTMLRareData {
    THTMLRareData();
    ~THTMLRareData();
    std::int32_t PageSpeedScore = -1;
    std::int32_t PageSpeedDataIndex = -1;
    std::int32_t ScraperDataIndex = -1;
    double IndexingCheckDate = 0;
    std::array<TStringsWithTriggerList, 5> MetaH25;  // H2..H6
    std::string HrefLang, HrefLangURL, BaseHref, PrevURL, NextURL, RefreshURL;
    TStringWithTrigger KeyWords, AlternateMedia, AlternateMediaURL;
    std::unique_ptr<TCustomSearchMatch> MatchedCustomSearch;
};

class TURIHTML : public TURIItemIncCounter {
public:
    explicit TURIHTML(std::string_view url = {});
    ~TURIHTML() override;
    std::uint32_t GetFontColor() const override;
    void AdjustStatsIn(TStats& stats, std::int32_t shift, bool respectCanonical) override;
    std::uint8_t GetPageType() const override { return ptHTML; }
    TNodeBasic* GetNode() const override { return node_; }
    void SetNode(TNodeBasic* node) override { node_ = node; }
    void Clear() override;

    // Title and description.
    std::string Title() const;
    void SetMetaStringLocked(TMetaIndex index, const TStringWithTrigger& value);
    TFieldStatus GetMetaString(TMetaIndex index, std::string& value) const;
    std::string GetStorageStringOrEmpty(TMetaIndex index) const;
    bool GetMetaHaveDupesLocked(TMetaIndex index) const;
    void RemoveFromStorage(TMetaIndex index);
    TStringHashSlot* MetaTitleSlot() const { return titleSlot_; }
    TStringHashSlot* MetaDescrSlot() const { return descrSlot_; }
    TStringHashSlot* MetaTitleSlotRC() const { return titleSlotRC_; }
    TStringHashSlot* MetaDescrSlotRC() const { return descrSlotRC_; }

    // Headings: level 0 is H1, 1..5 are H2..H6.
    void SetHStringLocked(int level, std::string_view text);
    void SetHString(int level, std::string_view text);
    void SetEscapedHText(int level, std::string_view value);
    void GetHText(int level, std::string& text, int& textLen) const;
    TFieldStatus GetHEscapedText(int level, std::string& text) const;
    int GetHTagCount(int level) const;
    bool GetH1HaveDupes() const;
    bool GetH1HaveDupesLocked() const;
    void RemoveFromHStorage();
    THashedHContainer& MetaH1() { return metaH1_; }
    THashedHContainer& MetaH1RC() { return metaH1RC_; }

    // Content digest.
    void StoreMD5(std::span<const std::uint8_t> md5);
    void StoreMD5RC(std::span<const std::uint8_t> md5);
    bool GetHTMLHaveDupesLocked() const;
    void RemoveFromMD5HStorage();
    std::string HashHTML() const;
    TMD5HashSlot* HTMLHashSlot() const { return htmlSlot_; }
    TMD5HashSlot* HTMLHashSlotRC() const { return htmlSlotRC_; }

    // Canonical.
    void SetCanonical(std::string_view value);
    // Sets issue bits found once the page has been counted (a canonical whose target turns out
    // bad or relative) and moves the canonical counters with them.
    void MarkCanonicalAfterCount(std::uint64_t flags);
    std::string Canonical() const;
    std::string CompressedCanonical() const;
    bool IsHaveCanonical() const { return IsSetOnPageErrorFlag(issue::HasCanonical); }
    bool IsNonCanonical() const { return IsSetOnPageErrorFlag(issue::NonCanonical); }
    bool IsCanonicalMatched() const { return !IsHaveCanonical() || !IsNonCanonical(); }
    bool IsHaveValidCanonical() const { return IsHaveCanonical() && !IsNonCanonical(); }

    // Robots directives.
    void SetMetaRobotsText(std::string_view text);
    std::string MetaRobotsText() const;
    void SetMetaGoogleBotText(std::string_view text);
    std::string MetaGoogleBotText() const;
    std::string MetaRobots() const;
    std::string GetIndexabilityText() const;

    double TextHTMLRatio() const;
    int TextHTMLRatioPercent() const;
    int GetTitlePixelLen() const;
    int GetDescriptionPixelLen() const;
    void CalculateSEOLimitFlags();

    void ResetIndexing() {
        indexing_ = ndxNA;
        if (rare_) rare_->IndexingCheckDate = 0;
    }
    TPageIndexing Indexing() const { return static_cast<TPageIndexing>(indexing_); }
    void SetIndexing(TPageIndexing v) { indexing_ = v; }
    TPRStatusError PageRankError() const { return static_cast<TPRStatusError>(prError_); }
    void SetPageRankError(TPRStatusError e) { prError_ = e; }

    // Rare fields: reads answer defaults without allocating; Rare() allocates.
    const THTMLRareData* RareData() const { return rare_.get(); }
    THTMLRareData& Rare();
    std::string_view BaseHref() const;
    void SetBaseHref(std::string_view v);
    std::string_view PrevURL() const;
    std::string_view NextURL() const;
    std::string_view RefreshURL() const;
    std::string_view AlternateMediaURL() const;
    bool KeyWordsSet() const { return rare_ && rare_->KeyWords.IsSet(); }

    std::int32_t InternalLinks = 0;
    std::int32_t ExternalLinks = 0;
    std::int32_t AltLngCount = 0;
    std::int32_t WordCount = 0;
    std::int32_t CharCount = 0;
    float PageRank = 0;
    std::int32_t TimeLoad = 0;
    std::int32_t TimeParse = 0;
    std::int32_t Uniq = -1;

private:
    void ResetHTML();
    static int MeasureCached(std::atomic<std::int32_t>& cache, bool has, std::string_view text,
                             double divisor);
    void FileH1(std::string_view text, bool lock);

    // Ordered so the record has no padding holes (4-byte fields first, then pointers).
    mutable std::atomic<std::int32_t> titlePx_{-5};
    mutable std::atomic<std::int32_t> descrPx_{-5};
    std::int32_t metaRobotsTextIndex_ = -1;
    std::int32_t metaGoogleBotTextIndex_ = -1;
    std::uint8_t indexing_ = ndxNA;
    std::uint8_t prError_ = prerrNO;
    bool canonicalIsSelf_ = false;  // the canonical equals the page's own compressed URL
    TStringHashSlot* titleSlot_ = nullptr;
    TStringHashSlot* descrSlot_ = nullptr;
    TStringHashSlot* titleSlotRC_ = nullptr;
    TStringHashSlot* descrSlotRC_ = nullptr;
    TMD5HashSlot* htmlSlot_ = nullptr;
    TMD5HashSlot* htmlSlotRC_ = nullptr;
    THashedHContainer metaH1_;
    THashedHContainer metaH1RC_;
    TCompactStr canonical_;
    TNodeBasic* node_ = nullptr;
    std::unique_ptr<THTMLRareData> rare_;
};

// Factory by page type; an unknown type gives a TURIItem (type 0).
std::unique_ptr<TURIItem> CreateURIItemByType(std::uint8_t pageType, std::string_view url);

// "noindex" 1, "nofollow" 2, "none" 4, OR-ed over the comma-separated parts.
std::int32_t ParseMetaRobotsDirectives(std::string_view text);

}  // namespace kes
