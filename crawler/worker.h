#pragma once
// TWorker: one crawl thread. It pops a link, fetches and parses it with its own parser,
// decides whether the page is kept and written (robots.txt, X-Robots-Tag, meta robots, type
// settings, page limit), classifies the out-links against the crawl's limits and rules, adds
// the page to the page store and the link graph, queues the out-links it follows and hands
// the page to the page writer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "crawler/parsed_links.h"
#include "crawler/robots.h"
#include "foundation/include_exclude.h"
#include "foundation/processing_pool.h"
#include "model/links.h"

namespace kes {

class TConfig;
class TCurlShare;
class TContentSearcher;
class TScrapRuleSet;
class TPageParser;
class TThreadPool;
class TProjectData;
class TURIItem;
class TURIHTML;
class TURIRedirect;
class TNodesList;
class TNodeBasic;

class TWorker : public TProcessingThread {
public:
    TWorker();
    ~TWorker() override;
    // How far a worker's nice value is above the crawl's other threads.
    static constexpr int kWorkerNiceSteps = 5;

    // Filled by the pool before the worker starts.
    std::shared_ptr<const TConfig> Config;
    TRobotsRuleList RobotsRules;
    TConfigIncludeExclude IncludeList, ExcludeList;
    // The crawl's shared name and TLS session caches.
    std::shared_ptr<TCurlShare> CurlShare;

    // Asks the worker to end and tells idle workers and page storing to stop.
    void StopWorker();
    // Every proxy has failed: the link goes back, the crawl stops (paused where it can be).
    void ProxiesLost(const TLink& link, const std::string& why);
    // The link goes back to the queue unprocessed: a resume fetches it.
    void ReturnToQueue(const TLink& link);

protected:
    void Execute() override;

private:
    TThreadPool& CrawlPool() const;
    // The project's memory the crawl fills: the pool's.
    TProjectData& Data() const;
    bool ShouldRun() const;
    void CheckIdleEnd();
    // One link: robots, fetch, keep rules, the page's own rules, the page limit, storing,
    // then its links to the queue and the page to the writer.
    void ProcessLink(std::unique_ptr<TLink>& link);
    // What the steps of one page decide.
    struct TPageDecision {
        bool Follow = false;          // its out-links go to the queue
        bool NoIndex = false;         // kept out by noindex: not stored, links still followed
        bool CountsForLimit = false;  // holds a slot of the page limit
        std::string Note;             // why the page is not written, for the log
        bool BackToQueue = false;     // fetched while the crawl pauses: a resume fetches it
        bool Stopped = false;         // not written as the crawl stops, not for what the page is
    };
    bool BlockedByRobots(const TLink& link);
    // Fetches with one retry after a time-out; null when there is nothing to record.
    std::unique_ptr<TURIItem> FetchPage(const TLink& link);
    // How a fetch that may have failed on its way through the proxy is taken.
    enum class TProxyFetch {
        Answer,       // the site's answer (or no proxy involved): record it
        BackToQueue,  // the crawl is stopping for its lost proxies: the link waits
        ProxiesLost,  // every proxy has failed: stop the crawl with the reason
        Again,        // ask once more, through the same or another proxy
    };
    TProxyFetch ClassifyProxyFetch(TURIItem& page, int attempt, std::string& lostWhy);
    // After a request through the active proxy was cut off twice: the proxy answers for a page of
    // the site it carried before (so the cut-off was the host's failure).
    bool ProxyStillCarriesTheSite(const TURIItem& failed);
    bool KeepPage(const TLink& link, const TURIItem& page) const;
    // The page fetched for the link is marked as one the crawl started from.
    bool StartsCrawl(const TLink& link) const;
    // The link names the project's start page.
    bool IsProjectStart(const TLink& link) const;
    // The click depth of a page a rescan crawls, from the link that led to it.
    std::int32_t RescanClickDepth(const TLink& link) const;
    static void NoteSource(const TLink& link, TURIItem& page);
    void ApplyHTMLRules(const TLink& link, TURIHTML& html, TPageDecision& d);
    void ApplyTypeRules(const TLink& link, TURIItem& page, TPageDecision& d);
    // A noindex page whose links are followed: its links are noted for the recount.
    bool NotesNoIndexPage(const TPageDecision& d) const;
    void NoteNoIndexPage(const TURIItem& page);
    void TakePageLimitSlot(TURIItem& page, const TURIHTML* html, TPageDecision& d);
    // Adds the page to the store; the stored record, or null (the page is then dropped).
    TURIItem* StorePage(std::unique_ptr<TURIItem>& page, TURIHTML* html, TPageDecision& d);
    void RobotsBlocked(const TLink& link, int line);
    bool TypeAllowed(std::uint8_t type) const;
    void ClassifyOutLinks(TURIItem& page);
    void RejectNotWrittenLinks();
    void PushOutLinks();
    void HandleRedirectPage(TURIItem& page);
    void StoreHTMLPageData(TURIHTML& page);
    // Marks a page whose x-default alternate does not answer 200 (each target asked once a crawl).
    void CheckXDefault(TURIHTML& page);
    // Marks a page whose canonical target the robots rules disallow.
    void MarkCanonicalBlocked(TURIHTML& page);
    void MarkProtocolTwin(TURIHTML& page);
    // The page store refuses a page (duplicate URL or home page): false, the page stays here.
    bool AddToPageStore(std::unique_ptr<TURIItem>& page, bool checkHomeDupe);
    void AddPageToGraph(TURIItem& page, const TLink& link);
    void AddRedirectHopNodes(TNodesList& graph, TURIRedirect& page, TNodeBasic* first);
    void HandToWriter(TURIItem& page);
    void TakeParsedLinks();

    std::unique_ptr<TPageParser> parser_;
    std::shared_ptr<const TContentSearcher> contentSearch_;
    std::unique_ptr<TScrapRuleSet> scrapSet_;  // the crawl's active rule set, when scraping is on
    TParsedLinkList parsedLinks_;
    TLinkList outLinks_;
    // The out-links turned away because their page was not written (noindex): they still
    // count for a noindex page the crawl follows.
    std::vector<std::string> notWrittenTargets_;
    bool regularAppend_ = false;
    // The link in hand is one a rescan reached from the pages it crawls again, not one of them:
    // unless it gives a page the project did not have (stored, or a noindex page it did not
    // know: those it knew are turned away), the project counted it already.
    bool reachedByRescan_ = false;
    bool newToProject_ = false;
    // The page in hand's self links went to the project's list: its row takes them along.
    bool selfLinksListed_ = false;
    // Noindex pages the crawl follows are noted (and lead on); a rescan notes those it finds.
    bool notesNoIndex_ = false;
    bool checkInRobots_ = false;
    // A canonical robots.txt keeps out is marked: in every crawl of a site, rescans too.
    bool marksCanonicalRobots_ = false;
    bool allTypes_ = false;
    std::int32_t clickDepth_ = -1;
    // The project's start URL compressed, made on first use: a crawl keeps its project's URL.
    mutable std::optional<std::string> projectStart_;
    std::int32_t internalLinks_ = 0, externalLinks_ = 0, videoLinks_ = 0;
    std::int32_t intFollow_ = 0, intNoFollow_ = 0, outComing_ = 0, extFollow_ = 0, extNoFollow_ = 0;
};

}  // namespace kes
