#pragma once
// One project (a site or a set of URLs) with its counters, marks and favicon, and the list of
// every project in the projects panel. Projects and the list belong to the main thread; crawl
// threads touch only Metrics, through the atomic counters.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kes {

enum TProjectMode : std::uint8_t { pmNone, pmRegular, pmLinksSet };
enum TScanMode : std::uint8_t { smNone, smFullScan, smAppendLinks, smUpdatePages };
enum TProjectState : std::uint8_t { prstPaused };
enum TProjectTablesStatus : std::uint8_t { ptsNA, ptsNotSaved, ptsAllSaved };
enum TProjectSortField : std::uint8_t { psfNone, psfURL, psfName };
// Work on chosen pages of a stored project that takes them out of its tables before it is done:
// a rescan (the pages go, then are crawled again) or a Delete URL.
enum TCutKind : std::uint8_t { ckNone, ckRescan, ckDelete, ckAppend };

// What the project keeps of a page a rescan took out, for a page of the work under way or one
// offered: brought back, the page takes it again. A part the page had no value for is empty.
struct TCutRow {
    // The ID the page had.
    std::optional<std::int32_t> ID;
    // The ID of the page it was found on: the row brought back keeps it.
    std::optional<std::int32_t> Source;
    // What the element that led to an image said of it: an image brought back by Rescan
    // cut-off pages is fetched without that element, and keeps what it said.
    struct TImage {
        std::string Alt, Title;
        bool InImgSrc = false, InHEADOnly = false;
        bool operator==(const TImage&) const = default;
    };
    std::optional<TImage> Image;
    // Nothing reached the page from the start page (a URL added that no page links to): brought
    // back, it has no click depth until a link gives it one, as a rescan left whole keeps it.
    bool NoDepth = false;
    bool operator==(const TCutRow&) const = default;
};

// The work on chosen pages of a stored project under way, stored before its first page goes (a
// project the program left in the middle of it opens with the pages it holds), and the pages
// cut off work left to offer. It alone keeps what is kept of those pages (their rows): only the
// rows of the work's pages and of the pages offered, whoever reads them.
struct TCutWork {
    TCutKind Kind = ckNone;
    // Its pages; for ckAppend the URLs added to a finished project.
    std::vector<std::string> URLs;
    // The project's rows and counts as the work began (Rows < 0: not known, an older record):
    // a project opened after the cut counts from them and the rows it then holds. Pages the
    // work stored under IDs from FirstNewID on are new to the project.
    struct TStart {
        std::int64_t Rows = -1, Found = 0, Analyzed = 0, NoIndex = 0;
        std::int32_t FirstNewID = 0;
    } Start;
    // Pages a cut off or stopped rescan took out and never brought back, and URLs a cut off
    // addition never brought in: offered for a rescan until one brings them in or the whole
    // site is crawled anew.
    std::vector<std::string> Offered;

    // Work on urls begins, with what is kept of its pages (replacing what was kept of them); the
    // rows of pages no longer offered go.
    void Begin(TCutKind kind, std::vector<std::string> urls, TStart start,
               std::map<std::string, TCutRow> rows = {});
    // What is kept of the page of a URL of the work or offered; null when nothing is.
    const TCutRow* Row(const std::string& url) const;
    // Every row kept, by URL.
    const std::map<std::string, TCutRow>& Rows() const { return rows_; }
    // The rows a stored record gives back (those of URLs and Offered, already set, are kept).
    void TakeStoredRows(std::map<std::string, TCutRow> rows);
    // The IDs the pages of the work and those offered had.
    std::unordered_set<std::int32_t> KeptIDs() const;
    // The IDs the pages offered had, by URL: whoever finds one again stores it under its ID.
    std::map<std::string, std::int32_t> OfferedIDs() const;
    // A URL the work would have fetched next (a link a stopped rescan left queued) is offered,
    // with the parts of its row given (the page it was found on, what its element said) when
    // nothing is kept of it yet: what the project kept of a page it held (its ID, source and
    // element) is the page as the site gave it, and wins over the link the work left, as in End.
    void Leave(const std::string& url, const TCutRow& row);

