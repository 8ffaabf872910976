// The main window crawls a generated site on 127.0.0.1 while a 10 ms timer watches the event loop:
// the longest gap between two of its ticks tells how long the main thread was busy at once.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Usage: main_window_watchdog_bench [pages (default 20000); 0: the idle window; or a site URL on 127.0.0.1;
//                                    "open": only open the window over KESTROVA_WATCHDOG_HOME;
//                                    "open switch": that, then close its project as "switch" does]
//                                   [threads (default 10)]
//                                   [close | reopen | recrawl | switch | pause | tree | xquery | resume |
//                                   delete | rescan | deleterescan]
// With "close" the window is closed once half the pages are in (as a user quitting during the
// crawl): the longest gap from the close until the window has gone is reported on its own.
// With "reopen" the window is closed after the crawl and opened again, as after a restart: the
// time until it is drawn, until the grid has its rows and until the project is idle is reported.
// With "recrawl" the site is crawled again once the crawl has ended, as a user starting anew:
// the longest gap in the three seconds after the new start is reported on its own (the old
// crawl's data is let go then), and the window is then closed during that crawl as with "close".
// With "switch" the project is closed once the crawl has ended, as a user switching to another:
// the longest gap in the three seconds after it is reported on its own (its data is let go then).
// With "pause" the crawl is paused once half the pages are in (KESTROVA_BENCH_PAUSE_AT=N: N pages) (as a user
// pressing Pause): the longest gap from the press until three seconds after the crawl has settled is reported
// on its own. Every run that crawls to its end also reports the longest gap from the moment the crawl stops
// crawling (its last pages written, the counts recounted, the project saved) until it is idle.
// With "tree" the Structure tab's Build Tree is pressed once the crawl has ended, as a user
// looking at the site's folders: the time until the tree is shown and the longest gap from the
// press until a second after are reported on their own.
// With "xquery" the active scraping rule set holds an XQuery rule, so the first start of the
// program's run meets the XQuery helper before it has started: the longest gap from the press
// until three seconds after the crawl has begun is reported on its own.
// With "resume" the crawl is paused as with "pause", a custom report (KESTROVA_BENCH_REPORT=N, a
// report's number; all outgoing links by default) is built and kept in front, and the crawl is
// resumed (KESTROVA_BENCH_REPORT_SORT=N: with the report sorted by its column N, as after a header
// click): the longest gap from the resumed crawl's last page until its report is shown again
// and three seconds have passed is reported on its own.
// With "delete" a custom report (KESTROVA_BENCH_REPORT=N as with "resume") is built once the crawl has
// ended, a page is deleted (Delete URL) so that the shown report is built again, and while that rebuild
// reads the links a second page is deleted: how long the press took and the longest gap from it until the
// report is shown again and a second has passed are reported on their own.
// With "rescan" Rescan URL of the last KESTROVA_BENCH_RESCAN rows (500 by default) is pressed once the crawl
// has ended, as a user crawling a selection again: how long the press took and the longest gap from it until
// the rescan has settled and a second has passed are reported on their own.
// With "deleterescan" one page in twenty of the site is noindex; once the crawl has ended Delete URL of the
// last KESTROVA_BENCH_DELETE rows (11000 by default) is pressed and, once it has settled, Rescan URL of the
// home page: the longest gap from the delete's press until it settled and from the rescan's press until it
// settled and a second has passed are reported on their own, with the removal's rate in rows a second.
// KESTROVA_BENCH_RICH=1 makes the site's pages about 15 KB each, with five images of their own and about 40
// links (a menu of twenty pages on every page): the 130,000-page removal is "KESTROVA_BENCH_RICH=1
// KESTROVA_BENCH_DELETE=40000 main_window_watchdog_bench 130000 10 deleterescan". Every crawl also reports
// the longest gap in the three seconds after its start (the proxy check, the robots.txt and the first pages).
// KESTROVA_BENCH_PROXY=1 sends the crawl through a forward proxy on 127.0.0.1, as a user with a proxy set has
// it. KESTROVA_WATCHDOG_HOME keeps the program's home (and its project) in that folder.
// KESTROVA_BENCH_TAB=tsDashboard (any result page's objectName) keeps that page in front (with
// "resume": in front of the shown report from the resume on).
// KESTROVA_BENCH_SITE_COPY=<file> (with "deleterescan") keeps the crawled project: the first run crawls and,
// before the delete, copies the database to <file> (the site's port in <file>.port); a later run opens that
// copy, serves the site on the same port and measures the delete and the rescan of the project as opened.
// KESTROVA_BENCH_RESCAN_WATCH=N (with "deleterescan") ends the run N ms after the rescan's press.
// KESTROVA_BENCH_DELETE_PAGES=N (with "deleterescan") picks the rows as a user does instead of the
// last ones: the Internal tab, its quick filter typed with a folder's path (KESTROVA_BENCH_DELETE_FOLDER,
// "/p1" by default; several, comma-separated, are deleted one after the other in the same run), the
// first N rows shown selected as a user selects them (a click on the first, a Shift+click on the Nth;
// Ctrl+A when N covers them all) and the window's Delete URL pressed; the removal counts until the pages
// have settled, the graph hung again and its rows written. The log gives the rows the removal took (the
// store's pages before and after) and its longest slice. With KESTROVA_BENCH_REPORT=N as well, custom report
// N (3 all incoming links, 4 all outgoing links) is built once the crawl has ended and kept built, and the
// folder is then picked on the Internal tab as above.
// KESTROVA_BENCH_STACKS=N prints the main thread's stack every few ms of a stall over N ms.
// KESTROVA_BENCH_SCROLL=1 scrolls the pages grid all the time, as a user reading it would.
// With KESTROVA_SCREENSHOT_DIR set, the window is saved as PNG idle, crawling and after the crawl.
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/main_thread_stalls.h"
#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/locked_object.h"
#include "foundation/proxy.h"
#include "foundation/scrap_rules.h"
#include "html/xquery_engine.h"
#include "model/project_data.h"
#include "reports/custom_report.h"
#include "ui/control/custom_report_build.h"
#include "ui/main/grid_link.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/pages_grid.h"
#include "ui/qt/qt_main_loop.h"

using namespace kes;

namespace {

// Scrolls the grid by a few screens every 50 ms while it lives, wrapping at the end.
void ScrollGridWhileAlive(TMainFormQuorvinKestrova& w, QTimer& timer) {
    const char* env = getenv("KESTROVA_BENCH_SCROLL");
    if (!env || !*env || *env == '0') return;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&w] {
        auto* grid = w.findChild<QAbstractItemView*>("lsPages");
        if (!grid) return;
        QScrollBar* bar = grid->verticalScrollBar();
        if (bar->maximum() <= 0) return;
        const int next = bar->value() + 3 * bar->pageStep() + 7;
        bar->setValue(next > bar->maximum() ? next % (bar->maximum() + 1) : next);
    });
    timer.start();
}

