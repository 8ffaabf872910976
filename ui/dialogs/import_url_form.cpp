/*
 * Normalises a list of URL lines on a worker and then lets the user edit the result in a modal
 * dialog. ShowImportURLDialog starts the work and leaves the rest to a job object owned by the
 * window. The worker fills the job's result and advances its atomic counter, which a timer on the
 * main thread reads for the progress window. When the step ends, its completion handler logs the
 * rejected lines, runs the dialog and reports through done.
 */
#include "ui/dialogs/import_url_form.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>

#include "foundation/lang_msg.h"
#include "ui/control/background_step.h"
#include "ui/control/small_dialogs.h"
#include "ui/dialogs/add_sites_form.h"
#include "ui/dialogs/progress_windows.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

int (*g_runner)(TImportURL&) = nullptr;

// One import: the lines normalised on a worker while the UI stays live (the progress window,
// long lists only, is the one window the user can reach meanwhile), then the dialog. A child of
// the owner window, so closing that drops a normalisation still running.
class TURLImportJob : public QObject {
public:
    explicit TURLImportJob(QWidget* owner) : QObject(owner) {}

    std::unique_ptr<TProgressBarForm> Progress;
    QTimer Tick;
    // Atomic because the worker advances it while the timer reads it. Result needs no lock, as it
    // is read only after the work has ended.
    std::atomic<std::size_t> Done{0};
    TURLImport Result;
    TBackgroundStep Step;  // last: the work, which writes the members above, ends first
};

}  // namespace

TImportURL::TImportURL(QWidget* parent) : QDialog(parent) {
    setObjectName("ImportURL");
    resize(464, 322);
    memURL = new QPlainTextEdit(this);
    memURL->setObjectName("memURL");
    memURL->setLineWrapMode(QPlainTextEdit::NoWrap);
    memURL->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memURL->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnImport = new QPushButton(this);
    btnImport->setObjectName("btnImport");
    btnImport->setDefault(true);
    btnCancel = new QPushButton(LangText("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnImport, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(memURL, &QPlainTextEdit::textChanged, this, &TImportURL::UpdateButton);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnImport);
    buttons->addWidget(btnCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(memURL, 1);
    lay->addLayout(buttons);
    // The button was created without text; this gives it its caption and disables it while the
    // memo is empty.
    UpdateButton();
}

void TImportURL::SetLines(const std::vector<std::string>& lines) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto& l : lines) list << ToQt(l);
    // Replacing the text emits textChanged, so the caption and the enabled state follow without
    // another call.
    memURL->setPlainText(list.join('\n'));
}

std::vector<std::string> TImportURL::Lines() const {
    std::vector<std::string> out;
    // UpdateButton counts with the same MemoLines, so the number given to the caption matches the
    // number of lines returned.
    for (const QString& l : MemoLines(memURL->toPlainText())) out.push_back(l.toStdString());
    return out;
}

void TImportURL::showEvent(QShowEvent* e) {
    UpdateButton();
    QDialog::showEvent(e);
}

void TImportURL::UpdateButton() {
    const std::size_t n = static_cast<std::size_t>(MemoLines(memURL->toPlainText()).size());
    btnImport->setText(ToQt(ImportButtonCaption(GetLangMsg("nameParseSitemaps"), n)));
    btnImport->setEnabled(n > 0);
}

void ShowImportURLDialog(const QString& caption, QWidget* owner, std::vector<std::string> lines,
                         const TLogMessageEvent2& log, TImportURLDone done, const std::string& scheme) {
    auto* job = new TURLImportJob(owner);
    // Taken now, because the vector is moved into the worker's lambda below.
    const std::size_t count = lines.size();
    if (ImportShowsProgress(count)) {
        job->Progress = std::make_unique<TProgressBarForm>(owner);
        job->Progress->setObjectName("ImportProgress");
        job->Progress->setWindowModality(Qt::ApplicationModal);
        job->Progress->SetMax(static_cast<std::int32_t>(count));
        job->Progress->Show(pbLoading);
        // The progress window is the context object, so the connection ends with it.
        QObject::connect(&job->Tick, &QTimer::timeout, job->Progress.get(),
                         [job] { job->Progress->SetProgress(static_cast<std::int32_t>(job->Done.load())); });
        // Polling every 70 ms gives about 14 updates a second, however fast the worker counts.
        job->Tick.start(70);
    }
    job->Step.Run(
        [job, scheme, lines = std::move(lines)] {
            job->Result = NormalizeImportLines(lines, &job->Done, scheme);
        },
        [job, caption, owner, log, done = std::move(done)](const std::string&) {
            // For a short list the timer was never started, and stopping it does nothing.
            job->Tick.stop();
            if (job->Progress) job->Progress->hide();
            job->deleteLater();  // not here: this call runs inside its step
            if (log)
                for (const auto& bad : job->Result.Rejected) log(Lvl_Error, GetLangMsg("nameURLError"), bad);
            // Moved to a local so that the lines no longer depend on the job, which is already
            // marked for deletion.
            std::vector<std::string> normalised = std::move(job->Result.Lines);
            TImportURL dialog(owner);
            dialog.setWindowTitle(caption);
            dialog.SetLines(normalised);
            const int result = g_runner ? g_runner(dialog) : dialog.exec();
            if (result != QDialog::Accepted) {
                // Cancelling discards the edits made in the dialog but still hands over the
                // normalised lines.
                if (done) done(false, std::move(normalised));
                return;
            }
            // Read back from the memo and not normalised again: an address typed here without a
            // scheme reaches done without one.
            if (done) done(true, dialog.Lines());
        });
}

void SetImportURLRunner(int (*runner)(TImportURL& dialog)) {
    // A plain function pointer, so a runner cannot carry captured state; null brings back exec().
    g_runner = runner;
}

}  // namespace kes
