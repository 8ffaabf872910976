// Internal PageRank at site scale: N pages with L links each (default 100,000 and 50, so five
// million links), 15 iterations, then the save of every page's value into a pages table.
// Prints the time of the run, of one iteration and of the save.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analysis/pagerank.h"
#include "bench_clock.h"
#include "foundation/base.h"
#include "foundation/config_storage.h"
#include "foundation/project.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"

int main(int argc, char** argv) {
    using namespace kes;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int links = argc > 2 ? std::atoi(argv[2]) : 50;
    const int iterations = argc > 3 ? std::atoi(argv[3]) : 15;
    TPageModel::Options opt;
    opt.startMetaDataPusher = false;
    TProjectData model(opt);
    model.SetCurrentProjectDomain("example.com", false);
    TProjectData& lists = model;
    auto& store = lists.PageStore;
    auto& g = lists.ProjectNodesList;

    auto t = clk::now();
    std::vector<TURIItem*> pages;
    pages.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/p" + std::to_string(i));
        p->Code = 200;
        // The raw pointer is taken before Add is handed the owning one. The node list and the
        // inserts further down use these pointers, so the store must outlive them.
        pages.push_back(p.get());
        store.Add(p);
    }
    // All nodes are made before any link, because a link may point to a page with a higher number
    // than its source.
    for (TURIItem* p : pages) g.AddNewNode(p);
    // Links: skewed towards low page numbers (menus, hubs), one in twenty nofollow.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < n; ++i) {
        auto* src = static_cast<TNodeInternal*>(g.Items(i));
        for (int k = 0; k < links; ++k) {
            // Both factors are below 1, so the index stays within 0 to n - 1. Their product leans
            // towards zero: about half the links land on the first 19% of the pages. Nothing stops
            // a page from linking to itself or to the same target twice.
            const int target = static_cast<int>(static_cast<double>(n) * u(rng) * u(rng));
            // With 50 links per page, k = 0, 20 and 40 are nofollow, so three on each page.
            src->LinkTo(g.Items(target), k % 20 == 0, false);
        }
    }
    std::printf("graph: %d pages, %lld links, built in %.2f s\n", n, static_cast<long long>(n) * links,
                Secs(t));

    TPageRankCalculator pr;
    pr.NodesList = &g;
    pr.PageView = &store.Items();
    pr.MaxIterations = iterations;
    t = clk::now();
    pr.Run();
    const double run = Secs(t);
    // A run with no iterations measures the set-up alone, and subtracting it leaves the cost of
    // iterating. For example, 1.6 s less 0.1 s over 15 iterations is 100 ms each, or 20 ns per
    // link with five million links. Neither run has a project or database set, so no save is mixed
    // in.
    pr.MaxIterations = 0;
    t = clk::now();
    pr.Run();
    const double setup = Secs(t);
    std::printf(
        "run: %d iterations in %.3f s (setup %.3f s, %.1f ms per iteration, %.2f ns per link and "
        "iteration)\n",
        iterations, run, setup, (run - setup) * 1000.0 / iterations,
        (run - setup) * 1e9 / iterations / (static_cast<double>(n) * links));

    // The save: every page's value into pg1 of a temporary database, one transaction.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrova-prbench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        TBase db;
        CreateDefaultDatabase(dir / "Base.db3", db);
        db.ExecSQLChecked(PagesTableCreateSQL("pg1"));
        {
            // The rows are inserted with the IDs the pages hold in the store, and committed before
            // the clock starts, so the timed run finds them in place and their insertion isn't
            // measured.
            TTransaction tr(db);
            TFastQuery q("INSERT INTO pg1 (id, url, page_type) VALUES (:ID, :URL, 1)", db);
            for (TURIItem* p : pages) {
                q.BindInt("ID", p->ID).BindText("URL", p->CompressedURL());
                q.ExecSQL();
            }
            tr.Commit();
        }
        TProject project;
        project.ID = 1;
        pr.Project = &project;
        pr.Base = &db;
        // Puts the count back after the zero used for the set-up run. This time covers set-up,
        // iterations and save together, so the save's share is the excess over the first run.
        pr.MaxIterations = iterations;
        t = clk::now();
        pr.Run();
        std::printf("run with save: %.3f s (saved %s)\n", Secs(t),
                    pr.Saved() ? "yes" : pr.LastError().c_str());
    }
    // The block above has closed the database by the time its directory is removed.
    std::filesystem::remove_all(dir);
    return 0;
}
