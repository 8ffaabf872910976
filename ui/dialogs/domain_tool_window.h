#pragma once
// The window shared by the list-style domain tools (whois, CMS checker, subdomains): an options
// group (all or selected projects), "Check", a result list, a progress bar and the CSV export.
// The checks run on the tool's worker through TDomainToolRunner; the window only shows rows.
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/domain_tools_run.h"
#include "ui/dialogs/tool_window.h"

class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace kes {

struct TDomainToolSpec {
    QString ObjectName;  // the window's class name in the language files
    std::string CaptionKey;
    int Icon = 0;                                              // place in the main image list
    std::vector<std::pair<std::string, std::string>> Columns;  // caption, language key ("" = fixed)
    QString DefaultFileName;
    std::string ExportTitleKey;
    std::function<std::unique_ptr<TCheckerThread>()> MakeWorker;
    bool ExportToProjects = false;  // the subdomains tool hands its URLs to the main window
    bool LookupMenu = false;        // the whois tool's pop-up menu of outside sites
};

TDomainToolSpec WhoisToolSpec();
TDomainToolSpec CMSCheckerToolSpec();
TDomainToolSpec SubdomainsToolSpec();

class TDomainToolWindow : public TToolWindow {
    Q_OBJECT
public:
    TDomainToolWindow(TDomainToolSpec spec, std::vector<std::string> allURLs,
                      std::vector<std::string> selectedURLs, QWidget* parent = nullptr);
    ~TDomainToolWindow() override;

    // The subdomain URLs of the last run.
    const QStringList& SubdomainsList() const { return subdomains_; }
    bool Running() const override { return runner_.Running(); }

    void Check() override;
    // Writes the export to that file (".csv" appended when missing); false on a write error.
    bool ExportToCSV(const QString& fileName);

signals:
    void exportProjectsRequested(const QStringList& urls);

protected:
    bool RequestStop() override { return runner_.RequestClose(); }
    // The rows of a run that is ending are stale.
    void CloseRefused() override;

private:
    void SetRunning(bool running);
    void AddRow(const std::vector<std::string>& cells);
    void ShowLookupMenu(const QPoint& pos);

    TDomainToolSpec spec_;
    std::vector<std::string> allURLs_, selectedURLs_;
    TDomainToolRunner runner_;
    QStringList subdomains_;

    QPushButton* btnCheck_ = nullptr;
    QPushButton* btnExport_ = nullptr;
    QPushButton* btnExportToProjects_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QProgressBar* progress_ = nullptr;
};

}  // namespace kes
