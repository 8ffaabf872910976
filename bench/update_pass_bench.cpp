// The 2-second update pass at crawl scale: with a million pages in the page store, one tick's
// decisions and texts (the page count of the store, the stop checks, the status-bar panels and
// every control's state). Prints the mean and worst time per tick.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "platform/memory_info.h"
#include "ui/control/control_states.h"
#include "ui/control/status_bar_data.h"
#include "ui/control/update_pass.h"

namespace {
using clk = std::chrono::steady_clock;
}

// Fills the page store once, then repeats the tick: probe free memory, plan the pass, count pages,
// refresh the status panels and work out the control states. The probe is timed apart from the
// rest, so the mean and worst figures exclude it.
int main(int argc, char** argv) {
    using namespace kes;
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 2000;
    TPageModel::Options opt;
    opt.startMetaDataPusher = false;
    TProjectData model(opt);
    model.SetCurrentProjectDomain("example.com", false);
    auto& store = model.PageStore;
    // Every fifth page is an image, so the default million holds 800,000 HTML pages and the count
    // below has to tell the two kinds apart.
    for (int i = 0; i < n; ++i) {
        auto p =
            CreateURIItemByType(i % 5 == 4 ? ptImage : ptHTML,
                                "https://example.com/s" + std::to_string(i % 97) + "/p" + std::to_string(i));
        p->Code = 200;
        // Taken after the page is built, so the lock covers only the Add.
        TWriteLock w(store);
        store.Add(p);
    }

    TStatusBarData bar;
    // Returns each key as its own text, so no language data is needed.
    bar.Translate([](std::string_view k) { return std::string(k); });
    double total = 0, worst = 0, probeTotal = 0;
    // Gathers sizes from the results so that the measured work has a use and cannot be optimised
    // away.
    std::int64_t sink = 0;
    for (int t = 0; t < ticks; ++t) {
        auto p0 = clk::now();
        const std::uint64_t freeMemory = GetFreeMemory();
        probeTotal += std::chrono::duration<double, std::milli>(clk::now() - p0).count();

        auto t0 = clk::now();
        TUpdatePassInput in;
        in.hasProject = true;
        in.status = wsScaning;
        in.hasPool = true;
        in.projectMode = pmRegular;
        in.scanMode = smFullScan;
        in.maxScanTimeHours = 5;
        // Each tick stands for two seconds; 2,000 ticks reach 3,998 s, well short of the five
        // hours set above.
        in.poolElapsedSec = t * 2;
        in.freeMemory = freeMemory;
        TUpdatePassPlan plan = PlanUpdatePass(in);
        std::int64_t pageCount;
        {
            // The block releases the read lock as soon as the count is taken, before any text is
            // built.
            TReadLock r(store);
            pageCount = store.Items().HTMLInternal200Count();
        }
        TStatusInputs si;
        si.status = wsScaning;
        si.hasPool = true;
        si.poolElapsedSec = t * 2;
        si.poolActiveThreads = 16;
        // The cast avoids an integer division, which would give 0 on every tick; progress runs
        // from 0 to just under 1.
        si.poolProgress = double(t) / ticks;
        // The figures move with t, so the panels get new numbers on each tick.
        si.pagesDone = n / 2 + t * 37;
        si.pagesQueued = n + t * 50;
        si.hasProject = true;
        si.projectAvgSpeed = 120.5 + t % 7;
        RefreshStatusData(si, bar);
        const std::uint32_t dirty = bar.TakeDirtyPanels();
        // Bit i of the mask stands for panel i: a mask of 5 reads the texts of panels 0 and 2
        // only.
        for (int i = 0; i < kStatusPanelCount; ++i)
            if (dirty & (1u << i)) sink += std::int64_t(bar.PanelText(i).size());
        TMainWindowState ws;
        ws.dbReady = true;
        ws.status = wsScaning;
        ws.hasProject = true;
        ws.projectMode = pmRegular;
        ws.projectPageCount = pageCount;
        ws.projectCount = 40;
        ws.pageStoreCount = n;
        ws.hasPageFields = true;
        TControlStates states = UpdateControlsStates(ws);
        sink += std::int64_t(states.controls.size()) + int(plan.stop);
        const double ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf(
        "update pass over %d pages, %d ticks: %.4f ms mean, %.4f ms worst (memory probe %.4f ms mean)\n", n,
        ticks, total / ticks, worst, probeTotal / ticks);
    // The exit code depends on sink, which keeps the sum alive; it is 1 only if the total happens
    // to be 42.
    return sink == 42 ? 1 : 0;
}
