#include "ui/main/analytics_tab.h"

#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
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

// Rebuilds the frame's rows when the project or its pages changed, once the pages have settled
// and the tab is on show; stops a running check before the window closes.
class TAnalyticsTab : public QObject {
public:
    TAnalyticsTab(IWindowHost& w, QWidget* page) : QObject(page), w_(w), page_(page) {
        setObjectName("AnalyticsTab");
        TQmaFrameHost host;
        host.IsIdle = [&w] { return w.Controller().PagesSettled(); };
        host.SetStatus = [&w](TWorkingStatus s) { w.Controller().SetWorkingStatus(s); };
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
        Reload();
    }
    // Pages go: the rows keep copies of what they show, and are read again once they settle.
    void PagesGoing() { dirty_ = true; }
    // A crawl, a load or a removal has ended: the rows are read again when the pages changed.
    void PagesSettled() {
        const std::int64_t id = w_.Controller().CurrentProject() ? w_.Controller().CurrentProject()->ID : -1;
        if (id != projectID_ || LoadedPageCount(w_.Controller().Loaded().Pages()) != pageCount_)
            dirty_ = true;
        Reload();
    }
    // The filter panel's quick filter text, which the rows follow.
    void QuickFilterChanged(const std::string& text) {
        quick_ = text;
        frame_->SetQuickFilter(text);
        frame_->Refilter();
    }
    // The rows are read while the tab is on show and the pages have settled, not while a crawl
    // fills the store or a check fills the rows.
    void Reload() {
        if (!dirty_ || w_.Widgets().pcResults->currentWidget() != page_ || frame_->Running()) return;
        if (!w_.Controller().PagesSettled()) return;
        dirty_ = false;
        projectID_ = w_.Controller().CurrentProject() ? w_.Controller().CurrentProject()->ID : -1;
        pageCount_ = LoadedPageCount(w_.Controller().Loaded().Pages());
        std::vector<const TURIHTML*> pages;
        if (w_.Controller().CurrentProject()) pages = LoadedAnalyticsPages(w_.Controller().Loaded().Pages());
        frame_->Reload(pages);
        frame_->UpdateButtons();
        // How many times the rows were read: once a settle that changed the pages.
        setProperty("builds", ++builds_);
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
    int builds_ = 0;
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
    w.Controller().AddSettledListener([tab = QPointer<TAnalyticsTab>(tab)] {
        if (tab) tab->PagesSettled();
    });
    QObject::connect(w.Widgets().pcResults, &QTabWidget::currentChanged, tab, [tab] { tab->Reload(); });
    w.AddStatesHook([tab] { tab->Frame()->UpdateButtons(); });
    // The quick filter of the filter panel also filters the analytics rows.
    QObject::connect(w.Widgets().edQFilter, &QLineEdit::textChanged, tab,
                     [tab](const QString& text) { tab->QuickFilterChanged(text.toStdString()); });
}

}  // namespace kes
