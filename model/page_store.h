#pragma once
// TFilteredPageList: the page store of the open project. It owns every page record (Items,
// in insertion order, found by URL and by ID) and keeps the filtered, sorted view the result
// grid shows (View). One multi-reader, single-writer lock (TLockedObject) guards both:
// operations named ...Locked take it themselves, the others expect the caller to hold the
// right section (write for adding and removing, read for reading).
//
// TLockedHashedStringList: a set of texts behind its own monitor. Texts are compared exactly:
// URL paths differ by letter case, so "/A" and "/a" are two members.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/locked_object.h"
#include "model/page_lists.h"
#include "model/page_values.h"

namespace kes {

class TPageModel;

class TURIItem;
class TPageFieldList;

enum TPageListFilterMode : std::uint8_t {
    fmAllLinks,
    fmInternalLinks,
    fmExternalLinks,
    fmProtocol,
    fmRespondTime,
    fmPageRank,
    fmMetaRobots,
    fmTitle,
    fmDescription,
    fmKeywords,
    fmH,
    fmContent,
    fmImages,
    fmVideo,
    fmDocuments,
    fmDups,
    fmHrefLang,
    fmCustomSearch,
    fmHTML,
    fmInternalHTML,
    fmPageSpeed
};
enum TPageDupMode : std::uint8_t { dmNone, dmAll, dmHTML, dmTitle, dmDescription, dmH, dmH1, dmHDup };

// What the view asks of the filter rules (preset filter, quick filter and user rules).
class IPageViewFilter {
public:
    virtual ~IPageViewFilter() = default;
    // True when no rule is set (every page passes).
    virtual bool IsEmpty() const = 0;
    virtual bool Match(TURIItem& page, const TPageFieldList* fields) const = 0;
    virtual std::unique_ptr<IPageViewFilter> Clone() const = 0;
};

// A page that entered the view, with the index it was put at then.
struct TViewAddition {
    TURIItem* Page = nullptr;
    int Index = 0;
};

class TFilteredPageList : public TLockedObject {
public:
    TFilteredPageList();
    ~TFilteredPageList() override;

    const TPageFieldList* PageFields = nullptr;
    std::int32_t DupesHIndex = -1;
    // Told of failures that are not raised (a page that could not be offered to the view);
    // called on the thread that met them. Set while no other thread uses the list.
    std::function<void(const std::string&)> OnError;
    TPageListFilterMode FilterMode = fmAllLinks;
    TPageDupMode DupMode = dmAll;
    bool RespectCanonical = false;
    // The page model whose statistics and settings the store's pages feed and follow (none for a
    // loose store: then no statistics and no links-set or canonical rules).
    void SetModel(TPageModel* model) { model_ = model; }

    bool IsRefiltering() const { return refiltering_.load(); }
    // Grows whenever records leave the store (Clear, Remove), so work computed from an earlier
    // state can tell its page pointers may be gone.
    std::uint64_t RemovalCount() const { return removals_.load(); }
    TSortedSimplePagesList& View() { return view_; }
    const TSortedSimplePagesList& View() const { return view_; }
    THashedPageList& Items() { return items_; }
    const THashedPageList& Items() const { return items_; }
    int Count() const { return items_.Count(); }
    void SetCapacity(int v) { items_.SetCapacity(v); }

    // Copies the rules (nullptr: no rules).
    void SetFilterRules(const IPageViewFilter* rules);
    const IPageViewFilter* FilterRules() const { return filter_.get(); }

