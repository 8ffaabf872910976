#include "ui/control/pages_grid_rows.h"

#include <algorithm>
#include <unordered_map>

#include "model/page_store.h"
#include "model/page_values.h"
#include "model/uri_item.h"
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

void FitCellText(std::string& text, std::size_t maxBytes) {
    if (text.size() > maxBytes) text.resize(maxBytes);
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
}

TGridSortState::TClick TGridSortState::HeaderClick(int column, bool sortable) {
    if (!sortable) return {false, column_, descending_};
    descending_ = column == column_ ? !descending_ : false;
    column_ = column;
    return {true, column_, descending_};
}

// ---- TPagesGridRows ----

TPagesGridRows::TChange TPagesGridRows::Fetch() {
    TReadLock r(store_);
    const auto& view = store_.View();
    const int n = view.Count();
    const int old = Count();
    pending_.clear();
    pendingKind_ = TChange::None;
    // Unsorted views grow at the end; anything else (a sort, a removal, a page put first)
    // is read whole.
    const bool sorted = view.SortField() != nullptr;
    if (!sorted && n >= old &&
        (old == 0 || (view.Items(0) == rows_.front() && view.Items(old - 1) == rows_.back()))) {
        if (n == old) return pendingKind_;
        pending_.reserve(static_cast<std::size_t>(n - old));
        for (int i = old; i < n; ++i) pending_.push_back(view.Items(i));
        return pendingKind_ = TChange::Appended;
    }
    // Same count under a sort: workers only add and the UI thread removes, so nothing moved.
    if (sorted && n == old) return pendingKind_;
    pending_ = view.ToVector();
    return pendingKind_ = TChange::Reordered;
}

void TPagesGridRows::FetchAll() {
    TReadLock r(store_);
    pending_ = store_.View().ToVector();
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
    pending_ = view.ToVector();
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

void TPagesGridRows::Commit() {
    if (pendingKind_ == TChange::Appended) {
        const int old = Count();
        rows_.insert(rows_.end(), pending_.begin(), pending_.end());
        if (!mapStale_) Index(old);
    } else if (pendingKind_ == TChange::Reordered) {
        // The page-ID map is rebuilt when it is next asked: a tick under a sort at a million
        // pages must not pay for it.
        rows_.swap(pending_);
        mapStale_ = true;
    }
    pending_.clear();
    pending_.shrink_to_fit();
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

const std::string& TPagesGridRows::CellText(int row, const TPageField& field) {
    text_.clear();
    const TURIItem* p = Page(row);
    // Boolean columns show a picture, not a text.
    if (!p || field.FieldType() == ftBool) return text_;
    GetPageCellText(*p, field, row, text_);
    FitCellText(text_);
    return text_;
}

}  // namespace kes
