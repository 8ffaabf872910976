// kestrova-crawl: crawls one site headless through the same engine calls the main window uses
// (TCrawlSession) and prints one JSON line with the figures. A crawl into a database ends as the
// window's does (after-crawl steps, tables and project row saved, link indexes built), so the
// project opens in the window; a failed end is reported and the exit status is 1.
//
//   kestrova-crawl [--threads N] [--max-pages N] [--max-level N] [--memory | --db FILE]
//                  [--no-robots] [--user-agent TEXT] [--pause-after MS [--resume-now]] [--resume]
//                  [--rules FILE] URL
// --rules scrapes every page with the active set of FILE (the program's ScrapingRules.json form)
// and reports on stderr how many pages were scraped and how many had a failed rule (the crawl
// logs each failing rule once at its end, and the rules it skips for want of Java at its start).
// --pause-after pauses the crawl MS milliseconds after its start (--resume-now resumes it in the
// same run once it has wound down, a database crawl only: a paused crawl in memory keeps no
// queue); --resume reads a paused project's tables back the way the window opens a project and
// resumes its crawl (a database crawl).
// Texts the crawl stores (statuses) are in the language the window would use. "paused" tells a
// crawl that ended paused (--pause-after without --resume-now, in memory too) from a whole one.
// seconds, pages_per_second and flush_seconds (from the last link a worker took) run to where a
// window's crawl ends, the project saved; index_seconds is the wait after it for the indexes a
// crawl into a database leaves out, which a window builds in the background.
// The line ends with the CPU seconds each kind of thread used (named by the engine); a crawl into
// a database also times the queries a window runs meanwhile (window_queries, 4 a second).
// fifths_per_second: links taken per second in each fifth of the crawl (the first one includes
// the start-up lead of the later workers), so a crawl that slows as its project grows shows it.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "crawler/crawl_session.h"
#include "crawler/scraping_hook.h"
#include "crawler/thread_pool.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/language.h"
#include "foundation/projects_table.h"
#include "foundation/scrap_rules.h"
#include "foundation/scraping_engine.h"
#include "model/anchors.h"
#include "model/link_graph.h"
#include "model/links_table.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/stored_vocabulary.h"
#include "model/uri_item.h"
#include "platform/conf_store.h"
#include "platform/plain_main_loop.h"
#include "ui/control/controller_texts.h"
#include "ui/control/link_graph_rebuild.h"
#include "ui/control/project_tables.h"

using namespace kes;

