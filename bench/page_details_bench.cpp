// The page-details lists over a large links table: one page linked from every row of a table
// of N links (the home page of a site linked from every page), read as the frame reads them:
// the count, the first page of rows, a later page deep in the list, and every row in pages.
// Usage: page_details_bench [links (default 1000000)] [page size (default 1000)]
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
#include "model/project_data.h"
#include "model/uri_item.h"
#include "ui/control/page_details.h"

using namespace kes;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a) {
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
}

int main(int argc, char** argv) {
    // Line buffering shows each figure as soon as it is measured, even when the output goes to a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int links = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const int pageSize = argc > 2 ? std::atoi(argv[2]) : 1000;
    // The process ID in the name keeps two runs at the same time out of each other's database.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrova_page_details_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        TProjectData model;
        model.SetCurrentProjectDomain("example.com", false);
        TBase base;
        base.Open(dir / "bench.db3", true);
        TProject project;
        project.ID = 1;
        CreateLinksTable(&project, base);
        // The rows store the URL in its compressed form, and the same string is given to the pager
        // as a target form below, so both sides compare alike.
        const std::string target(TURIItem("https://example.com/target.html").CompressedURL());
        auto t = Clock::now();
        {
            TBaseLock lk(base);
            // One transaction covers all the inserts, otherwise each row would be committed
            // separately and the set-up would take far longer.
            base.ExecuteSQL("BEGIN");
            TFastQuery q(
                "INSERT INTO lnk1 (type,url_from_id,url_to,text,alt,no_follow) VALUES (0,?,?,?,'',0)", base);
            // The test by three comes first, so link 21 goes elsewhere although 21 % 10 is 1,
            // while link 1 gets "#s1" and link 2 the bare target. The links elsewhere still begin
            // with the target's text, so a plain prefix match would count them wrongly.
            for (int i = 0; i < links; ++i) {
                // Every third link goes elsewhere, every tenth carries a '#' part.
                const std::string to = i % 3 == 0    ? target + "x" + std::to_string(i % 1000)
                                       : i % 10 == 1 ? target + "#s" + std::to_string(i % 50)
                                                     : target;
                // Twenty links in a row share a source page. Source IDs start at 2, which leaves
                // ID 1 to the target page itself: a million links use IDs 2 to 50001.
                q.BindInt(0, 2 + i / 20).BindText(1, to).BindText(2, "anchor " + std::to_string(i % 100));
                q.ExecSQL();
            }
            base.ExecuteSQL("COMMIT");
        }
        std::printf("table of %d links written in %.0f ms\n", links, Ms(t));

        TPageSnapshot page;
        page.Mode = TInfoMode::Page;
        page.ID = 1;
        page.ProjectID = 1;
        page.PageType = ptHTML;
        page.URL = "https://example.com/target.html";
        page.TargetForms = {target};
        TLinkPager pager(TDetailsList::InLinks, page, base, nullptr);
        t = Clock::now();
        const std::int64_t count = pager.Count();
        std::printf("count %lld: %.1f ms\n", static_cast<long long>(count), Ms(t));
        std::vector<TDetailsLinkRow> rows;
        t = Clock::now();
        pager.Fetch(rows, pageSize);
        std::printf("first page of %d rows: %.2f ms\n", pageSize, Ms(t));
        double worst = 0;
        // Starts at 1 for the page already fetched above. The same pager carries on from there, so
        // the total time and the slowest page below cover the later pages only.
        int pages = 1;
        t = Clock::now();
        for (;;) {
            rows.clear();
            const auto p = Clock::now();
            const bool more = pager.Fetch(rows, pageSize);
            worst = std::max(worst, Ms(p));
            ++pages;
            if (!more) break;
        }
        std::printf("all %d pages: %.0f ms, slowest page %.2f ms (keyset: no page slows down with depth)\n",
                    pages, Ms(t), worst);
        // Anchor texts repeat every 100 links, so "anchor 7" is on 10,000 rows of a million.
        TLinkPager anchors(TDetailsList::InLinks, GroupSnapshot(TInfoMode::Anchor, "anchor 7", 1, false),
                           base, nullptr);
        t = Clock::now();
        const std::int64_t anchorCount = anchors.Count();
        std::printf("anchor count %lld (no index on the text: a scan): %.0f ms\n",
                    static_cast<long long>(anchorCount), Ms(t));
    }
    // The inner block has ended by now, so the database object is destroyed before its directory
    // is deleted.
    std::filesystem::remove_all(dir);
    return 0;
}
