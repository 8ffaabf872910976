// How long the rule tester's page editor takes to find the folds of a large page once typing
// pauses: a page of a few megabytes shaped like a shop listing, and a broken one of the same
// size (thousands of elements left open, end tags that close nothing).
//   html_folds_bench [megabytes]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_clock.h"
#include "ui/control/html_folds.h"

namespace {

std::string ShopPage(std::size_t bytes) {
    std::string h = "<!DOCTYPE html>\n<html>\n<head>\n  <title>Shop</title>\n</head>\n<body>\n";
    for (int i = 0; h.size() < bytes; ++i) {
        h += "  <div class=\"item\">\n    <a href=\"/p/" + std::to_string(i) + "\">Item</a>\n";
        h += "    <p>Price <b>" + std::to_string(i % 97) + "</b> &euro;</p>\n";
        h += "    <!-- rating\n         stars -->\n    <img src=\"/i/" + std::to_string(i) +
             ".png\">\n  </div>\n";
    }
    return h + "</body>\n</html>\n";
}

std::string BrokenPage(std::size_t bytes) {
    std::string h;
    while (h.size() < bytes) h += "<div><li>\n<p>text\n</span></td>\n";
    return h;
}

void Measure(const char* name, const std::string& page) {
    const auto start = clk::now();
    const auto folds = kes::FindHtmlFolds(page);
    std::printf("%-8s %6.1f MB  %8zu folds  %7.1f ms\n", name, page.size() / 1e6, folds.size(),
                Secs(start) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 5;
    const auto bytes = static_cast<std::size_t>(megabytes * 1e6);
    Measure("shop", ShopPage(bytes));
    Measure("broken", BrokenPage(bytes));
}
