// Opens a saved project as the main window does when it becomes current: its tables (vocabularies,
// pages, anchors, self links), the statistics and chains on a worker (the grid shows the rows
// then), then the link graph, and prints the time of each stage.
// Usage: project_open_bench [pages (default 100000)] [graph links per page (default 10)]
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "crawler/chains.h"
#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/link_graph.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/stored_vocabulary.h"
#include "model/uri_item.h"
#include "ui/control/link_graph_rebuild.h"
#include "ui/control/project_tables.h"

using namespace kes;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a run cannot distort a stage.
static double Seconds(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

int main(int argc, char** argv) {
    const int pageCount = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int linksPerPage = argc > 2 ? std::atoi(argv[2]) : 10;
    // The process ID in the name keeps two runs at the same time from writing to one database.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrova_open_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        TProjectData model;
        model.SetCurrentProjectDomain("example.com", false);
        model.ProjectRootURL = "https://example.com/";
        TBase& base = GlobalBase();
        base.Open(dir / "bench.db3", true);
        TProject project;
        project.SetURL("https://example.com/");
        project.ID = 1;
        project.LastScanDate = 46000;
        // The number 1 ties the setup together: the project's ID, the pages table name, the
        // prepared insert queries and the literal nd1 in the INSERT below. Change them together.
        model.PagesTableName = PagesTableNameByID(1);
        SetVocabulariesProject(model, &project);
        ProjectData().ProjectNodesList.SetProject(&project);
        CreatePagesTable(&project, base);
        CreateNodesTable(&project, base);
        PrepareProjectInsertQueries(1, base);

        auto t0 = Clock::now();
        {
            TURIHTML page;
            // The outer loop has no step of its own; the inner loop advances i, and each pass is
            // one transaction of up to 500 rows. With 1200 pages the transactions hold 500, 500
            // and 200 rows.
            for (int i = 1; i <= pageCount;) {
                TTransaction tr(base);
                for (int k = 0; k < 500 && i <= pageCount; ++k, ++i) {
                    // One page object serves for all the inserts, so it is cleared before the next
                    // page's values go in.
                    page.Clear();
                    page.SetURL(i == 1 ? std::string("https://example.com/")
                                       : "https://example.com/catalog/item-" + std::to_string(i) + ".html");
                    page.ID = i;
                    page.Code = 200;
                    page.SetStatus("200 OK");
                    page.SetContentType("text/html; charset=utf-8");
                    page.SetServer("nginx");
                    page.Size = 20000 + i % 1000;
                    page.WordCount = 500;
                    page.TimeLoad = 120;
                    // The start page has depth 0 and the others 1 to 7: page 13 gets 1 + 13 % 7 =
                    // 7, page 14 gets 1.
                    page.SetMinClickDepth(i == 1 ? 0 : 1 + i % 7);
                    std::string err;
                    if (!DBInsert(page, &err)) {
                        std::fprintf(stderr, "insert failed: %s\n", err.c_str());
                        return 1;
                    }
                }
                tr.Commit();
            }
            TTransaction tr(base);
            TFastQuery q("INSERT INTO nd1 (page_id, inout_id, state) VALUES (:P, :T, :S)", base);
            for (int i = 1; i <= pageCount; ++i)
                for (int k = 1; k <= linksPerPage; ++k) {
                    // The targets are computed, not random, so the same arguments give the same
                    // links. With 100,000 pages, link 1 of page 1 goes to (7919 + 104729) % 100000
                    // + 1 = 12649; the + 1 is there because page IDs start at 1.
                    q.BindInt(0, i).BindInt(1, (i * 7919 + k * 104729) % pageCount + 1).BindInt(2, 0);
                    q.ExecSQL();
                }
            tr.Commit();
            // Must come before ClearStorages below: the timed load reads the vocabularies back
            // from the database.
            SaveProjectVocabularies(model, base);
        }
        std::printf("prepared %d pages and %d graph links in %.2f s\n", pageCount, pageCount * linksPerPage,
                    Seconds(t0));
        {
            // Empties the page store so that the timed load fills it from the database. The lock
            // has a block of its own and is released before LoadProjectTables runs.
            TWriteLock w(ProjectData().PageStore);
            ProjectData().PageStore.Clear();
        }
        model.ClearStorages();

        // Nothing here sets this flag; it is passed because the load and the graph rebuild take
        // one.
        std::atomic<bool> cancelled{false};
        TProgress2Model progress;
        // start stays fixed while t0 is restarted for each stage, so the rows and total times
        // below are running sums and not further stages.
        const auto start = Clock::now();
        t0 = start;
        const TLoadResult r = LoadProjectTables(model, project, base, cancelled, progress);
        const double tables = Seconds(t0);
        t0 = Clock::now();
        {
            // The write lock covers just the recalculation and is given up before the chains are
            // built from the same store.
            TWriteLock w(ProjectData().PageStore);
            ProjectData().PageStore.ReCalculateStats();
        }
        const double stats = Seconds(t0);
        t0 = Clock::now();
        BuildRedirectChains(ProjectData().PageStore, ProjectData().RedirectChainList);
        BuildCanonicalChains(ProjectData().PageStore, ProjectData().CanonicalChains);
        const double chains = Seconds(t0);
        const double rows = Seconds(start);
        t0 = Clock::now();
        RebuildLinkGraph(ProjectData().PageStore, ProjectData().ProjectNodesList, cancelled, &progress);
        const double graph = Seconds(t0);
        const double total = Seconds(start);
        // A database error is added to this line and does not stop the run, so look for it before
        // trusting the times. The rate is pages divided by load time: 100,000 pages in 0.5 s print
        // as 200000 rows/s.
        std::printf("tables: %.3f s (%d pages, %.0f rows/s)%s%s\n", tables, ProjectData().PageStore.Count(),
                    ProjectData().PageStore.Count() / tables,
                    r.DBError.empty() ? "" : " db error: ", r.DBError.c_str());
        std::printf("statistics: %.3f s, chains: %.3f s, link graph: %.3f s (%d nodes)\n", stats, chains,
                    graph, ProjectData().ProjectNodesList.Count());
        std::printf("rows shown after %.3f s; project opened (link graph in) in %.3f s\n", rows, total);
        // Undoes the setup in reverse order while the base is still open. The project is declared
        // after the model and so destroyed before it; the node list and vocabularies must let go
        // of its address first.
        PrepareProjectInsertQueries(0, base);
        ProjectData().ProjectNodesList.SetProject(nullptr);
        SetVocabulariesProject(model, nullptr);
        base.Close();
    }
    // Runs after the inner block has ended, when the base is closed and the model is gone.
    std::filesystem::remove_all(dir);
    return 0;
}
