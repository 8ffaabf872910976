// Page store at crawl scale: one million pages added while the view is sorted by a column and
// filtered, then look-ups by URL and by ID. Prints time per operation and bytes per page.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "model/field_ids.h"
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
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    TPageModel::Options opt;
    opt.startMetaDataPusher = false;
    TProjectData model(opt);
    model.SetCurrentProjectDomain("example.com", false);
    TProjectData& lists = model;
    auto& store = lists.PageStore;

    // Records made first, so the figures below are the store's own cost.
    std::vector<std::unique_ptr<TURIItem>> pages;
    pages.reserve(static_cast<std::size_t>(n));
    std::mt19937 rng(1);
    std::size_t h0 = Heap();
    for (int i = 0; i < n; ++i) {
        std::uint8_t type = (i % 5 == 4) ? ptImage : ptHTML;
        auto p = CreateURIItemByType(
            type, "https://example.com/section" + std::to_string(i % 97) + "/page" + std::to_string(i));
        p->Code = 200;
        if (type == ptHTML) static_cast<TURIHTML*>(p.get())->WordCount = static_cast<int>(rng() % 5000);
        pages.push_back(std::move(p));
    }
    std::size_t recordBytes = Heap() - h0;
    std::vector<TURIItem*> raw;
    for (auto& p : pages) raw.push_back(p.get());

    for (std::uint32_t field : {fidWordsCount, fidURL}) {
        store.Clear();
        TSortColumn col{field};
        store.View().SetSortField(&col);
        store.FilterMode = fmHTML;
        std::vector<std::unique_ptr<TURIItem>> batch;
        for (TURIItem* p : raw) {
            p->ID = -1;
            batch.emplace_back(p);
        }
        std::size_t h1 = Heap();
        auto t = clk::now();
        for (auto& p : batch) {
            TWriteLock w(store);
            store.Add(p);
        }
        double s = Secs(t);
        std::size_t storeBytes = Heap() - h1;
        std::printf(
            "add %d pages, view sorted by %s and filtered to HTML (%d in view): %.3f s, %.0f ns/page\n", n,
            field == fidURL ? "URL (natural order)" : "word count", store.View().Count(), s, s * 1e9 / n);
        std::printf(
            "  store memory beyond the records: %.1f bytes/page (records themselves: %.1f bytes/page)\n",
            static_cast<double>(storeBytes) / n, static_cast<double>(recordBytes) / n);
        // Hand the records back to the vector before the next round clears the store.
        store.Items().ClearList();
        store.View().ClearList();
        store.Clear();
        for (auto& p : batch) p.release();
        // Re-add (unsorted) for the look-ups below on the last round.
        if (field == fidURL) {
            store.View().SetSortField(nullptr);
            for (TURIItem* p : raw) {
                p->ID = -1;
                std::unique_ptr<TURIItem> u(p);
                store.Add(u);
                u.release();
            }
        }
    }

    std::vector<std::string> keys;
    for (int i = 0; i < n; i += 7) keys.emplace_back(raw[static_cast<std::size_t>(i)]->CompressedURL());
    auto t = clk::now();
    std::size_t found = 0;
    for (int round = 0; round < 3; ++round)
        for (const auto& k : keys) found += store.FindInItems(k, false) != nullptr;
    double s = Secs(t);
    std::printf("look up by compressed URL: %.0f ns/lookup (%zu found)\n", s * 1e9 / (3.0 * keys.size()),
                found);
    t = clk::now();
    found = 0;
    for (int round = 0; round < 3; ++round)
        for (int id = 1; id <= n; id += 3) found += store.ItemByID(id) != nullptr;
    s = Secs(t);
    std::printf("look up by ID: %.0f ns/lookup (%zu found)\n", s * 1e9 / (3.0 * (n / 3 + 1)), found);
    t = clk::now();
    for (int round = 0; round < 3; ++round)
        for (int id = 1; id <= n; id += 3)
            found += store.FindInItems(*raw[static_cast<std::size_t>(id - 1)], false) != nullptr;
    s = Secs(t);
    std::printf("look up by URL object (stored hash): %.0f ns/lookup\n", s * 1e9 / (3.0 * (n / 3 + 1)));
    t = clk::now();
    store.FilterMode = fmInternalHTML;
    store.Refilter();
    std::printf("refilter %d pages: %.3f s\n", n, Secs(t));
    // The store owns the records now; the vector must not free them too.
    for (auto& p : pages) p.release();
    return 0;
}
