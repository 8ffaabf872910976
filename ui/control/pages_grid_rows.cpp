#include "ui/control/pages_grid_rows.h"

#include <algorithm>
#include <unordered_map>

#include "crawler/chains.h"
#include "foundation/locked_object.h"
#include "foundation/number_format.h"
#include "foundation/text_helpers.h"
#include "model/chain_lists.h"
#include "model/page_store.h"
#include "model/page_values.h"
#include "model/uri_item.h"
#include "platform/ascii.h"
#include "ui/control/tab_columns.h"

namespace kes {

std::uint32_t TColorToRGB(std::uint32_t color) {
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

std::optional<std::uint32_t> PageStatusColour(const TURIItem& page, int row) {
    const int code = page.Code;
    const bool video = page.GetPageType() == ptVideo;
    if (code >= 300 && code <= 399) return gridcolour::Redirect;
    if (code >= 400 && code <= 499) return gridcolour::Error;
    if (code == 0 && !video) return gridcolour::Error;
    if (video && static_cast<const TURIVideo&>(page).IsSetOnPageErrorFlag(issue::VideoNotFound))
        return gridcolour::Error;
    if ((row + 1) % 3 == 0) return gridcolour::Band;
    return std::nullopt;
}

std::optional<std::uint32_t> UniqColour(std::int32_t uniq) {
    if (uniq < 0 || uniq > 100) return std::nullopt;
    if (uniq <= 64) return gridcolour::Low;
    if (uniq <= 85) return gridcolour::Middle;
    return gridcolour::High;
}

std::optional<std::uint32_t> ScoreColour(std::int32_t score) {
    if (score < 0 || score > 100) return std::nullopt;
    if (score <= 49) return gridcolour::Low;
    if (score <= 89) return gridcolour::Middle;
    return gridcolour::High;
}

std::optional<std::uint32_t> PageCellColour(TPagesMode mode, const TURIItem& page, TFieldID field, int row) {
    const auto* html = page.GetPageType() == ptHTML ? static_cast<const TURIHTML*>(&page) : nullptr;
    switch (mode) {
        case pmDefault:
        case pmCanonicalChains:
            if (mode == pmDefault && field == fidUniq && html) return UniqColour(html->Uniq);
            return PageStatusColour(page, row);
        case pmPageSpeed:
            if (field == fidScore && html) {
                const auto* rare = html->RareData();
                if (auto c = ScoreColour(rare ? rare->PageSpeedScore : -1)) return c;
            }
            return PageStatusColour(page, row);
        default:
            return std::nullopt;
    }
}

TRowImage RowImageOf(TPagesMode mode, std::int32_t code) {
    if (mode != pmDefault && mode != pmCanonicalChains) return TRowImage::None;
    switch (code) {
        case 200:
        case 301:
        case 302:
        case 303:
            return TRowImage::Answered;
        default:
            return TRowImage::Other;
    }
}

bool IsHttpsURL(const std::string& url) {
    return url.size() >= 6 && LowerAscii(url[0]) == 'h' && LowerAscii(url[1]) == 't' &&
           LowerAscii(url[2]) == 't' && LowerAscii(url[3]) == 'p' && LowerAscii(url[4]) == 's' &&
           url[5] == ':';
}

void RedirectCellText(const TSimpleRedirect& hop, const TPageField& field, int row, bool inGrid,
                      std::string& out) {
    out.clear();
    if (!field.Visible()) return;
    switch (BaseFieldID(field.FieldID())) {
        case fidRowNumber:
            out = std::to_string(row + 1);
            break;
        case MakeFieldID(ftText, fnum::URL):
            out = hop.URL;
            break;
        case MakeFieldID(ftLength, fnum::URL):
            out = std::to_string(CharCount(hop.URL));
            break;
        case fidHTTPS:
            if (!inGrid && IsHttpsURL(hop.URL)) out.push_back('+');
            break;
        case MakeFieldID(ftInt, fnum::Code):
            out = std::to_string(hop.Code);
            break;
        case MakeFieldID(ftText, fnum::Status):
            out = hop.Status;
            break;
        case fidRedirectURL:
            out = hop.RedirectURL;
            break;
        default:
            break;
    }
    FitCellText(out);
}

std::optional<std::uint32_t> RedirectRowColour(const TSimpleRedirect& hop) {
    if (hop.ChainNo % 2 == 0) return gridcolour::EvenChain;
    return std::nullopt;
}

void FitCellText(std::string& text, std::size_t maxBytes) {
    if (text.size() > maxBytes) text.resize(maxBytes);
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
}

bool IsGroupedCountField(TFieldID field) {
    switch (BaseFieldID(field)) {
        case fidWordsCount:
        case fidCharsCount:
        case fidInternalLinks:
        case fidExternalLinks:
        case fidIncomingLinks:
        case fidLinksToDomain:
        case fidRep:
            return true;
        default:
            return false;
    }
}

void GroupCountText(std::string& text) {
    if (text.empty() || text.size() > 18) return;
    std::int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return;
        n = n * 10 + (c - '0');
    }
    text = FormatCount(n);
}

TGridSortState::TClick TGridSortState::HeaderClick(int column, bool sortable) {
    if (!sortable) return {false, column_, descending_};
    // The column the rows are sorted by turns round; another keeps the direction.
    if (column == column_) descending_ = !descending_;
    column_ = column;
    return {true, column_, descending_};
}

// ---- TPagesGridRows ----

TPagesGridRows::TChange TPagesGridRows::Fetch() {
    // A tick never waits for the store: while a crawl's thread reads it at length and a writer
    // queues behind, the new rows come with a later tick instead.
    TTryReadLock r(store_);
    if (!r.Held()) {
        pending_.clear();
        return pendingKind_ = TChange::None;
    }
    const auto& view = store_.View();
    const int n = view.Count();
    const int old = Count();
    pending_.clear();
    pendingKind_ = TChange::None;
    hasPendingMap_ = false;
    const bool additionsOnly = store_.TakeViewAdditions(added_);
    const TSortColumn* sort = view.SortField();
    // Unsorted views grow at the end; anything else (a removal, a page put first) is read
    // whole.
    if (!sort && n >= old &&
        (old == 0 || (view.Items(0) == rows_.front() && view.Items(old - 1) == rows_.back()))) {
        if (n == old) return pendingKind_;
        view.AppendTail(old, pending_);
        return pendingKind_ = TChange::Appended;
    }
    const bool sameOrder = takenSortID_ == view.SortFieldID() && takenInverted_ == view.SortInverted;
    if (sort && additionsOnly && sameOrder &&
        static_cast<std::size_t>(old) + added_.size() == static_cast<std::size_t>(n)) {
        if (added_.empty()) return pendingKind_;
        // A tick's new pages take the places the view gave them; the rows are not read
        // again from the view.
        if (MergeAdded()) return pendingKind_ = TChange::Reordered;
    }
    TakeWhole();
    return pendingKind_ = TChange::Reordered;
}

// Each new page's index in the view when it was added moves up with every later addition at
// or before it; the final indexes place the pages among the old rows without comparing
// values.
bool TPagesGridRows::MergeAdded() {
    const std::size_t k = added_.size();
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t l = j + 1; l < k; ++l)
            if (added_[l].Index <= added_[j].Index) ++added_[j].Index;
    std::sort(added_.begin(), added_.end(),
              [](const TViewAddition& a, const TViewAddition& b) { return a.Index < b.Index; });
    const std::size_t n = rows_.size() + k;
    for (std::size_t j = 0; j < k; ++j)
        if (added_[j].Index < 0 || static_cast<std::size_t>(added_[j].Index) >= n ||
            (j > 0 && added_[j].Index == added_[j - 1].Index))
            return false;
    // Room to grow, so the buffers kept between ticks are not reallocated every tick.
    if (pending_.capacity() < n) pending_.reserve(n + n / 4 + 1024);
    firstMoved_ = k > 0 ? added_.front().Index : -1;
    auto from = rows_.begin();
    for (const TViewAddition& a : added_) {
        // The old rows before this one, then the new page at its index.
        const auto before =
            static_cast<std::ptrdiff_t>(a.Index) - static_cast<std::ptrdiff_t>(pending_.size());
        pending_.insert(pending_.end(), from, from + before);
        from += before;
        pending_.push_back(a.Page);
    }
    pending_.insert(pending_.end(), from, rows_.end());
    added_.clear();
    return true;
}

