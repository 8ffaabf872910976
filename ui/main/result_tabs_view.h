#pragma once
// The result tabs of the main window: the tab row PageTabs over the pages grid lsPages (with
// the filter panel above it), the dashboard and the analytics pages. Switching a tab gives the
// page store the tab's page set and the grid the tab's columns; the header menu, moves and
// resizes write back into the tab's column layout, which the settings keep.
#include <QObject>
#include <QTabBar>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/page_field.h"
#include "ui/control/result_tabs.h"
#include "ui/control/tab_columns.h"
#include "ui/control/tab_layouts.h"

class QTabWidget;

namespace kes {

class TMainController;
class TPagesGrid;
class TUniqResultList;
class TURIItem;

// The tab row: the wheel over it switches tabs round the row, unless a change is refused.
class TResultTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TResultTabBar(QWidget* parent = nullptr);
    std::function<bool()> CanSwitchTabs;

protected:
    void wheelEvent(QWheelEvent* e) override;
};

class TResultTabsView : public QObject {
    Q_OBJECT
public:
    TResultTabsView(TMainController& controller, TResultTabBar* bar, QTabWidget* pages, TPagesGrid* grid);
    ~TResultTabsView() override;

    // The last uniqueness check's results, for the similarity window (null: none to show).
    std::function<const TUniqResultList*()> SimilaritySource;

    TTabsList& Tabs() { return tabs_; }
    TTabLayoutSet& FieldLists() { return fieldLists_; }
    int ActiveTab() const { return activeTab_; }
    // The columns on show (the tab's layout, or a set built for it).
    TPageFieldList* PageFields() const { return pageFields_; }
    // What the control states read of the tabs, as the last switch left it (the window adds it
    // to its state facts).
    struct TStateFacts {
        int activeTab = tabAllLinks;
        TPagesMode pagesMode = pmDefault;
        bool hasPageFields = true;  // the tab has a column list
    };
    const TStateFacts& StateFacts() const { return facts_; }

    // Selects a shown tab and switches to it; stores the shown set in the settings.
    void SelectPageTab(int id);
    // The next (+1) or previous (-1) tab of the row, wrapping round; nothing while busy.
    void StepTab(int direction);
    // Opens a tab for a statistic: its columns adjusted, a duplicate mode applied, or a chain
    // view in place of the pages (kept until the next tab change).
    void ShowTabWith(int id, TColumnsModificator modifier, TPageDupMode dupMode = dmNone,
                     std::int32_t forcedHIndex = -1, TPagesMode chainMode = pmDefault);
    void ShowTab(int id);
    void HideTab(int id);
    // Applies the selected tab: page set, columns, rows.
    void SwitchPageTab();
    // Rebuilds the tab row from the shown tabs.
    void RebuildPageTabs();
    // After a language switch: tab names and column titles in the new language, the tab back
    // to its default columns.
    void ApplyLanguage();

    // Per idle pass: the settings once loaded.
    void Tick();
    // The controller's notice that the pages have settled: the view is taken again with the
    // tab's columns.
    void PagesSettled();
    // Pages came, went or changed: the grid reads the view's rows again.
    void PagesChanged();
    // How many times the scraping tab's columns were built.
    std::uint64_t ScrapingColumnBuilds() const { return scrapingColumnBuilds_; }
    // The pages are about to be freed: the grid shows no row of them from now on.
    void DropPageRows();
    void ProjectChanged();

    TURIItem* FocusedPage() const;
    TURIItem* FocusedHTMLPage() const;
    // URLs of the selected (or all) projects of the projects panel: the caller's own copy.
    std::vector<std::string> SelectedProjectsURL() const;
    std::vector<std::string> AllProjectsURL() const;
    // The projects chosen in the projects panel (set by the window).
    std::function<std::vector<TProject*>()> SelectedProjects;
    // Told when what the control states read (active tab, pages mode) changed.
    std::function<void()> StatesChanged;
    // Changes what the view test reads and refilters off the main thread; then runs once the
    // grid shows the result (set by the window's filter host).
    std::function<void(const std::function<void()>& change, std::function<void()> then)> ChangeView;
    // Within a ChangeView change: the order the refilter puts the view in (set by the window's
    // filter host).
    std::function<void(const TViewOrder& order)> WantOrder;

signals:
    // The page chosen in the grid (null: none).
    void CurrentPageChanged(TURIItem* page);
    // Another tab is on show (not emitted when the tab row is only rebuilt, as after a
    // language switch).
    void ActiveTabChanged(int id);

private:
    void TabChanged(int index);
    void SwitchOnce();
    // Shows an inner page, taking the focus along when it was on the page left.
    void ShowPage(int page);
    // The order the active tab's grid was left in, when its columns still have its column.
    TViewOrder TabOrder() const;
    void SelectTab(int id);
    // keepRows: the rows on show stay until the refilter brings the tab's own (a tab switch,
    // where no page went meanwhile); else the grid takes the view again at once.
    void ChangeTab(bool keepRows = false);
    void FillHeader(bool keepRows = false);
    void HeaderMenu(const QPoint& pos);
    void TabMenu(const QPoint& pos);
    void HeaderMoved();
    void HeaderResized(int logical, int newSize);
    void StoreVisibleTabs();
    void GridClicked(const QModelIndex& index);
    void GridDoubleClicked(const QModelIndex& index);
    int TabIDAt(int index) const;
    int IndexOfTab(int id) const;
    bool ChangeRefused() const;

    TMainController& controller_;
    // The loaded pages the tabs' columns go to; they outlive the controller and the window.
    TFilteredPageList& store_;
    TResultTabBar* bar_;
    QTabWidget* pages_;
    TPagesGrid* grid_;
    TTabsList tabs_;
    TTabLayoutSet fieldLists_;
    TPageFieldList scratch_;
    TPageFieldList* pageFields_ = nullptr;
    int activeTab_ = tabAllLinks;
    int shownIndex_ = 0;
    TColumnsModificator modifier_ = cmDefault;
    TPageDupMode newDupMode_ = dmNone;
    std::int32_t forcedHIndex_ = -1;
    TPagesMode chainMode_ = pmDefault;
    TPagesMode pagesMode_ = pmDefault;
    TStateFacts facts_;
    bool settingsApplied_ = false;
    bool rebuilding_ = false;
    bool fillingHeader_ = false;
    std::uint64_t scrapingColumnBuilds_ = 0;
    bool switching_ = false;
    bool switchAgain_ = false;
    // The switch under way is the user's own tab change: the user's filters replace a
    // statistics row's.
    bool userRulesWanted_ = false;
    unsigned tabSwitch_ = 0;  // counts switches: a late refilter result belongs to the newest
};

}  // namespace kes
