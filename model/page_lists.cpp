/*
 * Keeps lists of page pointers in order and finds pages in them by position, ID or URL. Adding
 * goes through TSortedSimplePagesList::Add, which indexes the page and then picks its place by ID
 * or sort column; TPageList::AddPage then updates the counts, the last ID and the ID table around
 * that. Removal takes the page out of the items and lets Forget undo the same bookkeeping, so the
 * two sides must change together. TPageList deletes its pages when destroyed, while its Remove
 * functions hand them back alive. THashedPageList adds the URL hash and answers home page look-ups
 * from two separate slots, one for HTTP and one for HTTPS.
 */
#include "model/page_lists.h"

#include <algorithm>

#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

// ---- enumerators ----

TPagesEnumerator::TPagesEnumerator(const TSimplePagesList* list, bool internalOnly, std::ptrdiff_t index)
    : list_(list), internalOnly_(internalOnly), index_(index) {
    // The first page may be one to skip, so begin() has to move on before it is read.
    SkipRejected();
}

// The cast in operator* relies on this test letting through HTML pages alone; null entries are
// refused as well.
bool TPagesEnumerator::Accept(std::ptrdiff_t i) const {
    TURIItem* p = list_->Items(static_cast<int>(i));
    if (!p || p->GetPageType() != ptHTML) return false;
    return !internalOnly_ || p->IsInternal();
}

// Stops at Count(), the index end() is made with, so a list without a fitting page gives an empty
// range.
void TPagesEnumerator::SkipRejected() {
    while (index_ < list_->Count() && !Accept(index_)) ++index_;
}

TURIHTML* TPagesEnumerator::operator*() const {
    return static_cast<TURIHTML*>(list_->Items(static_cast<int>(index_)));
}

TPagesEnumerator& TPagesEnumerator::operator++() {
    ++index_;
    SkipRejected();
    return *this;
}

TPagesEnumerator TPagesEnumerable::begin() const {
    return {list_, internalOnly_, 0};
}
TPagesEnumerator TPagesEnumerable::end() const {
    return {list_, internalOnly_, list_->Count()};
}

// ---- TSimplePagesList ----

int TSimplePagesList::Add(TURIItem* pageValue) {
    items_.push_back(pageValue);
    return Count() - 1;
}

void TSimplePagesList::SortByID() {
    auto v = items_.to_vector();
    // Not a stable sort: pages with equal IDs may change places.
    std::sort(v.begin(), v.end(), [](const TURIItem* a, const TURIItem* b) { return a->ID < b->ID; });
    items_.assign(v);
}

// The highest count of this tag on any one HTML page, 0 if there are none. External pages take
// part only when project data exists and LinksSetMode is on.
int TSimplePagesList::CalculateHTagCount(int Index) const {
    bool all = HasProjectData() && ProjectData().LinksSetMode.load();
    int best = 0;
    items_.for_each([&](TURIItem* p) {
        if (p->GetPageType() != ptHTML || !(all || p->IsInternal())) return;
        best = std::max(best, static_cast<TURIHTML*>(p)->GetHTagCount(Index));
    });
    return best;
}

// ---- TSortedSimplePagesList ----

void TSortedSimplePagesList::SetSortField(const TSortColumn* col) {
    // Does not move pages already listed. Run Resort before the next Add, because the insert
    // search needs the list to follow the current order.
    hasSortField_ = col != nullptr;
    sortField_ = col ? *col : TSortColumn{};
}

int TSortedSimplePagesList::PlaceByID(const TURIItem* pageValue) const {
    const int n = Count();
    // A page without an ID, or with one no lower than the last page's, goes to the end without a
    // search. With IDs 1, 2, 5, 9 a page with ID 12 gets index 4, and one with ID 4 is searched
    // for and gets index 2.
    if (pageValue->ID <= 0 || n == 0 || items_.at(static_cast<std::size_t>(n - 1))->ID <= pageValue->ID)
        return n;
    return static_cast<int>(items_.partition_point([&](const TURIItem* q) { return q->ID < pageValue->ID; }));
}

int TSortedSimplePagesList::FindInsertIndex(const TURIItem* pageValue) const {
    // Without a sort column the list runs by ID, except that a page flagged optInit goes to the
    // front.
    if (!hasSortField_) return pageValue->IsSetOptionFlag(optInit) ? 0 : PlaceByID(pageValue);
    // The order is consistent, so "P goes after item i" holds on a prefix of the list; the
    // insert position is where it stops holding.
    return static_cast<int>(items_.partition_point(
        [&](const TURIItem* q) { return GoesAfter(sortField_, SortInverted, *pageValue, *q); }));
}

int TSortedSimplePagesList::Add(TURIItem* pageValue) {
    // Indexed first so that a failed insert can be undone by the catch below, leaving index and
    // list in agreement.
    IndexPage(pageValue);
    // RawAdd passes over the sort column and the optInit rule and places by ID alone.
    int at = RawAdd ? PlaceByID(pageValue) : FindInsertIndex(pageValue);
    try {
        items_.insert(static_cast<std::size_t>(at), pageValue);
    } catch (...) {
        UnindexPage(pageValue);
        throw;
    }
    return at;
}

