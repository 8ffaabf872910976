// Writes a workbook of 1,000,000 rows x 20 columns (text, integer and decimal cells mixed as
// a pages export has them) and prints rows per second and the peak memory of the process.
// Usage: xlsx_bench [rows] [folder]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reports/xlsx_export.h"

int main(int argc, char** argv) {
    // Text that is not a number makes atol return 0, and the loop then writes no data rows.
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    // The process id keeps benchmarks running at once in one folder from writing over each other's
    // file.
    auto file = folder / ("kes_xlsx_bench_" + std::to_string(::getpid()) + ".xlsx");
    std::array<kes::TColor, kes::kFontColorCount> colors{};
    // The clock starts before the exporter is built and stops after its block ends, so opening,
    // closing and destruction all count towards the rate.
    auto t0 = std::chrono::steady_clock::now();
    {
        kes::TXLSXExport x(file);
        x.SetFontColors(colors);
        x.Open();
        x.BeginWorksheet("Bench");
        std::string url, title;
        for (long r = 0; r < rows; ++r) {
            x.BeginRow();
            // The section repeats after 977 rows while the item number does not: row 977 gives
            // section-0/item-977, so every URL is distinct.
            url = "https://www.example.com/catalog/section-" + std::to_string(r % 977) + "/item-" +
                  std::to_string(r) + ".html";
            // XML reserves & and <, so every title holds characters that need escaping in the
            // sheet.
            title = "Item " + std::to_string(r) + " - buy cheap & fast <online> | Example shop";
            x.WriteNumericCell(0, static_cast<std::int64_t>(r + 1));
            x.WriteStrCell(1, url, kes::xsHTML);
            x.WriteNumericCell(2, 200, kes::xsHTML);
            x.WriteStrCell(3, "OK", kes::xsHTML);
            x.WriteStrCell(4, "text/html; charset=utf-8", kes::xsHTML);
            x.WriteStrCell(5, title, kes::xsHTML);
            x.WriteStrCell(6, "Description of item " + std::to_string(r), kes::xsHTML);
            x.WriteStrCell(7, "", kes::xsHTML);
            x.WriteStrCell(8, "Heading " + std::to_string(r), kes::xsHTML);
            // Runs from 10000 to 59999 and starts over: row 50000 gives 10000 again.
            x.WriteNumericCell(9, static_cast<std::int64_t>(10000 + r % 50000), kes::xsHTML);
            x.WriteNumericCell(10, static_cast<std::int64_t>(300 + r % 700), kes::xsHTML);
            x.WriteNumericCell(11, static_cast<std::int64_t>(r % 6), kes::xsHTML);
            x.WriteStrCell(12, "2026-12-13 10:00:00", kes::xsHTML);
            // Two numbers passed as text, one with a decimal comma and one with a point.
            x.WriteNumericCell(13, "0,123", kes::xsHTML);
            x.WriteNumericCell(14, "0.456", kes::xsHTML);
            x.WriteBooleanCell(15, true, kes::xsHTML);
            x.WriteBooleanCell(16, true, kes::xsHTML);
            x.WriteNumericCell(17, static_cast<std::int64_t>(r % 120), kes::xsHTML);
            x.WriteNumericCell(18, static_cast<std::int64_t>(r % 13), kes::xsHTML);
            x.WriteStrCell(19, "index, follow", kes::xsHTML);
            x.EndRow();
        }
        x.EndWorkSheet();
        x.Close();
    }
    auto t1 = std::chrono::steady_clock::now();
    double sec = std::chrono::duration<double>(t1 - t0).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // The error-code overloads do not throw, so a failed size query or removal cannot end the run
    // with an exception.
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    // Linux gives ru_maxrss in kilobytes, hence the division by 1024, while the file size is in
    // decimal megabytes.
    std::printf("xlsx: %ld rows x 20 columns in %.2f s = %.0f rows/s; file %.1f MB; peak RSS %.1f MB\n", rows,
                sec, rows / sec, size / 1e6, ru.ru_maxrss / 1024.0);
    std::filesystem::remove(file, ec);
    return 0;
}
