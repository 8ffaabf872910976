// Memory of one million HTML page records as a crawl keeps them: compressed URL, title,
// description and H1 filed in the duplicate storages (plain and canonical-aware), content
// digest, canonical, vocabulary texts and counters. Prints bytes per page and where they go.
//
//   build/bench/model_memory_bench [pages]
#include <malloc.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"

using namespace kes;

namespace {

// Adds the bytes handed out inside malloc's arenas (uordblks) to those in blocks mapped on their
// own (hblkhd). glibc serves large requests through mmap, so without the second term big arrays
// such as the reserved slot vector would be missing from the figures.
std::size_t HeapBytes() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// The second field of statm counts resident pages, so it is multiplied by the 4 KiB page size to
// give bytes. A file that can't be opened, or a line that doesn't yield both numbers, gives 0.
std::size_t RssBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long size = 0, rss = 0;
    if (std::fscanf(f, "%lu %lu", &size, &rss) != 2) rss = 0;
    std::fclose(f);
    return rss * 4096;
}

const char* kWords[] = {"garden",  "tools",    "kitchen", "chair",   "lamp",   "outdoor", "modern",
                        "classic", "oak",      "steel",   "blue",    "review", "guide",   "best",
                        "cheap",   "delivery", "sale",    "new",     "home",   "office",  "summer",
                        "winter",  "set",      "kids",    "premium", "store",  "catalog"};

