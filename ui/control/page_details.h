#pragma once
// The page details frame without widgets: what it shows of one page (a snapshot taken on the
// main thread, so that workers never hold a page of the store), the link lists read from the
// links table page by page with keyset paging, or from an in-memory project's link list, the
// texts of tabs, link types, canonical and redirect rows, the search snippet preview, and the
// owned worker that runs loads with a cancel token and a generation number.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "reports/custom_report.h"
#include "reports/sheet_rows.h"

namespace kes {

class TBase;
class TCanonicalChains;
class TFilteredPageList;
class TProjectData;
class TSharedLinkList;
class TURIItem;
class TXLSXExport;

// "AHref", "JS", "Image", "Link", "Redirect"; empty for other types.
std::string LinkTypeName(int type);
// The tab's name, then " (n)" when n is not 0.
std::string DetailsTabCaption(std::string_view name, std::int64_t count);
// < > & " escaped, every character from U+0080 on as a decimal reference.
std::string SnippetEscape(std::string_view text);

enum class TDetailsList { InLinks, OutLinks, Canonical, Redirects, Images, Alternate };
inline constexpr int kDetailsListCount = 6;

// What the frame shows: one page, or the links of one anchor text or to one external domain.
enum class TInfoMode { Empty, Page, Anchor, ExtDomain };

struct TPageSnapshot {
    TInfoMode Mode = TInfoMode::Empty;
    std::string Anchor, ExtDomain;  // the group of links shown in the two group modes
    std::int32_t ID = -1;
    std::int64_t ProjectID = 0;
    bool InMemory = false;
    std::uint8_t PageType = 0;
    std::string URL, Host, Title, Description;
    // The forms url_to takes for links to this page (the home page has four).
    std::vector<std::string> TargetForms;
    std::vector<std::string> Canonical;                          // one column
    std::vector<std::pair<std::string, std::string>> Redirects;  // destination, response code
    bool Empty() const { return Mode == TInfoMode::Empty; }
    bool IsPage() const { return Mode == TInfoMode::Page; }
};
// The caller holds the page store's read lock; the chains are read on the main thread.
TPageSnapshot TakePageSnapshot(const TURIItem& page, std::int64_t projectID, bool inMemory,
                               const TCanonicalChains& chains);

// One row of a link list: the columns of the links tabs (type, source, address, link text,
// alt, nofollow) and the hreflang of an alternate.
struct TDetailsLinkRow {
    int Type = 0;
    std::string Source, URL, Anchor, Alt, Hreflang;
    bool NoFollow = false;
};
// The row's cells as the list shows them (nofollow as "+" when asked, for exports).
std::vector<std::string> DetailsCells(TDetailsList list, const TDetailsLinkRow& row, bool noFollowAsPlus);
std::vector<std::string> DetailsColumnKeys(TDetailsList list);  // language keys of the captions

// Reads one list of a stored project's links table in pages, ordered by the table's index, so
// every page starts where the last one ended (never OFFSET). Source pages are looked up in the
// store under its read lock. Database errors go to the caller.
class TLinkPager {
public:
    TLinkPager(TDetailsList list, const TPageSnapshot& page, TBase& base, TFilteredPageList* store);
    // Appends up to `max` rows; false when the list has no more rows.
    bool Fetch(std::vector<TDetailsLinkRow>& out, int max);
    bool AtEnd() const { return done_; }
    // The rows of the list in all (outgoing links counted once per address).
    std::int64_t Count();

private:
    bool FetchIncoming(std::vector<TDetailsLinkRow>& out, int max);
    bool FetchGroup(std::vector<TDetailsLinkRow>& out, int max);
    // An anchor's links back to their own page: they count in the anchor's statistics but are
    // kept apart from the links table, with the project's self links.
    bool FetchSelfLinks(std::vector<TDetailsLinkRow>& out, int max);
    bool HasSelfLinksTable();
    TBoundWhere GroupWhere() const;
    bool FetchFrom(std::vector<TDetailsLinkRow>& out, int max);
    std::string SourceURL(std::int32_t pageID);

