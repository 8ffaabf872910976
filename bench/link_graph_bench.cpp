// Link graph at crawl scale: N nodes with L links each (default one million and fifty), the
// links stored in a nodes table and loaded back. Prints time per link and bytes per link, then
// how long the skeleton takes to be derived again after a twelfth of the pages went.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "foundation/base.h"
#include "foundation/project.h"
#include "model/link_skeleton.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace {
std::size_t Heap() {
    return mallinfo2().uordblks;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace kes;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int links = argc > 2 ? std::atoi(argv[2]) : 50;
    TPageModel::Options opt;
    opt.startMetaDataPusher = false;
    TProjectData model(opt);
    model.SetCurrentProjectDomain("example.com", false);
    TProjectData& lists = model;
    auto& store = lists.PageStore;
    auto& g = lists.ProjectNodesList;

    std::vector<TURIItem*> pages;
    for (int i = 0; i < n; ++i) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/p" + std::to_string(i));
        p->Code = 200;
        static_cast<TURIHTML*>(p.get())->SetMinClickDepth(i == 0 ? 0
                                                                 : 1 + static_cast<int>(std::log2(i + 1)));
        pages.push_back(p.get());
        store.Add(p);
    }
    auto makeNodes = [&] {
        std::size_t h = Heap();
        auto t = clk::now();
        for (TURIItem* p : pages) g.AddNewNode(p);
        std::printf("  %d nodes: %.3f s, %.1f bytes/node\n", n, Secs(t), static_cast<double>(Heap() - h) / n);
    };
    std::printf("build graph:\n");
    makeNodes();

    std::mt19937 rng(5);
    std::vector<std::int32_t> targets(static_cast<std::size_t>(n) * static_cast<std::size_t>(links));
    for (auto& t : targets) t = static_cast<std::int32_t>(rng() % static_cast<unsigned>(n));
    std::vector<TNodeLinkListRec> rows;
    rows.reserve(targets.size());
    std::size_t h = Heap();
    auto t = clk::now();
    for (int i = 0; i < n; ++i) {
        auto* src = static_cast<TNodeInternal*>(g.Items(i));
        for (int k = 0; k < links; ++k) {
            TNodeBasic* tgt = g.Items(targets[static_cast<std::size_t>(i) * links + k]);
            TNodeLinkRec r = src->LinkTo(tgt, k % 10 == 0, false);
            rows.push_back({src->PageID(), tgt->PageID(), r.State()});
        }
    }
    double s = Secs(t);
    double total = static_cast<double>(n) * links;
    std::size_t linkHeap = Heap() - h;  // the row list was reserved before h
    std::printf("  %.0f links: %.3f s, %.0f ns/link, %.2f bytes/link (heap), records %.2f bytes/link\n",
                total, s, s * 1e9 / total, static_cast<double>(linkHeap) / total,
                static_cast<double>(g.LinkRecordBytes()) / total);
    std::vector<std::int32_t>().swap(targets);

    // Store the links in a nodes table.
    auto file = std::filesystem::temp_directory_path() /
                ("kestrova_graph_bench_" + std::to_string(getpid()) + ".db3");
    GlobalBase().Open(file, true);
    GlobalBase().ExecuteSQL("PRAGMA synchronous=OFF");
    GlobalBase().ExecuteSQL(
        "CREATE TABLE IF NOT EXISTS nd1 (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,td_cd SMALLINT "
        "NOT NULL "
        "DEFAULT -1,page_id INTEGER NOT NULL DEFAULT 0,inout_id INTEGER NOT NULL DEFAULT 0,state INTEGER NOT "
        "NULL "
        "DEFAULT 0);");
    GlobalBase().ExecuteSQL("CREATE INDEX IF NOT EXISTS page_idnd1 ON nd1(page_id)");
    GlobalBase().ExecuteSQL("CREATE INDEX IF NOT EXISTS inout_idnd1 ON nd1(inout_id)");
    t = clk::now();
    {
        TTransaction tr;
        TFastQuery q("INSERT INTO nd1 (page_id, inout_id, state) VALUES (:PGID, :TID, :ST);");
        for (const auto& r : rows) q.BindInt(0, r.PageID).BindInt(1, r.InOutID).BindInt(2, r.State).ExecSQL();
        tr.Commit();
    }
    std::printf("store %.0f rows in nd1: %.1f s (%.0f ns/row)\n", total, Secs(t), Secs(t) * 1e9 / total);
    std::vector<TNodeLinkListRec>().swap(rows);

    // Load back: fresh nodes, links from the table.
    g.Clear();
    std::printf("load graph:\n");
    makeNodes();
    TProject project;
    project.ID = 1;
    g.SetProject(&project);
    h = Heap();
    t = clk::now();
    g.DBLoadLinkNodes(nullptr);
    s = Secs(t);
    std::printf("  %.0f links from the table: %.1f s, %.0f ns/link, %.2f bytes/link (heap)\n", total, s,
                s * 1e9 / total, static_cast<double>(Heap() - h) / total);
    std::printf("  graph total (nodes, records, indexes): %.1f MB\n",
                static_cast<double>(g.MemoryBytes()) / 1e6);

    // A removal's end: a twelfth of the pages (one range of IDs, as a folder) goes, and the
    // skeleton is derived again, from what went and, once a node was added, whole.
    std::printf("skeleton after a removal:\n");
    t = clk::now();
    std::vector<TSkeletonMark> marks = DeriveSkeleton(g);
    std::printf("  whole, as loaded: %.3f s, %zu marks\n", Secs(t), marks.size());
    std::vector<TURIItem*> folder(pages.begin() + n / 3, pages.begin() + n / 3 + n / 12);
    t = clk::now();
    for (std::size_t from = 0; from < folder.size(); from += 1000)
        g.RemoveLinkedNodes(std::span<TURIItem* const>(folder.data() + from,
                                                       std::min<std::size_t>(1000, folder.size() - from)));
    std::printf("  %zu pages taken out: %.3f s\n", folder.size(), Secs(t));
    t = clk::now();
    g.DropRecordsOfRemovedNodes();
    std::printf("  end pass: %.3f s\n", Secs(t));
    t = clk::now();
    marks = DeriveSkeleton(g);
    std::printf("  from what went: %.3f s, %zu marks\n", Secs(t), marks.size());
    g.AddNewNode(pages[static_cast<std::size_t>(n / 3)]);  // a node added: the next walk is whole
    t = clk::now();
    marks = DeriveSkeleton(g);
    std::printf("  whole: %.3f s, %zu marks\n", Secs(t), marks.size());
    GlobalBase().Close();
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + "-wal");
    std::filesystem::remove(file.string() + "-shm");
    return 0;
}