    // The work is over (its start and the pages offered stay, with their rows).
    void EndWork();
    // The work ends, live or in a project opened after it was cut off (cutOff), and leaves offered
    // what the project does not hold (held): the pages offered before, the pages of a rescan
    // (those it did not bring back), the URLs of an addition cut off (those it never brought in)
    // and alsoLeft (what the work would have fetched next, with what is kept of each where
    // nothing is yet). An addition that ends live offers none of its URLs: a URL it did not store
    // was not lost. What is kept of the pages not offered goes.
    template <class Held>
    void End(bool cutOff, const Held& held, const std::map<std::string, TCutRow>& alsoLeft = {}) {
        std::vector<std::string> offered;
        std::unordered_set<std::string> seen;
        auto offer = [&](const std::string& u) {
            if (!u.empty() && seen.insert(u).second && !held(u)) offered.push_back(u);
        };
        for (const std::string& u : Offered) offer(u);
        if (Kind == ckRescan || (Kind == ckAppend && cutOff))
            for (const std::string& u : URLs) offer(u);
        for (const auto& [u, row] : alsoLeft) {
            offer(u);
            rows_.try_emplace(u, row);
        }
        Offered = std::move(offered);
        EndWork();
    }
    // Nothing under way, offered or kept (the site is crawled anew).
    void Clear() { *this = {}; }

private:
    // Only the rows of URLs and Offered stay.
    void DropRowsOfNone();
    std::map<std::string, TCutRow> rows_;
};

// Crawl counters of a project. Workers change them concurrently, so every field is atomic.
struct TThreadPoolMetrics {
    std::atomic<std::int32_t> AnchorsCount{0}, SelfLinksCount{0}, NodesListCount{0}, PagesCount{0},
        PagesTotalPushed{0}, PagesForLoadTime{0}, PagesHTMLPagesDone{0}, PagesQued{0}, PagesDone{0},
        PrevPagesDone{0}, ElapsedTimeSec{0};
    // Pages the crawl analysed and kept out of the lists for their noindex (counted in PagesDone,
    // not in the pages): the difference the report names.
    std::atomic<std::int32_t> NoIndexNotListed{0};
    // The highest page ID the project has given: a page that goes (deleted, lost by a cut) never
    // leaves its ID to another, also after a reopen, so a row that names an ID names that page
    // or nothing.
    std::atomic<std::int32_t> LastPageID{0};

    TThreadPoolMetrics() = default;
    TThreadPoolMetrics(const TThreadPoolMetrics& o) { *this = o; }
    TThreadPoolMetrics& operator=(const TThreadPoolMetrics& o);
    void Clear();
    void IncPagesDone() { PagesDone.fetch_add(1, std::memory_order_relaxed); }
    void IncHTMLPagesDone() { PagesHTMLPagesDone.fetch_add(1, std::memory_order_relaxed); }
    void IncPagesForLoadTime() { PagesForLoadTime.fetch_add(1, std::memory_order_relaxed); }
    void SavePagesDone() { PrevPagesDone.store(PagesDone.load()); }
};

// The process-wide mode of the current project, read by the page model and the page store.
// Set by making a project current (SetCurrentProjectMode), not by merely creating one.
bool LinksSetMode();
TProjectMode CurrentProjectMode();
void SetCurrentProjectMode(TProjectMode m);

class TProject {
public:
    TProject();

    const std::string& URL() const { return url_; }
    void SetURL(const std::string& AURL);
    TProjectMode Mode() const { return mode_; }
    // Stores the mode of this project only; SetCurrentProjectMode publishes it process-wide.
    void SetMode(TProjectMode m) { mode_ = m; }
    std::string Domain() const;
    const std::string& DomainNoWWW() const { return domainNoWWW_; }
    // Which site the project is: the host without "www." and a port other than the scheme's
    // default ("127.0.0.1:8080"). Staging and production on one host are two sites.
    const std::string& SiteKey() const { return siteKey_; }
    // SiteKey as a part of a file name: ":" becomes "_" ("127.0.0.1_8080"), "noname" when empty.
    std::string SiteFileName() const;
    std::string DisplayName() const;
    std::string ExportName() const;
    int PageCount() const { return Metrics.PagesHTMLPagesDone.load(); }
    void SetPageCount(std::int64_t v);
    double AvgPgDlSpeed = 0;
    bool DeleteMark = false, RescanMark = false, BatchExportMark = false;
    int ImageIndex() const;
    void SetOwnImageIndex(int i) { imageIndex_ = i; }
    int OwnImageIndex() const { return imageIndex_; }
    bool IsPaused() const { return paused_; }
    void SetIsPaused(bool v);
    bool RestoredFromPause() const { return restoredFromPause_; }
    bool IsMissingOREmptyRobots = false;
    std::vector<unsigned char> IconStream;
    bool InMemory() const { return inMemory_ || mode_ == pmLinksSet; }
    void SetInMemory(bool v) { inMemory_ = v; }
    bool IsDomain() const { return isDomain_; }
    bool IsNeverScanned() const { return LastScanDate == -1; }
    std::string DBPagesTableName() const;
    // The project's cookie file in the data folder; empty until one is made (AssignCookiesFile).
    const std::filesystem::path& CookiesFile() const { return cookiesFile_; }
    void SetCookiesFile(std::filesystem::path p) { cookiesFile_ = std::move(p); }