// Opens the window over the home's last project and reports how soon it is drawn (the first
// event-loop turn after show), how soon the grid has rows, and how soon the project is idle.
// With switchAway the project is then closed, and the longest gap in the three seconds after is
// reported on its own.
void MeasureOpen(TTimedApplication& app, bool switchAway) {
    QElapsedTimer clock;
    clock.start();
    auto host = CreateAndShowMainWindow();
    auto& w = host->Window();
    w.resize(1366, 768);
    const qint64 created = clock.elapsed();
    qint64 firstTurn = -1, rowsAt = -1, idleAt = -1, maxGap = 0, maxGapAt = 0, switchGap = 0;
    int rows = 0, switchedPages = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer watchdog, scroller;
    watchdog.setInterval(10);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        TStallProfiler::Instance().Tick("open");
        if (firstTurn < 0) firstTurn = clock.elapsed();
        if (gap > 40) std::fprintf(stderr, "open: gap of %lld ms at %.2f s\n", gap, clock.elapsed() / 1000.0);
        if (idleAt >= 0) {
            switchGap = std::max(switchGap, gap);
            if (clock.elapsed() - idleAt > 3000) app.quit();
            return;
        }
        if (gap > maxGap) maxGap = gap, maxGapAt = clock.elapsed();
        auto* grid = w.findChild<QAbstractItemView*>("lsPages");
        if (rowsAt < 0 && grid && grid->model() && grid->model()->rowCount() > 0) {
            rowsAt = clock.elapsed();
            rows = grid->model()->rowCount();
        }
        auto& c = w.Controller();
        // A home whose last project is not remembered (it was closed last): its first one.
        if (switchAway && !c.CurrentProject() && clock.elapsed() > 1000 && c.IsIdle() && !c.Busy() &&
            idleAt < 0 && !c.Projects().Items().empty())
            c.SetCurrentProject(c.Projects().Items().front().get());
        if (rowsAt >= 0 && c.CurrentProject() && c.IsIdle() && !c.Busy()) {
            idleAt = clock.elapsed();
            if (!switchAway) {
                app.quit();
                return;
            }
            std::fprintf(stderr, "closing the project at %.2f s\n", clock.elapsed() / 1000.0);
            switchedPages = ProjectData().PageStore.Count();
            c.SetCurrentProject(nullptr);
        }
        if (clock.elapsed() > 300'000) app.quit();
    });
    watchdog.start();
    app.StartProfiling();
    ScrollGridWhileAlive(w, scroller);
    app.exec();
    watchdog.stop();
    scroller.stop();
    TStallProfiler::Instance().PrintSummary("open");
    std::printf(
        "open: window built in %lld ms, drawn at %lld ms, %d rows at %lld ms, idle at %lld ms; longest gap "
        "%lld "
        "ms (at %.2f s)\n",
        static_cast<long long>(created), static_cast<long long>(firstTurn), rows,
        static_cast<long long>(rowsAt), static_cast<long long>(idleAt), static_cast<long long>(maxGap),
        maxGapAt / 1000.0);
    if (switchAway)
        std::printf("then closed the project of %d pages: longest gap in the 3 s after %lld ms\n",
                    switchedPages, static_cast<long long>(switchGap));
}

}  // namespace