std::vector<std::int32_t> PageRowMap(const std::vector<TURIItem*>& pages) {
    std::int32_t top = 0;
    for (const TURIItem* p : pages) top = std::max(top, p->ID);
    std::vector<std::int32_t> rowOf(static_cast<std::size_t>(top) + 1, 0);
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i]->ID > 0)
            rowOf[static_cast<std::size_t>(pages[i]->ID)] = static_cast<std::int32_t>(i) + 1;
    return rowOf;
}

void TPagesGridRows::TakeWhole(TLandedRows* whole) {
    const auto& view = store_.View();
    hasPendingMap_ = false;
    if (whole && static_cast<int>(whole->Pages.size()) == view.Count()) {
        pending_.swap(whole->Pages);
        if (!whole->RowOfID.empty() || pending_.empty()) {
            pendingMap_.swap(whole->RowOfID);
            hasPendingMap_ = true;
        }
    } else {
        pending_ = view.ToVector();
    }
    takenSortID_ = view.SortFieldID();
    takenInverted_ = view.SortInverted;
    firstMoved_ = -1;
}

void TPagesGridRows::FetchAll(TLandedRows* whole) {
    TReadLock r(store_);
    store_.TakeViewAdditions(added_);
    added_.clear();
    TakeWhole(whole);
    pendingKind_ = TChange::Reordered;
}

