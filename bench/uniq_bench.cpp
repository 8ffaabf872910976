// Text uniqueness comparison at site scale: N pages (default 10,000) of S shingles each
// (default 300), every page sharing a block of B shingles with all others (menus, footers,
// default 40) and a few with its neighbours. Prints the time of the all-pairs comparison.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/uniq_check.h"
#include "bench_clock.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"

int main(int argc, char** argv) {
    using namespace kes;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int s = argc > 2 ? std::atoi(argv[2]) : 300;
    const int boiler = argc > 3 ? std::atoi(argv[3]) : 40;
    TPageModel::Options opt;
    opt.startMetaDataPusher = false;
    TProjectData model(opt);
    model.SetCurrentProjectDomain("example.com", false);

    std::vector<std::unique_ptr<TURIItem>> pages;
    TUniqResultList results;
    std::mt19937_64 rng(11);
    for (int i = 0; i < n; ++i) {
        pages.push_back(CreateURIItemByType(ptHTML, "https://example.com/p" + std::to_string(i)));
        std::vector<std::uint64_t> h;
        for (int k = 0; k < boiler; ++k) h.push_back(static_cast<std::uint64_t>(k) + 1);
        // A few shingles shared with the next pages (quotes, related items).
        for (int k = 0; k < 10; ++k) h.push_back(1000000ull + static_cast<std::uint64_t>((i + k) / 5));
        while (static_cast<int>(h.size()) < s) h.push_back(rng() | (1ull << 63));
        results.Add(
            std::make_unique<TUniqResult>(pages.back().get(), i + 1, TShingleHashTable(std::move(h))));
    }
    auto t = clk::now();
    CalculateUniqueness(results);
    const double secs = Secs(t);
    std::printf("%d pages x %d shingles (%d shared by all): comparison %.2f s\n", n, s, boiler, secs);
    std::printf("uniqueness of page 1: %d\n", static_cast<TURIHTML*>(pages[0].get())->Uniq);
    return 0;
}
