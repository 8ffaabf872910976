#pragma once
// Lists of page records. TSimplePagesList and TSortedSimplePagesList hold references only;
// TPageList owns its pages (frees them when cleared with FreeObjects and when destroyed),
// numbers them, counts the HTML ones and remembers the home page of each protocol;
// THashedPageList also finds a page by its compressed URL.
//
// Storage is a counted B+ tree (TPageSequence), so a sorted list takes a new page in
// O(log n) whatever its size; a TPageList also keeps a table from page ID to page, so
// ItemByID is O(1). None of the lists locks anything.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/hashed_url.h"
#include "model/page_id_table.h"
#include "model/page_sequence.h"
#include "model/sort_order.h"
#include "model/url_dictionary.h"

namespace kes {

class TURIItem;
class TURIHTML;
class THashedURL;
class TSimplePagesList;

// Forward iteration over the HTML pages (or the internal HTML pages) of a list, without a copy.
class TPagesEnumerator {
public:
    TPagesEnumerator(const TSimplePagesList* list, bool internalOnly, std::ptrdiff_t index);
    TURIHTML* operator*() const;
    TPagesEnumerator& operator++();
    bool operator!=(const TPagesEnumerator& o) const { return index_ != o.index_; }

private:
    bool Accept(std::ptrdiff_t i) const;
    void SkipRejected();
    const TSimplePagesList* list_;
    bool internalOnly_;
    std::ptrdiff_t index_;
};

class TPagesEnumerable {
public:
    TPagesEnumerable(const TSimplePagesList* list, bool internalOnly)
        : list_(list), internalOnly_(internalOnly) {}
    TPagesEnumerator begin() const;
    TPagesEnumerator end() const;

private:
    const TSimplePagesList* list_;
    bool internalOnly_;
};

class TSimplePagesList {
public:
    TSimplePagesList() = default;
    virtual ~TSimplePagesList() = default;
    TSimplePagesList(const TSimplePagesList&) = delete;
    TSimplePagesList& operator=(const TSimplePagesList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TURIItem* Items(int i) const { return items_.at(static_cast<std::size_t>(i)); }
    TURIItem* operator[](int i) const { return Items(i); }
    // Appends (the sorted list places the page instead); returns the index.
    virtual int Add(TURIItem* pageValue);
    void Insert(int i, TURIItem* pageValue) { items_.insert(static_cast<std::size_t>(i), pageValue); }
    int IndexOf(const TURIItem* pageValue) const { return static_cast<int>(items_.index_of(pageValue)); }
    // Takes the entry at i out of the list (the page is not freed).
    TURIItem* Extract(int i) { return items_.erase(static_cast<std::size_t>(i)); }
    // Takes every entry of the pages out in one pass (the pages are not freed); returns how many.
    std::size_t ExtractAll(const std::unordered_set<const TURIItem*>& pages,
                           std::vector<TURIItem*>* taken = nullptr) {
        return items_.erase_all(pages, taken);
    }
    // Empties the list; the pages are not freed.
    void ClearList() { items_.clear(); }
    // Takes pages (built off the list's thread) as the whole list in one swap; pages gets the old
    // items. Only for lists that index nothing.
    void SwapList(TPageSequence& pages) { items_.swap(pages); }
    std::vector<TURIItem*> ToVector() const { return items_.to_vector(); }
    // Appends the pages from index from on to out.
    void AppendTail(int from, std::vector<TURIItem*>& out) const {
        items_.append_tail(static_cast<std::size_t>(std::max(from, 0)), out);
    }
    template <class F>
    void ForEach(F f) const {
        items_.for_each(f);
    }

    TPagesEnumerable HTMLItems() const { return {this, false}; }
    TPagesEnumerable HTMLInternalItems() const { return {this, true}; }

    void SortByID();
    int CalculateHTagCount(int Index) const;

    std::size_t MemoryBytes() const { return items_.memory_bytes(); }

protected:
    TPageSequence items_;
};

class TSortedSimplePagesList : public TSimplePagesList {
public:
    // Sort column, or none (nullptr).
    void SetSortField(const TSortColumn* col);
    const TSortColumn* SortField() const { return hasSortField_ ? &sortField_ : nullptr; }
    std::uint32_t SortFieldID() const { return hasSortField_ ? sortField_.FieldID : 0; }
    bool SortInverted = false;
    bool RawAdd = false;