void TPagesGridRows::FetchSorted(const TPageField* field, bool descending) {
    TWriteLock w(store_);
    auto& view = store_.View();
    if (field) {
        TSortColumn col{static_cast<std::uint32_t>(field->FieldID()), field->IntIndex(), field->IntIndex2()};
        view.SetSortField(&col);
    } else {
        view.SetSortField(nullptr);
    }
    view.SortInverted = descending;
    view.Resort();
    store_.TakeViewAdditions(added_);
    added_.clear();
    TakeWhole();
    pendingKind_ = TChange::Reordered;
}

int TPagesGridRows::PendingCount() const {
    switch (pendingKind_) {
        case TChange::Appended:
            return Count() + static_cast<int>(pending_.size());
        case TChange::Reordered:
            return static_cast<int>(pending_.size());
        default:
            return Count();
    }
}

void TPagesGridRows::Drop() {
    rows_.clear();
    pending_.clear();
    pendingKind_ = TChange::None;
    std::vector<std::int32_t>().swap(pendingMap_);
    hasPendingMap_ = false;
    firstMoved_ = -1;
    mapStale_ = true;
}

void TPagesGridRows::Commit() {
    if (pendingKind_ == TChange::Appended) {
        const int old = Count();
        rows_.insert(rows_.end(), pending_.begin(), pending_.end());
        // A loaded project's pages come in one append: reading each page's ID for the map would
        // hold the main thread for a tenth of a second at 600,000 pages, so the map waits until
        // it is asked (a refilter usually brings one first).
        if (pending_.size() > kLargeAppend)
            mapStale_ = true;
        else if (!mapStale_)
            Index(old);
    } else if (pendingKind_ == TChange::Reordered) {
        rows_.swap(pending_);
        // Merged new pages move only the rows after the first of them. A whole new order
        // brings its page-ID map from the worker, or rebuilds it when it is next asked: a tick
        // under a sort at a million pages must not pay for it.
        if (hasPendingMap_) {
            rowOfID_.swap(pendingMap_);
            std::vector<std::int32_t>().swap(pendingMap_);
            hasPendingMap_ = false;
            mapStale_ = false;
        } else if (firstMoved_ >= 0 && !mapStale_) {
            Index(firstMoved_);
        } else {
            mapStale_ = true;
        }
        // The next tick's merge writes into this buffer: grown now, while the rows were read
        // whole anyway, rather than on the first tick after a sort. Emptied first, so the old
        // rows are not copied along.
        pending_.clear();
        if (firstMoved_ < 0 && !rows_.empty()) pending_.reserve(rows_.size() + rows_.size() / 4 + 1024);
    }
    // The old rows' buffer is kept for the next tick's merge: a fresh one of a million rows
    // costs more than the merge itself.
    pending_.clear();
    pendingKind_ = TChange::None;
}

void TPagesGridRows::Index(int from) const {
    for (std::size_t i = static_cast<std::size_t>(from); i < rows_.size(); ++i) {
        const std::int32_t id = rows_[i]->ID;
        if (id <= 0) continue;
        const auto at = static_cast<std::size_t>(id);
        if (at >= rowOfID_.size()) rowOfID_.resize(std::max(at + 1, rowOfID_.size() * 2), 0);
        rowOfID_[at] = static_cast<std::int32_t>(i) + 1;
    }
}

