// Writes a page sitemap of 1,000,000 URLs (21 files of at most 50,000 and an index) and
// prints URLs per second. Usage: sitemap_bench [urls] [folder]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reports/sitemap_writer.h"

// Builds URLs from a counter and feeds them one at a time to a sitemap writer working in a folder
// named after the process ID. The clock covers making the writer, all the Add calls, Finish and
// the writer's destruction.
int main(int argc, char** argv) {
    const long urls = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::filesystem::path base = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    auto folder = base / ("kes_sitemap_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    kes::TSitemapOptions o;
    o.FileName = folder / "sitemap.xml";
    o.SiteRoot = "https://www.example.com/";
    o.HomeURL = "https://kestrova.example";
    auto t0 = std::chrono::steady_clock::now();
    // Declared outside the block so the result outlives the writer and its file list can be summed
    // later.
    kes::TSitemapResult r;
    {
        kes::TSitemapWriter w(o);
        std::string url;
        for (long i = 0; i < urls; ++i) {
            // For i = 1000 this gives section-23, item-1000 and size=6; the ampersand needs
            // escaping in XML.
            url = "https://www.example.com/catalog/section-" + std::to_string(i % 977) + "/item-" +
                  std::to_string(i) + ".html?color=red&size=" + std::to_string(i % 7);
            // i = 3 passes 0 and 3, i = 4 passes 45297.5 and 4.
            w.Add(url, i % 3 ? 45293.5 + (i % 1000) : 0, static_cast<int>(i % 6));
        }
        r = w.Finish();
    }
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::uintmax_t bytes = 0;
    for (const auto& f : r.Files) bytes += std::filesystem::file_size(f);
    std::printf("sitemap: %ld URLs in %.2f s = %.0f URLs/s; %zu files, %.1f MB\n", urls, sec, urls / sec,
                r.Files.size(), bytes / 1e6);
    std::filesystem::remove_all(folder);
    return 0;
}