    int Add(TURIItem* pageValue) override;
    int FindInsertIndex(const TURIItem* pageValue) const;
    // Takes every entry of the pages out (the pages are not freed); returns how many. Without a
    // sort order a few pages are found by their IDs, each in O(log n); the rest (a page placed
    // out of ID order, one the list does not hold) in one pass over the list.
    std::size_t ExtractAll(const std::unordered_set<const TURIItem*>& pages,
                           std::vector<TURIItem*>* taken = nullptr);
    // Takes every page out and adds it back, so the list follows the current order.
    void Resort();

protected:
    // Where a list without a sort order takes a page: at the end, unless the page comes back
    // under an ID below the last page's (a page crawled again keeps its ID): then at its place
    // by ID, where the list read back from the project's tables has it.
    int PlaceByID(const TURIItem* pageValue) const;
    // Called before a page enters the list; a throw leaves the list unchanged.
    virtual void IndexPage(TURIItem*) {}
    virtual void UnindexPage(TURIItem*) {}

private:
    TSortColumn sortField_;
    bool hasSortField_ = false;
};

class TPageList : public TSortedSimplePagesList {
public:
    TPageList() = default;
    ~TPageList() override;

    bool AddPage(TURIItem* pageValue, bool checkHomeDupe = false);
    bool CheckHomepageDupe(TURIItem* pageValue);
    // A page read back from the project's tables: when it is the site's home page and its
    // protocol has none yet, it answers for the home URL from now on, as it did while the
    // crawl ran. Nothing is marked: the rows are taken as stored.
    void RememberLoadedHomePage(TURIItem* pageValue);
    TURIItem* Remove(int Index);
    int Remove(TURIItem* pageValue);
    // Remove of every page of the set, in one pass over the list whatever their number.
    void RemoveAll(const std::unordered_set<const TURIItem*>& pages);
    void Delete(int Index);
    virtual void Clear(bool FreeObjects);
    // Empties the list like Clear without freeing: the pages are the caller's to free.
    std::vector<TURIItem*> ClearTakingPages();
    // The page that holds the ID, or null (also for an ID whose page went), by the ID index
    // alone: its cost does not grow with the list, and it needs no lock while the store's writer
    // adds pages (a page's source is found so while the grid paints during a crawl).
    TURIItem* ItemByID(std::int32_t AID) const;
    // The ID index as it stands: the page filed under the ID, or null, without reading it.
    TURIItem* FiledUnderID(std::int32_t AID) const { return byID_.Get(AID); }

    std::int32_t LastPageID() const { return lastPageID_; }
    // A page added later gets an ID above id: IDs the project gave to pages that went are not
    // given again.
    void ReserveIDsThrough(std::int32_t id) { lastPageID_ = std::max(lastPageID_, id); }
    std::int32_t HTMLCount() const { return htmlCount_; }
    std::int32_t HTMLInternalCount() const { return htmlInternalCount_; }
    std::int32_t HTMLInternal200Count() const { return htmlInternal200Count_; }
    TURIItem* HTTPHomePage = nullptr;
    TURIItem* HTTPSHomePage = nullptr;

    std::size_t MemoryBytes() const;

protected:
    void UnindexPage(TURIItem*) override {}

private:
    void Forget(TURIItem* pageValue);
    void RememberID(TURIItem* pageValue);

    std::int32_t lastPageID_ = 0;
    std::int32_t htmlCount_ = 0, htmlInternalCount_ = 0, htmlInternal200Count_ = 0;
    TPageIDTable byID_;
};

class THashedPageList : public TPageList {
public:
    THashedPageList() = default;
    ~THashedPageList() override;

    void Clear(bool FreeObjects) override;
    TURIItem* ItemByURL(const THashedURL& AHURL, bool checkHomePage) const;
    TURIItem* ItemByURL(std::string_view AURL, bool checkHomePage) const;
    // A link is looked up as a URL; redirect targets (link type 5) skip the home-page check.
    TURIItem* ItemByLink(const THashedURL& linkValue, std::uint8_t linkType, bool checkHomePage) const;
    void SetCapacity(int Value);
    const TBasicURLDictionary& Dictionary() const { return hash_; }

    std::size_t MemoryBytes() const;

protected:
    void IndexPage(TURIItem* pageValue) override;
    void UnindexPage(TURIItem* pageValue) override;

private:
    TURIItem* HomePageOf(TProtocol proto) const;
    TBasicURLDictionary hash_;
};

}  // namespace kes
