// Writes and reads back pages and links through the project tables, as a crawl and a project
// load do, and prints rows per second.
// Usage: tables_bench [links (default 50000000)] [pages (default 1000000)]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"

using namespace kes;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a long run cannot distort a rate.
static double Seconds(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

// Runs four timed phases on one temporary database: write pages, read them back, write links, read
// them back. The order matters, since each read phase counts what the write phase before it
// stored.
int main(int argc, char** argv) {
    const long long linkCount = argc > 1 ? std::atoll(argv[1]) : 50'000'000LL;
    const int pageCount = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrova_tables_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    TPageModel::Options o;
    o.startMetaDataPusher = true;
    TProjectData model(o);
    model.SetCurrentProjectDomain("example.com", false);
    TBase base;
    base.Open(dir / "bench.db3", true);
    TProject project;
    project.ID = 1;
    CreatePagesTable(&project, base);
    CreateLinksTable(&project, base);
    // The 1 here, in GetLinksTableName and in the lnk1 of the query below is project.ID, so they
    // have to change together.
    PrepareProjectInsertQueries(1, base);

    // Pages: HTML records with the usual fields, written in batches of 150 as the page writer does.
    auto t0 = Clock::now();
    {
        TURIHTML page;
        TStringWithTrigger title;
        // The outer loop has no step of its own because the inner one advances i. A million pages
        // make 6,667 transactions, the last holding 100 rows.
        for (int i = 1; i <= pageCount;) {
            TTransaction tr(base);
            for (int k = 0; k < 150 && i <= pageCount; ++k, ++i) {
                // One object serves all rows, so it is cleared first to keep a field of the
                // previous page from leaking into the next.
                page.Clear();
                page.SetURL("https://example.com/catalog/item-" + std::to_string(i) + ".html");
                page.ID = i;
                page.Code = 200;
                page.SetStatus("200 OK");
                page.SetContentType("text/html; charset=utf-8");
                page.SetServer("nginx");
                page.Size = 20000 + i % 1000;
                page.WordCount = 500;
                page.TimeLoad = 120;
                page.SetMinClickDepth(i % 7);
                std::string err;
                if (!DBInsert(page, &err)) {
                    std::fprintf(stderr, "insert failed: %s\n", err.c_str());
                    return 1;
                }
            }
            tr.Commit();
        }
    }
    double wp = Seconds(t0);
    std::printf("pages written: %d in %.2f s, %.0f rows/s\n", pageCount, wp, pageCount / wp);

    t0 = Clock::now();
    // The callback frees each page as it is handed over, so the loaded pages do not pile up in
    // memory.
    std::int64_t read = LoadProjectPagesInto(
        &project, [](std::unique_ptr<TURIItem>& p) { p.reset(); }, {}, base);
    double rp = Seconds(t0);
    std::printf("pages read:    %lld in %.2f s, %.0f rows/s\n", static_cast<long long>(read), rp, read / rp);

    // Links: fifty per page on average, written per page inside batches of 150 pages.
    TURIHTML src("https://example.com/src");
    TLinkList links;
    const int perPage = 50;
    for (int k = 0; k < perPage; ++k) {
        // Targets are spread 7,919 apart, from item-0 to item-388031, and are the same fifty for
        // each source page.
        TLink* l =
            links.Add("https://example.com/catalog/item-" + std::to_string(k * 7919) + ".html", ltLink);
        l->Anchor = "Item " + std::to_string(k);
        // All the links point at the one src object, so changing src.ID below moves the whole list
        // to another source page without rebuilding it.
        l->SrcPage = &src;
    }
    TLinksInserter ins(GetLinksTableName(1), base);
    t0 = Clock::now();
    long long written = 0;
    int pageID = 1;
    // A full batch is 150 lists of 50, or 7,500 links in one transaction.
    while (written < linkCount) {
        TTransaction tr(base);
        for (int k = 0; k < 150 && written < linkCount; ++k) {
            // Keeps the ID within 1 to pageCount: it starts at 2, climbs to pageCount, then wraps
            // to 1.
            src.ID = pageID++ % pageCount + 1;
            // Fewer links than a whole list remain, so they go in singly to stop at linkCount. For
            // 120 links, that is two lists and then 20 single rows.
            if (linkCount - written < perPage) {
                for (TLink* l : links.Items()) {
                    if (written >= linkCount) break;
                    written += ins.WriteLink(*l);
                }
            } else {
                written += ins.WriteLinks(links);
            }
        }
        tr.Commit();
    }
    double wl = Seconds(t0);
    std::printf("links written: %lld in %.2f s, %.0f rows/s\n", written, wl, written / wl);

    t0 = Clock::now();
    long long got = 0;
    {
        // Held until the block ends, so the lock covers the entire read.
        TBaseLock lk(base);
        TFastQuery q(
            "SELECT type, url_from_id, url_to, text, title, alt, no_follow, hreflang, internal FROM lnk1",
            base);
        TLink l;
        for (q.Open(); !q.Eof(); q.Next()) {
            // Indexes follow the SELECT order: 2 is url_to, 0 is type and 3 is text. Reordering
            // the columns means changing these too.
            l.SetURL(q.AsText(2));
            l.LinkType = static_cast<std::uint8_t>(q.AsInt(0));
            l.Anchor = q.AsText(3);
            ++got;
        }
    }
    double rl = Seconds(t0);
    std::printf("links read:    %lld in %.2f s, %.0f rows/s\n", got, rl, got / rl);

    PrepareProjectInsertQueries(0, base);
    base.Close();
    // Comes after Close so that the database file is no longer in use when its folder goes.
    std::filesystem::remove_all(dir);
    return 0;
}
