// One page with many links (default 200,000): the steps a worker runs on a page's out-links
// before they go to the queue (taking the parsed links into its list, DupUniqNoRejected, then
// MarkDupes), and MarkDupes with anchors on the whole list. A quarter of the links repeat an earlier URL,
// some with another anchor, and every hundredth is rejected, as on a large generated page. Prints the seconds
// of each.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "model/links.h"
#include "model/page_model.h"
#include "model/project_data.h"

namespace {
// Processor seconds of the process since c: the machine may be shared, so wall time alone
// says little.
double Cpu(std::clock_t c) {
    return static_cast<double>(std::clock() - c) / CLOCKS_PER_SEC;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace kes;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int n = argc > 1 ? std::atoi(argv[1]) : 200000;
    TPageModel::Options opt;
    opt.startMetaDataPusher = false;
    TProjectData model(opt);
    model.SetCurrentProjectDomain("example.com", false);

    std::vector<std::unique_ptr<TLink>> parsed;
    parsed.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int target = i % 4 == 3 ? i / 2 : i;
        auto l =
            std::make_unique<TLink>("https://example.com/catalog/item-" + std::to_string(target) + ".html");
        l->LinkType = i % 10 == 9 ? ltImage : ltLink;
        l->Anchor = "Item " + std::to_string(target % 7 == 0 ? i : target);
        if (i % 100 == 99) l->SetIsRejected(true);
        parsed.push_back(std::move(l));
    }

    // The worker takes the parsed links into its list (links first, the others after them).
    const std::clock_t cpu = std::clock();
    auto t = clk::now();
    TLinkList page;
    page.AddMany(std::move(parsed));
    const double takeTime = Secs(t);
    std::printf("links=%d  taking them into the page's list: %.3f s\n", page.Count(), takeTime);

    t = clk::now();
    std::unique_ptr<TLinkList> unique = page.DupUniqNoRejected();
    const double dupTime = Secs(t);
    t = clk::now();
    const int marked = unique->MarkDupes(false);
    const double markTime = Secs(t);
    std::printf("out-links step: DupUniqNoRejected %.3f s (%d left), MarkDupes %.3f s (%d marked)\n", dupTime,
                unique->Count(), markTime, marked);
    std::printf("page: %.3f s (%.3f s of processor time)\n", takeTime + dupTime + markTime, Cpu(cpu));

    t = clk::now();
    const int withAnchors = page.MarkDupes(true);
    std::printf("MarkDupes with anchors on all links: %.3f s (%d marked)\n", Secs(t), withAnchors);
}
