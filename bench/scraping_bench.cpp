// Scraping throughput: a set of five mixed rules (XPath, XQuery, CSS, regular expression, HTML
// template) over a corpus of generated shop pages and, when present, the HTML files under
// /usr/share/doc. Prints pages per second with one parse per page, and for comparison with
// one parse per rule.
//
//   scraping_bench [pages=400] [rounds=3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/scraping_engine.h"

using namespace kes;

namespace {

// Writes markup that the five rules in main can match: a title, an h1, product blocks with a named
// link and a price, and a mail address. The generator is shared between calls, so a page's content
// depends on the pages made before it.
std::string GeneratedPage(std::mt19937& rng, int n) {
    std::uniform_int_distribution<int> items(20, 120), cents(100, 99999), words(5, 40);
    static const char* kWords[] = {"tea",   "coffee", "green",   "black", "mug",
                                   "price", "fresh",  "organic", "gift",  "box"};
    std::ostringstream p;
    p << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page " << n << " — catalogue</title>"
      << "<meta name=\"description\" content=\"Shop page " << n << "\"></head><body><div id=\"wrap\">"
      << "<nav><ul>";
    for (int i = 0; i < 15; ++i) p << "<li><a href=\"/cat/" << i << "\">Category " << i << "</a></li>";
    p << "</ul></nav><h1 class=\"title\">Products " << n << "</h1><div class=\"list\">";
    int count = items(rng);
    for (int i = 0; i < count; ++i) {
        // The price is drawn in cents and printed with two decimals; the extra "0" pads small
        // remainders, so 1205 becomes 12.05.
        int c = cents(rng);
        // Items 0, 5, 10 and so on also get the class "sale", which the template rule names; with
        // 20 to 120 items that makes 4 to 24 per page. The data-id stays unique because a page has
        // fewer than 1000 items: item 7 of page 3 is 3007.
        p << "<div class=\"product" << (i % 5 == 0 ? " sale" : "") << "\" data-id=\"" << n * 1000 + i << "\">"
          << "<a class=\"name\" href=\"/p/" << n << "-" << i << "\">Item " << i << "</a>"
          << "<span class=\"price\">" << c / 100 << "." << (c % 100 < 10 ? "0" : "") << c % 100
          << "</span><p>";
        // The word count is drawn once, in the loop's initializer; the condition only counts it
        // down.
        for (int w = words(rng); w > 0; --w) p << kWords[rng() % 10] << ' ';
        p << "</p></div>\n";
    }
    p << "</div><footer>Contact: shop" << n << "@example.test, phone +1 555 " << 1000 + n
      << "</footer></div></body></html>";
    return p.str();
}

std::vector<std::string> Corpus(int generated) {
    std::vector<std::string> pages;
    // The fixed seed repeats the same generated pages from run to run with the same standard
    // library, so results can be compared. The files added below depend on the machine.
    std::mt19937 rng(42);
    for (int i = 0; i < generated; ++i) pages.push_back(GeneratedPage(rng, i));
    // The error code overloads report file system trouble here instead of throwing, so an
    // unreadable entry cannot end the benchmark.
    std::error_code ec;
    int docs = 0;
    if (std::filesystem::exists("/usr/share/doc", ec)) {
        for (auto it = std::filesystem::recursive_directory_iterator(
                 "/usr/share/doc", std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator() && docs < 300; it.increment(ec)) {
            if (ec) break;
            auto ext = it->path().extension().string();
            // A file whose size cannot be read is skipped too: file_size then returns the largest
            // possible value, which fails the limit.
            if ((ext == ".html" || ext == ".htm") && it->is_regular_file(ec) &&
                it->file_size(ec) < 4'000'000) {
                std::ifstream in(it->path(), std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                pages.push_back(ss.str());
                ++docs;
            }
        }
    }
    std::printf("corpus: %d generated pages + %d pages from /usr/share/doc\n", generated, docs);
    return pages;
}

}  // namespace

int main(int argc, char** argv) {
    int generated = argc > 1 ? std::atoi(argv[1]) : 400;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    auto pages = Corpus(generated);
    size_t bytes = 0;
    for (auto& p : pages) bytes += p.size();

    TScrapRuleSet set("bench");
    set.Add(TScrapRule("title", qtXPath, "normalize-space(//title)"));
    set.Add(TScrapRule("links", qtCssPath, "div.product > a.name", "href"));
    set.Add(TScrapRule("h1", qtXQuery, "//h1", "", etInnerHTML));
    set.Add(TScrapRule("emails", qtRegEx, "[a-z0-9._-]+@[a-z0-9.-]+\\.[a-z]{2,}"));
    set.Add(
        TScrapRule("products", qtTemplate,
                   "<div class=\"product sale\"><a href=\"{link}\">{name}</a><span>{price}</span></div>"));
    // Checked before any timing starts, so a broken rule ends the run instead of giving a
    // misleadingly fast result.
    if (!set.CheckRulesValid(false)) {
        std::fprintf(stderr, "a benchmark rule is invalid\n");
        return 1;
    }

    TScrapingEngine engine;
    long results = 0, failures = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const auto& html : pages) {
            // The page is built inside the loop, so a later round parses it again; its one parse
            // is then shared by the five rules.
            TScrapPage page(html, "utf-8");
            auto info = engine.ScrapPage(page, set, false);
            // These sums run over all rounds and are divided by the number of rounds when printed.
            results += info->RulesResult.TotalCount;
            failures += info->ErrorCode != 0;
        }
    }
    double shared = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    auto t1 = std::chrono::steady_clock::now();
    for (const auto& html : pages) {
        for (int i = 0; i < set.Count(); ++i) {
            TSRStringList list;
            // This call gets the HTML text and not a parsed page, so five rules cost five parses
            // of a page. The pass runs once whatever the number of rounds, which is why its rate
            // below has no rounds factor.
            ApplyScrapRule(html, set[i], list, false, "utf-8");
        }
    }
    double perRule = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();

