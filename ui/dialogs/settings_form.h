#pragma once
// The settings dialog: a tree of pages on the left, the active page on the right, OK and
// Cancel below. It edits a TSettingsSession (a copy of the settings); OK checks the edits,
// stores them and copies them into the given settings, Cancel drops them. Afterwards the
// caller reads the change flags and the database file the user picked.
#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/control/detached_step.h"
#include "ui/control/settings_session.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPixmap;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kes {

class TBase;
class TProxyCheck;
class TLinkLabel;
class TfrmCustomHeaders;
class TfrmScraperRules;
class TfrmTokenList;

struct TSettingsContext {
    bool ProjectEditable = false;  // a regular project is current
    TBase* Base = nullptr;         // the open database (analytics tokens); null when none
    std::string DBFilePath;        // shown on the Main page
    // Lines for the program's log (never a secret): error or info, with the page as title.
    std::function<void(bool error, const std::string& title, const std::string& text)> Log;
};

class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    TSettingsForm(TConfig& target, const TSettingsContext& context, QWidget* parent = nullptr);
    ~TSettingsForm() override;

    TSettingsSession& Session() { return *session_; }
    bool IsScanRulesChanged() const { return session_->IsScanRulesChanged(); }
    bool IsSEORulesChanged() const { return session_->IsSEORulesChanged(); }
    std::string NewDBFilePath() const { return session_->NewDBFilePath(); }
    bool IsProxyChecking() const { return proxyStep_.Busy(); }

    // Pages by objectName ("TabMain", ...), in the order of the page tree.
    static const std::vector<std::string>& PageNames();
    void ShowPage(const std::string& name);
    std::string ActivePage() const;
    QWidget* Page(const std::string& name) const;
    TfrmScraperRules* ScraperRules() const { return scraperRulesFrame_; }
    TfrmCustomHeaders* CustomHeaders() const { return customHeadersFrame_; }

    // OK: checks, stores and copies into the target; false (dialog stays open) on a problem.
    bool TryAccept();
    // The proxy page's operations.
    void AddProxyLines(const QStringList& lines);
    void RemoveSelectedProxies();
    void RemoveOfflineProxies();
    void CheckProxies();
    // Replaceable for tests: where the proxy checker fetches its probe page.
    std::string ProxyProbeURL = "http://www.google.com/";
    std::string ProxyProbeWord = "google";
    // Replaceable for tests: file pickers (empty on Cancel).
    std::function<QString(const QString& caption, const QString& dir, const QString& filter)> PickFile;

signals:
    void proxyCheckFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void accept() override;
    void reject() override;

private:
    void BuildPages();
    QDialogButtonBox* BuildButtons();
    void LayOut(QDialogButtonBox* buttons);
    // The controls show the working copy; the project's own settings only when it may change them.
    void LoadFromSession();
    QWidget* BuildFieldsPage(const char* page);
    void BuildMainExtras(QWidget* page);
    void BuildUserAgentExtras(QWidget* page);
    QWidget* BuildXMLPage();
    QWidget* BuildProxyPage();
    QWidget* BuildScrapPage();
    QWidget* BuildHeadersPage();
    QWidget* BuildQmaPage();
    QWidget* BuildWhiteLabelPage();
    QWidget* BuildHelpLink(QWidget* parent, const char* name, const QString& path);
    QWidget* MakeControl(const TSettingsField& f, QWidget* parent);
    void LoadControl(const std::string& name);
    void FieldEdited(const std::string& name);
    void PageChanged();
    void RefreshPageStates();
    void RebuildProxyGrid();
    void RefreshProxyButtons();
    void UpdateScrapCaption();
    void LoadLogo();
    void ShowIndexLink();
    void ShowLogo(const QPixmap& custom);
    void PickLogo();
    void RemoveLogo();
    void PickDBFile();
    void FillProviders();
    void ProxyTested();
    void ProxyCheckEnded();
    // Aborts a check under way; its thread ends on its own and its results are dropped.
    void AbandonProxyCheck();

    TConfig& target_;
    TSettingsContext context_;
    std::unique_ptr<TSettingsSession> session_;
    std::map<std::string, QWidget*> controls_;
    std::map<std::string, QWidget*> pages_;
    bool loading_ = false;
    bool reqToClose_ = false;
    QTreeWidget* tvPages;
    QStackedWidget* pcSettings;
    QGroupBox* gbPage;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QLabel* lblDBPathValue = nullptr;
    // XML search providers
    QComboBox* cbXMLServSelector = nullptr;
    QLineEdit* FldXMLLink = nullptr;
    TLinkLabel* lblIndexLink = nullptr;
    // Proxies
    QTreeWidget* lsProxy = nullptr;
    QPushButton* btnProxyAdd = nullptr;
    QPushButton* btnProxyAddList = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnRemoveOffline = nullptr;
    QPushButton* btnCheckProxy = nullptr;
    QProgressBar* pbProxy = nullptr;
    // Owned with the worker, which may outlive the window: the window only asks it to stop.
    std::shared_ptr<TProxyCheck> proxyCheck_;
    TDetachedStep proxyStep_;
    // Editors
    TfrmScraperRules* scraperRulesFrame_ = nullptr;
    TfrmCustomHeaders* customHeadersFrame_ = nullptr;
    QTabWidget* pcAnalyticSystems = nullptr;
    std::vector<TfrmTokenList*> tokenLists_;
    // White label
    QLabel* imgLogo = nullptr;
    QPushButton* btnRemoveLogo = nullptr;
    bool isDefaultLogo_ = true;
};

}  // namespace kes
