#include "ui/main/analytics_tab.h"

#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <string>

#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "model/page_store.h"
#include "model/uri_item.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/control/qma_frame_logic.h"
#include "ui/dialogs/qma_frame.h"
#include "ui/dialogs/qma_list_windows.h"
#include "ui/main/service_windows.h"
#include "ui/main/window_host.h"

namespace kes {

namespace {

// Rebuilds the frame's rows when the project or its pages changed, once the tab is shown and
// no work runs; stops a running check before the window closes.
class TAnalyticsTab : public QObject {
public:
    TAnalyticsTab(IWindowHost& w, QWidget* page) : QObject(page), w_(w), page_(page) {
        setObjectName("AnalyticsTab");
        TQmaFrameHost host;
        host.IsIdle = [&w] { return w.Controller().PagesSettled(); };
        host.SetBusy = [&w](bool busy) {
            w.Controller().SetWorkingStatus(busy ? wsCheckingAnalytics : wsIdle);
        };
        host.ProjectURL = [&w] {
            TProject* p = w.Controller().CurrentProject();
            return p ? p->URL() : std::string();
        };
        host.Services = [] { return AppConfig().AnalyticsServices; };
        host.ShowList = [](TQmaListWindow& list) { ShowServiceWindow(list); };
        frame_ = new TfrmQma(std::move(host), page);
        frame_->setObjectName("frmQma");
        frame_->OnLogMessage = w.Controller().LogHandler();
        frame_->Translate();
        page->layout()->addWidget(frame_);
        w.WatchWindow(this);
    }

    TfrmQma* Frame() const { return frame_; }
    void ProjectChanged() {
        if (frame_->Running()) frame_->Stop();
        dirty_ = true;
    }
    // Pages go: the rows keep copies of what they show, and are read again at the next pass.
    void PagesGoing() { dirty_ = true; }
    // The filter panel's quick filter text, which the rows follow.
    void QuickFilterChanged(const std::string& text) {
        quick_ = text;
        frame_->SetQuickFilter(text);
        frame_->Refilter();
    }
    void Idle() {
        // The panel empties its box without a signal (a project switch, the filters reset):
        // the rows follow what the box shows, not the last text typed.
        if (const std::string text = w_.Widgets().edQFilter->text().toStdString(); text != quick_)
            QuickFilterChanged(text);
        // The store is asked only when a reload could follow: never while a crawl fills it.
        if (!page_->isVisible() || frame_->Running()) return;
        if (!w_.Controller().PagesSettled()) return;
        const std::int64_t id = w_.Controller().CurrentProject() ? w_.Controller().CurrentProject()->ID : -1;
        const int count = LoadedPageCount(w_.Controller().Loaded().Pages());
        if (id != projectID_ || count != pageCount_) dirty_ = true;
        if (!dirty_) return;
        dirty_ = false;
        projectID_ = id;
        pageCount_ = count;
        std::vector<const TURIHTML*> pages;
        if (w_.Controller().CurrentProject()) pages = LoadedAnalyticsPages(w_.Controller().Loaded().Pages());
        frame_->Reload(pages);
        frame_->Refilter();
        frame_->UpdateButtons();
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        // A running check ends first; the close then completes when the status is idle again.
        if (obj == &w_.Window() && e->type() == QEvent::Close && frame_->Running()) frame_->Stop();
        // The legend and captions are built from the language files: rebuild them at a switch
        // instead of waiting for the chart's next tick.
        if (obj == &w_.Window() && e->type() == QEvent::LanguageChange) frame_->Translate();
        return false;
    }

private:
    IWindowHost& w_;
    QWidget* page_;
    TfrmQma* frame_ = nullptr;
    bool dirty_ = true;
    std::string quick_;
    std::int64_t projectID_ = -2;
    int pageCount_ = -1;
};

}  // namespace

TfrmQma* AnalyticsFrameOf(IWindowHost& w) {
    return w.Parts().AnalyticsFrame;
}

void InstallAnalyticsTab(IWindowHost& w) {
    QWidget* page = w.Widgets().tsAnalytics;
    if (!page->layout()) return;
    auto* tab = new TAnalyticsTab(w, page);
    w.Parts().AnalyticsFrame = tab->Frame();
    w.AddProjectHook([tab] { tab->ProjectChanged(); });
    w.AddPagesGoingHook([tab](bool) { tab->PagesGoing(); });
    w.AddIdleHook([tab] { tab->Idle(); });
    w.AddStatesHook([tab] { tab->Frame()->UpdateButtons(); });
    // The quick filter of the filter panel also filters the analytics rows.
    QObject::connect(w.Widgets().edQFilter, &QLineEdit::textChanged, tab,
                     [tab](const QString& text) { tab->QuickFilterChanged(text.toStdString()); });
}

}  // namespace kes
