#include "ui/main/analysis_commands.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include "model/crawl_lists.h"
#include "model/page_store.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/control/status_bar_data.h"
#include "ui/main/grid_link.h"
#include "ui/main/main_window.h"
#include "ui/main/pages_grid.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

class TWindowAnalysisHost : public IAnalysisHost {
public:
    explicit TWindowAnalysisHost(TMainFormQuorvinKestrova& w) : w_(w) {}
    TWorkingStatus WorkingStatus() const override { return w_.Controller().WorkingStatus(); }
    void SetWorkingStatus(TWorkingStatus status) override { w_.Controller().SetWorkingStatus(status); }
    TProject* CurrentProject() const override { return w_.Controller().CurrentProject(); }
    void Log(TMessageLvl lvl, const std::string& title, const std::string& msg) override {
        w_.Controller().LogMessage(lvl, title, msg);
    }
    void ShowError(const std::string& caption, const std::string& text) override {
        MessageBoxes().Show(&w_, ToQt(caption), ToQt(text), TMessageBoxes::Icon::Error);
    }
    void PagesChanged() override {
        w_.PagesChanged();
        if (auto* grid = w_.findChild<QAbstractItemView*>("lsPages")) grid->viewport()->update();
    }
    void SelectTab(int tabID) override { ShowResultTab(w_, tabID); }
    std::vector<TURIItem*> SelectedPages() const override {
        std::vector<TURIItem*> pages;
        if (auto* grid = w_.findChild<TPagesGrid*>("lsPages")) {
            const TTreeSelection& cells = grid->CellSelection();
            for (int row = 0; row < grid->Model().rowCount({}); ++row) {
                const bool selected =
                    cells.IsRowInSelection(row) || grid->selectionModel()->isRowSelected(row, QModelIndex());
                if (selected)
                    if (TURIItem* p = grid->Model().PageAt(row)) pages.push_back(p);
            }
            return pages;
        }
        // The plain table lists the store's pages in their order.
        if (auto* table = w_.findChild<QTableView*>("lsPages")) {
            QModelIndexList rows = table->selectionModel()->selectedRows();
            std::sort(rows.begin(), rows.end(),
                      [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
            std::vector<int> numbers;
            for (const QModelIndex& i : rows) numbers.push_back(i.row());
            pages = LoadedPagesAtRows(numbers);
        }
        return pages;
    }

private:
    TMainFormQuorvinKestrova& w_;
};

// Owns the jobs for the window's lifetime; stops them on Escape and before a close.
class TAnalysisCommands : public QObject {
public:
    explicit TAnalysisCommands(TMainFormQuorvinKestrova& w)
        : QObject(&w), w_(w), host_(w), jobs_(host_, w.Controller().Base()) {
        setObjectName("AnalysisCommands");
        w.installEventFilter(this);
        // The controller may outlive this object while the window is torn down.
        w.Controller().JobCounters = [self = QPointer<TAnalysisCommands>(this)](TStatusInputs& in) {
            if (self) self->jobs_.FillStatusInputs(in);
        };
    }
    ~TAnalysisCommands() override { w_.removeEventFilter(this); }
    TAnalysisJobs& Jobs() { return jobs_; }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (obj != &w_ || jobs_.Running() == TAnalysisJobs::jNone) return false;
        if (e->type() == QEvent::Close) {
            // The close completes when the job has ended and the status is idle again.
            jobs_.Cancel();
        } else if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            jobs_.Stop();
            return true;
        }
        return false;
    }

private:
    TMainFormQuorvinKestrova& w_;
    TWindowAnalysisHost host_;
    TAnalysisJobs jobs_;
};

// The progress panel follows the job between the status refreshes.
void ShowProgress(TMainFormQuorvinKestrova& w, TAnalysisJobs& jobs) {
    if (jobs.Running() != TAnalysisJobs::jNone) w.Controller().SetProgress(jobs.Progress());
}

}  // namespace

