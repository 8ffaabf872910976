/*
 * Ties one window's buttons, menu commands, Escape key and close event to a single set of analysis
 * jobs. The installer makes a QObject owned by the window; it holds the host adapter and the jobs
 * built on it. Commands go straight to the jobs, which call back through the adapter for status,
 * messages, tabs and the selected pages. Progress is pulled instead: the idle hook and the
 * controller's JobCounters callback read it from the jobs. Handlers and the window's parts hold a
 * plain jobs pointer, valid only while that QObject lives.
 */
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
#include <memory>

#include "model/page_store.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/control/status_bar_data.h"
#include "ui/main/grid_link.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// Caches nothing: each call asks the window host anew, so a job that calls CurrentProject() twice
// can get a different project, or null, the second time.
class TWindowAnalysisHost : public IAnalysisHost {
public:
    explicit TWindowAnalysisHost(IWindowHost& w) : w_(w) {}
    TWorkingStatus WorkingStatus() const override { return w_.Controller().WorkingStatus(); }
    void SetWorkingStatus(TWorkingStatus status) override { w_.Controller().SetWorkingStatus(status); }
    TProject* CurrentProject() const override { return w_.Controller().CurrentProject(); }
    void Log(TMessageLvl lvl, const std::string& title, const std::string& msg) override {
        w_.Controller().LogMessage(lvl, title, msg);
    }
    void ShowError(const std::string& caption, const std::string& text) override {
        MessageBoxes().Show(&w_.Window(), ToQt(caption), ToQt(text), TMessageBoxes::Icon::Error);
    }
    void PagesChanged() override {
        w_.PagesChanged();
        // update() only queues a repaint, so many calls in a row end in one paint.
        w_.Widgets().lsPages->viewport()->update();
    }
    void SelectTab(int tabID) override { ShowResultTab(w_, tabID); }
    // A row counts when the cell block touches it or when the view's selection model has the whole
    // row; one selected cell among several columns is not a whole row. Walking the model's rows
    // gives the pages in grid order, each row once: a block over rows 2 to 4 yields the pages of
    // 2, 3 and 4. Rows without a page are skipped.
    std::vector<TURIItem*> SelectedPages() const override {
        std::vector<TURIItem*> pages;
        TPagesGrid* grid = w_.Widgets().lsPages;
        const TTreeSelection& cells = grid->CellSelection();
        for (int row = 0; row < grid->Model().rowCount({}); ++row) {
            const bool selected =
                cells.IsRowInSelection(row) || grid->selectionModel()->isRowSelected(row, QModelIndex());
            if (selected)
                if (TURIItem* p = grid->Model().PageAt(row)) pages.push_back(p);
        }
        return pages;
    }

private:
    IWindowHost& w_;
};

// Owns the jobs for the window's lifetime; stops them on Escape and before a close.
class TAnalysisCommands : public QObject {
public:
    explicit TAnalysisCommands(IWindowHost& w)
        : QObject(&w.Window()), w_(w), host_(w), jobs_(w.Controller().NewAnalysisJobs(host_)) {
        setObjectName("AnalysisCommands");
        w.WatchWindow(this);
        // The controller may outlive this object while the window is torn down.
        w.Controller().JobCounters = [self = QPointer<TAnalysisCommands>(this)](TStatusInputs& in) {
            if (self) self->jobs_->FillStatusInputs(in);
        };
    }
    TAnalysisJobs& Jobs() { return *jobs_; }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        // With no job running, Escape and Close pass through here untouched.
        if (obj != &w_.Window() || jobs_->Running() == TAnalysisJobs::jNone) return false;
        if (e->type() == QEvent::Close) {
            // The close completes when the job has ended and the status is idle again.
            jobs_->Cancel();
        } else if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            jobs_->Stop();
            // Consumes Escape, so the key that stopped a job does nothing else in the window.
            // Close is not consumed and still reaches the window's own handler.
            return true;
        }
        return false;
    }

private:
    IWindowHost& w_;
    // Declared before jobs_, which is built on it: members are destroyed in reverse order, so the
    // jobs go while their host still exists.
    TWindowAnalysisHost host_;
    std::unique_ptr<TAnalysisJobs> jobs_;
};

// The progress panel follows the job between the status refreshes.
void ShowProgress(IWindowHost& w, TAnalysisJobs& jobs) {
    // When idle the controller's progress is left alone, so this hook does not overwrite what
    // other work has put there.
    if (jobs.Running() != TAnalysisJobs::jNone) w.Controller().SetProgress(jobs.Progress());
}

}  // namespace

TAnalysisJobs* AnalysisJobsOf(IWindowHost& w) {
    return w.Parts().AnalysisJobs;
}