    // Where the time goes: the parse alone, then each rule on already parsed pages.
    std::vector<std::unique_ptr<TScrapPage>> parsed;
    auto t2 = std::chrono::steady_clock::now();
    for (const auto& html : pages) {
        parsed.push_back(std::make_unique<TScrapPage>(html, "utf-8"));
        // Asking for the document here makes sure the parse falls into this timing and not into
        // that of the first rule below. The parsed pages all stay in memory until the end.
        parsed.back()->Document().Doc();
    }
    double parseOnly = std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
    std::vector<double> ruleTime(static_cast<size_t>(set.Count()));
    // Rules outside and pages inside: one clock span covers the whole corpus for a rule, so clock
    // overhead hardly counts.
    for (int i = 0; i < set.Count(); ++i) {
        auto t = std::chrono::steady_clock::now();
        for (auto& page : parsed) {
            TSRStringList list;
            ApplyScrapRule(*page, set[i], list, false);
        }
        ruleTime[static_cast<size_t>(i)] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }

    double n = static_cast<double>(pages.size());
    // max keeps the integer divisions from dividing by zero when rounds is 0.
    std::printf("pages: %zu (%.1f MB), rules: %d, results: %ld, failed pages: %ld\n", pages.size(),
                bytes / 1e6, set.Count(), results / std::max(rounds, 1), failures / std::max(rounds, 1));
    // The timed work is pages times rounds: 700 pages in 3 rounds taking 2 s give 1050 pages/s.
    std::printf("one parse per page: %.0f pages/s (%.1f MB/s)\n", n * rounds / shared,
                bytes * rounds / shared / 1e6);
    std::printf("one parse per rule: %.0f pages/s\n", n / perRule);
    std::printf("parse only: %.0f pages/s\n", n / parseOnly);
    // Seconds for the corpus become microseconds per page: 0.02 s over 400 pages is 50 us.
    for (int i = 0; i < set.Count(); ++i)
        std::printf("  rule %-9s %8.1f us/page\n", set[i].Name().c_str(),
                    ruleTime[static_cast<size_t>(i)] / n * 1e6);
    return 0;
}