int main(int argc, char** argv) {
    // A URL instead of a page count crawls that site (on 127.0.0.1) instead of the generated one.
    const std::string siteURL = argc > 1 && std::string(argv[1]).rfind("http", 0) == 0 ? argv[1] : "";
    const bool openOnly = argc > 1 && std::string(argv[1]) == "open";
    const int pages = !siteURL.empty() ? 1 : argc > 1 ? std::atoi(argv[1]) : 20000;
    const char* shots = getenv("KESTROVA_SCREENSHOT_DIR");
    const int threads = argc > 2 ? std::atoi(argv[2]) : 10;
    const bool closeDuringCrawl = argc > 3 && std::string(argv[3]) == "close";
    const bool reopen = argc > 3 && std::string(argv[3]) == "reopen";
    const bool recrawl = argc > 3 && std::string(argv[3]) == "recrawl";
    const bool pauseDuringCrawl = argc > 3 && std::string(argv[3]) == "pause";
    const bool buildTree = argc > 3 && std::string(argv[3]) == "tree";
    const bool xqueryRule = argc > 3 && std::string(argv[3]) == "xquery";
    const bool resume = argc > 3 && std::string(argv[3]) == "resume";
    const bool deleteDuringRebuild = argc > 3 && std::string(argv[3]) == "delete";
    const bool rescanRows = argc > 3 && std::string(argv[3]) == "rescan";
    const bool deleteThenRescan = argc > 3 && std::string(argv[3]) == "deleterescan";
    // "open" takes no thread count: "open switch" opens the kept project and then closes it.
    const bool switchAway = (argc > 3 && std::string(argv[3]) == "switch") ||
                            (openOnly && argc > 2 && std::string(argv[2]) == "switch");
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* keptHome = getenv("KESTROVA_WATCHDOG_HOME");
    const auto home = keptHome && *keptHome ? std::filesystem::path(keptHome)
                                            : std::filesystem::temp_directory_path() /
                                                  ("kestrova_watchdog_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("KESTROVA_HOME", home.c_str(), 1);
    setenv("KESTROVA_LANG_DIR", KESTROVA_BENCH_LANG_DIR, 0);

    httplib::Server srv;
    const char* richEnv = getenv("KESTROVA_BENCH_RICH");
    const bool rich = richEnv && *richEnv && *richEnv != '0';
    srv.Get(R"(/(p(\d+)\.html)?)", [pages, deleteThenRescan, rich](const httplib::Request& req,
                                                                   httplib::Response& res) {
        const int id = req.matches.size() > 2 && req.matches[2].length() ? std::stoi(req.matches[2]) : 0;
        // Noindex pages are followed, not stored: the project keeps who linked them.
        const bool noindex = deleteThenRescan && id % 20 == 7;
        std::string body = "<html><head><title>Page " + std::to_string(id) + "</title>" +
                           (noindex ? "<meta name=\"robots\" content=\"noindex\">" : "") +
                           "</head><body><h1>Page " + std::to_string(id) +
                           "</h1><p>Some text of the page.</p>";
        if (rich) {
            // A menu of twenty pages on every page: their nodes have an incoming link from each.
            body += "<nav>";
            for (int k = 1; k <= 20 && k <= pages; ++k)
                body += "<a href=\"/p" + std::to_string(k) + ".html\">menu " + std::to_string(k) + "</a> ";
            body += "</nav>";
            // Five images of its own.
            for (int k = 1; k <= 5; ++k)
                body += "<img src=\"/img/" + std::to_string(id) + "_" + std::to_string(k) +
                        ".png\" alt=\"picture " + std::to_string(k) + "\"> ";
        }
        // A tree: every page links its ten children and a few neighbours.
        for (int k = 1; k <= 10; ++k) {
            const int child = id * 10 + k;
            if (child <= pages) body += "<a href=\"/p" + std::to_string(child) + ".html\">child</a> ";
        }
        for (int k = 1; k <= (rich ? 10 : 3); ++k)
            body += "<a href=\"/p" + std::to_string((id + k * 37) % pages + 1) + ".html\">near</a> ";
        // About 15 KB of text.
        if (rich)
            for (int k = 0; k < 120; ++k)
                body += "<p>Paragraph " + std::to_string(k) +
                        " of the page, with words enough to weigh what a real page of text weighs.</p>";
        body += "</body></html>";
        res.set_content(body, "text/html; charset=utf-8");
    });
    srv.Get(R"(/img/\d+_\d\.png)", [](const httplib::Request&, httplib::Response& res) {
        static const std::string png("\x89PNG\r\n\x1a\n", 8);
        res.set_content(png, "image/png");
    });
    // A worker for each crawl thread and more: a kept-alive connection holds its worker.
    srv.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads) * 2 + 8);
    };
    std::atomic<int> hits{0};
    srv.set_logger([&](const httplib::Request&, const httplib::Response&) { ++hits; });
    // A kept crawl is opened in a fresh home and its site served where it was crawled.
    const char* siteCopyEnv = deleteThenRescan ? getenv("KESTROVA_BENCH_SITE_COPY") : nullptr;
    const std::string siteCopy = siteCopyEnv ? siteCopyEnv : "";
    int keptPort = 0;
    if (!siteCopy.empty() && std::filesystem::exists(siteCopy) &&
        std::filesystem::exists(siteCopy + ".port")) {
        std::ifstream(siteCopy + ".port") >> keptPort;
        std::filesystem::copy_file(siteCopy, home / "Base.db3",
                                   std::filesystem::copy_options::overwrite_existing);
        std::fprintf(stderr, "opening the crawl kept in %s\n", siteCopy.c_str());
    }
    const bool reuseCrawl = keptPort > 0;
    const int port = reuseCrawl ? (srv.bind_to_port("127.0.0.1", keptPort) ? keptPort : -1)
                                : srv.bind_to_any_port("127.0.0.1");
    std::thread server([&] { srv.listen_after_bind(); });
    std::fprintf(stderr, "serving on 127.0.0.1:%d\n", port);

    // A forward proxy: a request for "http://host:port/path" is asked of the site on 127.0.0.1.
    const char* proxyEnv = getenv("KESTROVA_BENCH_PROXY");
    const bool viaProxy = proxyEnv && *proxyEnv && *proxyEnv != '0';
    httplib::Server proxy;
    std::atomic<int> proxied{0};
    proxy.Get(R"(.*)", [port, &proxied](const httplib::Request& req, httplib::Response& res) {
        std::string path = req.target;
        if (const auto scheme = path.find("://"); scheme != std::string::npos) {
            const auto slash = path.find('/', scheme + 3);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        httplib::Client upstream("127.0.0.1", port);
        auto answer = upstream.Get(path);
        ++proxied;
        if (!answer) {
            res.status = 502;
            return;
        }
        res.status = answer->status;
        res.set_content(answer->body, answer->get_header_value("Content-Type"));
    });
    int proxyPort = 0;
    std::thread proxyThread;
    if (viaProxy) {
        proxyPort = proxy.bind_to_any_port("127.0.0.1");
        proxyThread = std::thread([&] { proxy.listen_after_bind(); });
        std::fprintf(stderr, "proxy on 127.0.0.1:%d\n", proxyPort);
    }

    TTimedApplication app(argc, argv);
    InitPaths();
    InitSettings();
    CurlGlobalInit();
    InstallPageParserHooks();
    InstallScrapingHandler();
    QtMainLoop loop;
    MainLoop::setInstance(&loop);
    if (!openOnly) {
        auto host = CreateAndShowMainWindow();
        auto& w = host->Window();
        w.resize(1366, 768);
        AppConfig().SetThreadCount(threads);
        AppConfig().CheckFileRobots = false;
        if (viaProxy) {
            AppConfig().UseProxy = true;
            TProxy& via = AppConfig().ProxyList.Add();
            via.SetHost("127.0.0.1");
            via.SetPort(proxyPort);
            via.SetProxyType(kProxyTypeHTTP);
            PublishConfigSnapshot();
        }
        if (xqueryRule) {
            // A rule only the XQuery helper runs: its check at the start is the helper's first
            // question.
            std::string why;
            if (!XQueryEngineAvailable(&why))
                std::fprintf(stderr, "no XQuery helper here: %s\n", why.c_str());
            AppConfig().UseScrapRules = true;
            AppConfig().ScrapRulesSets = TScrapRulesSets();
            TScrapRuleSet& set = AppConfig().ScrapRulesSets.AddRulesSet("Bench");
            set.Add(TScrapRule("heading", qtXQuery, "for $h in //h1 return upper-case(string($h))"));
            AppConfig().ScrapRulesSets.SetActiveRuleSetName("Bench");
            PublishConfigSnapshot();
        }
        std::vector<qint64> gaps;
        QElapsedTimer sinceTick;
        QElapsedTimer total;
        QTimer watchdog;
        watchdog.setInterval(10);
        std::vector<std::pair<qint64, qint64>> longGaps;  // (gap, when)
        qint64 startGap = 0;                              // in the 3 s after the start
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            gaps.push_back(sinceTick.restart());
            if (total.elapsed() <= 3000) startGap = std::max(startGap, gaps.back());
            TStallProfiler::Instance().Tick("crawl");
            if (gaps.back() > 40) longGaps.emplace_back(gaps.back(), total.elapsed());
        });
        QTimer::singleShot(200, [&] {
            w.findChild<QLineEdit*>("fldURL")->setText(siteURL.empty()
                                                           ? QString("http://127.0.0.1:%1/").arg(port)
                                                           : QString::fromStdString(siteURL));
            if (shots) w.grab().save(QString::fromUtf8(shots) + "/program-idle.png");
            if (const char* tab = getenv("KESTROVA_BENCH_TAB"); tab && *tab)
                if (auto* tabs = w.findChild<QTabWidget*>("pcResults"))
                    if (auto* page = w.findChild<QWidget*>(tab)) tabs->setCurrentWidget(page);
            // The watch starts first: what the start itself does on the main thread counts.
            total.start();
            sinceTick.start();
            watchdog.start();
            app.StartProfiling();
            if (reuseCrawl) {
                // The project kept is opened as a user picks it in the list.
                auto& c = w.Controller();
                if (!c.CurrentProject() && !c.Projects().Items().empty())
                    c.SetCurrentProject(c.Projects().Items().front().get());
            } else if (pages > 0) {
                w.Controller().ActionStart();
            }
        });
        int crawled = 0;
        qint64 closeAt = -1, closedAt = -1, closeGap = 0;
        qint64 recrawlAt = -1, recrawlGap = 0, firstCrawlSecs = 0;
        qint64 switchAt = -1, switchGap = 0;
        qint64 treeAt = -1, treeShownAt = -1, treeGap = 0;
        int treeNodes = 0;
        // The pause pressed, the crawl settled after it, the longest gap between the press and 3 s
        // after; the crawl's end (status no longer crawling) and the longest gap until idle.
        qint64 pauseAt = -1, pauseSettledAt = -1, pauseGap = 0;
        // The XQuery start: the press is the watch's start; the crawl has begun once it scans.
        qint64 scanningAt = -1, xqueryGap = 0;
        // The resumed crawl: the report asked for, shown, the crawl resumed, its last page, the
        // report shown again after it, and the longest gap from that last page until 3 s after.
        qint64 reportAt = -1, reportShownAt = -1, resumeAt = -1, resumedLastAt = -1, reshownAt = -1,
               resumeEndGap = 0;
        int reportRows = 0, reshownRows = 0;
        std::vector<std::pair<qint64, qint64>> resumeGaps;  // (gap, when) after the resume
        // Delete URL during a rebuild: the report asked for and shown, the first Delete URL, the
        // second one pressed while the rebuild it caused reads the links (how long the press took),
        // the report shown again after it, and the longest gap from that press until 1 s after.
        qint64 delReportAt = -1, delReportShownAt = -1, firstDeleteAt = -1, secondDeleteAt = -1,
               secondPressMs = -1, delReshownAt = -1, deleteGap = 0;
        int delReportRows = 0, delReshownRows = 0;
        bool rebuildRanAtPress = false;
        QTimer armer;  // watches closely for the rebuild to be under way
        // Rescan URL of many rows: the press, how long it took, its settle and the longest gap
        // from the press until 1 s after the settle.
        qint64 rescanAt = -1, rescanPressMs = -1, rescanSettledAt = -1, rescanGap = 0;
        int rescanned = 0;
        std::uint64_t settlesAtRescan = 0;
        // Delete URL of many rows, then Rescan URL of home: each press, its settle and the longest
        // gap from it until the settle (the rescan's: until 1 s after).
        qint64 drDeleteAt = -1, drDeletedAt = -1, drDeleteGap = 0, drRescanAt = -1, drRescanSettledAt = -1,
               drRescanGap = 0;
        int drDeleted = 0;
        bool drDeleteDone = false;
        bool drKept = false;  // the crawl was copied for later runs
        // KESTROVA_BENCH_DELETE_PAGES=N: Delete URL of N rows of a folder the quick filter shows
        // (KESTROVA_BENCH_DELETE_FOLDER, "/p1" by default), pressed as a user presses it.
        struct {
            int pages = 0;
            std::string folder = "/p1";
            std::vector<std::string> nextFolders;  // deleted after it in the same run
            int stage = 0;
            int rows = -1;
            int before = -1;  // rows shown before the filter was typed
            qint64 since = 0;
            const TPageRemovalJob* removal = nullptr;
            int storeBefore = 0;  // pages in the store at the press
            // KESTROVA_BENCH_REPORT=N: the report built after the crawl and kept built.
            int report = 0;
            qint64 reportAt = -1;
            bool reportBuilt = false;
        } userPick;
        if (const char* r = getenv("KESTROVA_BENCH_REPORT"); r && *r && deleteThenRescan)
            userPick.report = std::atoi(r);
        if (const char* n = getenv("KESTROVA_BENCH_DELETE_PAGES"); n && *n) userPick.pages = std::atoi(n);
        // Several folders, comma-separated, go one after the other in the same run of the program.
        if (const char* f = getenv("KESTROVA_BENCH_DELETE_FOLDER"); f && *f) {
            std::string list = f;
            std::vector<std::string> folders;
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                if (comma > at) folders.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
            if (!folders.empty()) {
                userPick.folder = folders.front();
                userPick.nextFolders.assign(folders.begin() + 1, folders.end());
            }
        }
        // The crawl's end starts when its last page is in (the page count's last change).
        qint64 lastGrowAt = -1, idleSince = -1;
        int lastCount = 0;
        int firstCrawlPages = 0;
        // The first crawl has ended and left the window idle.
        auto firstCrawlEnded = [&] {
            return total.elapsed() > 1000 && w.Controller().IsIdle() && !w.Controller().Busy();
        };
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            if (closeAt >= 0 && closedAt < 0) {
                closeGap = std::max(closeGap, gaps.back());
                // The application may quit with its last window before the poll sees it gone.
                if (!w.isVisible()) closedAt = total.elapsed();
            }
            if (recrawlAt >= 0 && closeAt < 0) recrawlGap = std::max(recrawlGap, gaps.back());
            if (switchAt >= 0) switchGap = std::max(switchGap, gaps.back());
            if (treeAt >= 0) treeGap = std::max(treeGap, gaps.back());
            if (pauseAt >= 0 && !resume) pauseGap = std::max(pauseGap, gaps.back());
            if (xqueryRule && (scanningAt < 0 || total.elapsed() - scanningAt <= 3000))
                xqueryGap = std::max(xqueryGap, gaps.back());
            if (resumeAt >= 0) resumeGaps.emplace_back(gaps.back(), total.elapsed());
            if (secondDeleteAt >= 0) deleteGap = std::max(deleteGap, gaps.back());
            if (rescanAt >= 0) rescanGap = std::max(rescanGap, gaps.back());
            if (drDeleteAt >= 0 && drDeletedAt < 0) drDeleteGap = std::max(drDeleteGap, gaps.back());
            if (drRescanAt >= 0) drRescanGap = std::max(drRescanGap, gaps.back());
        });
        // Delete URL of a page near the end of the store, as the window's command asks the controller.
        const auto deletePage = [&](int fromEnd) {
            TURIItem* page = nullptr;
            {
                TReadLock r(ProjectData().PageStore);
                const int n = ProjectData().PageStore.Count();
                if (n > fromEnd) page = ProjectData().PageStore.Items()[n - 1 - fromEnd];
            }
            return page && w.Controller().DeletePages({page}, {}, {});
        };
        armer.setInterval(1);
        QObject::connect(&armer, &QTimer::timeout, [&] {
            auto& build = w.Controller().CustomReportBuild();
            // The rebuild has begun its pass over the links: the second page goes now.
            if (!build.Running() || build.UserBuild() || build.Progress() <= 0) return;
            armer.stop();
            rebuildRanAtPress = true;
            std::fprintf(stderr, "deleting a page during the rebuild (%d %%) at %.2f s\n", build.Progress(),
                         total.elapsed() / 1000.0);
            secondDeleteAt = total.elapsed();
            QElapsedTimer press;
            press.start();
            if (!deletePage(1)) std::fprintf(stderr, "no page to delete\n");
            secondPressMs = press.elapsed();
        });
        const auto closeNow = [&] {
            closeAt = total.elapsed();
            crawled = ProjectData().PageStore.Count();
            w.close();
        };
        const auto closed = [&] {
            if (closedAt < 0) closedAt = total.elapsed();
            watchdog.stop();
            app.quit();
        };
        QTimer poll;
        poll.setInterval(100);
        int lastStatus = -1;
        bool lastBusy = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // When the crawl ends and its steps run: the gaps around those moments are the end's.
            const int status = int(w.Controller().WorkingStatus());
            const bool busy = w.Controller().Busy();
            if (total.isValid() && (status != lastStatus || busy != lastBusy))
                std::fprintf(stderr, "status %d busy %d at %.2f s, %d pages\n", status, int(busy),
                             total.elapsed() / 1000.0, ProjectData().PageStore.Count());
            if (total.isValid() && ProjectData().PageStore.Count() != lastCount) {
                lastCount = ProjectData().PageStore.Count();
                lastGrowAt = total.elapsed();
            }
            lastStatus = status;
            lastBusy = busy;
            if (xqueryRule && scanningAt < 0 && status == int(wsScaning) &&
                w.Controller().CrawlControl().Running())
                scanningAt = total.elapsed();
            if (resume && total.isValid()) {
                auto& build = w.Controller().CustomReportBuild();
                const bool idleNow = status == int(wsIdle) && !busy;
                const char* pauseEnv = getenv("KESTROVA_BENCH_PAUSE_AT");
                const int pauseAtPages = pauseEnv && *pauseEnv ? std::atoi(pauseEnv) : std::max(1, pages / 2);
                if (pauseAt < 0 && ProjectData().PageStore.Count() >= pauseAtPages) {
                    std::fprintf(stderr, "pausing at %.2f s, %d pages\n", total.elapsed() / 1000.0,
                                 ProjectData().PageStore.Count());
                    pauseAt = total.elapsed();
                    w.Controller().ActionPause();
                } else if (pauseAt >= 0 && reportAt < 0 && idleNow && total.elapsed() - pauseAt > 1000) {
                    const char* reportEnv = getenv("KESTROVA_BENCH_REPORT");
                    const auto mode = static_cast<TCustomReportMode>(
                        reportEnv && *reportEnv ? std::atoi(reportEnv) : int(cstAllOutcomingLinks));
                    std::fprintf(stderr, "building report %d at %.2f s\n", int(mode),
                                 total.elapsed() / 1000.0);
                    reportAt = total.elapsed();
                    if (auto* tabs = w.findChild<QTabWidget*>("pcResults"))
                        if (auto* page = w.findChild<QWidget*>("tsCustomReport"))
                            tabs->setCurrentWidget(page);
                    if (!build.Start(mode)) {
                        std::fprintf(stderr, "the report could not be built\n");
                        app.quit();
                    }
                } else if (reportAt >= 0 && reportShownAt < 0 && build.Current() && idleNow) {
                    reportShownAt = total.elapsed();
                    reportRows = w.Controller().CustomReport().Count();
                    // KESTROVA_BENCH_REPORT_SORT=N: the user sorted the report by its column N.
                    if (const char* sortEnv = getenv("KESTROVA_BENCH_REPORT_SORT"); sortEnv && *sortEnv)
                        build.View().SortByColumn(std::atoi(sortEnv));
                    // KESTROVA_BENCH_TAB: that page is brought back in front of the shown report.
                    if (const char* tab = getenv("KESTROVA_BENCH_TAB"); tab && *tab)
                        if (auto* tabs = w.findChild<QTabWidget*>("pcResults"))
                            if (auto* page = w.findChild<QWidget*>(tab)) tabs->setCurrentWidget(page);
                    std::fprintf(stderr, "report of %d rows shown at %.2f s; resuming\n", reportRows,
                                 total.elapsed() / 1000.0);
                    resumeAt = total.elapsed();
                    w.Controller().ActionStart();
                } else if (resumeAt >= 0 && resumedLastAt < 0 && total.elapsed() - resumeAt > 1000 &&
                           idleNow) {
                    // The resumed crawl has ended: its last page is the last growth of the store.
                    resumedLastAt = lastGrowAt;
                    crawled = ProjectData().PageStore.Count();
                } else if (resumedLastAt >= 0 && reshownAt < 0 && build.Current() && idleNow) {
                    reshownAt = total.elapsed();
                    reshownRows = w.Controller().CustomReport().Count();
                } else if (reshownAt >= 0 && total.elapsed() - reshownAt > 3000) {
                    watchdog.stop();
                    app.quit();
                } else if (total.elapsed() > 600'000) {
                    std::fprintf(stderr, "the resumed crawl did not end within ten minutes\n");
                    watchdog.stop();
                    app.quit();
                }
                return;
            }
            if (deleteDuringRebuild && total.isValid()) {
                auto& build = w.Controller().CustomReportBuild();
                const bool idleNow = w.Controller().IsIdle() && !w.Controller().Busy();
                if (delReportAt < 0 && firstCrawlEnded()) {
                    crawled = ProjectData().PageStore.Count();
                    firstCrawlSecs = total.elapsed();
                    const char* reportEnv = getenv("KESTROVA_BENCH_REPORT");
                    const auto mode = static_cast<TCustomReportMode>(
                        reportEnv && *reportEnv ? std::atoi(reportEnv) : int(cstAllOutcomingLinks));
                    std::fprintf(stderr, "building report %d at %.2f s\n", int(mode),
                                 total.elapsed() / 1000.0);
                    delReportAt = total.elapsed();
                    if (!build.Start(mode)) {
                        std::fprintf(stderr, "the report could not be built\n");
                        app.quit();
                    }
                } else if (delReportAt >= 0 && delReportShownAt < 0 && build.Current() && idleNow) {
                    delReportShownAt = total.elapsed();
                    delReportRows = w.Controller().CustomReport().Count();
                    std::fprintf(stderr, "report of %d rows shown at %.2f s; deleting a page\n",
                                 delReportRows, total.elapsed() / 1000.0);
                    firstDeleteAt = total.elapsed();
                    if (!deletePage(0)) {
                        std::fprintf(stderr, "no page to delete\n");
                        app.quit();
                    }
                    armer.start();
                } else if (secondDeleteAt >= 0 && delReshownAt < 0 && build.Current() && idleNow &&
                           total.elapsed() - secondDeleteAt > 200) {
                    delReshownAt = total.elapsed();
                    delReshownRows = w.Controller().CustomReport().Count();
                } else if (delReshownAt >= 0 && total.elapsed() - delReshownAt > 1000) {
                    watchdog.stop();
                    app.quit();
                } else if (firstDeleteAt >= 0 && total.elapsed() - firstDeleteAt > 120'000) {
                    std::fprintf(stderr, "the deletes did not settle within two minutes\n");
                    watchdog.stop();
                    app.quit();
                }
                return;
            }
            if (rescanRows && total.isValid()) {
                if (rescanAt < 0 && firstCrawlEnded()) {
                    crawled = ProjectData().PageStore.Count();
                    firstCrawlSecs = total.elapsed();
                    const char* rowsEnv = getenv("KESTROVA_BENCH_RESCAN");
                    const int rows = rowsEnv && *rowsEnv ? std::atoi(rowsEnv) : 500;
                    std::vector<TURIItem*> chosen;
                    {
                        TReadLock r(ProjectData().PageStore);
                        const int n = ProjectData().PageStore.Count();
                        for (int i = std::max(0, n - rows); i < n; ++i)
                            chosen.push_back(ProjectData().PageStore.Items()[i]);
                    }
                    rescanned = static_cast<int>(chosen.size());
                    std::fprintf(stderr, "rescanning %d rows at %.2f s\n", rescanned,
                                 total.elapsed() / 1000.0);
                    rescanAt = total.elapsed();
                    settlesAtRescan = w.Controller().Settles();
                    QElapsedTimer press;
                    press.start();
                    if (!w.Controller().RescanPages(chosen)) {
                        std::fprintf(stderr, "the rescan did not start\n");
                        app.quit();
                    }
                    rescanPressMs = press.elapsed();
                } else if (rescanAt >= 0 && rescanSettledAt < 0 &&
                           w.Controller().Settles() > settlesAtRescan && w.Controller().PagesSettled()) {
                    rescanSettledAt = total.elapsed();
                } else if (rescanSettledAt >= 0 && total.elapsed() - rescanSettledAt > 1000) {
                    watchdog.stop();
                    app.quit();
                } else if (rescanAt >= 0 && total.elapsed() - rescanAt > 120'000) {
                    std::fprintf(stderr, "the rescan did not settle within two minutes\n");
                    watchdog.stop();
                    app.quit();
                }
                return;
            }
            if (deleteThenRescan && total.isValid()) {
                const auto& c = w.Controller();
                if (drDeleteAt < 0 && firstCrawlEnded() && ProjectData().PageStore.Count() > 0) {
                    crawled = ProjectData().PageStore.Count();
                    if (!siteCopy.empty() && !reuseCrawl && !drKept) {
                        drKept = true;
                        std::error_code ec;
                        std::filesystem::remove(siteCopy, ec);
                        TBaseLock lk(GlobalBase());
                        std::string literal = "'";
                        for (char ch : siteCopy)
                            literal += ch == '\'' ? std::string("''") : std::string(1, ch);
                        GlobalBase().ExecSQLChecked("VACUUM INTO " + literal + "'");
                        std::FILE* f = std::fopen((siteCopy + ".port").c_str(), "w");
                        if (f) std::fprintf(f, "%d\n", port), std::fclose(f);
                        std::fprintf(stderr, "the crawl is kept in %s\n", siteCopy.c_str());
                        sinceTick.restart();  // the copy's time is no part of the delete
                    }
                    if (userPick.stage == 0 && userPick.reportAt < 0) firstCrawlSecs = total.elapsed();
                    if (userPick.pages > 0) {
                        // A links report built first, as a user looks at it before going back to
                        // the pages: it stays built through the removals.
                        if (userPick.report > 0 && !userPick.reportBuilt) {
                            auto& build = w.Controller().CustomReportBuild();
                            if (userPick.reportAt < 0) {
                                std::fprintf(stderr, "building report %d at %.2f s\n", userPick.report,
                                             total.elapsed() / 1000.0);
                                if (auto* tabs = w.findChild<QTabWidget*>("pcResults"))
                                    if (auto* page = w.findChild<QWidget*>("tsCustomReport"))
                                        tabs->setCurrentWidget(page);
                                userPick.reportAt = total.elapsed();
                                if (!build.Start(static_cast<TCustomReportMode>(userPick.report))) {
                                    std::fprintf(stderr, "the report could not be built\n");
                                    app.quit();
                                }
                                return;
                            }
                            if (!build.Current() || !c.IsIdle() || c.Busy()) return;
                            userPick.reportBuilt = true;
                            std::fprintf(
                                stderr,
                                "report %d of %d rows built in %.1f s and kept; back to the Internal "
                                "tab at %.2f s\n",
                                userPick.report, w.Controller().CustomReport().Count(),
                                (total.elapsed() - userPick.reportAt) / 1000.0, total.elapsed() / 1000.0);
                            // The tab first; the folder is typed once the window has shown it.
                            ShowResultTab(w, tabInternal);
                            return;
                        }
                        // A folder of pages, picked as a user picks it: the Internal tab, the quick
                        // filter on the folder's path, the rows shown selected, then Delete URL.
                        if (userPick.stage == 0) {
                            std::fprintf(stderr, "filtering the Internal tab on %s at %.2f s\n",
                                         userPick.folder.c_str(), total.elapsed() / 1000.0);
                            if (auto* tabs = w.findChild<QTabWidget*>("pcResults"))
                                for (int i = 0; i < tabs->count(); ++i)
                                    if (tabs->widget(i)->property("TabID").toInt() == int(tabInternal))
                                        tabs->setCurrentIndex(i);
                            auto* edit = w.findChild<QLineEdit*>("edQFilter");
                            edit->setFocus();
                            edit->selectAll();
                            QTest::keyClick(edit, Qt::Key_Backspace);
                            QTest::keyClicks(edit, QString::fromStdString(userPick.folder));
                            QTest::keyClick(edit, Qt::Key_Return);
                            userPick.stage = 1;
                            userPick.since = total.elapsed();
                            if (auto* g = w.findChild<TPagesGrid*>("lsPages"))
                                userPick.before = g->Model().rowCount();
                            return;
                        }
                        auto* grid = w.findChild<TPagesGrid*>("lsPages");
                        const int shown = grid ? grid->Model().rowCount() : 0;
                        // The filtered rows are in once the count has held for a second.
                        if (shown != userPick.rows)
                            std::fprintf(stderr, "%d rows shown at %.2f s\n", shown,
                                         total.elapsed() / 1000.0);
                        if (shown != userPick.rows || shown <= 0 || shown >= crawled ||
                            shown == userPick.before) {
                            userPick.rows = shown;
                            userPick.since = total.elapsed();
                            return;
                        }
                        if (total.elapsed() - userPick.since < 1000 || !c.IsIdle() || c.Busy()) return;
                        grid->setFocus();
                        grid->scrollToTop();
                        const QRect first = grid->visualRect(grid->Model().index(0, 1));
                        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
                        if (userPick.pages >= shown) {
                            QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
                        } else {
                            // The first N rows: a Shift+click on the last, scrolled into sight.
                            const QModelIndex last = grid->Model().index(userPick.pages - 1, 1);
                            grid->scrollTo(last);
                            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                                              grid->visualRect(last).center());
                        }
                        drDeleted = grid->CellSelection().IsSelectionActive()
                                        ? grid->CellSelection().RowsWithSelectedCells()
                                        : 1;
                        {
                            TReadLock r(ProjectData().PageStore);
                            userPick.storeBefore = ProjectData().PageStore.Count();
                        }
                        std::fprintf(stderr, "deleting %d rows selected of %d shown at %.2f s\n", drDeleted,
                                     shown, total.elapsed() / 1000.0);
                        drDeleteAt = total.elapsed();
                        userPick.removal = &w.Controller().PageRemoval();
                        w.Action("ActionPageDelete")->trigger();
                        if (!userPick.removal->Running()) {
                            std::fprintf(stderr, "the delete did not start\n");
                            app.quit();
                        }
                        return;
                    }
                    const char* rowsEnv = getenv("KESTROVA_BENCH_DELETE");
                    const int rows = rowsEnv && *rowsEnv ? std::atoi(rowsEnv) : 11000;
                    std::vector<TURIItem*> chosen;
                    {
                        TReadLock r(ProjectData().PageStore);
                        const int n = ProjectData().PageStore.Count();
                        for (int i = std::max(1, n - rows); i < n; ++i)
                            chosen.push_back(ProjectData().PageStore.Items()[i]);
                    }
                    drDeleted = static_cast<int>(chosen.size());
                    std::fprintf(stderr, "deleting %d rows at %.2f s\n", drDeleted, total.elapsed() / 1000.0);
                    drDeleteAt = total.elapsed();
                    if (!w.Controller().DeletePages(
                            std::move(chosen), {},
                            [&](const TPageRemovalJob::TResult&) { drDeleteDone = true; })) {
                        std::fprintf(stderr, "the delete did not start\n");
                        app.quit();
                    }
                } else if (drDeleteAt >= 0 && drDeletedAt < 0 && userPick.removal &&
                           !userPick.removal->Running() && !drDeleteDone) {
                    // The window's own command ran the removal: its end is the removal's.
                    drDeleteDone = true;
                    std::fprintf(stderr, "the removal ended at %.2f s\n", total.elapsed() / 1000.0);
                } else if (drDeleteAt >= 0 && drDeletedAt < 0 && drDeleteDone && c.IsIdle() && !c.Busy() &&
                           c.PagesSettled()) {
                    drDeletedAt = total.elapsed();
                    if (userPick.removal) {
                        // What the removal took, counted in the store, and its longest slice.
                        int left = 0;
                        {
                            TReadLock r(ProjectData().PageStore);
                            left = ProjectData().PageStore.Count();
                        }
                        drDeleted = userPick.storeBefore - left;
                        std::fprintf(
                            stderr, "the removal took %d rows (%d before, %d after); longest slice %.1f ms\n",
                            drDeleted, userPick.storeBefore, left,
                            std::chrono::duration<double, std::milli>(userPick.removal->LongestSlice())
                                .count());
                    }
                    if (!userPick.nextFolders.empty()) {
                        std::fprintf(
                            stderr, "deleted %s at %.2f s: %d rows in %lld ms (%.0f rows a second)\n",
                            userPick.folder.c_str(), total.elapsed() / 1000.0, drDeleted,
                            static_cast<long long>(drDeletedAt - drDeleteAt),
                            drDeleted * 1000.0 / double(std::max<qint64>(1, drDeletedAt - drDeleteAt)));
                        userPick.folder = userPick.nextFolders.front();
                        userPick.nextFolders.erase(userPick.nextFolders.begin());
                        userPick.stage = 0;
                        userPick.rows = -1;
                        userPick.removal = nullptr;
                        crawled = ProjectData().PageStore.Count();
                        drDeleteAt = drDeletedAt = -1;
                        drDeleteDone = false;
                        return;
                    }
                    TURIItem* home = nullptr;
                    {
                        TReadLock r(ProjectData().PageStore);
                        home =
                            ProjectData().PageStore.FindInItems(w.Controller().CurrentProject()->URL(), true);
                    }
                    std::fprintf(stderr, "deleted at %.2f s, %d rows left; rescanning home\n",
                                 total.elapsed() / 1000.0, ProjectData().PageStore.Count());
                    drRescanAt = total.elapsed();
                    settlesAtRescan = c.Settles();
                    if (!home || !w.Controller().RescanPages({home})) {
                        std::fprintf(stderr, "the rescan did not start\n");
                        app.quit();
                    }
                } else if (drRescanAt >= 0 && drRescanSettledAt < 0 && c.Settles() > settlesAtRescan &&
                           c.PagesSettled() && c.IsIdle() && !c.Busy()) {
                    drRescanSettledAt = total.elapsed();
                } else if (drRescanSettledAt >= 0 && total.elapsed() - drRescanSettledAt > 1000) {
                    watchdog.stop();
                    app.quit();
                } else if (const char* watchEnv = getenv("KESTROVA_BENCH_RESCAN_WATCH");
                           drRescanAt >= 0 && watchEnv && *watchEnv &&
                           total.elapsed() - drRescanAt > std::atoi(watchEnv)) {
                    std::fprintf(stderr, "the rescan was watched for %s ms only\n", watchEnv);
                    watchdog.stop();
                    app.quit();
                } else if (drDeleteAt >= 0 && total.elapsed() - drDeleteAt > 900'000) {
                    // The rescan finds the deleted pages again through the home page's links.
                    std::fprintf(stderr, "the delete and the rescan did not settle within fifteen minutes\n");
                    watchdog.stop();
                    app.quit();
                }
                return;
            }
            if (pauseDuringCrawl && total.isValid()) {
                const char* pauseEnv = getenv("KESTROVA_BENCH_PAUSE_AT");
                const int pauseAtPages = pauseEnv && *pauseEnv ? std::atoi(pauseEnv) : std::max(1, pages / 2);
                if (pauseAt < 0 && ProjectData().PageStore.Count() >= pauseAtPages) {
                    std::fprintf(stderr, "pausing at %.2f s, %d pages\n", total.elapsed() / 1000.0,
                                 ProjectData().PageStore.Count());
                    pauseAt = total.elapsed();
                    w.Controller().ActionPause();
                } else if (pauseAt >= 0 && pauseSettledAt < 0 && status == int(wsIdle) && !busy) {
                    pauseSettledAt = total.elapsed();
                    crawled = ProjectData().PageStore.Count();
                } else if (pauseSettledAt >= 0 && total.elapsed() - pauseSettledAt > 3000) {
                    watchdog.stop();
                    app.quit();
                }
                return;
            }
            if (getenv("KESTROVA_BENCH_TRACE") && *getenv("KESTROVA_BENCH_TRACE"))
                std::fprintf(stderr, "t=%lld status=%d busy=%d store=%d\n",
                             static_cast<long long>(total.isValid() ? total.elapsed() : -1),
                             int(w.Controller().WorkingStatus()), int(w.Controller().Busy()),
                             ProjectData().PageStore.Count());
            if (recrawl && total.isValid()) {
                if (recrawlAt < 0 && firstCrawlEnded()) {
                    firstCrawlPages = ProjectData().PageStore.Count();
                    firstCrawlSecs = total.elapsed();
                    std::fprintf(stderr, "crawling again at %.2f s\n", total.elapsed() / 1000.0);
                    recrawlAt = total.elapsed();
                    w.Controller().ActionStart();
                } else if (recrawlAt >= 0 && closeAt < 0 && total.elapsed() - recrawlAt > 3000) {
                    std::fprintf(stderr, "closing at %.2f s\n", total.elapsed() / 1000.0);
                    closeNow();
                } else if (closeAt >= 0 && !w.isVisible()) {
                    closed();
                }
                return;
            }
            if (switchAway && total.isValid()) {
                if (switchAt < 0 && firstCrawlEnded()) {
                    crawled = ProjectData().PageStore.Count();
                    firstCrawlSecs = total.elapsed();
                    std::fprintf(stderr, "closing the project at %.2f s\n", total.elapsed() / 1000.0);
                    switchAt = total.elapsed();
                    w.Controller().SetCurrentProject(nullptr);
                } else if (switchAt >= 0 && total.elapsed() - switchAt > 3000) {
                    watchdog.stop();
                    app.quit();
                }
                return;
            }
            if (buildTree && total.isValid()) {
                auto& tree = w.Controller().SiteStructure();
                if (treeAt < 0 && firstCrawlEnded()) {
                    crawled = ProjectData().PageStore.Count();
                    firstCrawlSecs = total.elapsed();
                    auto* button = w.findChild<QToolButton*>("tbBuildTree");
                    if (!button) {
                        std::fprintf(stderr, "no Build Tree button\n");
                        app.quit();
                        return;
                    }
                    std::fprintf(stderr, "building the tree at %.2f s\n", total.elapsed() / 1000.0);
                    treeAt = total.elapsed();
                    button->click();
                } else if (treeAt >= 0 && treeShownAt < 0 && !tree.Running() && tree.Tree().Count() > 1) {
                    treeShownAt = total.elapsed();
                    treeNodes = tree.Tree().Count();
                } else if (treeShownAt >= 0 && total.elapsed() - treeShownAt > 1000) {
                    watchdog.stop();
                    app.quit();
                } else if (treeAt >= 0 && total.elapsed() - treeAt > 60000) {
                    std::fprintf(stderr, "the tree was not shown within a minute\n");
                    watchdog.stop();
                    app.quit();
                }
                return;
            }
            if (closeDuringCrawl && total.isValid()) {
                if (closeAt < 0 && ProjectData().PageStore.Count() >= std::max(1, pages / 2)) {
                    closeNow();
                } else if (closeAt >= 0 && !w.isVisible()) {
                    closed();
                }
                return;
            }
            // Without pages: ten seconds of the idle window, the baseline of the machine. After a
            // crawl the window stays three seconds more, for what its end still does once idle.
            const bool idle = w.Controller().IsIdle() && !w.Controller().Busy();
            if (!idle) idleSince = -1;
            if (idle && idleSince < 0 && total.isValid()) idleSince = total.elapsed();
            if (total.isValid() && total.elapsed() > (pages > 0 ? 1000 : 10000) && idle &&
                (pages == 0 || total.elapsed() - idleSince >= 3000)) {
                crawled = ProjectData().PageStore.Count();
                if (shots) w.grab().save(QString::fromUtf8(shots) + "/program-after-crawl.png");
                watchdog.stop();
                app.quit();  // closes the window, which closes the project
            }
        });
        poll.start();
        QTimer::singleShot(4000, [&] {
            if (shots) w.grab().save(QString::fromUtf8(shots) + "/program-crawling.png");
        });
        QTimer scroller;
        ScrollGridWhileAlive(w, scroller);
        app.exec();
        scroller.stop();
        // The window's teardown may turn the event loop: nothing of ours may look at it then.
        poll.stop();
        armer.stop();
        watchdog.stop();
        if (recrawl)
            std::printf(
                "crawled %d pages in %.1f s, then again: longest gap in the 3 s after the new start %lld "
                "ms\n",
                firstCrawlPages, firstCrawlSecs / 1000.0, static_cast<long long>(recrawlGap));
        if (switchAway)
            std::printf(
                "crawled %d pages in %.1f s, then closed the project: longest gap in the 3 s after %lld ms\n",
                crawled, firstCrawlSecs / 1000.0, static_cast<long long>(switchGap));
        if (buildTree)
            std::printf(
                "crawled %d pages in %.1f s, then Build Tree: %d nodes shown after %lld ms, longest gap from "
                "the press until 1 s after %lld ms\n",
                crawled, firstCrawlSecs / 1000.0, treeNodes, static_cast<long long>(treeShownAt - treeAt),
                static_cast<long long>(treeGap));
        if (pauseDuringCrawl)
            std::printf(
                "paused at %d pages: settled after %lld ms, longest gap from the press until 3 s after %lld "
                "ms\n",
                crawled, static_cast<long long>(pauseSettledAt - pauseAt), static_cast<long long>(pauseGap));
        if (xqueryRule)
            std::printf(
                "the first start with an XQuery rule (helper started %d times): longest gap from the press "
                "until 3 s after the crawl began (at %.2f s) %lld ms\n",
                XQueryEngineStarts(), scanningAt / 1000.0, static_cast<long long>(xqueryGap));
        if (resume) {
            for (const auto& [gap, when] : resumeGaps)
                if (resumedLastAt >= 0 && when >= resumedLastAt - 100)
                    resumeEndGap = std::max(resumeEndGap, gap);
            std::printf(
                "paused, report of %d rows built in %lld ms and kept in front, resumed to %d pages: the end "
                "(from "
                "its last page at %.1f s until the report of %d rows was shown again %lld ms later, and 3 s "
                "after): longest gap %lld ms\n",
                reportRows, static_cast<long long>(reportShownAt - reportAt), crawled, resumedLastAt / 1000.0,
                reshownRows, static_cast<long long>(reshownAt - resumedLastAt),
                static_cast<long long>(resumeEndGap));
        }
        if (deleteDuringRebuild)
            std::printf(
                "crawled %d pages in %.1f s, report of %d rows built in %lld ms; Delete URL during its "
                "rebuild "
                "(%s): the press took %lld ms, the report of %d rows was shown again %lld ms later; longest "
                "gap "
                "from the press until 1 s after %lld ms\n",
                crawled, firstCrawlSecs / 1000.0, delReportRows,
                static_cast<long long>(delReportShownAt - delReportAt),
                rebuildRanAtPress ? "the rebuild was reading the links" : "no rebuild was seen",
                static_cast<long long>(secondPressMs), delReshownRows,
                static_cast<long long>(delReshownAt - secondDeleteAt), static_cast<long long>(deleteGap));
        if (rescanRows)
            std::printf(
                "crawled %d pages in %.1f s; Rescan URL of %d rows: the press took %lld ms, settled %lld ms "
                "later; longest gap from the press until 1 s after %lld ms\n",
                crawled, firstCrawlSecs / 1000.0, rescanned, static_cast<long long>(rescanPressMs),
                static_cast<long long>(rescanSettledAt - rescanAt), static_cast<long long>(rescanGap));
        if (deleteThenRescan)
            std::printf(
                "crawled %d rows in %.1f s; Delete URL of %d rows: settled after %lld ms (%.0f rows a "
                "second), "
                "longest gap meanwhile %lld ms; then Rescan URL of the home page: settled after %lld ms, "
                "longest gap from the press until 1 s after %lld ms\n",
                crawled, firstCrawlSecs / 1000.0, drDeleted, static_cast<long long>(drDeletedAt - drDeleteAt),
                drDeletedAt > drDeleteAt ? drDeleted * 1000.0 / double(drDeletedAt - drDeleteAt) : 0.0,
                static_cast<long long>(drDeleteGap), static_cast<long long>(drRescanSettledAt - drRescanAt),
                static_cast<long long>(drRescanGap));
        if (!pauseDuringCrawl && !closeDuringCrawl && !resume && !deleteDuringRebuild && !rescanRows &&
            !deleteThenRescan && lastGrowAt >= 0) {
            qint64 endGap = 0;
            for (const auto& [gap, when] : longGaps)
                if (when >= lastGrowAt - 100) endGap = std::max(endGap, gap);
            std::printf(
                "the crawl's end (from its last page at %.1f s to 3 s after idle): longest gap %lld ms\n",
                lastGrowAt / 1000.0, static_cast<long long>(endGap));
        }
        if (closeDuringCrawl || recrawl)
            std::printf(
                "close during the crawl at %d pages: window gone after %lld ms, longest gap meanwhile %lld "
                "ms\n",
                crawled, static_cast<long long>(closedAt - closeAt), static_cast<long long>(closeGap));
        for (auto it = w.Controller().LogLines().rbegin(); it != w.Controller().LogLines().rend(); ++it)
            std::fprintf(stderr, "log: [%s] %s\n", it->Title.c_str(), it->Msg.c_str());
        std::sort(gaps.begin(), gaps.end());
        const double secs = total.elapsed() / 1000.0;
        const qint64 maxGap = gaps.empty() ? 0 : gaps.back();
        const qint64 p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
        std::fprintf(stderr, "server answered %d requests\n", hits.load());
        if (pages > 0)
            std::printf("the crawl's start%s: longest gap in the 3 s after it %lld ms\n",
                        viaProxy
                            ? (" through a proxy (" + std::to_string(proxied.load()) + " requests)").c_str()
                            : "",
                        static_cast<long long>(startGap));
        TStallProfiler::Instance().PrintSummary("crawl");
        for (const auto& [gap, when] : longGaps)
            std::fprintf(stderr, "gap of %lld ms at %.1f s\n", static_cast<long long>(gap), when / 1000.0);
        std::printf(
            "crawled %d pages in %.1f s with %d threads; event-loop ticks %zu, longest gap %lld ms "
            "(timer 10 ms), 99th percentile %lld ms\n",
            crawled, secs, threads, gaps.size(), static_cast<long long>(maxGap), static_cast<long long>(p99));
        QElapsedTimer teardown;
        teardown.start();
        host.reset();
        if (closeDuringCrawl || recrawl)
            std::printf("teardown after the window closed: %lld ms\n",
                        static_cast<long long>(teardown.elapsed()));
    }
    if (openOnly || reopen) MeasureOpen(app, openOnly && switchAway);
    loop.shutdown();
    MainLoop::setInstance(nullptr);
    srv.stop();
    server.join();
    if (viaProxy) {
        proxy.stop();
        proxyThread.join();
    }
    CurlGlobalShutdown();
    if (!keptHome || !*keptHome) std::filesystem::remove_all(home);
    return 0;
}
