// The PDF audit report at scale: a report of N sections of 40 rows each (about 2,000 pages with
// the default 2,000 sections), written to a temporary file. Prints the page count and the time.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_clock.h"
#include "foundation/project.h"
#include "reports/stats_report.h"
#include "ui/dialogs/stats_report_pdf.h"

int main(int argc, char** argv) {
    using namespace kes;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int sections = argc > 1 ? std::atoi(argv[1]) : 2000;
    TProject project;
    project.SetURL("https://example.com/");
    project.Metrics.PagesHTMLPagesDone = 1000;
    TStatsReport report;
    report.Project = &project;
    report.Date = "2026-12-13";
    for (int s = 0; s < sections; ++s) {
        report.AddSection("Section " + std::to_string(s));
        // Sections of uneven length, so captions land at every height of a page.
        const int rows = 30 + (s * 7) % 21;
        for (int i = 0; i < rows; ++i)
            report.AddRow("Issue " + std::to_string(s) + "-" + std::to_string(i), i % 4, i, 3);
    }
    QTemporaryDir dir;
    const clk::time_point t0 = clk::now();
    const TStatsReportPdfResult r =
        SaveStatsReportPDF(report, dir.filePath(QStringLiteral("report.pdf")), "https://example.com/");
    const double secs = Secs(t0);
    if (!r.Ok) {
        std::fprintf(stderr, "export failed: %s\n", r.Error.toUtf8().constData());
        return 1;
    }
    std::printf("sections %d, pages %d: %.2f s\n", sections, r.PageCount, secs);
    return 0;
}
