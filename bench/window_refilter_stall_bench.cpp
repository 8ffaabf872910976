// How long the main window's event loop stalls when the pages grid is sorted, a result tab is
// switched, the settings' changed rules are applied and a statistics row is picked, with a
// million pages in the project. A 2 ms timer watches the loop; the longest gap between two of
// its ticks while each action runs (until its refilter is in) is the stall a user would feel.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Usage: window_refilter_stall_bench [pages (default 1000000)]
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/locked_object.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "ui/control/chain_counters.h"
#include "ui/control/settings_session.h"
#include "ui/control/window_types.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/view_filter_host.h"
#include "ui/qt/qt_main_loop.h"

using namespace kes;

namespace {

// Runs the loop until done() holds, at most ms.
bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The longest gap of the loop while action runs and its refilter lands (plus a short settle).
qint64 Stall(TMainFormQuorvinKestrova& w, const std::function<void()>& action) {
    TViewFilterHost& host = ViewFilterHost(w);
    RunUntil([&] { return !host.Refiltering(); }, 60000);
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer watchdog;
    watchdog.setInterval(2);
    QObject::connect(&watchdog, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    RunUntil([] { return false; }, 50);
    sinceTick.start();
    watchdog.start();
    QTimer::singleShot(0, action);
    RunUntil([] { return false; }, 30);
    RunUntil([&] { return !host.Refiltering(); }, 60000);
    RunUntil([] { return false; }, 200);
    watchdog.stop();
    return std::max(longest, sinceTick.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto home = std::filesystem::temp_directory_path() / ("kestrova_stall_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("KESTROVA_HOME", home.c_str(), 1);

    // A one-page site makes the project current; the million pages are added to it after.
    httplib::Server srv;
    srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>Home</title></head><body>home</body></html>", "text/html");
    });
    const int port = srv.bind_to_any_port("127.0.0.1");
    std::thread server([&] { srv.listen_after_bind(); });

    QApplication app(argc, argv);
    InitPaths();
    InitSettings();
    CurlGlobalInit();
    InstallPageParserHooks();
    InstallScrapingHandler();
    QtMainLoop loop;
    MainLoop::setInstance(&loop);
    {
        auto host = CreateAndShowMainWindow();
        auto& w = host->Window();
        w.resize(1366, 768);
        AppConfig().CheckFileRobots = false;
        w.findChild<QLineEdit*>("fldURL")->setText(QString("http://127.0.0.1:%1/").arg(port));
        w.Controller().ActionStart();
        RunUntil([&] { return w.Controller().IsIdle() && !w.Controller().Busy(); }, 60000);
        std::fprintf(stderr, "adding %d pages...\n", pages);
        {
            TFilteredPageList& store = ProjectData().PageStore;
            TWriteLock lock(store);
            for (int i = 0; i < pages; ++i) {
                auto p = CreateURIItemByType(ptHTML, "http://127.0.0.1:" + std::to_string(port) +
                                                         "/section-" + std::to_string(i % 977) + "/item-" +
                                                         std::to_string(i) + ".html");
                p->Code = i % 50 == 0 ? 404 : 200;
                // Add offers the page to the view itself.
                store.Add(p);
            }
        }
        w.ResultTabs().PagesChanged();
        ViewFilterHost(w).ReloadGrid();
        std::printf("pages in the view: %d\n", ProjectData().PageStore.View().Count());

        TPagesGrid* grid = w.findChild<TPagesGrid*>("lsPages");
        const auto sortBy = [&](int column) { return [grid, column] { grid->Model().HeaderClick(column); }; };
        std::printf("%-40s %8s\n", "action", "longest stall ms");
        std::printf("%-40s %8lld\n", "sort: header click on URL",
                    static_cast<long long>(Stall(w, sortBy(0))));
        std::printf("%-40s %8lld\n", "sort: same header again (descending)",
                    static_cast<long long>(Stall(w, sortBy(0))));
        std::printf("%-40s %8lld\n", "sort: header click on Code",
                    static_cast<long long>(Stall(w, sortBy(1))));
        for (const int tab : {tabInternal, tabTitle, tabHeadings, tabDuplicates, tabAllLinks})
            std::printf("%-40s %8lld\n", ("tab switch to " + std::to_string(tab)).c_str(),
                        static_cast<long long>(Stall(w, [&w, tab] { w.ResultTabs().SelectPageTab(tab); })));
        std::printf("%-40s %8lld\n", "settings OK with changed rules", static_cast<long long>(Stall(w, [&w] {
                        ApplySettingsToLoadedProject(
                            ProjectData(), nullptr, true, nullptr, [&w](TPreparedViewChange prepare) {
                                ViewFilterHost(w).ChangeViewAfter(std::move(prepare));
                            });
                    })));
        auto* tree = w.findChild<QTreeView*>("lsCrawlStats");
        for (int row = 1; tree && row <= 3 && row < tree->model()->rowCount(); ++row)
            std::printf("%-40s %8lld\n", ("statistics pick: crawl row " + std::to_string(row)).c_str(),
                        static_cast<long long>(
                            Stall(w, [tree, row] { tree->setCurrentIndex(tree->model()->index(row, 0)); })));
        auto* quick = w.findChild<QLineEdit*>("edQFilter");
        const auto typeQuick = [quick](const char* text) {
            return [quick, text] {
                quick->setText(text);
                emit quick->returnPressed();
            };
        };
        std::printf("%-40s %8lld\n", "quick filter: \"item-1\"",
                    static_cast<long long>(Stall(w, typeQuick("item-1"))));
        std::printf("%-40s %8lld\n", "quick filter: cleared",
                    static_cast<long long>(Stall(w, typeQuick(""))));
        std::printf("pages in the view at the end: %d\n", ProjectData().PageStore.View().Count());
    }
    loop.shutdown();
    MainLoop::setInstance(nullptr);
    srv.stop();
    server.join();
    CurlGlobalShutdown();
    std::filesystem::remove_all(home);
    return 0;
}
