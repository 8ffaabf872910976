#include "ui/main/chart_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <algorithm>
#include <memory>

#include "analysis/chart_data.h"
#include "model/anchors.h"
#include "model/crawl_lists.h"
#include "model/page_model.h"
#include "reports/custom_report.h"
#include "ui/control/background_step.h"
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

void ShowBarChart(TMainFormQuorvinKestrova& w, TBarChartWindow::TKind kind, const TPairs& pairs) {
    TBarChartWindow win(kind, &w);
    win.SetData(pairs);
    ShowServiceWindow(win);
}

// The domain report reads the links table: on a worker, the window waiting without input, and
// the chart shown when the report is in. Closing the window drops a report still running.
class TDomainsChartJob : public QObject {
public:
    explicit TDomainsChartJob(TMainFormQuorvinKestrova& w) : QObject(&w), w_(w) {}
    ~TDomainsChartJob() override {
        if (step_.Busy()) QApplication::restoreOverrideCursor();
    }

    void Start() {
        if (step_.Busy()) return;
        auto report = std::make_shared<TCustomReport>();
        report->SetProject(w_.Controller().CurrentProject());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        w_.setEnabled(false);
        step_.Run([report] { report->CreateReport(cstTopExternalDomains); },
                  [this, report](const std::string& error) {
                      QApplication::restoreOverrideCursor();
                      w_.setEnabled(true);
                      TPairs pairs;
                      // An unreadable table gives an empty chart.
                      if (error.empty())
                          for (const TTEDRec& r : report->TEDReport())
                              pairs.emplace_back(r.Domain, r.LinksCount);
                      std::stable_sort(pairs.begin(), pairs.end(),
                                       [](const auto& a, const auto& b) { return a.second > b.second; });
                      ShowBarChart(w_, TBarChartWindow::bcTopExtDomains, pairs);
                  });
    }
    bool Running() const { return step_.Busy(); }

private:
    TMainFormQuorvinKestrova& w_;
    TBackgroundStep step_;
};

}  // namespace

void InstallChartCommands(TMainFormQuorvinKestrova& w) {
    QAction* show = w.ClaimAction("ActionShowChart");
    QAction* relink = w.ClaimAction("ActionRelinkChart");
    QAction* speed = w.ClaimAction("ActionPageSpeedChart");
    QAction* anchors = w.ClaimAction("ActionTopAnchorsChart");
    QAction* domains = w.ClaimAction("ActionTopExtDomains");
    QAction* byLen = w.ClaimAction("ActionAnchorsByLen");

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
        if (win.ClickedLinkLevel() < 0) return;
        // The pages below the link level of the bar clicked: its page count is no link limit.
        if (QAction* report = w.Action("ActionLackOfInLinksReport")) {
            report->setData(win.ClickedLinkLevel());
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
    auto* domainsJob = new TDomainsChartJob(w);
    domainsJob->setObjectName("TopExtDomainsJob");
    QObject::connect(domains, &QAction::triggered, domainsJob, [domainsJob] { domainsJob->Start(); });
}

}  // namespace kes
