#pragma once
// The web-analytics tab: one row per crawled internal HTML page of the open project, three
// service tabs (Webmaster, Metrika, Search Console) with their columns, a quick filter, a
// report period, Check/Stop, the services' whole keyword and URL lists, and a pie of the last
// check. Checks and list requests run on worker threads; their results come back to the main
// thread as queued calls and are applied there, so no worker writes a row the view paints.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/qma_checker.h"
#include "analysis/qma_data.h"
#include "foundation/analytics_services.h"
#include "foundation/log.h"
#include "ui/control/background_step.h"
#include "ui/control/main_thread_calls.h"
#include "ui/control/qma_frame_logic.h"
#include "ui/control/working_status.h"

class QChartView;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPieSeries;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTreeView;

namespace kes {

class TQmaItemsModel;
class TQmaListWindow;

// What the frame needs of the main window.
struct TQmaFrameHost {
    std::function<bool()> IsIdle;  // no long work runs
    // wsCheckingAnalytics during a check, wsLoadingAnalytics during a list request, then wsIdle.
    std::function<void(TWorkingStatus)> SetStatus;
    std::function<std::string()> ProjectURL;       // empty without an open project
    std::function<TAnalyticsServices()> Services;  // the current settings
    // The list windows are shown modally; tests replace it.
    std::function<void(TQmaListWindow&)> ShowList;
};

class TfrmQma : public QWidget {
    Q_OBJECT
public:
    explicit TfrmQma(TQmaFrameHost host, QWidget* parent = nullptr);
    ~TfrmQma() override;

    TLogMessageEvent2 OnLogMessage;

    // The project's internal HTML pages (the window takes them under the store's read lock).
    void Reload(const std::vector<const TURIHTML*>& pages);
    void Refilter();
    void SetQuickFilter(const std::string& text);
    void Clear();
    void Translate();
    void Stop();
    void UpdateButtons();

    int ItemsCount() const;
    TQmaMode ActiveTab() const;
    std::string ActiveTabName() const;
    const TQmaItemsList& Items() const { return items_; }
    // The items the quick filter lets through, in the order shown: what an export writes.
    std::vector<const TQmaItem*> ShownItems() const;
    bool Running() const { return checker_ != nullptr || list_.Busy(); }

    // The buttons' work, also for tests.
    void RunCheck();
    void GetKeywords();
    void GetAllURLs();

protected:
    // The Delete key on the rows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TabChanged(int index);
    void TabChanging();
    // A header click put the mark on a column: one that does not sort gives it back.
    void SortMarkChanged(int column, Qt::SortOrder order);
    void ApplyPeriodCode();
    void ReadPeriod();
    void StorePeriod();
    void UpdateChart();
    void CheckerFinished();
    void RunList(bool keywords);
    void LogInfo(const std::string& t);
    void LogError(const std::string& t);
    bool CheckConnected();
    TQmaRequestContext RequestContext() const;

    TQmaFrameHost host_;
    TQmaItemsList items_;
    std::string filterLower_;
    TDates dates_;
    TQmaChart chart_;
    std::vector<std::vector<int>> columnWidths_{3};

    QTabBar* tabs_;
    QTreeView* tree_;
    TQmaItemsModel* model_;
    QPushButton *btnRun_, *btnStop_, *btnGetKW_, *btnGetAllURLs_;
    QProgressBar* progress_;
    QGroupBox* grpDates_;
    QComboBox* cbPeriod_;
    QDateEdit *dtFrom_, *dtTo_;
    QChartView* chartView_;
    QLabel* legend_;
    bool applyingWidths_ = false;
    // The column the rows are sorted by (-1: the list's order) and how.
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QPieSeries* pie_;

    std::unique_ptr<TQmaChecker> checker_;
    std::vector<TQmaItem*> checkRows_;  // the rows of the running check, in its order
    TMainThreadCalls calls_;            // after checker_: the checker is joined first
    TBackgroundStep list_;
};

}  // namespace kes
