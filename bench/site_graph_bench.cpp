// Site graph without a window: layout of a generated graph (default 100,000 pages) in both
// modes, a scale change, building the hit index, hovering, and a subtree for a drag.
//   site_graph_bench [pages]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "reports/site_graph_view.h"
#include "site_graph_bench_site.h"

namespace {
using clk = std::chrono::steady_clock;
double Ms(clk::time_point a) {
    return std::chrono::duration<double, std::milli>(clk::now() - a).count();
}
}  // namespace

int main(int argc, char** argv) {
    using namespace kes;
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    auto t = clk::now();
    auto site = bench::GenerateSite(n);
    std::printf("generated %d pages with %d nodes: %.0f ms\n", n, site.Graph().Count(), Ms(t));

    TSiteGraphView v;
    v.SetClientSize(1366, 768);
    t = clk::now();
    v.SetNodesList(&site.Graph());
    std::printf("set graph (classic layout): %.1f ms, %d nodes placed\n", Ms(t), v.Model().CalculatedNodes());
    // Prints three single times rather than a mean, so the spread shows and can be set against the
    // first layout above.
    for (int i = 0; i < 3; ++i) {
        t = clk::now();
        v.Rearrange();
        std::printf("layout again (classic): %.1f ms\n", Ms(t));
    }
    t = clk::now();
    v.SetGraphMode(grPageRank);
    std::printf("layout (PageRank sizes): %.1f ms\n", Ms(t));
    t = clk::now();
    v.SetScale(0.3);
    std::printf("scale change: %.1f ms\n", Ms(t));
    t = clk::now();
    v.SetAngle(45);
    std::printf("rotation: %.1f ms\n", Ms(t));

    t = clk::now();
    // The point is the middle of the 1366 x 768 client area. This look-up is timed alone so that
    // the cost of building the index stays out of the average below.
    int hit = v.NodeIndexAt(683, 384);
    std::printf("first hover (builds the hit index): %.1f ms (hit %d)\n", Ms(t), hit);
    // The fixed seed gives the same mouse positions in each run.
    std::mt19937 rng(3);
    const int hovers = 100000;
    int found = 0;
    t = clk::now();
    for (int i = 0; i < hovers; ++i)
        found += v.NodeIndexAt(static_cast<int>(rng() % 1366), static_cast<int>(rng() % 768)) >= 0;
    // Taken before printing so that output is not timed. Milliseconds become microseconds per
    // look-up: 250 ms for 100,000 is 2.50 us.
    const double ms = Ms(t);
    std::printf("hover: %.2f us per look-up (%d of %d over a node)\n", ms * 1000 / hovers, found, hovers);

    t = clk::now();
    // GenerateSite makes page 1 the first child of the start page, so node 1 heads a top-level
    // section; this needs at least two pages.
    auto sub = v.Model().SkeletonSubtree(1);
    std::printf("subtree of a section: %zu nodes, %.2f ms\n", sub.size(), Ms(t));
    t = clk::now();
    int children = v.Model().ChildrenURLs(0);
    std::printf("child pages of the start page: %d, %.1f ms\n", children, Ms(t));
    return 0;
}