// Draws the length first, appends random words until that length is reached, then cuts to it
// exactly. The result is therefore within minLen and maxLen, but its last word may be partial: a
// target of 8 with "garden" and "tools" gives "garden/t".
std::string Words(std::mt19937& rng, std::size_t minLen, std::size_t maxLen, char sep) {
    std::uniform_int_distribution<std::size_t> len(minLen, maxLen);
    std::uniform_int_distribution<std::size_t> w(0, std::size(kWords) - 1);
    std::size_t target = len(rng);
    std::string s;
    while (s.size() < target) {
        if (!s.empty()) s += sep;
        s += kWords[w(rng)];
    }
    return s.substr(0, target);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t pages = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    // A fixed seed makes repeated runs with the same standard library draw the same texts, so two
    // results can be compared.
    std::mt19937 rng(42);

    // Both baselines are read before the model exists, so whatever the process already holds stays
    // out of every difference.
    std::size_t heap0 = HeapBytes(), rss0 = RssBytes();
    auto model = std::make_unique<TProjectData>();
    model->SetCurrentProjectDomain("shop-example.com", false);
    std::size_t heapModel = HeapBytes();

    std::vector<std::unique_ptr<TURIHTML>> store;
    // Allocates the pointer slots in one step, so no regrowth happens while records are made. It
    // comes after the heapModel reading, so the slots are charged to the record row.
    store.reserve(pages);
    std::size_t urlChars = 0;
    for (std::size_t i = 0; i < pages; ++i) {
        // 40 to 120 characters in full.
        std::string url = "https://shop-example.com/" + Words(rng, 8, 88, '/') + "/" + std::to_string(i);
        // The shortest URL is 25 + 8 + 1 + 1 = 35 characters, so short ones are padded to 40. The
        // longest is 25 + 88 + 1 + 6 = 120 up to page 999999, so the cut below only acts once the
        // page number has seven digits.
        if (url.size() < 40) url += std::string(40 - url.size(), 'x');
        if (url.size() > 120) url.resize(120);
        urlChars += url.size();
        auto p = std::make_unique<TURIHTML>(url);
        p->ID = static_cast<std::int32_t>(i);
        p->Code = 200;
        p->Size = 20000 + static_cast<std::int64_t>(i % 50000);
        p->SetStatus("OK");
        p->SetContentType("text/html; charset=utf-8");
        p->SetServer(i % 3 ? "nginx" : "Apache");
        p->WordCount = 300;
        p->CharCount = 2000;
        p->InternalLinks = 80;
        p->ExternalLinks = 3;
        p->TimeLoad = 150;
        p->TimeParse = 3;
        p->UpdateClickDepth(static_cast<std::int32_t>(i % 5));
        p->IncIncomingIntLinks(3);
        store.push_back(std::move(p));
    }
    std::size_t heapRecords = HeapBytes();

    // From here each field gets its own pass over all pages with a heap reading after it, so the
    // growth between two readings belongs to that field alone. Merging the passes would lose the
    // split.
    for (std::size_t i = 0; i < pages; ++i) {
        TURIHTML& p = *store[i];
        // Nine in ten pages name themselves as canonical, the rest another page.
        if (i % 10)
            p.SetCanonical(p.URL());
        else
            p.SetCanonical("https://shop-example.com/" + Words(rng, 10, 60, '-'));
    }
    std::size_t heapCanonical = HeapBytes();

    for (std::size_t i = 0; i < pages; ++i) {
        TStringWithTrigger t;
        // With a million pages the suffix runs from 0 to 50000. The + 1 keeps the divisor above
        // zero when there are fewer than 20 pages.
        t.SetValue(Words(rng, 40, 70, ' ') + " " + std::to_string(i % (pages / 20 + 1)));
        store[i]->SetMetaStringLocked(stIndexTitle, t);
    }
    std::size_t heapTitles = HeapBytes();

    for (std::size_t i = 0; i < pages; ++i) {
        TStringWithTrigger d;
        d.SetValue(Words(rng, 120, 160, ' ') + " " + std::to_string(i));
        store[i]->SetMetaStringLocked(stIndexDescription, d);
    }
    std::size_t heapDescriptions = HeapBytes();

    for (std::size_t i = 0; i < pages; ++i)
        store[i]->SetHStringLocked(0, Words(rng, 20, 50, ' ') + std::to_string(i));
    std::size_t heapH1 = HeapBytes();

    for (std::size_t i = 0; i < pages; ++i) {
        std::array<std::uint8_t, 16> md5{};
        // Multiplying by an odd constant modulo 2^64 maps different page numbers to different
        // values, so no two pages share a digest. The eight bytes are written lowest first: page 1
        // gives md5[0] = 0x15 and md5[7] = 0x9E. The other eight stay zero.
        std::uint64_t v = i * 0x9E3779B97F4A7C15ull;
        for (int k = 0; k < 8; ++k) md5[k] = static_cast<std::uint8_t>(v >> (8 * k));
        store[i]->StoreMD5(md5);
        // The second store depends on the page's canonical, so this pass must follow the one that
        // sets canonicals.
        if (store[i]->IsCanonicalMatched()) store[i]->StoreMD5RC(md5);
    }
    std::size_t heapDigest = HeapBytes();
    for (auto& p : store) {
        p->CalculateSEOLimitFlags();
        p->AdjustStats(+1);
    }
    std::size_t heapEnd = HeapBytes(), rssEnd = RssBytes();

    double n = static_cast<double>(pages);
    // Takes the earlier reading first. The subtraction is unsigned, so b must not be below a, or
    // the result wraps to a huge number.
    auto per = [n](std::size_t a, std::size_t b) { return static_cast<double>(b - a) / n; };
    std::printf("pages: %zu, average URL %.1f characters\n", pages, static_cast<double>(urlChars) / n);
    std::printf("sizeof(TURIHTML) = %zu bytes\n", sizeof(TURIHTML));
    std::printf("bytes per page (heap):\n");
    std::printf("  model start-up (8 storages x 2^20 buckets): %8.1f\n", per(heap0, heapModel));
    std::printf("  record, compressed URL, counters, store slot: %8.1f\n", per(heapModel, heapRecords));
    std::printf("  canonical (self-canonical pages keep none): %8.1f\n", per(heapRecords, heapCanonical));
    std::printf("  title slots, plain and canonical-aware:     %8.1f\n", per(heapCanonical, heapTitles));
    std::printf("  description slots, plain and aware:         %8.1f\n", per(heapTitles, heapDescriptions));
    std::printf("  H1 slots, plain and aware:                  %8.1f\n", per(heapDescriptions, heapH1));
    std::printf("  content digest slots, plain and aware:      %8.1f\n", per(heapH1, heapDigest));
    std::printf("  statistics:                                 %8.1f\n", per(heapDigest, heapEnd));
    // Each heap row starts at the reading where the previous one ended, so the rows add up to this
    // total. The start-up row is a cost paid once and shared out, so it shrinks as the page count
    // grows.
    std::printf("TOTAL heap per HTML page:                     %8.1f\n", per(heap0, heapEnd));
    std::printf("TOTAL resident per HTML page:                 %8.1f\n", per(rss0, rssEnd));
    return 0;
}
