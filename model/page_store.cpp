/*
 * Holds the project's pages in items_ and the selection shown in view_, which points to the same
 * pages. A page enters through Add, is stored first and then offered to the view, where the mode,
 * the filter rules and the canonical rule decide in that order. View changes are noted either as
 * single additions or as one whole change, and TakeViewAdditions hands them to the reader. Removal
 * goes the other way: out of the view, out of the store, and only then freed. Methods that take no
 * lock themselves, such as Add, Remove and DeleteAll, leave locking to the caller.
 */
#include "model/page_store.h"

#include <algorithm>

#include "model/page_model.h"
#include "model/stats.h"
#include "model/uri_item.h"

namespace kes {

TFilteredPageList::TFilteredPageList() {
    SetLockRank(TLockRank::PageStore, "the page store's lock");
    items_.RawAdd = true;
}

TFilteredPageList::~TFilteredPageList() {
    Clear();
}

// Works on a clone, so the caller keeps its own rules object; null removes the filter. The view is
// not tested again here: pages in it stay until Refilter.
void TFilteredPageList::SetFilterRules(const IPageViewFilter* rules) {
    filter_ = rules ? rules->Clone() : nullptr;
}

// The write lock ends when ClearTakingPages returns, so the pages are freed without holding up
// other threads.
void TFilteredPageList::Clear() {
    for (TURIItem* p : ClearTakingPages()) delete p;
}

// Ownership of the pages passes to the caller, which must delete them. The statistics are emptied
// as a whole instead of being reduced page by page.
std::vector<TURIItem*> TFilteredPageList::ClearTakingPages() {
    TWriteLock w(*this);
    if (model_) {
        if (model_->PlainStats) model_->PlainStats->Clear();
        if (model_->CanonicalStats) model_->CanonicalStats->Clear();
    }
    DupesHIndex = -1;
    ++removals_;
    view_.ClearList();
    ViewChangedWhole();
    // The heading counts of an empty view are known to be zero, so they are set rather than left
    // unknown, and OfferToView can go on adding to them.
    if (countHeadings_) viewHeadings_ = kNoHeadingCounts;
    return items_.ClearTakingPages();
}

// On true the store owns the page and pageValue is empty; on false pageValue still owns it. A null
// page gives false without a report.
bool TFilteredPageList::Add(std::unique_ptr<TURIItem>& pageValue, bool checkHomeDupe) {
    if (!pageValue) return false;
    TURIItem* p = pageValue.get();
    try {
        items_.AddPage(p, checkHomeDupe);
    } catch (const std::exception& e) {
        // Not added: the list is unchanged and the caller keeps the page.
        ReportError("Page not stored: " + p->GetURL() + " " + e.what());
        return false;
    }
    // Released between the two steps: earlier, a failed AddPage would leave the page without an
    // owner; later, an error from the view would let the caller's pointer free a stored page.
    pageValue.release();
    try {
        OfferToView(p);
    } catch (const std::exception& e) {
        // The page is stored; it only misses the view until the next refilter.
        ReportError("Page not shown: " + p->GetURL() + " " + e.what());
    }
    return true;
}

void TFilteredPageList::ReportError(const std::string& msg) const {
    if (OnError) OnError(msg);
}

bool TFilteredPageList::CheckHomepageDupe(TURIItem* pageValue) {
    return pageValue && items_.CheckHomepageDupe(pageValue);
}

TURIItem* TFilteredPageList::FindInItems(std::string_view AURL, bool checkHomePage) const {
    return items_.ItemByURL(AURL, checkHomePage);
}

TURIItem* TFilteredPageList::FindInItems(const THashedURL& AURL, bool checkHomePage) const {
    return items_.ItemByURL(AURL, checkHomePage);
}

// The lock covers the lookup only. A caller that goes on using the page must itself make sure that
// it is not deleted meanwhile.
TURIItem* TFilteredPageList::FindInItemsLocked(std::string_view AURL) {
    TReadLock r(*this);
    return FindInItems(AURL, true);
}

TURIItem* TFilteredPageList::ItemByIDLocked(std::int32_t AID) {
    TReadLock r(*this);
    return ItemByID(AID);
}

// Takes the page out without freeing it. The view goes first, so it does not point to a page the
// store no longer has.
void TFilteredPageList::Remove(TURIItem* pageValue) {
    ++removals_;
    if (!pageValue) return;
    int i = view_.IndexOf(pageValue);
    if (i >= 0) {
        view_.Extract(i);
        ViewChangedWhole();
        // Counts are only ever added to, never taken back, so once a page leaves the view they are
        // unknown until set again.
        viewHeadings_.reset();
    }
    items_.Remove(pageValue);
}

void TFilteredPageList::RemoveLocked(TURIItem* pageValue) {
    TWriteLock w(*this);
    Remove(pageValue);
}

void TFilteredPageList::Delete(TURIItem* pageValue) {
    if (!pageValue) return;
    Remove(pageValue);
    delete pageValue;
}

// Nulls and repeats are allowed. The set lets the view and the store each drop the whole batch in
// one call instead of one per page.
void TFilteredPageList::DeleteAll(std::span<TURIItem* const> pages) {
    std::unordered_set<const TURIItem*> gone;
    for (const TURIItem* p : pages)
        if (p) gone.insert(p);
    if (gone.empty()) return;
    removals_ += gone.size();
    if (view_.ExtractAll(gone) > 0) {
        ViewChangedWhole();
        viewHeadings_.reset();
    }
    items_.RemoveAll(gone);
    // erase() returns 1 only the first time, so a repeated page is deleted once: for a, null, b, a
    // the set holds a and b, and the second a is skipped.
    for (TURIItem* p : pages)
        if (p && gone.erase(p)) delete p;
}

void TFilteredPageList::DeleteLocked(TURIItem* pageValue) {
    if (!pageValue) return;
    TWriteLock w(*this);
    Delete(pageValue);
}

// The flag goes up before the wait for the lock and down after its release, so it covers the whole
// time. The view is emptied and refilled under one write lock, so no reader holding the lock sees
// it half built.
void TFilteredPageList::Refilter() {
    refiltering_.store(true);
    {
        TWriteLock w(*this);
        view_.ClearList();
        ViewChangedWhole();
        if (countHeadings_) viewHeadings_ = kNoHeadingCounts;
        // Errors are caught for each page, so one that fails is reported and left out while the
        // rest still reach the view.
        items_.ForEach([&](TURIItem* p) {
            try {
                OfferToView(p);
            } catch (const std::exception& e) {
                ReportError("Page not shown: " + p->GetURL() + " " + e.what());
            }
        });
    }
    refiltering_.store(false);
}

// The totals must be emptied first, or each page would be counted a second time. An HTML page gets
// its limit flags anew before it is counted, so the count sees the current ones.
void TFilteredPageList::ReCalculateStats() {
    if (model_) {
        if (model_->PlainStats) model_->PlainStats->Clear();
        if (model_->CanonicalStats) model_->CanonicalStats->Clear();
    }
    items_.ForEach([](TURIItem* p) {
        if (p->GetPageType() == ptHTML) static_cast<TURIHTML*>(p)->CalculateSEOLimitFlags();
        p->AdjustStats(1);
    });
}

void TFilteredPageList::ClearScrapingData() {
    TWriteLock w(*this);
    items_.ForEach([](TURIItem* p) {
        auto* h = dynamic_cast<TURIHTML*>(p);
        // Pages without rare data are passed over, so the reset touches only records that exist.
        if (h && h->RareData()) h->Rare().ScraperDataIndex = -1;
    });
}

void TFilteredPageList::ClearGooglePageSpeedData() {
    TWriteLock w(*this);
    items_.ForEach([](TURIItem* p) {
        auto* h = dynamic_cast<TURIHTML*>(p);
        if (h && h->RareData()) {
            h->Rare().PageSpeedScore = -1;
            h->Rare().PageSpeedDataIndex = -1;
        }
    });
}

void TFilteredPageList::ClearUniqData() {
    TWriteLock w(*this);
    items_.ForEach([](TURIItem* p) {
        if (p->GetPageType() == ptHTML) static_cast<TURIHTML*>(p)->Uniq = -1;
    });
}

// No filter and an empty filter both let every page through.
bool TFilteredPageList::RulesMatch(TURIItem* p) const {
    return !filter_ || filter_->IsEmpty() || filter_->Match(*p, PageFields);
}

// The mode's own test. rulesOnly: the page goes in on the filter rules alone (no canonical rule).
bool TFilteredPageList::PassesMode(TURIItem* p, TPageListFilterMode mode, TPageDupMode dupMode,
                                   bool& rulesOnly) const {
    rulesOnly = false;
    const std::uint8_t t = p->GetPageType();
    const bool html = t == ptHTML;
    const bool internal = p->IsInternal();
    const bool linksSet = model_ && model_->LinksSetMode.load();
    // In links set mode a page with status 200 qualifies even when it is external; otherwise it
    // must be internal as well.
    const bool rule200 = p->IsInternal200() || (linksSet && p->Is200());
    auto* h = html ? static_cast<TURIHTML*>(p) : nullptr;
    switch (mode) {
        case fmAllLinks:
            return true;
        case fmInternalLinks:
            // Testing html first matters, here and below: h is null for other page types.
            if (dupMode == dmHTML) return html && rule200 && h->GetHTMLHaveDupesLocked();
            return internal || linksSet;
        case fmExternalLinks:
            return !internal;
        case fmProtocol:
        case fmRespondTime:
            return internal || linksSet;
        case fmPageRank:
            return html && (p->IsInternal200() || linksSet);
        case fmMetaRobots:
            // A page blocked by robots is listed whatever its type, provided it is internal;
            // others must be internal HTML.
            if (p->IsSetOptionFlag(optRobotsBlocked)) return internal;
            return html && internal;
        case fmH:
            // This pairing also admits pages that are not HTML, unlike the other heading modes.
            if (dupMode == dmH1) {
                rulesOnly = true;
                return rule200;
            }
            return html && rule200;
        case fmTitle:
        case fmDescription:
        case fmKeywords:
        case fmContent:
            return html && rule200;
        case fmImages:
            return t == ptImage;
        case fmVideo:
            return t == ptVideo;
        case fmDocuments:
            return t == ptDocument;
        case fmDups: {
            // In links set mode pages of other types pass this test too, but h is null for them,
            // so the kinds that look for actual duplicates turn them away.
            bool base = (html && p->IsInternal200()) || (linksSet && p->Is200());
            if (!base) return false;
            switch (dupMode) {
                case dmNone:
                case dmH:
                case dmHDup:
                    return true;
                case dmAll:
                    return h && (h->GetHTMLHaveDupesLocked() || h->GetMetaHaveDupesLocked(stIndexTitle) ||
                                 h->GetMetaHaveDupesLocked(stIndexDescription) || h->GetH1HaveDupesLocked());
                case dmHTML:
                    return h && h->GetHTMLHaveDupesLocked();
                case dmTitle:
                    return h && h->GetMetaHaveDupesLocked(stIndexTitle);
                case dmDescription:
                    return h && h->GetMetaHaveDupesLocked(stIndexDescription);
                case dmH1:
                    return h && h->GetH1HaveDupesLocked();
            }
            return true;
        }
        case fmHrefLang:
            return html && (internal || linksSet);
        case fmCustomSearch:
            return html && h->IsSetOnPageErrorFlag(issue::CustomSearch);
        case fmHTML:
            return html;
        case fmInternalHTML:
            return internal && html;
        case fmPageSpeed:
            return p->IsInternal200() && html;
    }
    return true;
}

bool TFilteredPageList::PassesView(TURIItem* pageValue) const {
    return PassesViewAs(pageValue, FilterMode, DupMode);
}

// Takes the mode as parameters, so a page can be tested against another mode without changing the
// one in use.
bool TFilteredPageList::PassesViewAs(TURIItem* pageValue, TPageListFilterMode mode,
                                     TPageDupMode dupMode) const {
    bool rulesOnly;
    if (!PassesMode(pageValue, mode, dupMode, rulesOnly)) return false;
    if (!RulesMatch(pageValue)) return false;
    if (rulesOnly) return true;
    // The canonical rule concerns HTML pages only and needs both RespectCanonical and the
    // project's setting; with either off the page passes.
    if (pageValue->GetPageType() == ptHTML && RespectCanonical && model_ &&
        model_->Settings.CheckRelCanonical)
        return static_cast<TURIHTML*>(pageValue)->IsCanonicalMatched();
    return true;
}

void TFilteredPageList::OfferToView(TURIItem* pageValue) {
    if (!PassesView(pageValue)) return;
    const int at = view_.Add(pageValue);
    if (viewHeadings_) AddPageHeadingCounts(*viewHeadings_, pageValue);
    // The reader will take the whole view anyway, so single additions need not be kept.
    if (viewChangedWhole_) return;
    // Unread for long (no grid, or a refilter's worth): the reader takes the whole view.
    constexpr std::size_t kMaxKept = 4096;
    // With 4096 additions waiting, the next one drops the list and marks the whole view as
    // changed, which covers this page too and bounds the memory.
    if (viewAdded_.size() >= kMaxKept)
        ViewChangedWhole();
    else
        viewAdded_.push_back({pageValue, at});
}

// A repeated call with the same value keeps the counts. Turning counting on does not count the
// pages already shown; the counts stay unknown until SetViewHeadingCounts, Refilter or a clear
// sets them.
void TFilteredPageList::CountViewHeadings(bool on) {
    if (on == countHeadings_) return;
    countHeadings_ = on;
    viewHeadings_.reset();
}

void TFilteredPageList::SetViewHeadingCounts(const std::optional<THeadingCounts>& counts) {
    viewHeadings_ = countHeadings_ ? counts : std::nullopt;
}

// True means out lists all changes since the last call; false means the whole view must be read
// again, and out is then empty. Both records are reset, so each change is handed over once.
bool TFilteredPageList::TakeViewAdditions(std::vector<TViewAddition>& out) {
    out.clear();
    out.swap(viewAdded_);
    const bool additionsOnly = !viewChangedWhole_;
    viewChangedWhole_ = false;
    return additionsOnly;
}

void TFilteredPageList::ViewChangedWhole() {
    viewAdded_.clear();
    viewAdded_.shrink_to_fit();
    viewChangedWhole_ = true;
}

// ---- TLockedHashedStringList ----

void TLockedHashedStringList::Add(std::string_view str) {
    // Neither this nor Find locks; when threads share the list, AddLocked and FindLocked are the
    // ones to use. Adding a string already present changes nothing.
    list_.emplace(str);
}

bool TLockedHashedStringList::Find(std::string_view str) const {
    if (list_.empty()) return false;
    return list_.contains(str);
}

// Returns copies, so the caller can go through them without holding the mutex; later additions do
// not show in them.
std::vector<std::string> TLockedHashedStringList::SnapshotLocked() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return {list_.begin(), list_.end()};
}

void TLockedHashedStringList::AddLocked(std::string_view str) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    Add(str);
}

bool TLockedHashedStringList::FindLocked(std::string_view str) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return Find(str);
}

}  // namespace kes
