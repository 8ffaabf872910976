#pragma once
// The sitemap import: download a sitemap or sitemap index, show its entries (sitemaps with
// their response codes, or page URLs), let the user pick, and collect the page URLs. The
// caller owns the dialog: it runs exec() and on Accepted reads URLS(). Downloads and XML
// reading run on one worker at a time; closing waits for it to stop.
#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ui/control/background_step.h"
#include "ui/control/main_thread_calls.h"
#include "ui/control/sitemap_import.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kes {

class TuFormXMLImport : public QDialog {
    Q_OBJECT
public:
    // Makes the fetcher for a user agent; the HTTP client by default.
    using TFetcherFactory = std::function<TSitemapFetcher(const std::string& userAgent)>;
    explicit TuFormXMLImport(QWidget* parent = nullptr, TFetcherFactory fetchers = {});
    ~TuFormXMLImport() override;

    TSiteMapMode Mode() const { return mode_; }
    void SetMode(TSiteMapMode mode) { mode_ = mode; }
    // Check the listed sitemaps' codes when the dialog is first shown.
    bool CheckCodes = false;
    // Replaces the entries, each checked.
    void SetSiteMaps(const std::vector<std::string>& lines);
    void SetURLText(const QString& url);
    const std::vector<std::string>& URLS() const { return urls_; }
    // After "Parse sitemap(s)": one line for every chosen sitemap that gave no URLs, and why.
    const std::vector<std::string>& Skipped() const { return skipped_; }
    int CheckedItemsCount() const { return static_cast<int>(list_.CheckedCount()); }
    bool IsWorking() const { return threadRunning_; }

    void GetXML();
    void Parse();
    void Invert();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void RunInBackground(std::function<void()> work, std::function<void()> done);
    void CheckSitemapCodes();
    void FillList();
    void ItemChanged(QTreeWidgetItem* item, int column);
    void UpdateControls();
    void StartProgress(int max);
    void SetProgress(int position);
    void ResetProgress();
    void UserAgentChosen(int index);
    TSitemapFetcher Fetcher() const;

    TFetcherFactory fetchers_;
    TSiteMapMode mode_ = smmNA;
    TSitemapList list_;
    std::vector<std::string> urls_;
    std::vector<std::string> skipped_;
    std::string userAgent_;
    std::atomic<bool> cancel_{false};
    bool threadRunning_ = false;
    bool closePending_ = false;
    bool filling_ = false;
    bool activated_ = false;
    // The work has ended (joined by step_) before the calls it posts go.
    TMainThreadCalls calls_;
    TBackgroundStep step_;

    QLineEdit* edURL;
    QComboBox* cbUserAgent;
    QLabel* lblList;
    QTreeWidget* lvSitemaps;
    QAction* actInvert;
    QLabel* lblProgress;
    QProgressBar* pbProgress;
    QTimer* progressTimer_;
    QPushButton* btnGetXML;
    QPushButton* btnParse;
    QPushButton* btnCancel;
};

}  // namespace kes
