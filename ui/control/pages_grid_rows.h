#pragma once
// The rows of the pages grid: the pages of the page store's view as the grid last took them
// in, their cell texts and colours, and the header's sort mark.
//
// The grid never reads the view itself while painting: workers insert into the view under the
// store's write lock while a crawl runs, so the rows are copied (pointers only) under the read
// lock once per update tick, and cells are rendered from that copy. Pages are freed only on the
// UI thread, which refreshes the rows first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/page_field.h"
#include "model/page_store.h"
#include "ui/control/window_types.h"

namespace kes {

class TCanonicalChains;
class TSimpleRedirectList;
class TURIItem;
struct TSimpleRedirect;

// Colours as 0xRRGGBB.
namespace gridcolour {
constexpr std::uint32_t Redirect = 0xBFDCC0;
constexpr std::uint32_t Error = 0xF5A5A5;
constexpr std::uint32_t Band = 0xF7F7FB;
constexpr std::uint32_t EvenChain = 0xFFCC66;
constexpr std::uint32_t Low = 0xFF4E42;
constexpr std::uint32_t Middle = 0xFFA400;
constexpr std::uint32_t High = 0x0CCE6B;
}  // namespace gridcolour

// A settings colour (low byte red, then green, then blue) as 0xRRGGBB.
std::uint32_t TColorToRGB(std::uint32_t color);
// The status colour of a page on a row: redirects, client errors, unanswered pages and missing
// videos; otherwise the band of every third row.
std::optional<std::uint32_t> PageStatusColour(const TURIItem& page, int row);
std::optional<std::uint32_t> UniqColour(std::int32_t uniq);
std::optional<std::uint32_t> ScoreColour(std::int32_t score);
// The background of a cell of a page row in the default and page-speed modes.
std::optional<std::uint32_t> PageCellColour(TPagesMode mode, const TURIItem& page, TFieldID field, int row);
// The picture at the start of a row's first column: in the default and canonical-chain modes, a
// page that answered (200) or sent on by a plain redirect (301, 302, 303) has one, every other
// page the other; other modes show none.
enum class TRowImage { None, Answered, Other };
TRowImage RowImageOf(TPagesMode mode, std::int32_t code);

// The text of a redirect-chain cell: "№" gives row + 1, then the hop's URL, its length, code,
// status and target. The HTTPS column gives "+" for an https URL only in copied text (inGrid
// false); the grid draws a tick there.
void RedirectCellText(const TSimpleRedirect& hop, const TPageField& field, int row, bool inGrid,
                      std::string& out);
// Hops of even-numbered chains are coloured, so that neighbouring chains stand apart.
std::optional<std::uint32_t> RedirectRowColour(const TSimpleRedirect& hop);
bool IsHttpsURL(const std::string& url);

// Makes a value fit one grid line: line breaks and tabs become spaces and the text is cut
// after maxBytes (a cut inside a character is shown as a replacement character by the view).
void FitCellText(std::string& text, std::size_t maxBytes = 1024);

// Counts the grids show grouped as the language writes them ("2,336" words, anchors repeated
// 38,942 times); exports, filters and copies keep the plain number.
bool IsGroupedCountField(TFieldID field);
// A plain whole number grouped by the current language; any other text stays as it is.
void GroupCountText(std::string& text);

// What a header click does: the sort mark follows the rows, so a column the store cannot sort
// by leaves both where they are; a new sort column keeps the direction, the same one flips.
class TGridSortState {
public:
    struct TClick {
        bool Sort = false;  // re-sort the rows
        int MarkColumn = -1;
        bool Descending = false;
    };
    TClick HeaderClick(int column, bool sortable);
    int MarkColumn() const { return column_; }
    bool Descending() const { return descending_; }
    void Reset() {
        column_ = -1;
        descending_ = false;
    }

private:
    int column_ = -1;
    bool descending_ = false;
};

// A refilter's pages in the view's order and the row of each page ID (ID -> row + 1, 0: not
// shown), both built on the worker, so the grid takes them without a pass over the rows.
struct TLandedRows {
    std::vector<TURIItem*> Pages;
    std::vector<std::int32_t> RowOfID;
};
std::vector<std::int32_t> PageRowMap(const std::vector<TURIItem*>& pages);

class TPagesGridRows {
public:
    // The rows of the store's view.
    explicit TPagesGridRows(TFilteredPageList& store) : store_(store) {}

    TFilteredPageList& Store() const { return store_; }

