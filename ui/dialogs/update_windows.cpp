/*
 * Shows what a new version brings, and downloads an update and hands it to the helper program that
 * installs it. The updater window starts its worker when first shown; the worker pushes progress
 * events into an inbox that the window empties, and leaves its outcome in a record shared under a
 * mutex. Pressing "Done" accepts the window with a plan file, and RunUpdater's handler then starts
 * the helper. On a cancel the window closes at once, and the staged files are removed by the
 * worker or by the window's destructor, whichever comes second.
 */
#include "ui/dialogs/update_windows.h"

#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <mutex>
#include <utility>

#include "analysis/maker_service_contract.h"
#include "analysis/updater_install.h"
#include "analysis/updater_launch.h"
#include "analysis/version_check.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/language.h"
#include "foundation/url_functions.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

// ---------------------------------------------------------------- new version

TNewVersionWindow::TNewVersionWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TNewVersionForm"));
    setWindowTitle(LangText("New version"));
    resize(476, 363);
    newVersion_ = new QLabel(LangText("nameNewVersion") + QStringLiteral(" "), this);
    newVersion_->setObjectName(QStringLiteral("lblNewVersion"));
    auto* current = new QLabel(
        LangText("nameCurrentVersion") + QStringLiteral(" ") + ToQt(GetEXEVersionData().FileVersion), this);
    current->setObjectName(QStringLiteral("lblCurrentVersion"));
    auto* found = new QLabel(LangText("New version found"), this);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("memChanges"));
    memo_->setReadOnly(true);
    auto* site = new QLabel(LangText("Program website"), this);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(LangText("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(newVersion_);
    layout->addWidget(current);
    layout->addWidget(found);
    layout->addWidget(memo_, 1);
    layout->addWidget(site);
    layout->addWidget(buttons);
    ApplyLanguageToForm(this);
}

// The worker fills a TUpdateInfo held by shared pointer, so it has a valid place to write even
// when the window is gone. The configuration snapshot is taken here, while the lambda is being
// made, and not on the worker.
void TNewVersionWindow::DownloadUpdateInfo() {
    // A slow update site would otherwise hold the whole window for its time-out.
    memo_->setPlainText(LangText("Loading") + QStringLiteral("..."));
    auto info = std::make_shared<TUpdateInfo>();
    infoStep_.Run(
        [info, config = ConfigSnapshot()](const std::atomic<bool>&, const TDetachedStep::TReport&) {
            *info = kes::DownloadUpdateInfo(*config);
        },
        {},
        [this, info](const std::string& error) {
            // An error takes the place of the change list. The label changes only when a version
            // was read; otherwise it keeps its caption without a number.
            memo_->setPlainText(ToQt(error.empty() ? info->ChangeList : error));
            if (!info->Version.empty())
                newVersion_->setText(LangText("nameNewVersion") + QStringLiteral(" ") + ToQt(info->Version));
        });
}

// ---------------------------------------------------------------- updater

// The download's end, handed over under a lock: whichever comes second, the worker with staged
// files or the window going away, discards what nobody will install.
struct TUpdaterWindow::TDownloadEnd {
    // Guards the three fields below, which the worker and the window both touch.
    std::mutex Mutex;
    // Set by the window's destructor: from then on the worker has to remove what it staged.
    bool Abandoned = false;
    // Tells a stored outcome from one that is still empty because the download goes on.
    bool Done = false;
    TUpdateOutcome Outcome;
};

// Members are initialised in the order of their declaration, so downloader_ gets its copy of
// installDir before installDir_ moves the path away. Declaring installDir_ first would hand the
// downloader a moved-from path.
TUpdaterWindow::TUpdaterWindow(std::string listURL, std::filesystem::path installDir, QWidget* parent)
    : QDialog(parent),
      downloader_(std::make_shared<TUpdateDownloader>(std::move(listURL), installDir)),
      end_(std::make_shared<TDownloadEnd>()),
      installDir_(std::move(installDir)) {
    setObjectName(QStringLiteral("TUpdaterForm"));
    setWindowTitle(LangText("nameUpdates"));
    resize(472, 244);
    headline_ = new QLabel(LangText("nameKVQUpdate"), this);
    headline_->setObjectName(QStringLiteral("lblHeadline"));
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    auto* wait = new QLabel(LangText("nameUpdatingWait"), this);
    totalBar_ = new QProgressBar(this);
    totalBar_->setObjectName(QStringLiteral("pbTotal"));
    totalBar_->setTextVisible(false);
    stepLine_ = new QLabel(this);
    stepLine_->setObjectName(QStringLiteral("lblStep"));
    fileBar_ = new QProgressBar(this);
    fileBar_->setObjectName(QStringLiteral("pbFile"));
    fileBar_->setTextVisible(false);
    totalLine_ = new QLabel(this);
    totalLine_->setObjectName(QStringLiteral("lblTotal"));
    showChanges_ = new QCheckBox(LangText("nameShowChanges"), this);
    showChanges_->setObjectName(QStringLiteral("cbShowChanges"));
    showChanges_->setEnabled(false);
    btnCancel_ = new QPushButton(LangText("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnDone_ = new QPushButton(LangText("nameDone"), this);
    btnDone_->setObjectName(QStringLiteral("btnDone"));
    // Stays off until OnDone() gets a good outcome, as outcome_ has no plan file to pass on before
    // that.
    btnDone_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(showChanges_);
    buttons->addStretch();
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnDone_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headline_);
    layout->addWidget(wait);
    layout->addWidget(totalBar_);
    layout->addWidget(stepLine_);
    layout->addWidget(fileBar_);
    layout->addWidget(totalLine_);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(btnCancel_, &QPushButton::clicked, this, &TUpdaterWindow::Cancel);
    connect(btnDone_, &QPushButton::clicked, this, [this] {
        if (showChanges_->isChecked() && !outcome_.ChangelogURL.empty()) ShellOpenURL(outcome_.ChangelogURL);
        // plan_ has to be set before accept(): that call emits finished, whose handler in
        // RunUpdater reads PlanFile(). A plan_ that is not empty also keeps the destructor from
        // discarding the staged files.
        plan_ = outcome_.PlanFile;
        accept();
    });
    timer_ = new QTimer(this);
    // The percentage of the current file is polled 20 times a second; the events tell only when
    // the list, the files or the next file begin.
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (!finished_) fileBar_->setValue(downloader_->DownloadPercent());
        if (status_ != psStartLoadList && !outcome_.MainHint.empty())
            headline_->setText(ToQt(outcome_.MainHint));
        Refresh();
    });
    // Ten steps stand in for the total until psStartFilesLoad brings the number of files.
    totalBar_->setRange(0, 10);
    totalBar_->setValue(0);
    fileBar_->setRange(0, 100);
    fileBar_->setValue(0);
    Refresh();
    ApplyLanguageToForm(this);
}

