// Builds every link-centred custom report over a generated project (HTML pages, images, external
// pages on many domains, links in the links table and in memory) and prints the seconds each
// takes, then the filter and sort of the largest view.
// Usage: custom_report_bench [pages (default 100000)] [links per page (default 20)]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"

using namespace kes;
using Clock = std::chrono::steady_clock;

// Wall time in seconds from a to now, read from the steady clock, so a change of the system time
// during a run does not reach the figures.
static double Seconds(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

int main(int argc, char** argv) {
    // Line buffering makes each result appear as soon as it is printed, even when the output goes
    // to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int pageCount = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int perPage = argc > 2 ? std::atoi(argv[2]) : 20;
    // The process id in the name gives runs that overlap a folder and a database of their own.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrova_custom_report_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    TProjectData model;
    model.SetCurrentProjectDomain("example.com", false);
    TProjectData& lists = model;
    TBase base;
    base.Open(dir / "bench.db3", true);
    TProject project;
    // The number must agree with GetLinksTableName(1) below: the table is created for this project
    // and filled by that name.
    project.ID = 1;
    CreateLinksTable(&project, base);

    // Pages: HTML pages with a spread of response codes, one image per 10 pages, external pages
    // on 2,000 domains.
    std::vector<TURIItem*> html, images, external;
    auto add = [&](std::uint8_t type, const std::string& url, int code) {
        auto p = CreateURIItemByType(type, url);
        p->Code = static_cast<std::uint16_t>(code);
        // The plain pointer is read before p goes to the store, so it holds whatever Add does with
        // p. The links made later point at these pages, so they must stay in the store until the
        // reports are done.
        TURIItem* raw = p.get();
        lists.PageStore.CheckHomepageDupe(raw);
        lists.PageStore.Add(p);
        return raw;
    };
    {
        TWriteLock w(lists.PageStore);
        for (int i = 0; i < pageCount; ++i) {
            const int r = i % 100;
            // Of every 100 pages 90 get 200, four 301, four 404, one 500 and one 0. Page 0, the
            // home page, has r = 0 and so code 200.
            const int code = r < 90 ? 200 : r < 94 ? 301 : r < 98 ? 404 : r < 99 ? 500 : 0;
            html.push_back(add(ptHTML,
                               i == 0 ? "https://example.com/"
                                      : "https://example.com/catalog/item-" + std::to_string(i) + ".html",
                               code));
        }
        for (int i = 0; i < pageCount / 10; ++i)
            images.push_back(add(ptImage, "https://example.com/img/" + std::to_string(i) + ".png", 200));
        for (int i = 0; i < 10'000; ++i)
            external.push_back(add(ptHTML,
                                   "https://" + std::string(i % 3 ? "" : "www.") + "site" +
                                       std::to_string(i % 2000) + ".com/p" + std::to_string(i),
                                   200));
    }

    // Links: per page mostly internal links, one image, two external links.
    std::mt19937 rng(7);
    TSharedLinkList& memory = *model.InMemoryLinkList;
    // Started after the pages are in the store, so the time on the fixture line covers making and
    // writing the links and not the pages.
    auto t0 = Clock::now();
    long long written = 0;
    {
        TLinksInserter ins(GetLinksTableName(1), base);
        // The outer loop has no step of its own: the inner one moves i on, and each outer turn is
        // one transaction of up to 500 pages. 100,000 pages make 200 commits.
        for (int i = 0; i < pageCount;) {
            TTransaction tr(base);
            for (int k = 0; k < 500 && i < pageCount; ++k, ++i) {
                TLinkList links;
                auto* src = static_cast<TURIHTML*>(html[static_cast<std::size_t>(i)]);
                for (int j = 0; j < perPage; ++j) {
                    TURIItem* dst;
                    std::uint8_t type = ltLink;
                    if (j == 0) {
                        // The generator starts from a constant, so the same arguments pick the
                        // same link targets in every run.
                        dst = images[rng() % images.size()];
                        type = ltImage;
                    } else if (j <= 2) {
                        dst = external[rng() % external.size()];
                    } else {
                        dst = html[rng() % html.size()];
                    }
                    TLink* l = links.Add(dst->URL(), type);
                    l->SrcPage = src;
                    if (dst->IsInternal() && dst->IsHTML())
                        static_cast<TURIHTML*>(dst)->IncIncomingIntLinks();
                }
                // Image links count as internal here: with the default 20 links a page has 1
                // image, 2 external and 17 page links, which gives 18 and 2.
                src->InternalLinks = perPage - 2;
                src->ExternalLinks = 2;
                written += ins.WriteLinks(links);
                // Memory receives the same links as the table, so both passes below report on the
                // same data.
                for (TLink* l : links.Items()) memory.AddDup(*l);
            }
            tr.Commit();
        }
    }
    std::printf("fixture: %d pages, %lld links written in %.1f s\n", lists.PageStore.Count(), written,
                Seconds(t0));

    for (bool inMemory : {false, true}) {
        project.SetInMemory(inMemory);
        // Goes through the modes by number, so a mode is measured only if its value lies between
        // these two. A new report per mode keeps the rows of one out of the next.
        for (int m = cstAllImages; m <= cstServerErrResponce; ++m) {
            TCustomReport report;
            report.PageStore = &lists.PageStore;
            report.Base = &base;
            report.MemoryLinks = &memory;
            report.SetProject(&project);
            auto t = Clock::now();
            report.CreateReport(static_cast<TCustomReportMode>(m));
            const double built = Seconds(t);
            t = Clock::now();
            report.Sort(0);
            const double sorted = Seconds(t);
            std::printf("%s mode %2d: %8d rows, build %.2f s, sort by URL %.2f s\n",
                        inMemory ? "memory" : "table ", m, report.Count(), built, sorted);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