    static std::string GenerateName(const std::string& AURL);
    // For a regular project in full-scan mode: the favicon service's answer for the domain
    // (serviceURL + "/favicon/" + the ASCII host), or without a service the icon the site's
    // start page names, else its "/favicon.ico", replaces the icon when it is a usable PNG or ICO.
    // Errors change nothing.
    void UpdateFavicon(const std::string& serviceURL = kDefaultFaviconServiceURL);
    // The favicon service is an outside service the user chooses; none by default.
    static constexpr const char* kDefaultFaviconServiceURL = "";

    TProjectTablesStatus TablesStatus = ptsNA;
    // The work on chosen pages under way and the pages cut off work left.
    TCutWork Cut;
    TThreadPoolMetrics Metrics;
    TScanMode ScanMode = smNone;
    std::vector<std::string> Robots;
    std::string Alias;
    std::string Folder;
    std::int64_t ID = 0;
    bool DBLoadError = false;
    std::string LastDBError;
    double LastScanDate = -1;
    TProject* Parent = nullptr;
    bool Show = true;

private:
    bool isDomain_ = false;
    TProjectMode mode_ = pmRegular;
    std::string defaultName_;
    std::string url_;
    std::string domainNoWWW_;
    std::string siteKey_;
    bool paused_ = false;
    int imageIndex_ = -1;
    bool restoredFromPause_ = false;
    bool inMemory_ = false;
    std::filesystem::path cookiesFile_;
};

// The site a URL belongs to, as TProject::SiteKey. URLs stored without a port (every database
// before ports counted) keep their old identity.
std::string SiteKeyOfURL(const std::string& AURL);

class TProjectList {
public:
    // Favicon entries of the panel: each holds PNG or ICO bytes, empty for a copy of the default icon.
    using TImage = std::vector<unsigned char>;

    TProject* Add(std::unique_ptr<TProject> projectValue);  // at the head
    void Delete(TProject* projectValue);
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TProject* operator[](int i) const { return items_.at(i).get(); }
    const std::vector<std::unique_ptr<TProject>>& Items() const { return items_; }

    void FindParents();
    int Filter(const std::string& name);
    void ClearFiltered();
    int RescanCount() const;
    int BatchExportCount() const;
    void RemoveRescanMarks();
    void RemoveBatchExportMarks();
    TProject* ProjectByID(std::int64_t projectID) const;
    // The project of the same site (SiteKey) and start path.
    TProject* FindByURL(const std::string& AURL) const;
    // The first project of the same site (SiteKey), whatever its path.
    TProject* FindByDomain(const std::string& AURL) const;
    int CountDomains(const std::string& domainValue) const;
    std::vector<std::string> DomainsToStrings() const;
    bool IsURLExists(const std::string& URL) const;

    // Default images present (entry 0 default favicon, 1 rescan mark, 2 paused mark).
    void SetDefaultImageCount(int n);
    const std::vector<TImage>& ImageList() const { return images_; }
    void UpdateIcon(TProject& projectValue);

    TProjectSortField SortField = psfNone;
    bool SortInverted = false;

private:
    void AddProjectIcon(TProject& p);
    std::vector<std::unique_ptr<TProject>> items_;
    std::vector<TImage> images_;
    bool hasDefaults_ = false;
};

// True for a readable PNG larger than 1x1.
bool IsUsablePNG(const std::vector<unsigned char>& data);
// The absolute address of the icon an HTML page names (<link rel="icon" href=...>); empty when
// none.
std::string FaviconLinkOfPage(std::string_view html, const std::string& pageURL);
// A PNG as above, or an ICO file (the panel draws both).
bool IsUsableIcon(const std::vector<unsigned char>& data);

}  // namespace kes