std::size_t TSortedSimplePagesList::ExtractAll(const std::unordered_set<const TURIItem*>& pages,
                                               std::vector<TURIItem*>* taken) {
    // A pass costs about what a few dozen look-ups by ID per page of the batch cost.
    if (hasSortField_ || pages.size() * 64 > items_.size()) return TSimplePagesList::ExtractAll(pages, taken);
    // Reached with no sort column and a small batch: in a list of 10,000 pages, 100 pages (6,400)
    // are looked up one by one, while 200 (12,800) take the full pass.
    std::vector<const TURIItem*> byID(pages.begin(), pages.end());
    std::sort(byID.begin(), byID.end(), [](const TURIItem* a, const TURIItem* b) { return a->ID < b->ID; });
    std::unordered_set<const TURIItem*> rest;
    std::size_t gone = 0;
    for (const TURIItem* p : byID) {
        // Searched afresh for each page, since every erase shifts the places after it.
        const std::size_t at = items_.partition_point([&](const TURIItem* q) { return q->ID < p->ID; });
        if (at < items_.size() && items_.at(at) == p) {
            items_.erase(at);
            ++gone;
            if (taken) taken->push_back(const_cast<TURIItem*>(p));
        } else {
            // Not at its place by ID, as with a page put in front by optInit or one without an ID;
            // the pass below looks for these.
            rest.insert(p);
        }
    }
    if (!rest.empty()) gone += TSimplePagesList::ExtractAll(rest, taken);
    return gone;
}

// Empties the list and adds the pages one at a time, so each search runs over a part that is
// already in the new order.
void TSortedSimplePagesList::Resort() {
    auto v = items_.to_vector();
    items_.clear();
    for (TURIItem* p : v) Add(p);
}

// ---- TPageList ----

TPageList::~TPageList() {
    TPageList::Clear(true);
}

void TPageList::RememberID(TURIItem* pageValue) {
    if (pageValue->ID <= 0) return;
    // The first page to use an ID keeps it; a later one with the same ID stays in the list but is
    // not found by ID.
    if (!byID_.Get(pageValue->ID)) byID_.Set(pageValue->ID, pageValue);
}

bool TPageList::AddPage(TURIItem* pageValue, bool /*checkHomeDupe*/) {
    // Runs before a new page is numbered. With ID -1 it goes to the end in ID order, which fits
    // the number it gets below, higher than any so far.
    Add(pageValue);
    if (pageValue->GetPageType() == ptHTML) {
        ++htmlCount_;
        if (pageValue->IsInternal()) {
            ++htmlInternalCount_;
            if (pageValue->Code == 200) ++htmlInternal200Count_;
        }
    }
    // -1 asks for a number; any other ID is kept and can raise the last one. After a page with ID
    // 7 the next new page gets 8. An ID of 0 stays 0.
    if (pageValue->ID == -1)
        pageValue->ID = ++lastPageID_;
    else
        lastPageID_ = std::max(lastPageID_, pageValue->ID);
    RememberID(pageValue);
    return true;
}

namespace {

// Redirects are left out, so a home address that merely redirects does not take the slot.
bool IsSiteHomePage(const TURIItem* p) {
    return p && p->IsInternal() && p->GetPageType() != ptRedirect &&
           THashedURL::IsHomePath(p->RelativePath());
}

}  // namespace

void TPageList::RememberLoadedHomePage(TURIItem* pageValue) {
    if (!IsSiteHomePage(pageValue)) return;
    TURIItem*& home = pageValue->IsHTTP() ? HTTPHomePage : HTTPSHomePage;
    // The first home page loaded for a protocol holds the slot; later ones do not displace it.
    if (!home) home = pageValue;
}

bool TPageList::CheckHomepageDupe(TURIItem* pageValue) {
    if (!IsSiteHomePage(pageValue)) return false;
    TURIItem*& home = pageValue->IsHTTP() ? HTTPHomePage : HTTPSHomePage;
    if (home) {
        // With 0 instead of -1, AddPage gives the page no number and RememberID leaves it out of
        // the ID table. The first home page of a protocol takes the slot instead and returns
        // false.
        pageValue->ID = 0;
        pageValue->SetOptionFlag(optWriteToDB, false);
        return true;
    }
    home = pageValue;
    return false;
}

// Undoes the bookkeeping of a page already taken out of the items; it neither removes nor deletes
// it. The counts are reduced by the page's state now, so a change of type or Code while listed
// must be matched in the counts.
void TPageList::Forget(TURIItem* p) {
    if (HTTPHomePage == p) HTTPHomePage = nullptr;
    if (HTTPSHomePage == p) HTTPSHomePage = nullptr;
    UnindexPage(p);
    // Another page with the same ID may hold the entry, and that one must stay findable.
    if (p->ID > 0 && byID_.Get(p->ID) == p) byID_.Set(p->ID, nullptr);
    if (p->GetPageType() == ptHTML) {
        --htmlCount_;
        if (p->IsInternal()) {
            --htmlInternalCount_;
            if (p->Code == 200) --htmlInternal200Count_;
        }
    }
}