    enum class TChange { None, Appended, Reordered };
    // Reads what changed in the view since the last Commit (once per update tick) and keeps
    // it pending, so an item model can announce the change before its rows change. Appended:
    // rows [old count, new count) are new and the rest keep their places; Reordered: rows
    // moved, RowOfPage finds them again. None also when the store could not be read at once
    // (another thread reads it at length and a writer waits): the change comes with a later tick.
    TChange Fetch();
    // Reads the whole view (after a refilter or a change of the tab). whole: the view's pages in
    // its order as a refilter computed them, with their rows, taken instead of reading the view
    // when it still matches it (no page came since).
    void FetchAll(TLandedRows* whole = nullptr);
    // Re-sorts the view by a field (null: arrival order) under the store's write lock and
    // reads it.
    void FetchSorted(const TPageField* field, bool descending);
    // The row count once the pending change is taken in.
    int PendingCount() const;
    void Commit();
    TChange Refresh() {
        TChange c = Fetch();
        Commit();
        return c;
    }

    // Lets go of every row at once (the pages are about to be freed); the next Fetch reads
    // the view anew.
    void Drop();

    int Count() const { return static_cast<int>(rows_.size()); }
    TURIItem* Page(int row) const;
    std::int32_t PageID(int row) const;
    // -1 when the page is not among the rows.
    int RowOfPage(std::int32_t pageID) const;
    // The rows of several pages at once (-1 for those not shown).
    std::vector<int> RowsOfPages(const std::vector<std::int32_t>& ids) const;

    // The text of a cell of a page row, for display (numbered, fitted to one line); counts are
    // grouped unless `grouped` is false (a copy takes the plain number).
    const std::string& CellText(int row, const TPageField& field, bool grouped = true);
    // The same for a page shown on a row that is not the view's (a chain's first page).
    const std::string& CellTextOf(const TURIItem* page, int row, const TPageField& field,
                                  bool grouped = true);

private:
    void Index(int from) const;
    bool MergeAdded();
    void TakeWhole(TLandedRows* whole = nullptr);

    static constexpr std::size_t kLargeAppend = 65536;

    TFilteredPageList& store_;
    std::vector<TURIItem*> rows_;
    TChange pendingKind_ = TChange::None;
    std::vector<TURIItem*> pending_;    // the new tail, or the whole new list
    std::vector<TViewAddition> added_;  // the view's additions of this tick
    std::uint32_t takenSortID_ = 0;     // the order the rows were last read in
    bool takenInverted_ = false;
    int firstMoved_ = -1;                        // the first row a merge moved (-1: the whole list is new)
    mutable std::vector<std::int32_t> rowOfID_;  // page ID -> row + 1 (0: not shown)
    mutable bool mapStale_ = false;
    std::vector<std::int32_t> pendingMap_;  // the rows of the pending whole list, when it came with them
    bool hasPendingMap_ = false;
    std::string text_;  // reused for every cell
};

// The rows of the chain tabs: one per redirect hop, or one per canonical chain (its head page).
// The chain lists are rebuilt only while no crawl runs, and the grid reloads after each build;
// the counts are taken with the rows, so a row past them reads nothing.
class TChainGridRows {
public:
    TChainGridRows(const TCanonicalChains& canonical, const TSimpleRedirectList& redirects)
        : canonical_(canonical), redirects_(redirects) {}

    void TakeCounts();
    // Lets go of every row (the chains are about to be emptied).
    void Drop() { redirectRows_ = canonicalRows_ = 0; }
    int RedirectCount() const { return redirectRows_; }
    int CanonicalCount() const { return canonicalRows_; }
    // Null outside the rows.
    const TSimpleRedirect* Redirect(int row) const;
    TURIItem* CanonicalHead(int row) const;

private:
    const TCanonicalChains& canonical_;
    const TSimpleRedirectList& redirects_;
    int redirectRows_ = 0;
    int canonicalRows_ = 0;
};

// The plain table that stands in for the grid lists the store's pages in the order they came:
// the page on a row of it (null past the end), and the pages on rows.
TURIItem* LoadedPageAtRow(TFilteredPageList& store, int row);
// How many pages are loaded (0: none), and how many of them are internal HTML pages answering
// 200 (the count the project list shows).
int LoadedPageCount(TFilteredPageList& store);
int LoadedHTML200Count(TFilteredPageList& store);
std::vector<TURIItem*> LoadedPagesAtRows(TFilteredPageList& store, const std::vector<int>& rows);

}  // namespace kes