TUpdaterWindow::~TUpdaterWindow() {
    // A download still going is cancelled and left to end on its own.
    downloader_->Cancel();
    step_.Cancel();
    // The path is copied out under the lock, and the files are removed after the lock is released.
    std::filesystem::path staged;
    {
        // The lock leaves two orders. If the worker stored its outcome first, Done is set and the
        // plan is seen here; if this side comes first, the worker finds Abandoned set and discards
        // the files itself.
        std::lock_guard lock(end_->Mutex);
        end_->Abandoned = true;
        if (end_->Done) staged = end_->Outcome.PlanFile;
    }
    // Staged files that were never taken into use go with the window.
    if (plan_.empty() && !staged.empty()) DiscardStagedUpdate(installDir_, staged);
}

void TUpdaterWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for example after being hidden; the flag keeps it to
    // one download.
    if (started_) return;
    started_ = true;
    timer_->start();
    Start();
}

// The worker gets shared pointers and a copy of the path but not this, so it can go on after the
// window is destroyed. The two handlers after it do use this, and touch the widgets.
void TUpdaterWindow::Start() {
    using TEvent = std::pair<TProcessStatus, int>;
    auto events = std::make_shared<TWorkInbox<TEvent>>();
    step_.Run(
        [downloader = downloader_, end = end_, events, installDir = installDir_](
            const std::atomic<bool>&, const TDetachedStep::TReport& report) {
            // The callback holds events and report by reference, so it may be called only while
            // this lambda runs, that is, during the Run() call below.
            downloader->OnProcessEvent = [&](TProcessStatus s, int n) {
                // The event goes in before the report, so that it is in the inbox when the
                // window's handler comes to take it.
                events->Push({s, n});
                report();
            };
            TUpdateOutcome outcome = downloader->Run();
            std::lock_guard lock(end->Mutex);
            if (end->Abandoned && !outcome.PlanFile.empty())
                DiscardStagedUpdate(installDir, outcome.PlanFile);
            end->Outcome = std::move(outcome);
            end->Done = true;
        },
        [this, events] {
            for (const auto& [status, count] : events->Take()) OnEvent(status, count);
        },
        [this](const std::string& error) {
            TUpdateOutcome outcome;
            {
                // The outcome is copied under the lock and handled after it, so the mutex is not
                // held while OnDone() works on the window.
                std::lock_guard lock(end_->Mutex);
                outcome = end_->Outcome;
            }
            // An error of the step itself replaces the text the downloader left.
            if (!error.empty()) outcome.Error = error;
            OnDone(outcome);
        });
}