TAnalysisJobs* AnalysisJobsOf(TMainFormQuorvinKestrova& w) {
    auto* c = w.findChild<TAnalysisCommands*>("AnalysisCommands", Qt::FindDirectChildrenOnly);
    return c ? &c->Jobs() : nullptr;
}

void InstallAnalysisCommands(TMainFormQuorvinKestrova& w) {
    auto* commands = new TAnalysisCommands(w);
    TAnalysisJobs* jobs = &commands->Jobs();
    auto button = [&w](const char* name, auto fn) {
        if (auto* b = w.findChild<QToolButton*>(name)) QObject::connect(b, &QToolButton::clicked, &w, fn);
    };
    button("btnPR", [jobs] { jobs->StartPageRank(); });
    button("btnUniqCheck", [jobs] { jobs->StartUniqCheck(); });
    button("btnGooglePageSpeed", [jobs] { jobs->StartPageSpeed(false); });
    button("btnGooglePageSpeedRescan", [jobs] { jobs->StartPageSpeed(true); });

    // The index-check menu behind its button and in the Tools menu.
    // The page menu's checks run the same jobs as the buttons.
    auto claim = [&w](const char* name, auto fn) {
        QObject::connect(w.ClaimAction(name), &QAction::triggered, &w, fn);
    };
    claim("ActionCheckUniq", [jobs] { jobs->StartUniqCheck(); });
    claim("ActionGooglePageSpeed", [jobs] { jobs->StartPageSpeed(false); });
    claim("ActionGooglePageSpeedRescan", [jobs] { jobs->StartPageSpeed(true); });

    QAction* checkSelected = w.ClaimAction("ActionIndexCheck");
    QAction* checkAll = w.ClaimAction("ActionIndexCheckAll");
    QAction* checkSkipped = w.ClaimAction("ActionIndexCheckSkipped");
    QAction* stopCheck = w.ClaimAction("ActionIndexStopCheck");
    QObject::connect(checkAll, &QAction::triggered, &w, [jobs] { jobs->IndexCheckAll(); });
    QObject::connect(checkSelected, &QAction::triggered, &w, [jobs] { jobs->IndexCheckSelected(); });
    QObject::connect(checkSkipped, &QAction::triggered, &w, [jobs] { jobs->IndexCheckSkipped(); });
    QObject::connect(stopCheck, &QAction::triggered, &w, [jobs] {
        if (jobs->Running() == TAnalysisJobs::jIndex) jobs->Stop();
    });
    auto* popup = new QMenu(&w);
    popup->setObjectName("PopupIndexing");
    // A greyed check says why in its hint.
    popup->setToolTipsVisible(true);
    popup->addActions({checkAll, checkSelected, checkSkipped});
    popup->addSeparator();
    popup->addAction(stopCheck);
    if (auto* b = w.findChild<QToolButton*>("btnIndexCheck"))
        QObject::connect(b, &QToolButton::clicked, &w,
                         [b, popup] { popup->popup(b->mapToGlobal(QPoint(10, 10))); });

    // Stop also ends an analysis (the crawl's own stop is the controller's).
    if (QAction* stop = w.Action("ActionStop"))
        QObject::connect(stop, &QAction::triggered, &w, [jobs] { jobs->Stop(); });

    w.AddStateFacts([](TMainWindowState& s) { s.indexProviderSet = TAnalysisJobs::IndexCheckConfigured(); });
    // A greyed check says why in its hint.
    w.AddStatesHook([&w, checkAll, checkSelected, checkSkipped] {
        for (QAction* a : {checkAll, checkSelected, checkSkipped}) {
            a->setToolTip(TAnalysisJobs::IndexCheckConfigured() ? QString()
                                                                : LangText("nameIndexingQueryNull"));
        }
        if (auto* b = w.findChild<QToolButton*>("btnIndexCheck"))
            b->setToolTip(TAnalysisJobs::IndexCheckConfigured()
                              ? LangText("Check indexing")
                              : LangText("Check indexing") + ": " + LangText("nameIndexingQueryNull"));
    });
    w.AddIdleHook([&w, jobs] { ShowProgress(w, *jobs); });
}

}  // namespace kes
