#include "ui/main/chart_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <algorithm>
#include <atomic>
#include <thread>

#include "analysis/chart_data.h"
#include "model/anchors.h"
#include "model/crawl_lists.h"
#include "model/page_model.h"
#include "platform/main_loop.h"
#include "reports/custom_report.h"
#include "ui/control/chart_logic.h"
#include "ui/dialogs/chart_windows.h"
#include "ui/main/main_window.h"
#include "ui/main/service_windows.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

using TPairs = std::vector<std::pair<std::string, std::int32_t>>;

TPairs AnchorPairs(bool byLength) {
    if (!HasPageModel() || !PageModel().ProjectAnchors) return {};
    TAnchors& a = *PageModel().ProjectAnchors;
    a.UpdateAnchorsArrays();
    if (byLength) return a.AnchorsWorldCountArray;
    a.SortAnchorsArrayDesc();
    return a.AnchorsCountArray;
}

// The domain report reads the links table: on a worker, the window waiting without input.
TPairs TopExternalDomains(TMainFormQuorvinKestrova& w) {
    TPairs pairs;
    std::atomic<bool> done{false};
    TCustomReport report;
    report.SetProject(w.Controller().CurrentProject());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::thread worker([&] {
        try {
            report.CreateReport(cstTopExternalDomains);
        } catch (const std::exception&) {
            // An unreadable table gives an empty chart.
        }
        done = true;
    });
    MainLoop::instance().waitWhileProcessing([&] { return done.load(); });
    worker.join();
    QApplication::restoreOverrideCursor();
    for (const TTEDRec& r : report.TEDReport()) pairs.emplace_back(r.Domain, r.LinksCount);
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return pairs;
}

void ShowBarChart(TMainFormQuorvinKestrova& w, TBarChartWindow::TKind kind, const TPairs& pairs) {
    TBarChartWindow win(kind, &w);
    win.SetData(pairs);
    ShowServiceWindow(win);
}

}  // namespace

void InstallChartCommands(TMainFormQuorvinKestrova& w) {
    QMenu* tools = w.Menu("miTools");
    QAction* show = w.ClaimAction("ActionShowChart");
    QAction* relink = w.ClaimAction("ActionRelinkChart");
    QAction* speed = w.AddAction("ActionPageSpeedChart", LangText("nameLoadTimeGraph"), tools);
    QAction* anchors = w.AddAction("ActionTopAnchorsChart", LangText("nameTopAnchors"), tools);
    QAction* domains = w.AddAction("ActionTopExtDomains", LangText("nameTopExtDomains"), tools);
    QAction* byLen = w.AddAction("ActionAnchorsByLen", LangText("nameAnchorsDistr"), tools);
    show->setText(LangText("nameLoadSiteTimeRate"));
    relink->setText(LangText("nameRelinkGraph"));
    for (QAction* a : {speed, anchors, domains, byLen}) a->setEnabled(false);

    QObject::connect(show, &QAction::triggered, &w, [&w] {
        TSpeedChartWindow win(&w);
        win.SetProjects(&w.Controller().Projects());
        ShowServiceWindow(win);
    });
    QObject::connect(relink, &QAction::triggered, &w, [&w] {
        if (!HasCrawlLists()) return;
        TRelinkChartWindow win(&w);
        if (QSize s = TRelinkChartWindow::LastSize(); s.width() > 0) win.resize(s);
        win.SetData(LoadedRelinkChartData());
        auto* grid = w.findChild<QAbstractItemView*>("lsPages");
        if (grid) grid->setEnabled(false);
        ShowServiceWindow(win);
        if (grid) grid->setEnabled(true);
        if (win.ClickedValue() < 0) return;
        // The custom reports show the pages lacking incoming links with that limit.
        if (QAction* report = w.Action("ActionLackOfInLinksReport")) {
            report->setData(static_cast<int>(std::lround(win.ClickedValue())));
            report->trigger();
        }
    });
    QObject::connect(speed, &QAction::triggered, &w, [&w] {
        if (!HasCrawlLists()) return;
        TPageSpeedChartWindow win(&w);
        win.SetData(LoadedSpeedChartData());
        ShowServiceWindow(win);
    });
    QObject::connect(anchors, &QAction::triggered, &w,
                     [&w] { ShowBarChart(w, TBarChartWindow::bcTopAnchors, AnchorPairs(false)); });
    QObject::connect(byLen, &QAction::triggered, &w,
                     [&w] { ShowBarChart(w, TBarChartWindow::bcAnchorsByLength, AnchorPairs(true)); });
    QObject::connect(domains, &QAction::triggered, &w,
                     [&w] { ShowBarChart(w, TBarChartWindow::bcTopExtDomains, TopExternalDomains(w)); });
}

}  // namespace kes