void TUpdaterWindow::Refresh() {
    auto percent = [](int value, int max) {
        // An empty range gives 0 instead of a division by zero. In the default rounding mode a
        // half goes to the even neighbour: 1 of 8 is 12.5 and shows as 12.
        return max > 0 ? static_cast<int>(std::nearbyint(100.0 * value / max)) : 0;
    };
    // Loading the list is step 1; any other status shows as step 2.
    const char* stepKey = status_ == psStartLoadList ? "nameUpdateStep1" : "nameUpdateStep2";
    stepLine_->setText(LangText(stepKey) + QStringLiteral(" (%1%)").arg(fileBar_->value()));
    totalLine_->setText(LangText("nameLoad") +
                        QStringLiteral(" (%1%)").arg(percent(totalBar_->value(), totalBar_->maximum())));
}

// Turns the worker's events into bar positions. status_ is set first because Refresh() picks the
// step caption from it.
void TUpdaterWindow::OnEvent(TProcessStatus status, int fileCount) {
    status_ = status;
    switch (status) {
        case psStartLoadList:
            totalBar_->setRange(0, 10);
            totalBar_->setValue(1);
            break;
        case psStartFilesLoad:
            // The list counts as one step beside the files. With 3 files the range is 0 to 4 and
            // starts at 1, or 25%; the loaded files then take it to 50, 75 and 100%.
            totalBar_->setRange(0, fileCount + 1);
            totalBar_->setValue(1);
            fileBar_->setValue(0);
            break;
        case psFileLoaded:
            totalBar_->setValue(totalBar_->value() + 1);
            fileBar_->setValue(0);
            break;
    }
    Refresh();
}