// The caller owns the returned page. An index out of range gives null, which Delete can pass
// straight to delete.
TURIItem* TPageList::Remove(int Index) {
    if (Index < 0 || Index >= Count()) return nullptr;
    TURIItem* p = items_.erase(static_cast<std::size_t>(Index));
    Forget(p);
    return p;
}

int TPageList::Remove(TURIItem* pageValue) {
    int i = IndexOf(pageValue);
    if (i >= 0) Remove(i);
    return i;
}

void TPageList::RemoveAll(const std::unordered_set<const TURIItem*>& pages) {
    std::vector<TURIItem*> taken;
    // Only pages really found land in taken, so a page that is not in the list cannot lower the
    // counts. The pages are not deleted.
    ExtractAll(pages, &taken);
    for (TURIItem* p : taken) Forget(p);
}

void TPageList::Delete(int Index) {
    delete Remove(Index);
}

void TPageList::Clear(bool FreeObjects) {
    HTTPHomePage = HTTPSHomePage = nullptr;
    if (FreeObjects) items_.for_each([](TURIItem* p) { delete p; });
    items_.clear();
    byID_.Clear();
    // Numbering starts again at 1 with the next new page.
    lastPageID_ = 0;
    htmlCount_ = htmlInternalCount_ = htmlInternal200Count_ = 0;
}

std::vector<TURIItem*> TPageList::ClearTakingPages() {
    std::vector<TURIItem*> pages;
    pages.reserve(items_.size());
    // Collected before Clear(false), which empties the list without deleting; the caller then owns
    // the pages.
    items_.for_each([&pages](TURIItem* p) { pages.push_back(p); });
    Clear(false);
    return pages;
}

TURIItem* TPageList::ItemByID(std::int32_t AID) const {
    TURIItem* p = byID_.Get(AID);
    // A page's ID can change after it was entered, for instance to 0, so the entry counts only if
    // the page still has this ID.
    return p && p->ID == AID ? p : nullptr;
}

std::size_t TPageList::MemoryBytes() const {
    return TSimplePagesList::MemoryBytes() + byID_.MemoryBytes();
}

// ---- THashedPageList ----

THashedPageList::~THashedPageList() {
    // Leaves the list empty, so the Clear in the base destructor finds nothing more to free.
    TPageList::Clear(true);
    hash_.Clear();
}

void THashedPageList::IndexPage(TURIItem* pageValue) {
    hash_.Add(pageValue);
}
void THashedPageList::UnindexPage(TURIItem* pageValue) {
    hash_.Remove(*pageValue);
}

void THashedPageList::Clear(bool FreeObjects) {
    TPageList::Clear(FreeObjects);
    hash_.Clear();
}

TURIItem* THashedPageList::HomePageOf(TProtocol proto) const {
    // Any protocol other than pHTTP, pNA included, gives the HTTPS home page.
    return proto == pHTTP ? HTTPHomePage : HTTPSHomePage;
}

TURIItem* THashedPageList::ItemByURL(const THashedURL& AHURL, bool checkHomePage) const {
    // An empty slot is no final answer: the search goes on in the hash.
    if (checkHomePage && AHURL.IsHome())
        if (TURIItem* h = HomePageOf(AHURL.Protocol())) return h;
    THashedURL* v = nullptr;
    hash_.TryGetValue(AHURL, v);
    return static_cast<TURIItem*>(v);
}

TURIItem* THashedPageList::ItemByURL(std::string_view AURL, bool checkHomePage) const {
    if (checkHomePage) {
        bool home = false;
        TProtocol proto = pNA;
        // The home page has to be recognised in both forms of address, and the test also yields
        // the protocol that chooses the slot.
        if (THashedURL::IsCompressedURL(AURL)) {
            home = THashedURL::IsCompressedHomeURL(AURL, proto);
        } else {
            // A full URL: its compressed form tells whether it is the project's home page.
            home = THashedURL::IsInternalURL(AURL) &&
                   THashedURL::IsCompressedHomeURL(THashedURL::CompressURL(AURL), proto);
        }
        if (home)
            if (TURIItem* h = HomePageOf(proto)) return h;
    }
    THashedURL* v = nullptr;
    hash_.TryGetValue(AURL, v);
    return static_cast<TURIItem*>(v);
}

TURIItem* THashedPageList::ItemByLink(const THashedURL& link, std::uint8_t linkType,
                                      bool checkHomePage) const {
    // Links of type 5 skip the home page slot and are looked up in the hash alone.
    return ItemByURL(link, checkHomePage && linkType != 5);
}

void THashedPageList::SetCapacity(int Value) {
    // Sizes the hash only; the list of items is not reserved.
    hash_.SetCapacity(Value);
}

std::size_t THashedPageList::MemoryBytes() const {
    return TPageList::MemoryBytes() + hash_.MemoryBytes();
}

}  // namespace kes