void InstallAnalysisCommands(IWindowHost& w) {
    auto* commands = new TAnalysisCommands(w);
    TAnalysisJobs* jobs = &commands->Jobs();
    w.Parts().AnalysisJobs = jobs;
    // Gives null once the commands object is gone, so the reader of this source has to accept
    // null.
    w.ResultTabs().SimilaritySource =
        [commands = QPointer<TAnalysisCommands>(commands)]() -> const TUniqResultList* {
        return commands ? &commands->Jobs().UniqResults() : nullptr;
    };
    const TWindowWidgets& widgets = w.Widgets();
    auto button = [&w](QToolButton* b, auto fn) {
        QObject::connect(b, &QToolButton::clicked, &w.Window(), fn);
    };
    button(widgets.btnPR, [jobs] { jobs->StartPageRank(); });
    button(widgets.btnUniqCheck, [jobs] { jobs->StartUniqCheck(); });
    button(widgets.btnGooglePageSpeed, [jobs] { jobs->StartPageSpeed(false); });
    button(widgets.btnGooglePageSpeedRescan, [jobs] { jobs->StartPageSpeed(true); });

    // The index-check menu behind its button and in the Tools menu.
    // The page menu's checks run the same jobs as the buttons.
    QObject* context = &w.Window();
    w.OnCommand("ActionCheckUniq", context, [jobs] { jobs->StartUniqCheck(); });
    w.OnCommand("ActionGooglePageSpeed", context, [jobs] { jobs->StartPageSpeed(false); });
    w.OnCommand("ActionGooglePageSpeedRescan", context, [jobs] { jobs->StartPageSpeed(true); });

    QAction* checkSelected = w.OnCommand("ActionIndexCheck", context, [jobs] { jobs->IndexCheckSelected(); });
    QAction* checkAll = w.OnCommand("ActionIndexCheckAll", context, [jobs] { jobs->IndexCheckAll(); });
    QAction* checkSkipped =
        w.OnCommand("ActionIndexCheckSkipped", context, [jobs] { jobs->IndexCheckSkipped(); });
    QAction* stopCheck = w.OnCommand("ActionIndexStopCheck", context, [jobs] {
        // Ends an index check only; during a PageRank or uniqueness job this command does nothing.
        if (jobs->Running() == TAnalysisJobs::jIndex) jobs->Stop();
    });
    auto* popup = new QMenu(&w.Window());
    popup->setObjectName("PopupIndexing");
    // A greyed check says why in its hint.
    popup->setToolTipsVisible(true);
    popup->addActions({checkAll, checkSelected, checkSkipped});
    popup->addSeparator();
    popup->addAction(stopCheck);
    w.Parts().PopupIndexing = popup;
    // The PageRank tab's menu starts the calculation as its button does.
    QAction* recalc = w.OnCommand("mnuPRRecalc", context, [&w, jobs] {
        // Does nothing while another result tab is active, however the command was triggered.
        if (w.ResultTabs().ActiveTab() == tabPageRank) jobs->StartPageRank();
    });
    auto* prMenu = new QMenu(&w.Window());
    prMenu->setObjectName("PopUpPR");
    prMenu->addAction(recalc);
    w.Parts().PopUpPR = prMenu;
    QToolButton* indexCheck = widgets.btnIndexCheck;
    // popup() returns at once, unlike exec(). The menu opens 10 pixels right of and below the
    // button's top left corner.
    QObject::connect(indexCheck, &QToolButton::clicked, &w.Window(),
                     [indexCheck, popup] { popup->popup(indexCheck->mapToGlobal(QPoint(10, 10))); });

    // Stop also ends an analysis (the crawl's own stop is the controller's).
    if (QAction* stop = w.Action("ActionStop"))
        QObject::connect(stop, &QAction::triggered, &w.Window(), [jobs] { jobs->Stop(); });

    // Asks for the setting on each call, so a provider configured later is noticed without
    // installing the commands again.
    w.AddStateFacts([](TMainWindowState& s) { s.indexProviderSet = TAnalysisJobs::IndexCheckConfigured(); });
    // A greyed check says why in its hint.
    w.AddStatesHook([indexCheck, checkAll, checkSelected, checkSkipped] {
        for (QAction* a : {checkAll, checkSelected, checkSkipped}) {
            // An empty tool tip makes a QAction fall back to its own text, which clears an earlier
            // reason.
            a->setToolTip(TAnalysisJobs::IndexCheckConfigured() ? QString()
                                                                : LangText("nameIndexingQueryNull"));
        }
        indexCheck->setToolTip(TAnalysisJobs::IndexCheckConfigured()
                                   ? LangText("Check indexing")
                                   : LangText("Check indexing") + ": " + LangText("nameIndexingQueryNull"));
    });
    w.AddIdleHook([&w, jobs] { ShowProgress(w, *jobs); });
}

}  // namespace kes
