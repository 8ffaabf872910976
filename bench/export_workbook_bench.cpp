// The main window's exports at crawl scale: the rows of a tab taken from a page store of
// n pages (default 300,000) without switching the view, and the project workbook of three tabs
// (all links, title, images) written from them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "model/page_model.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "reports/export_progress.h"
#include "tests/support/sample_pages.h"
#include "ui/control/export_jobs.h"
#include "ui/control/export_tab_rows.h"

namespace {
using clk = std::chrono::steady_clock;
double Ms(clk::time_point a) {
    return std::chrono::duration<double, std::milli>(clk::now() - a).count();
}
}  // namespace

int main(int argc, char** argv) {
    using namespace kes;
    const int n = argc > 1 ? std::atoi(argv[1]) : 300000;
    SetValueDecimalSeparator(".");
    TProjectData model;
    model.SetCurrentProjectDomain("example.com", false);
    TProjectData& lists = model;
    auto& store = lists.PageStore;
    for (int i = 1; i <= n; ++i) test::AddPage(store, test::SamplePage(i));
    store.Refilter();

    for (int tab : {tabAllLinks, tabTitle, tabHeadings}) {
        auto t = clk::now();
        TReadLock r(store);
        TTabSheetRows rows(store, tab, *ExportTabFields(tab), false);
        std::printf("rows of tab %-12s %7lld rows x %3d columns: %.1f ms\n", ResultTabName(tab).c_str(),
                    static_cast<long long>(rows.RowCount()), rows.ColumnCount(), Ms(t));
    }

    const auto file = std::filesystem::temp_directory_path() / "kestrova_export_bench.xlsx";
    TExportProgressState progress;
    TReportMeterData meter;
    auto t = clk::now();
    ExportProjectWorkbook(file, store, {tabAllLinks, tabTitle, tabImages}, false, meter, "credit", progress);
    const double ms = Ms(t);
    std::printf("workbook of 3 tabs (all links, title, images): %.0f ms, %.1f MB\n", ms,
                static_cast<double>(std::filesystem::file_size(file)) / 1e6);
    std::filesystem::remove(file);
}
