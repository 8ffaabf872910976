#include "ui/dialogs/import_url_form.h"

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "foundation/lang_msg.h"
#include "ui/control/small_dialogs.h"
#include "ui/dialogs/add_sites_form.h"
#include "ui/dialogs/progress_windows.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

int (*g_runner)(TImportURL&) = nullptr;

// Normalises on a worker while the UI stays live: the progress window (long lists only) is
// the one window the user can reach meanwhile.
TURLImport NormalizeOffThread(const std::vector<std::string>& lines, QWidget* owner) {
    std::atomic<std::size_t> done{0};
    std::atomic<bool> finished{false};
    TURLImport result;
    QEventLoop loop;
    std::thread worker([&] {
        result = NormalizeImportLines(lines, &done);
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    std::unique_ptr<TProgressBarForm> progress;
    QTimer tick;
    if (ImportShowsProgress(lines.size())) {
        progress = std::make_unique<TProgressBarForm>(owner);
        progress->setObjectName("ImportProgress");
        progress->setWindowModality(Qt::ApplicationModal);
        progress->SetMax(static_cast<std::int32_t>(lines.size()));
        progress->Show(pbLoading);
        QObject::connect(&tick, &QTimer::timeout, progress.get(),
                         [&] { progress->SetProgress(static_cast<std::int32_t>(done.load())); });
        tick.start(70);
    }
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (progress) progress->hide();
    return result;
}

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
    UpdateButton();
}

void TImportURL::SetLines(const std::vector<std::string>& lines) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto& l : lines) list << ToQt(l);
    memURL->setPlainText(list.join('\n'));
}

std::vector<std::string> TImportURL::Lines() const {
    std::vector<std::string> out;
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

bool ShowImportURLDialog(const QString& caption, QWidget* owner, std::vector<std::string>& lines,
                         const TLogMessageEvent2& log) {
    TURLImport imported = NormalizeOffThread(lines, owner);
    if (log)
        for (const auto& bad : imported.Rejected) log(Lvl_Error, GetLangMsg("nameURLError"), bad);
    lines = std::move(imported.Lines);
    TImportURL dialog(owner);
    dialog.setWindowTitle(caption);
    dialog.SetLines(lines);
    const int result = g_runner ? g_runner(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return false;
    lines = dialog.Lines();
    return true;
}

void SetImportURLRunner(int (*runner)(TImportURL& dialog)) {
    g_runner = runner;
}

}  // namespace kes