namespace {

long PeakRssKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string JsonEscape(const std::string& s) {
    std::string o;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o;
}

// CPU seconds of each of this process's threads by name, kept from the last look at each: a
// thread that has ended keeps what it had used by then.
class TThreadCpu {
public:
    void Sample() {
        DIR* d = opendir("/proc/self/task");
        if (!d) return;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string dir = std::string("/proc/self/task/") + e->d_name;
            std::ifstream stat(dir + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // The name is in parentheses and may hold spaces: the fields follow the last ')'.
            const auto close = line.rfind(')');
            const auto open = line.find('(');
            if (close == std::string::npos || open == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            std::string field;
            long long utime = 0, stime = 0;
            for (int i = 3; i <= 15 && rest >> field; ++i) {
                if (i == 14) utime = std::atoll(field.c_str());
                if (i == 15) stime = std::atoll(field.c_str());
            }
            seen_[e->d_name] = {line.substr(open + 1, close - open - 1), utime + stime};
        }
        closedir(d);
    }
    // {"name":seconds,...}
    std::string Json() const {
        std::map<std::string, long long> byName;
        for (const auto& [tid, t] : seen_) byName[t.first] += t.second;
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        std::string o = "{";
        for (const auto& [name, ticks] : byName) {
            char b[64];
            std::snprintf(b, sizeof b, "%.2f", static_cast<double>(ticks) / tick);
            o += (o.size() > 1 ? ",\"" : "\"") + JsonEscape(name) + "\":" + b;
        }
        return o + "}";
    }

private:
    std::map<std::string, std::pair<std::string, long long>> seen_;
};

// Links taken per second in each fifth of the crawl (by links taken, so a crawl that slows down
// as it grows shows falling figures): [first, ..., last].
std::string FifthSpeeds(const std::vector<std::pair<double, long long>>& progress) {
    if (progress.empty() || progress.back().second < 5) return "[]";
    const long long total = progress.back().second;
    std::string o = "[";
    double fromTime = 0;
    long long fromTaken = 0;
    std::size_t i = 0;
    for (int k = 1; k <= 5; ++k) {
        const long long mark = total * k / 5;
        while (i + 1 < progress.size() && progress[i].second < mark) ++i;
        const double dt = progress[i].first - fromTime;
        char b[32];
        std::snprintf(b, sizeof b, "%.0f",
                      dt > 0 ? static_cast<double>(progress[i].second - fromTaken) / dt : 0.0);
        o += (k > 1 ? "," : "") + std::string(b);
        fromTime = progress[i].first;
        fromTaken = progress[i].second;
    }
    return o + "]";
}

// What a window asks the database while a crawl writes it: the links from and to a stored page
// picked at random, timed with the wait for the database lock.
class TWindowQueries {
public:
    void Run(std::int64_t projectID, TBase& base) {
        TURIItem* page = nullptr;
        {
            TReadLock r(ProjectData().PageStore);
            const int n = ProjectData().PageStore.Count();
            if (n == 0) return;
            page = ProjectData().PageStore.ItemByID(
                static_cast<std::int32_t>(1 + rng_() % static_cast<unsigned>(n)));
        }
        if (!page || !page->SavedToDB()) return;
        const auto t0 = std::chrono::steady_clock::now();
        try {
            TLinkList out, in;
            // On the reading connection, as the window's details panel reads them.
            LoadOutgoingLinksFromDB(out, projectID, *page, 0, base.Reader());
            LoadIncomingLinksFromDB(in, projectID, *page, 0, {}, base.Reader());
        } catch (const std::exception&) {
            return;
        }
        ms_.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // {"n":..,"p50_ms":..,"p95_ms":..,"max_ms":..}
    std::string Json() {
        std::sort(ms_.begin(), ms_.end());
        auto at = [&](double q) {
            return ms_.empty() ? 0.0 : ms_[static_cast<std::size_t>(q * (ms_.size() - 1))];
        };
        char b[128];
        std::snprintf(b, sizeof b, "{\"n\":%zu,\"p50_ms\":%.1f,\"p95_ms\":%.1f,\"max_ms\":%.1f}", ms_.size(),
                      at(0.5), at(0.95), at(1.0));
        return b;
    }

private:
    std::minstd_rand rng_{12345};
    std::vector<double> ms_;
};

int Usage() {
    std::cerr << "usage: kestrova-crawl [--threads N] [--max-pages N] [--max-level N] [--memory | --db FILE] "
                 "[--no-robots] [--user-agent TEXT] [--pause-after MS [--resume-now]] [--resume] "
                 "[--rules FILE] URL\n";
    return 2;
}

// The window's language: the one chosen in the program, else the user's locale, else English.
void LoadProgramLanguage() {
#ifdef KESTROVA_BENCH_LANG_DIR
    // A build tree has no language files beside the program: the sources' ones.
    setenv("KESTROVA_LANG_DIR", KESTROVA_BENCH_LANG_DIR, 0);
#endif
    const std::string chosen = TConfStore().Read(kConfLng);
    SetSavedLanguage(LanguageList().ItemByName(chosen) ? chosen : std::string());
    InitCurrentLanguage();
    SetLanguage(CurrentLanguage());
}

// Scrapes with the active set of a rules file, checked as the window's start checks it.
bool UseRulesFile(const std::string& file, TConfig& cfg) {
    std::string error;
    if (!LoadScrapRulesFile(cfg.ScrapRulesSets, file, &error)) {
        std::cerr << "kestrova-crawl: " << file << ": " << error << "\n";
        return false;
    }
    const TScrapRuleSet* set = cfg.ScrapRulesSets.ActiveRuleSet();
    if (!set || set->Count() == 0) {
        std::cerr << "kestrova-crawl: " << file << " has no active rule set with rules\n";
        return false;
    }
    for (int i = 0; i < set->Count(); ++i) {
        const TScrapRule& r = (*set)[i];
        std::string why;
        // A rule that needs Java where there is none is skipped by the crawl, which says so.
        if (CheckScrapRule(r, &why) == TScrapRuleCheck::Invalid) {
            std::cerr << "kestrova-crawl: rule \"" << r.Name() << "\": " << why << "\n";
            return false;
        }
    }
    cfg.UseScrapRules = true;
    ProjectData().ScrapingReport.SetRulesCount(set->Count());
    return true;
}

void ReportScraping() {
    int failed = 0;
    const int n = ProjectData().ScrapingReport.Count();
    for (int i = 0; i < n; ++i)
        if (auto t = ProjectData().ScrapingReport.Get(i); t && t->ErrorCode != 0) ++failed;
    std::cerr << "kestrova-crawl: " << n << " pages scraped, " << failed << " with a failed rule\n";
}

// Reads the paused project of url back as the window does when it opens a project: its tables
// (vocabularies, pages, anchors, self links, scraping results) and its link graph.
bool LoadPausedProject(const std::string& url, TBase& base) {
    TProjectList projects;
    TConfig stored;
    LoadProjects(projects, stored, base);
    TProject* project = projects.FindByURL(url);
    if (!project || !project->IsPaused()) return false;
    TPageModel& m = ProjectData();
    m.SetCurrentProjectDomain(project->SiteKey(), false);
    m.PagesTableName = PagesTableNameByID(static_cast<std::uint32_t>(project->ID));
    SetVocabulariesProject(m, project);
    ProjectData().ProjectNodesList.SetProject(project);
    if (m.ProjectAnchors) m.ProjectAnchors->Project = project;
    if (m.ProjectSelfLinks) m.ProjectSelfLinks->Project = project;
    TProgress2Model progress;
    const std::atomic<bool> cancelled{false};
    const TLoadResult r = LoadProjectTables(ProjectData(), *project, base, cancelled, progress);
    if (!r.DBError.empty() || !r.OtherError.empty()) {
        std::cerr << "kestrova-crawl: the paused project was not read: " << r.DBError << r.OtherError << "\n";
        return false;
    }
    // The resumed crawl links into the graph.
    RebuildLoadedLinkGraph(LoadedLinkGraphSources(ProjectData()));
    // The crawl's own project takes over (the one read here goes with this function).
    if (m.ProjectAnchors) m.ProjectAnchors->Project = nullptr;
    if (m.ProjectSelfLinks) m.ProjectSelfLinks->Project = nullptr;
    ProjectData().ProjectNodesList.SetProject(nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 10, maxPages = -1, maxLevel = -1;
    bool memory = true, noRobots = false, resume = false, resumeNow = false;
    int pauseAfterMs = 0;
    std::string db, userAgent, url, rulesFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--threads" && (v = next()))
            threads = std::atoi(v);
        else if (a == "--max-pages" && (v = next()))
            maxPages = std::atoi(v);
        else if (a == "--max-level" && (v = next()))
            maxLevel = std::atoi(v);
        else if (a == "--memory")
            memory = true;
        else if (a == "--db" && (v = next())) {
            db = v;
            memory = false;
        } else if (a == "--no-robots")
            noRobots = true;
        else if (a == "--user-agent" && (v = next()))
            userAgent = v;
        else if (a == "--pause-after" && (v = next()))
            pauseAfterMs = std::atoi(v);
        else if (a == "--resume-now")
            resumeNow = true;
        else if (a == "--resume")
            resume = true;
        else if (a == "--rules" && (v = next()))
            rulesFile = v;
        else if (!a.empty() && a[0] != '-' && url.empty())
            url = a;
        else
            return Usage();
    }
    if (url.empty() || threads < 1 || threads > 100) return Usage();
    if (resumeNow && (memory || pauseAfterMs <= 0)) {
        // A crawl paused in memory keeps no queue to resume from.
        std::cerr << "kestrova-crawl: --resume-now needs --pause-after and --db\n";
        return 2;
    }
    LoadProgramLanguage();

    InstallScrapingHandler();
    PlainMainLoop loop;
    MainLoop::setInstance(&loop);
    int rc = 0;
    {
        TProjectData model;
        // The program's one database, as in the window: a paused project's graph is read from it.
        TBase& base = GlobalBase();
        try {
            if (!memory) base.Open(db, true);
        } catch (const std::exception& e) {
            std::cerr << "kestrova-crawl: cannot open the database: " << e.what() << "\n";
            return 1;
        }
        auto cfg = std::make_shared<TConfig>(AppConfig());
        cfg->SetThreadCount(threads);
        if (maxPages > 0) cfg->SetMaxSitePageCrawlCount(maxPages);
        if (maxLevel >= 0) cfg->SetMaxLevel(maxLevel);
        if (noRobots) {
            cfg->CheckFileRobots = false;
            cfg->UseCustomRobots = false;
        }
        if (!userAgent.empty()) {
            cfg->UserAgentType = -1;  // the user's own text
            cfg->SetUserAgent(userAgent);
        }
        if (!rulesFile.empty() && !UseRulesFile(rulesFile, *cfg)) return 1;

        TCrawlSession session(base, model);
        // The end below saves the project and then marks it saved, as the window does.
        session.MarkSavedWhenDone = false;
        session.SaveVocabulariesWhenDone = false;
        session.OnLogMessage = [](TMessageLvl lvl, const std::string& title, const std::string& msg) {
            std::cerr << "[" << (title.empty() ? LogLevelText(lvl) : title) << "] " << msg << "\n";
        };
        bool done = false;
        session.OnDone = [&] { done = true; };
        const auto t0 = std::chrono::steady_clock::now();
        try {
            if (resume && (memory || !LoadPausedProject(url, base))) {
                std::cerr << "kestrova-crawl: no paused project of that URL in the database\n";
                return 1;
            }
            session.OpenProject(url, memory).LastScanDate = NowAsUtcDateTime();
            session.PrepareCrawl(smFullScan, *cfg);
            session.Start(threads, cfg);
        } catch (const std::exception& e) {
            std::cerr << "kestrova-crawl: " << e.what() << "\n";
            return 1;
        }
        auto lastReport = t0;
        // Two-second windows in which no worker took a link, while the crawl ran.
        int windows = 0, stalled = 0;
        long long windowStart = 0;
        // The end-of-crawl flush: from the last link taken by a worker to the end of the crawl.
        auto lastTaken = t0;
        long long taken = -1;
        TThreadCpu threadCpu;
        auto lastCpuSample = t0;
        TWindowQueries windowQueries;
        auto lastQuery = t0;
        // (seconds since the start, links taken so far) at each change, for the speed per fifth.
        std::vector<std::pair<double, long long>> progress;
        // The longest pass of the main loop (a pass waits up to 20 ms for work): what the crawl's
        // main-thread steps, its end among them, would hold a window for.
        double longestPassMs = 0;
        bool paused = false;
        while (!done) {
            if (pauseAfterMs > 0 && !paused &&
                std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(pauseAfterMs)) {
                paused = true;
                session.Pause();
            }
            const auto passStart = std::chrono::steady_clock::now();
            loop.processEvents(std::chrono::milliseconds(20));
            const auto now = std::chrono::steady_clock::now();
            longestPassMs =
                std::max(longestPassMs, std::chrono::duration<double, std::milli>(now - passStart).count());
            if (now - lastCpuSample >= std::chrono::milliseconds(100)) {
                lastCpuSample = now;
                threadCpu.Sample();
            }
            if (!memory && now - lastQuery >= std::chrono::milliseconds(250) && session.Pool()) {
                lastQuery = now;
                windowQueries.Run(session.Project()->ID, base);
            }
            if (session.Pool() && session.Pool()->ItemsProcessed() != taken) {
                taken = session.Pool()->ItemsProcessed();
                lastTaken = now;
                progress.emplace_back(std::chrono::duration<double>(now - t0).count(), taken);
            }
            if (now - lastReport >= std::chrono::seconds(2) && session.Pool()) {
                lastReport = now;
                const long long nowTaken = session.Pool()->ItemsProcessed();
                ++windows;
                if (nowTaken == windowStart) ++stalled;
                windowStart = nowTaken;
                int stored = 0;
                {
                    TReadLock r(ProjectData().PageStore);  // the workers add under the store's lock
                    stored = ProjectData().PageStore.Count();
                }
                std::cerr << "crawled " << session.Pool()->ItemsProcessed() << " pages, " << stored
                          << " stored\n";
            }
        }
        if (resumeNow && session.Project()->IsPaused()) {
            done = false;
            session.PrepareCrawl(smFullScan, *cfg);
            session.Start(threads, cfg);
            while (!done) loop.processEvents(std::chrono::milliseconds(20));
        }
        // Let the posted clean-ups (joins) run.
        for (int i = 0; i < 5; ++i) loop.processEvents(std::chrono::milliseconds(10));
        const auto crawlEnded = std::chrono::steady_clock::now();
        // Where a window's crawl ends: the project saved (its indexes are then built in the
        // background, which this program waits for so that the file it leaves is whole).
        auto saved = crawlEnded;
        if (!memory) {
            TProgress2Model progress;
            try {
                CompleteCrawlAtOnce(
                    ProjectData(), *session.Project(), base, progress,
                    [&rc](const std::string& step, const std::string& error) {
                        std::cerr << "kestrova-crawl: " << step << ": " << error << "\n";
                        rc = 1;
                    },
                    [&saved] { saved = std::chrono::steady_clock::now(); });
            } catch (const std::exception& e) {
                std::cerr << "kestrova-crawl: the project was not saved: " << e.what() << "\n";
                rc = 1;
            }
        }
        const auto indexed = std::chrono::steady_clock::now();
        if (saved == crawlEnded) saved = indexed;  // not saved: no build to tell apart
        if (!rulesFile.empty()) ReportScraping();
        threadCpu.Sample();
        // Where the flush goes: the crawl's own end (the last batches, the recount) and, into a
        // database, the end the window does in steps (after-crawl steps, project saved).
        std::fprintf(stderr, "flush: crawl end %.2f s, saving %.2f s; index build after it %.2f s\n",
                     std::chrono::duration<double>(crawlEnded - lastTaken).count(),
                     std::chrono::duration<double>(saved - crawlEnded).count(),
                     std::chrono::duration<double>(indexed - saved).count());
        const double secs = std::chrono::duration<double>(saved - t0).count();
        const double flush = std::chrono::duration<double>(saved - lastTaken).count();
        const double indexSecs = std::chrono::duration<double>(indexed - saved).count();
        const double cpu = CpuSeconds();
        const TCrawlCounts c = session.Counts();
        const std::string fifths = FifthSpeeds(progress);
        std::printf(
            "{\"pages\":%lld,\"html_pages\":%lld,\"links\":%lld,\"errors\":%lld,\"seconds\":%.3f,"
            "\"pages_per_second\":%.1f,\"flush_seconds\":%.2f,\"index_seconds\":%.2f,\"cpu_seconds\":%.2f,"
            "\"cpu_us_per_url\":%.1f,"
            "\"fifths_per_second\":%s,\"main_loop_longest_ms\":%.0f,\"windows\":%d,\"stalled_windows\":%d,"
            "\"peak_rss_kb\":%ld,\"paused\":%s,\"project_"
            "id\":%lld,\"db\":"
            "\"%s\",\"window_queries\":%s,\"thread_cpu_seconds\":%s}\n",
            static_cast<long long>(c.Pages), static_cast<long long>(c.HTMLPages),
            static_cast<long long>(c.Links), static_cast<long long>(c.Errors), secs,
            secs > 0 ? c.Pages / secs : 0.0, flush, indexSecs, cpu, c.Pages > 0 ? cpu * 1e6 / c.Pages : 0.0,
            fifths.c_str(), longestPassMs, windows, stalled, PeakRssKb(),
            session.Project()->IsPaused() ? "true" : "false", static_cast<long long>(session.Project()->ID),
            memory ? ":memory:" : JsonEscape(db).c_str(), windowQueries.Json().c_str(),
            threadCpu.Json().c_str());
        std::fflush(stdout);
        if (base.Ready()) base.Close();
    }
    loop.shutdown();
    MainLoop::setInstance(nullptr);
    CurlGlobalShutdown();
    return rc;
}
