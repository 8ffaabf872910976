#pragma once
// The new-version window and the updater: the update action of the program. RunUpdater picks
// how to update (download and stage the files here, or open the download page for a program
// installed read-only) and, when files were staged, starts the helper program that puts them
// in place once the program has exited.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "analysis/updater_download.h"
#include "ui/control/detached_step.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kes {

class TNewVersionWindow : public QDialog {
    Q_OBJECT
public:
    explicit TNewVersionWindow(QWidget* parent = nullptr);
    // Fetches the version file on a worker and shows its change list when it comes; the window
    // answers meanwhile, and closing it leaves the download behind.
    void DownloadUpdateInfo();

private:
    QLabel* newVersion_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    TDetachedStep infoStep_;
};

class TUpdaterWindow : public QDialog {
    Q_OBJECT
public:
    TUpdaterWindow(std::string listURL, std::filesystem::path installDir, QWidget* parent = nullptr);
    ~TUpdaterWindow() override;
    // Set when the files were staged and "Done" was pressed.
    const std::filesystem::path& PlanFile() const { return plan_; }
    bool Finished() const { return finished_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void OnEvent(TProcessStatus status, int fileCount);
    void OnDone(const TUpdateOutcome& outcome);
    void Refresh();
    void Cancel();
    void Start();

    struct TDownloadEnd;
    // Shared with the worker, which may outlive the window.
    std::shared_ptr<TUpdateDownloader> downloader_;
    std::shared_ptr<TDownloadEnd> end_;
    TDetachedStep step_;
    std::filesystem::path installDir_;
    std::filesystem::path plan_;
    TUpdateOutcome outcome_;
    TProcessStatus status_ = psStartLoadList;
    bool started_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    QLabel* headline_ = nullptr;
    QLabel* stepLine_ = nullptr;
    QLabel* totalLine_ = nullptr;
    QProgressBar* totalBar_ = nullptr;
    QProgressBar* fileBar_ = nullptr;
    QCheckBox* showChanges_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnDone_ = nullptr;
    QTimer* timer_ = nullptr;
};

// The update action. Opens the updater without waiting for it (true when it opened); once the
// helper that installs the staged files has started, helperStarted closes the program.
bool RunUpdater(QWidget* owner, std::function<void()> helperStarted = {});

}  // namespace kes
