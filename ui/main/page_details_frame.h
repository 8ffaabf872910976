#pragma once
// The page details frame below the pages grid: the focused page's incoming and outgoing
// links, canonical chain, redirect hops, images, snippet preview, hreflang alternates and
// source, with copy and the XLSX and CSV exports. Loads run on an owned worker; a load of an
// earlier page never lands in a newer one (generation number), and link lists read from the
// database come page by page as the view scrolls (canFetchMore/fetchMore). Lists read while the
// project's pages were still changing are read again once the controller says they have settled.
#include <QAbstractTableModel>
#include <QTableView>
#include <QWidget>
#include <memory>
#include <vector>

#include "ui/control/page_details.h"

class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTextBrowser;
class QTimer;
class QToolButton;

namespace kes {

class IWindowHost;
class TCellRangeHook;
class TProject;

class TDetailsListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TDetailsListModel(TDetailsList list, QObject* parent = nullptr);

    TDetailsList List() const { return list_; }
    void Clear();
    void SetLoading(bool loading) { loading_ = loading; }
    bool Loading() const { return loading_; }
    // The list could not be read: the error stands in the list instead of rows, in the user's
    // language; the database's own words are kept for its tooltip.
    void SetError(const QString& error, const QString& detail);
    const QString& Error() const { return error_; }
    const QString& ErrorDetail() const { return errorDetail_; }
    // The first rows of a load; `pager` (null for whole lists) gives the rest on demand.
    void Start(std::vector<TDetailsLinkRow> rows, std::int64_t total, std::shared_ptr<TLinkPager> pager,
               bool more);
    void Append(std::vector<TDetailsLinkRow> rows, bool more);
    std::int64_t Total() const { return total_; }
    const TDetailsLinkRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    std::shared_ptr<TLinkPager> Pager() const { return pager_; }
    // Asked by fetchMore: the frame reads the next rows on its worker and calls Append.
    std::function<void(TDetailsListModel&)> OnFetchMore;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    TDetailsList list_;
    std::vector<TDetailsLinkRow> rows_;
    std::shared_ptr<TLinkPager> pager_;
    std::int64_t total_ = 0;
    bool more_ = false, fetching_ = false, loading_ = false;
    QString error_, errorDetail_;
};

class TFramePageInfo : public QWidget {
    Q_OBJECT
public:
    explicit TFramePageInfo(QWidget* parent = nullptr);
    ~TFramePageInfo() override;

    // Shows a page of the current project (a negative ID empties the frame). The page is read
    // at once; its links a moment later, so that moving through the grid stays quick. The page
    // already shown is read again only when its lists were read before the pages settled or
    // one of them could not be read (a click on its row tries again).
    void ShowPage(std::int32_t pageID);
    // The links with one anchor text, or the external links to one domain, in the incoming list.
    void ShowAnchor(const std::string& anchor);
    void ShowExternalDomain(const std::string& domain);
    std::int32_t PageID() const { return page_.ID; }
    // What the frame shows: a page, an anchor's or a domain's links, or nothing.
    const TPageSnapshot& Shown() const { return page_; }
    std::uint64_t Generation() const { return generation_; }
    // True while a link load or a source fetch runs.
    bool IsUpdating() const;
    // The controller's notice that the pages have settled: lists read before are read again.
    void PagesSettled();
    // The shown lists were read before the pages last settled: work ran since that may have
    // changed them.
    bool ReadBeforeSettle() const;
    TDetailsListModel* Model(TDetailsList list) const { return models_[static_cast<int>(list)]; }
    QTabWidget* Tabs() const { return tabs_; }
    QMenu* PopupMenu() const { return popup_; }
    void UpdateMenuItems();
    void UpdateTabCaptions();
    // After a language switch: tab captions, column titles and menu texts.
    void ApplyLanguage();
    // What a copy takes from the list worked on: its block of cells (TAB between cells, CR LF
    // after each line), else its current cell as shown.
    QString SelectionText() const;
    // Ctrl+C and the menu's Copy: the active list's block, or its current cell.
    void CopyToClipboard();
    void ExportExcel(const QString& file);
    void ExportCSV(const QString& file);
    // Told when an export ended: empty on success, else the error.
    std::function<void(const QString& file, const QString& error)> OnExported;

private:
    void Show(TPageSnapshot page);
    // The anchor or the external domain, unless it is shown and its list was read as it is.
    void ShowGroup(TInfoMode mode, const std::string& text);
    TProject* CurrentProject() const;
    // How many times the controller's pages have settled (0 outside a window).
    std::uint64_t Settles() const;
    // Shows the same page or group again, read afresh.
    void Reload();
    // A link list of the shown page could not be read.
    bool AnyListFailed() const;
    // The loaded pages as the window's controller hands them out (none outside a window).
    TLoadedPageDetails Details() const;
    void StartLoad();
    void FetchMore(TDetailsListModel& m);
    void TabChanged();
    void LoadSource();
    // The list on the tab shown (none on the snippet and source tabs).
    QTableView* ShownTable() const;
    // The list worked on: the shown one once it has had the focus, else none.
    QTableView* ActiveTree() const;
    TCellRangeHook* HookOf(const QTableView* t) const;
    QString TabName(TDetailsList list) const;
    void Post(std::function<void()> fn);

    QTabWidget* tabs_ = nullptr;
    TDetailsListModel* models_[kDetailsListCount] = {};
    QTableView* tables_[kDetailsListCount] = {};
    TCellRangeHook* hooks_[kDetailsListCount] = {};
    QTableView* focused_ = nullptr;  // the list that last took the focus
    QMetaObject::Connection focusWatch_;
    QTextBrowser* snippet_ = nullptr;
    QPlainTextEdit* source_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* popup_ = nullptr;
    QTimer* loadTimer_ = nullptr;
    TPageSnapshot page_;
    std::uint64_t generation_ = 0;
    int linkLoadsRunning_ = 0;
    bool sourceLoading_ = false;
    std::int32_t sourceFor_ = -1;
    // The shown lists were read, at which count of the pages' settles.
    bool listsRead_ = false;
    std::uint64_t readAtSettle_ = 0;
    std::unique_ptr<TDetailsWorker> worker_, sourceWorker_, exportWorker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kes