void TUpdaterWindow::OnDone(const TUpdateOutcome& outcome) {
    outcome_ = outcome;
    finished_ = true;
    if (cancelled_) {
        // Calls the base class directly, as this class's own reject() would go through Cancel()
        // again.
        QDialog::reject();
        return;
    }
    timer_->stop();
    if (!outcome.MainHint.empty()) headline_->setText(ToQt(outcome.MainHint));
    // Both bars are filled whatever the outcome, before a failure is told apart.
    totalBar_->setValue(totalBar_->maximum());
    fileBar_->setValue(100);
    Refresh();
    if (!outcome.Ok) {
        cancelled_ = true;
        btnCancel_->setEnabled(false);
        // The text is made now and copied into the delayed call, because outcome is a local of the
        // caller and is gone by then. A proxy failure gets a text of its own instead of the
        // downloader's.
        const QString text = outcome.ProxyError ? LangText("nameNoProxy") : ToQt(outcome.Error);
        // This end arrives as a queued call of the main loop; the box opens on a fresh turn so
        // that it holds no queued work while it waits for the user.
        QTimer::singleShot(0, this, [this, text] {
            MessageBoxes().Show(this, LangText("nameUpdates"), text, TMessageBoxes::Icon::Warning);
            QDialog::reject();
        });
        return;
    }
    // The changes are offered, and ticked, only when the outcome has an address for them.
    showChanges_->setEnabled(!outcome.ChangelogURL.empty());
    showChanges_->setChecked(!outcome.ChangelogURL.empty());
    btnDone_->setEnabled(true);
}

// The cancel button, Escape and the window's close all lead here. After the download's end the
// stopping part is skipped and the window just closes.
void TUpdaterWindow::Cancel() {
    btnCancel_->setEnabled(false);
    cancelled_ = true;
    if (!finished_) {
        // The download is told to stop and left to end on its own: whatever it staged is
        // removed by it, or by this window's end when it had already finished.
        downloader_->Cancel();
        step_.Cancel();
        // Marks the window as ended so that a second call does not cancel again and closeEvent()
        // lets the next close through.
        finished_ = true;
        timer_->stop();
    }
    // plan_ is still empty on this way out, so the destructor removes files that were already
    // staged.
    QDialog::reject();
}

void TUpdaterWindow::closeEvent(QCloseEvent* event) {
    if (!finished_) {
        // The event itself is refused, and Cancel() closes the window through QDialog::reject(),
        // so finished is emitted with a rejected result.
        event->ignore();
        Cancel();
        return;
    }
    QDialog::closeEvent(event);
}

void TUpdaterWindow::reject() {
    Cancel();
}

// Returns true only when the updater window was opened; the download page and the message both
// give false. True does not mean that anything was installed.
bool RunUpdater(QWidget* owner, std::function<void()> helperStarted) {
    auto cfg = ConfigSnapshot();
    const std::filesystem::path installDir = AppDir();
    switch (ChooseUpdateMode(installDir, cfg->Service)) {
        case TUpdateMode::OpenDownloadPage:
            ShellOpenURL(cfg->Service.DownloadPageURL);
            return false;
        case TUpdateMode::Unavailable:
            MessageBoxes().Show(
                owner, LangText("nameUpdates"),
                LangText("No update server is set. Updates need the service addresses in the settings."),
                TMessageBoxes::Icon::Information);
            return false;
        case TUpdateMode::SelfUpdate:
            break;
    }
    // Opened, not run in a loop of its own: the download's progress and end reach it through
    // the main loop, which a nested loop started from a queued call would hold.
    auto* w = new TUpdaterWindow(UpdateListURL(cfg->Service, CurrentLanguage()), installDir, owner);
    QObject::connect(w, &QDialog::finished, w, [w, owner, installDir, helperStarted](int result) {
        // Asked for first so that each return below is covered. The deletion waits for the event
        // loop, so PlanFile() can still be read in this handler.
        w->deleteLater();
        if (result != QDialog::Accepted || w->PlanFile().empty()) return;  // nothing to install
        std::string error;
        const auto args = UpdateHelperArguments(::getpid(), installDir, w->PlanFile(), AppSettings.ExeName);
        if (!StartUpdateHelper(installDir / kUpdateHelperName, args, error)) {
            // The accepted window has plan_ set and will not discard the files in its destructor,
            // so a helper that did not start leaves that to this line.
            DiscardStagedUpdate(installDir, w->PlanFile());
            MessageBoxes().Show(owner, LangText("nameUpdates"), ToQt(error), TMessageBoxes::Icon::Warning);
            return;
        }
        // The parameter is empty by default, and calling an empty std::function throws.
        if (helperStarted) helperStarted();
    });
    w->open();
    return true;
}

}  // namespace kes