    TDetailsList list_;
    TPageSnapshot page_;
    TBase& base_;
    TFilteredPageList* store_;
    std::string table_;
    std::size_t form_ = 0;
    std::string lastURL_;
    std::int64_t lastID_ = -1;
    bool started_ = false, done_ = false, imagesAsIncoming_ = false;
    bool selfLinks_ = false;  // the anchor's links table rows are read: its self links follow
    std::unordered_set<std::string> taken_;
};

// The group modes: the links with an anchor text, or the external links to a domain.
TPageSnapshot GroupSnapshot(TInfoMode mode, const std::string& text, std::int64_t projectID, bool inMemory);

// The in-memory project's lists, read whole from memory (none without it; the caller holds no
// lock; the store's read lock is taken here).
std::vector<TDetailsLinkRow> LoadMemoryLinks(TDetailsList list, const TPageSnapshot& page,
                                             TFilteredPageList& store, const TSharedLinkList* memory);

// The loaded project's pages as the details panel reads them, handed out by the controller (null:
// none, outside a window). A copy reads the same data, which outlives the panel and its workers.
class TLoadedPageDetails {
public:
    explicit TLoadedPageDetails(TProjectData* data) : data_(data) {}
    // The snapshot of a loaded page by its ID (empty when it is not loaded), taken under the
    // store's read lock. Main thread.
    TPageSnapshot PageSnapshot(std::int32_t pageID, std::int64_t projectID, bool inMemory) const;
    // A pager over the program's database; source pages are looked up among the loaded pages.
    std::unique_ptr<TLinkPager> Pager(TDetailsList list, const TPageSnapshot& page) const;
    // The in-memory project's lists from the loaded pages.
    std::vector<TDetailsLinkRow> MemoryLinks(TDetailsList list, const TPageSnapshot& page) const;

private:
    TProjectData* data_;
};

// The export rows of one list for the tab writers: every row of the list, read sequentially in
// pages from the pager (or from the given rows).
class TDetailsSheetRows : public ISheetRows {
public:
    TDetailsSheetRows(TDetailsList list, std::vector<std::string> captions, std::vector<TDetailsLinkRow> rows,
                      std::unique_ptr<TLinkPager> pager, std::int64_t total);
    int ColumnCount() const override { return static_cast<int>(captions_.size()); }
    bool ColumnExported(int) const override { return true; }
    std::string ColumnCaption(int column) const override {
        return captions_.at(static_cast<std::size_t>(column));
    }
    TFieldID ColumnField(int) const override { return 0; }
    std::int64_t RowCount() const override { return total_; }
    TRowInfo Row(std::int64_t) const override { return {}; }
    void CellText(std::int64_t row, int column, std::string& out) const override;

private:
    TDetailsList list_;
    std::vector<std::string> captions_;
    mutable std::vector<TDetailsLinkRow> rows_;
    mutable std::int64_t first_ = 0;  // the row number of rows_[0]
    mutable std::vector<std::string> cells_;
    mutable std::int64_t cellsRow_ = -1;
    std::unique_ptr<TLinkPager> pager_;
    std::int64_t total_;
};

// Writes one worksheet: "URL: " + page URL, an empty row, the captions in bold, the rows, an
// empty row and the credit line.
// `progress` as the tab writers take it: false stops the export (EExportCancelled).
void WriteDetailsSheet(TXLSXExport& xlsx, std::string_view sheetName, const std::string& pageURL,
                       const ISheetRows& rows, const std::string& credit,
                       const TExportProgress& progress = {});

// The search snippet preview as a small HTML page (no scripts): title, address and description
// as a search result shows them, with their lengths, marked when over 70 and 150 characters.
struct TSnippetTexts {
    std::string TitleWord = "Title", DescriptionWord = "Description", Chars = "characters";
    std::string NoSnippet = "A snippet is shown for HTML pages only.";
};
std::string BuildSnippetHTML(const TPageSnapshot& page, const TSnippetTexts& texts);

// One owned thread running the frame's loads in order. Starting a load cancels the ones before
// it (their token is set; they check it between steps); a result is handed to `done` on the
// main thread through the main loop, and the caller drops it when its generation has moved on.
class TDetailsWorker {
public:
    using TToken = std::shared_ptr<std::atomic<bool>>;
    TDetailsWorker();
    ~TDetailsWorker();
    TDetailsWorker(const TDetailsWorker&) = delete;
    TDetailsWorker& operator=(const TDetailsWorker&) = delete;

    // Cancels running and queued loads.
    void CancelAll();
    // Queues work; `cancelOthers` first cancels what runs or waits.
    void Run(std::function<void(const std::atomic<bool>& cancelled)> work, bool cancelOthers);
    bool Idle() const;

private:
    void Loop();
    struct TJob {
        std::function<void(const std::atomic<bool>&)> Work;
        TToken Cancelled;
    };
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<TJob> jobs_;
    TToken running_;
    bool busy_ = false, stop_ = false;
    std::thread thread_;
};

}  // namespace kes