    void Clear();
    // The same without freeing the pages, which become the caller's: a large store is freed
    // away from the main thread (see FreeApart).
    std::vector<TURIItem*> ClearTakingPages();
    // Takes the page when it is added (pageValue becomes empty); when it is not (nil, a duplicate
    // URL, any error while indexing) the caller keeps it. Caller holds the write lock.
    bool Add(std::unique_ptr<TURIItem>& pageValue, bool checkHomeDupe = false);
    bool CheckHomepageDupe(TURIItem* pageValue);
    TURIItem* FindInItems(std::string_view AURL, bool checkHomePage) const;
    TURIItem* FindInItems(const THashedURL& AURL, bool checkHomePage) const;
    TURIItem* FindInItemsLocked(std::string_view AURL);
    TURIItem* ItemByID(std::int32_t AID) const { return items_.ItemByID(AID); }
    TURIItem* ItemByIDLocked(std::int32_t AID);
    void Remove(TURIItem* pageValue);
    void RemoveLocked(TURIItem* pageValue);
    void Delete(TURIItem* pageValue);
    void DeleteLocked(TURIItem* pageValue);
    // Delete of each page (repeats once), in one pass over the view and one over the items
    // whatever their number. Caller holds the write lock.
    void DeleteAll(std::span<TURIItem* const> pages);
    void Refilter();
    void ReCalculateStats();
    void ClearScrapingData();
    void ClearGooglePageSpeedData();
    void ClearUniqData();

    // The pages that entered the view since the last call, in arrival order, so the grid takes
    // in a tick's new pages without reading the whole view. False when the view changed in
    // another way since (refilter, removal, clear, or more new pages than are kept) and must be
    // read whole. Workers add under the write lock; the one consumer (the UI thread) calls
    // this under the read or the write lock.
    bool TakeViewAdditions(std::vector<TViewAddition>& out);
    // The view changed other than by additions (a re-sort, a removal).
    void ViewChangedWhole();

    // Whether the page belongs to the view under the current modes and rules.
    bool PassesView(TURIItem* pageValue) const;
    // The same test for another tab's filter and duplicate modes (the filter rules and the
    // canonical rule as set), so a tab's rows can be taken without switching the view.
    bool PassesViewAs(TURIItem* pageValue, TPageListFilterMode mode, TPageDupMode dupMode) const;
    void OfferToView(TURIItem* pageValue);

    // While a tab shows one column per heading, the view's largest heading counts are kept as
    // pages enter it, so the columns never need a pass over a large view on the main thread.
    // Turning it on or off forgets them until a refilter sets them (SetViewHeadingCounts).
    void CountViewHeadings(bool on);
    bool CountsViewHeadings() const { return countHeadings_; }
    // Unset when not counted, or when a page left the view since.
    const std::optional<THeadingCounts>& ViewHeadingCounts() const { return viewHeadings_; }
    void SetViewHeadingCounts(const std::optional<THeadingCounts>& counts);

    std::size_t MemoryBytes() const { return items_.MemoryBytes() + view_.MemoryBytes(); }

private:
    TPageModel* model_ = nullptr;
    void ReportError(const std::string& msg) const;
    bool PassesMode(TURIItem* p, TPageListFilterMode mode, TPageDupMode dupMode, bool& rulesOnly) const;
    bool RulesMatch(TURIItem* p) const;

    THashedPageList items_;
    bool countHeadings_ = false;
    std::optional<THeadingCounts> viewHeadings_;
    TSortedSimplePagesList view_;
    std::unique_ptr<IPageViewFilter> filter_;
    std::atomic<bool> refiltering_{false};
    std::atomic<std::uint64_t> removals_{0};
    std::vector<TViewAddition> viewAdded_;
    bool viewChangedWhole_ = true;
};

class TLockedHashedStringList {
public:
    void Add(std::string_view str);
    bool Find(std::string_view str) const;
    void AddLocked(std::string_view str);
    bool FindLocked(std::string_view str) const;
    void Clear() { list_.clear(); }
    std::size_t Count() const { return list_.size(); }
    std::recursive_mutex& Monitor() const { return mutex_; }
    // A copy of the texts, taken under the monitor.
    std::vector<std::string> SnapshotLocked() const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> list_;
    mutable std::recursive_mutex mutex_;
};

}  // namespace kes
