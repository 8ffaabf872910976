// A fetch that failed (a time-out) still has the click depth the links to it give it: the
// grid's Level cell and the workbook row show it, after the crawl and once the project is
// opened again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/export_progress.h"
#include "support/fixture_server.h"
#include "support/test_paths.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/export_jobs.h"
#include "ui/control/main_controller.h"
#include "ui/control/pages_grid_rows.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

// Reads one page's Level in two ways: from grid rows built over the page store, and from an
// exported workbook that a Python script turns into JSON. Where a helper cannot reach the cell it
// records a failure and returns "?", which equals no level, so the caller's comparison fails too.
class FailedFetchCells : public test::ControllerRestartFixture {
protected:
    // Must stay below the 5 s delay of /late, or that page would be fetched normally and its Code
    // would not be 0.
    void Started() override { AppConfig().SetRequestTimeout(3); }

    // The Level cell of the page's grid row.
    std::string GridLevel(const std::string& url) {
        TURIItem* page = Page(url);
        EXPECT_NE(page, nullptr) << url;
        if (!page) return "?";
        // Built anew on each call, so a call after the restart reads the reopened project's store
        // and not rows kept from before.
        TPagesGridRows rows(data_->PageStore);
        rows.FetchAll();
        rows.Commit();
        const int row = rows.RowOfPage(page->ID);
        EXPECT_GE(row, 0) << url << " has no grid row";
        if (row < 0) return "?";
        return rows.CellText(row, TPageField(fidLevel));
    }

    // The Level cell of the page's row on the workbook's first sheet (all links).
    std::string WorkbookLevel(const std::string& url, const std::string& name) {
        const std::string file = (home_.path() / (name + ".xlsx")).string();
        TLoadedExports exports = c_->Exports();
        const TReportMeterData meter =
            CollectReportMeterData(*c_->CurrentProject(), exports.ShownSEOStats(), "today");
        TExportProgressState progress;
        exports.ExportLoadedProjectWorkbook(file, {tabAllLinks}, false, meter, "credit", progress);
        std::string out;
        FILE* f = ::popen(
            ("/usr/bin/python3 " + test::TestDataDir() + "/reports/read_xlsx.py " + file).c_str(), "r");
        // A null f skips the loop and becomes -1 below, so a failed popen and a script ending with
        // an error both fail the check. The output is read to its end before pclose waits for the
        // script.
        char buf[4096];
        for (std::size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        EXPECT_EQ(f ? ::pclose(f) : -1, 0) << out;
        // With exceptions off, broken JSON gives a discarded value, which is no object.
        const auto wb = nlohmann::json::parse(out, nullptr, false);
        if (!wb.is_object()) return "?";
        const auto& cells = wb["sheets"][0]["cells"];
        // An absent cell reads as "", and a number is dumped as text: 1 becomes "1", comparable
        // with the grid's cell.
        auto at = [&](const std::string& col, int row) -> std::string {
            const std::string key = col + std::to_string(row);
            if (!cells.contains(key)) return "";
            const auto& v = cells[key]["v"];
            return v.is_string() ? v.get<std::string>() : v.dump();
        };
        // The header is the third row; the pages follow.
        std::string urlCol, levelCol;
        // Covers 78 columns, A to BZ: 26 gives "AA", and 77 gives 'B' (77 / 26 = 2) and 'Z' (77 %
        // 26 = 25).
        for (int i = 0; i < 26 * 3; ++i) {
            const std::string c = i < 26 ? std::string(1, char('A' + i))
                                         : std::string(1, char('A' + i / 26 - 1)) + char('A' + i % 26);
            if (at(c, 3) == "URL") urlCol = c;
            if (at(c, 3) == "Level") levelCol = c;
        }
        EXPECT_FALSE(urlCol.empty() || levelCol.empty()) << out;
        if (urlCol.empty() || levelCol.empty()) return "?";
        // The first row without a URL cell ends the search.
        for (int r = 4; cells.contains(urlCol + std::to_string(r)); ++r)
            if (at(urlCol, r) == url) return at(levelCol, r);
        ADD_FAILURE() << url << " has no workbook row";
        return "?";
    }
};

// The late page is linked from the home page and from /a.html, which is itself one click away. The
// expected 1 is therefore the shorter of two ways, not the 2 that the link on /a.html would give.
TEST_F(FailedFetchCells, TimedOutPageShowsItsClickDepth) {
    test::FixtureServer srv;
    srv.route("/",
              {.body = "<html><body><a href=\"/a.html\">a</a> <a href=\"/late\">late</a></body></html>"});
    srv.route("/a.html",
              {.body = "<html><body><a href=\"/late\">late</a> <a href=\"/\">home</a></body></html>"});
    // No extension: the failed fetch is no HTML page.
    srv.route("/late", {.body = "<html><body>late</body></html>", .delay = 5s});
    Crawl(srv.url("/"));
    const std::string late = srv.url("/late");
    {
        // Proves the case is the intended one, a failed fetch that is no HTML page. The pointer
        // stays in this block; later checks look the page up again by its URL.
        TURIItem* p = Page(late);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->Code, 0);
        ASSERT_NE(p->GetPageType(), ptHTML);
    }
    EXPECT_EQ(GridLevel(late), "1");
    EXPECT_EQ(GridLevel(srv.url("/a.html")), "1");
    EXPECT_EQ(WorkbookLevel(late, "crawled"), "1");

    RestartOnTheSameProject();
    // Stops on a failure from before the restart as well, since HasFailure covers the whole test
    // so far.
    if (HasFailure()) return;
    EXPECT_EQ(GridLevel(late), "1") << "reopened";
    EXPECT_EQ(WorkbookLevel(late, "reopened"), "1");
}

}  // namespace
}  // namespace kes