TURIItem* TPagesGridRows::Page(int row) const {
    if (row < 0 || row >= Count()) return nullptr;
    return rows_[static_cast<std::size_t>(row)];
}

std::int32_t TPagesGridRows::PageID(int row) const {
    const TURIItem* p = Page(row);
    return p ? p->ID : -1;
}

std::vector<int> TPagesGridRows::RowsOfPages(const std::vector<std::int32_t>& ids) const {
    std::vector<int> out(ids.size(), -1);
    if (mapStale_ && ids.size() <= 64) {
        // A few pages (the focus and selection after a re-sort): one pass over the rows.
        std::unordered_map<std::int32_t, std::vector<std::size_t>> wanted;
        for (std::size_t k = 0; k < ids.size(); ++k)
            if (ids[k] > 0) wanted[ids[k]].push_back(k);
        if (wanted.empty()) return out;
        std::size_t found = 0;
        for (std::size_t r = 0; r < rows_.size() && found < wanted.size(); ++r) {
            auto it = wanted.find(rows_[r]->ID);
            if (it == wanted.end()) continue;
            for (std::size_t k : it->second) out[k] = static_cast<int>(r);
            ++found;
        }
        return out;
    }
    for (std::size_t k = 0; k < ids.size(); ++k) out[k] = RowOfPage(ids[k]);
    return out;
}

int TPagesGridRows::RowOfPage(std::int32_t pageID) const {
    if (mapStale_) {
        std::fill(rowOfID_.begin(), rowOfID_.end(), 0);
        Index(0);
        mapStale_ = false;
    }
    if (pageID <= 0 || static_cast<std::size_t>(pageID) >= rowOfID_.size()) return -1;
    const int row = rowOfID_[static_cast<std::size_t>(pageID)] - 1;
    // Pages without an ID share nothing; a stale entry would name another page.
    return row >= 0 && row < Count() && rows_[static_cast<std::size_t>(row)]->ID == pageID ? row : -1;
}

const std::string& TPagesGridRows::CellText(int row, const TPageField& field, bool grouped) {
    return CellTextOf(Page(row), row, field, grouped);
}

const std::string& TPagesGridRows::CellTextOf(const TURIItem* p, int row, const TPageField& field,
                                              bool grouped) {
    text_.clear();
    // Boolean columns show a picture, not a text.
    if (!p || field.FieldType() == ftBool) return text_;
    GetPageCellText(*p, field, row, text_);
    if (grouped && IsGroupedCountField(field.FieldID())) GroupCountText(text_);
    FitCellText(text_);
    return text_;
}

void TChainGridRows::TakeCounts() {
    redirectRows_ = redirects_.Count();
    canonicalRows_ = canonical_.ChainsCount();
}

const TSimpleRedirect* TChainGridRows::Redirect(int row) const {
    if (row < 0 || row >= redirectRows_ || row >= redirects_.Count()) return nullptr;
    return redirects_[row];
}

TURIItem* TChainGridRows::CanonicalHead(int row) const {
    if (row < 0 || row >= canonicalRows_ || row >= canonical_.ChainsCount()) return nullptr;
    const TCanonicalChainItem* chain = canonical_.GetChain(row);
    return chain->ItemsCount() > 0 ? chain->GetURIHTML(0) : nullptr;
}

TURIItem* LoadedPageAtRow(TFilteredPageList& store, int row) {
    const auto pages = LoadedPagesAtRows(store, {row});
    return pages.empty() ? nullptr : pages.front();
}

int LoadedPageCount(TFilteredPageList& store) {
    TReadLock r(store);
    return store.Count();
}

int LoadedHTML200Count(TFilteredPageList& store) {
    TReadLock r(store);
    return store.Items().HTMLInternal200Count();
}

std::vector<TURIItem*> LoadedPagesAtRows(TFilteredPageList& store, const std::vector<int>& rows) {
    std::vector<TURIItem*> pages;
    TReadLock r(store);
    for (int row : rows)
        if (row >= 0 && row < store.Items().Count()) pages.push_back(store.Items()[row]);
    return pages;
}

}  // namespace kes
