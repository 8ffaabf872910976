#include "ui/main/chart_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "analysis/chart_data.h"
#include "model/anchors.h"
#include "reports/custom_report.h"
#include "ui/control/background_step.h"
#include "ui/control/chart_logic.h"
#include "ui/dialogs/chart_windows.h"
#include "ui/dialogs/progress_windows.h"
#include "ui/main/pages_grid.h"
#include "ui/main/service_windows.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

using TPairs = std::vector<std::pair<std::string, std::int32_t>>;

void ShowBarChart(IWindowHost& w, TBarChartWindow::TKind kind, const TPairs& pairs) {
    TBarChartWindow win(kind, &w.Window());
    win.SetData(pairs);
    ShowServiceWindow(win);
}

// The domain report reads the links table: on a worker, its progress shown in a window that
// keeps the main window from input and whose Cancel ends the build without a chart; the chart
// is shown when the report is in. Closing the window drops a report still running.
class TDomainsChartJob : public QObject {
public:
    explicit TDomainsChartJob(IWindowHost& w) : QObject(&w.Window()), w_(w) {
        poll_ = new QTimer(this);
        poll_->setInterval(100);
        connect(poll_, &QTimer::timeout, this, [this] {
            if (progress_ && report_) progress_->SetProgress(report_->Progress());
        });
    }
    ~TDomainsChartJob() override {
        // The worker sees the cancel within a page or a domain: the join that follows is short.
        if (report_) report_->Cancel();
    }

    void Start() {
        if (step_.Busy()) return;
        auto report = std::make_shared<TCustomReport>();
        w_.Controller().SetReportSources(*report);
        report->SetProject(w_.Controller().CurrentProject());
        report_ = report;
        if (!progress_) {
            progress_ = new TProgressBarForm(&w_.Window());
            progress_->setObjectName("TopExtDomainsProgress");
            progress_->setWindowModality(Qt::WindowModal);
            connect(progress_, &TProgressBarForm::cancelled, this, [this] {
                if (report_) report_->Cancel();
            });
        }
        progress_->Clear();
        progress_->SetMax(100);
        progress_->Show(pbLoading);
        poll_->start();
        step_.Run([report] { report->CreateReport(cstTopExternalDomains); },
                  [this, report](const std::string& error) {
                      poll_->stop();
                      progress_->hide();
                      report_.reset();
                      if (report->Cancelled()) return;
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
    IWindowHost& w_;
    TProgressBarForm* progress_ = nullptr;
    QTimer* poll_ = nullptr;
    std::shared_ptr<TCustomReport> report_;  // the report being built
    TBackgroundStep step_;
};

}  // namespace

void InstallChartCommands(IWindowHost& w) {
    QObject* context = &w.Window();
    w.OnCommand("ActionShowChart", context, [&w] {
        TSpeedChartWindow win(&w.Window());
        win.SetProjects(&w.Controller().Projects());
        ShowServiceWindow(win);
    });
    w.OnCommand("ActionRelinkChart", context, [&w] {
        TRelinkChartWindow win(&w.Window());
        if (QSize s = TRelinkChartWindow::LastSize(); s.width() > 0) win.resize(s);
        win.SetData(LoadedRelinkChartData(w.Controller().Loaded().Pages()));
        QAbstractItemView* grid = w.Widgets().lsPages;
        grid->setEnabled(false);
        ShowServiceWindow(win);
        grid->setEnabled(true);
        if (win.ClickedLinkLevel() < 0) return;
        // The pages below the link level of the bar clicked: its page count is no link limit.
        if (QAction* report = w.Action("ActionLackOfInLinksReport")) {
            report->setData(win.ClickedLinkLevel());
            report->trigger();
        }
    });
    w.OnCommand("ActionPageSpeedChart", context, [&w] {
        TPageSpeedChartWindow win(&w.Window());
        win.SetData(LoadedSpeedChartData(w.Controller().Loaded().Pages()));
        ShowServiceWindow(win);
    });
    w.OnCommand("ActionTopAnchorsChart", context, [&w] {
        ShowBarChart(w, TBarChartWindow::bcTopAnchors, w.Controller().Loaded().AnchorCounts(false));
    });
    w.OnCommand("ActionAnchorsByLen", context, [&w] {
        ShowBarChart(w, TBarChartWindow::bcAnchorsByLength, w.Controller().Loaded().AnchorCounts(true));
    });
    auto* domainsJob = new TDomainsChartJob(w);
    domainsJob->setObjectName("TopExtDomainsJob");
    w.OnCommand("ActionTopExtDomains", domainsJob, [domainsJob] { domainsJob->Start(); });
}

}  // namespace kes
