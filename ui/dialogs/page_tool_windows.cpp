/*
 * Builds three tool windows that run a check in the background and show what it found. The keyword
 * density and text relevance windows go through StartCheck, which runs the check on step_ and
 * keeps it in check_ so that StopCheck can cancel it; Done then fills the lists on the main
 * thread. The server reply window instead hands a list of addresses to runner_, whose callbacks
 * feed two logs and a progress bar. CSV export reads the lists back from the screen, so a file
 * holds the rows that are shown.
 */
#include "ui/dialogs/page_tool_windows.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "analysis/keyword_density_check.h"
#include "analysis/server_reply_checker.h"
#include "analysis/text_relevance_check.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "ui/control/action_table.h"
#include "ui/dialogs/address_elide.h"
#include "ui/dialogs/clipboard_text.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/main_images.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// Shared set-up for the result lists: flat, read-only, selected by whole rows. Each list belongs
// to its parent widget, and the object name given here is what identifies it.
QTreeWidget* NewList(QWidget* parent, const QString& name, const QStringList& headers) {
    auto* list = new QTreeWidget(parent);
    ElideAddressesInTheMiddle(list);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    // All rows hold a single line of text, so the view may measure one row and use its height for
    // the rest, which keeps long word lists quick.
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHeaderLabels(headers);
    // With stretching on, the last column would take all the spare width and ignore a width set
    // for it.
    list->header()->setStretchLastSection(false);
    return list;
}

// Column numbers in rightAligned start at 0. The list owns the new item once it is added.
void AddRow(QTreeWidget* list, const QStringList& cells, const std::vector<int>& rightAligned = {}) {
    auto* item = new QTreeWidgetItem(cells);
    for (int c : rightAligned) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    list->addTopLevelItem(item);
}

// Copies the visible texts, header first, into the form the CSV writer takes. Each row gets as
// many cells as the header has columns, and a cell with no text becomes an empty string, so the
// columns stay aligned.
TDomainToolTable TableOf(const QTreeWidget* list) {
    TDomainToolTable t;
    auto* header = list->headerItem();
    for (int c = 0; c < header->columnCount(); ++c) t.Columns.push_back(header->text(c).toStdString());
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < header->columnCount(); ++c)
            row.push_back(list->topLevelItem(i)->text(c).toStdString());
        t.Rows.push_back(std::move(row));
    }
    return t;
}

bool Export(const QString& fileName, const std::string& title, const std::vector<TDomainToolTable>& tables,
            const QString& credit) {
    try {
        // The file is registered only after it has been written: if the export throws,
        // registration is skipped and the caller gets false.
        RegisterWrittenFile(ExportDomainToolCSV(fileName.toStdString(), title, tables, credit.toStdString()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void ConnectExport(QDialog* owner, QPushButton* button, const QString& defaultName,
                   std::function<bool(const QString&)> fn) {
    // The owner is the connection's context, so the link is dropped when the window goes. The
    // functions passed in capture that window and rely on this.
    QObject::connect(button, &QPushButton::clicked, owner, [owner, defaultName, fn] {
        const QString file = SaveCSVFileDialog(defaultName, owner);
        // An empty name means no file was chosen, which ends quietly; only a failed write brings
        // up the message.
        if (!file.isEmpty() && !fn(file))
            MessageBoxes().Show(owner, LangText("nameWarning"), LangText("Error"),
                                TMessageBoxes::Icon::Warning);
    });
}

// Runs a window's check on a worker with the busy cursor up; done(result) lands on the main
// thread unless the check was stopped (or the window went) first.
template <class TCheck, class TDone>
void StartCheck(TDetachedStep& step, std::shared_ptr<TCheck>& slot, std::shared_ptr<TCheck> check,
                TDone done) {
    // The result is shared by the worker and the finishing step. If the window is closed
    // meanwhile, the worker still has a valid place to write to.
    auto result = std::make_shared<decltype(check->Run())>();
    // Stored before the step starts, so that StopRunningCheck finds a check to cancel whenever the
    // step is busy.
    slot = check;
    // Override cursors form a stack, so each one set here needs exactly one restore: in the
    // finishing step below, or in StopCheck when the check is abandoned.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    step.Run(
        [check, result](const std::atomic<bool>&, const TDetachedStep::TReport&) { *result = check->Run(); },
        {},
        [&slot, result, done](const std::string&) {
            // The slot is a member of the window held by reference, which is why the window's
            // destructor has to cancel the step before its members go.
            slot.reset();
            // The cursor goes back before done runs, since done may show a warning and the busy
            // cursor would otherwise hang over it.
            QApplication::restoreOverrideCursor();
            done(*result);
        });
}

// The running check, if any, is abandoned at once; its worker ends on its own.
template <class TCheck>
bool StopRunningCheck(TDetachedStep& step, std::shared_ptr<TCheck>& slot) {
    // False tells the caller that nothing was running and there is no cursor to restore.
    if (!step.Busy()) return false;
    // The check is told to stop while the slot still points at it. Clearing the slot then drops
    // only this reference: the worker's function holds another, so the object lives until the
    // worker has finished with it.
    slot->Cancel();
    slot.reset();
    step.Cancel();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- keyword density

TKeywordDensityWindow::TKeywordDensityWindow(std::string checkURL, std::string firstSelectedProjectURL,
                                             QWidget* parent)
    : TToolWindow(QStringLiteral("TDTKwDensity"),
                  ToQt(TrimText(FormatLangText(GetLangMsg("nameCheckKWDens"),
                                               {KeywordDensityPage(checkURL, firstSelectedProjectURL)}))),
                  image::KeywordDensity, QSize(760, 560), parent),
      checkURL_(std::move(checkURL)),
      projectURL_(std::move(firstSelectedProjectURL)) {
    // The title handed to the base class reads both addresses before they are moved into the
    // members, as a base is always built first. Moving them earlier would leave the title without
    // its page.
    btnCheck_ = new QPushButton(LangText("nameCheckProxy"), this);
    btnCheck_->setObjectName(QStringLiteral("btnCheck"));
    btnExport_ = new QPushButton(LangText("Export to CSV"), this);
    btnExport_->setObjectName(QStringLiteral("btnExportCSV"));
    list1_ = NewList(this, QStringLiteral("ListView1"), {LangText("Parameter"), LangText("Value")});
    list2_ = NewList(this, QStringLiteral("ListView2"),
                     {LangText("nameWord"), LangText("nameCount"), LangText("nameRelevance"),
                      LangText("namePCCore"), LangText("namePCText")});
    list1_->header()->setDefaultSectionSize(260);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(list1_);
    // The parameters sit above the words, and the user can shift the border between the two lists.
    split->addWidget(list2_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCheck_);
    buttons->addStretch();
    buttons->addWidget(btnExport_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    connect(btnCheck_, &QPushButton::clicked, this, &TKeywordDensityWindow::Check);
    ConnectExport(this, btnExport_, QStringLiteral("domain_kwdensity"),
                  [this](const QString& f) { return ExportToCSV(f); });
    ApplyLanguageToForm(this);
}

TKeywordDensityWindow::~TKeywordDensityWindow() {
    // Cancelling here keeps a late result from reaching widgets that are being destroyed, and
    // takes down the busy cursor if it is still up.
    StopCheck();
}

void TKeywordDensityWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // started_ lets the first showing launch the check and no later one, so hiding and showing the
    // window again keeps its results. Without a given address nothing starts by itself.
    if (!started_ && !checkURL_.empty()) {
        started_ = true;
        Check();
    }
}

void TKeywordDensityWindow::Check() {
    if (step_.Busy()) return;
    btnCheck_->setEnabled(false);
    btnExport_->setEnabled(false);
    list1_->clear();
    list2_->clear();
    // The check needs an address made from the given page and the selected project. When there is
    // none, the run ends here with both lists empty and the buttons usable again.
    const std::string address = KeywordDensityAddress(checkURL_, projectURL_, nullptr);
    if (address.empty()) {
        btnCheck_->setEnabled(true);
        btnExport_->setEnabled(true);
        return;
    }
    // The export names what was fetched, as the title does.
    furl_ = KeywordDensityPage(checkURL_, projectURL_);
    auto check = std::make_shared<TKeywordDensityCheck>(address);
    // Set before StartCheck, because the worker may read it as soon as it runs.
    check->UserAgent = UserAgent;
    StartCheck(step_, check_, check, [this](const TKeywordDensityResult& r) { Done(r); });
}

void TKeywordDensityWindow::StopCheck() {
    // The cursor is restored only when a check was really stopped. An unconditional restore could
    // take away a cursor that some other part of the program has set, or one that Done's path has
    // already removed.
    if (StopRunningCheck(step_, check_)) QApplication::restoreOverrideCursor();
}

void TKeywordDensityWindow::Done(const TKeywordDensityResult& r) {
    // An error is shown as an ordinary row at the top, so it is also part of an export; the
    // statistics that came with it still follow.
    if (!r.Error.empty()) AddRow(list1_, {QStringLiteral("Error"), ToQt(r.Error)});
    for (const auto& [label, value] : r.Stats) AddRow(list1_, {ToQt(label), ToQt(value)}, {1});
    // Repainting is off while the words are added, so a long list is drawn once at the end and not
    // row by row.
    list2_->setUpdatesEnabled(false);
    // Each entry supplies five cells, in the order of the five headers; all but the word itself
    // are right-aligned.
    for (const auto& w : r.Words)
        AddRow(list2_, {ToQt(w[0]), ToQt(w[1]), ToQt(w[2]), ToQt(w[3]), ToQt(w[4])}, {1, 2, 3, 4});
    list2_->setUpdatesEnabled(true);
    for (QTreeWidget* l : {list1_, list2_})
        for (int c = 0; c < l->columnCount(); ++c) {
            l->resizeColumnToContents(c);
            // Each column gets 16 pixels of air and a minimum width, 200 for the first and 100 for
            // the others: contents 70 wide give 86, raised to 100, while 150 gives 166.
            l->setColumnWidth(c, std::max(l->columnWidth(c) + 16, c == 0 ? 200 : 100));
        }
    btnCheck_->setEnabled(true);
    btnExport_->setEnabled(true);
    // Shown last, when the lists are filled and the buttons are on again.
    if (!r.Warning.empty())
        MessageBoxes().Show(this, LangText("nameWarning"), ToQt(r.Warning), TMessageBoxes::Icon::Warning);
}

bool TKeywordDensityWindow::ExportToCSV(const QString& fileName) {
    // The heading uses furl_, recorded when the check started, and the two lists are written as
    // separate tables in their order on the screen.
    return Export(fileName, FormatLangText(GetLangMsg("nameCheckKWDens"), {furl_}),
                  {TableOf(list1_), TableOf(list2_)}, GeneratedWith);
}

bool TKeywordDensityWindow::RequestStop() {
    // The answer is true at once, since stopping does not wait for the worker to end.
    StopCheck();
    return true;
}

// ---------------------------------------------------------------- text relevance

TTextRelevanceWindow::TTextRelevanceWindow(QWidget* parent)
    : TToolWindow(QStringLiteral("TDTTextRelevance"), LangText("nameRelevanceAnalys"), image::TextRelevance,
                  QSize(820, 600), parent) {
    edURL_ = new QLineEdit(this);
    edURL_->setObjectName(QStringLiteral("edURL"));
    edQuery_ = new QLineEdit(this);
    edQuery_->setObjectName(QStringLiteral("edQuery"));
    auto* lblQuery = new QLabel(LangText("nameQuery") + QStringLiteral(":"), this);
    lblQuery->setObjectName(QStringLiteral("lblQuery"));
    auto* lblContent = new QLabel(LangText("Content") + QStringLiteral(":"), this);
    lblContent->setObjectName(QStringLiteral("lblContent"));
    btnCheck_ = new QPushButton(LangText("nameCheckProxy"), this);
    btnCheck_->setObjectName(QStringLiteral("btnCheck"));
    btnExport_ = new QPushButton(LangText("Export to CSV"), this);
    btnExport_->setObjectName(QStringLiteral("btnExportCSV"));
    // There is nothing to export until a check has produced rows; Done decides that each time.
    btnExport_->setEnabled(false);
    list_ = NewList(this, QStringLiteral("ListView1"),
                    {LangText("nameBlock"), LangText("Parameter"), LangText("Value")});
    list_->header()->setDefaultSectionSize(220);
    memTitle_ = new QPlainTextEdit(this);
    memTitle_->setObjectName(QStringLiteral("memTitle"));
    memTitle_->setReadOnly(true);
    memTitle_->setMaximumHeight(60);
    edContent_ = new QTextEdit(this);
    edContent_->setObjectName(QStringLiteral("edContent"));
    edContent_->setReadOnly(true);
    edContent_->setAcceptRichText(false);

    auto* top = new QHBoxLayout;
    top->addWidget(edURL_, 2);
    top->addWidget(lblQuery);
    top->addWidget(edQuery_, 1);
    top->addWidget(btnCheck_);
    auto* right = new QVBoxLayout;
    right->addWidget(memTitle_);
    right->addWidget(lblContent);
    right->addWidget(edContent_, 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(list_, 1);
    middle->addLayout(right, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnExport_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    connect(btnCheck_, &QPushButton::clicked, this, &TTextRelevanceWindow::Check);
    // Enter in the query field works like the button. A second press during a check is harmless,
    // as Check returns while the step is busy.
    connect(edQuery_, &QLineEdit::returnPressed, this, &TTextRelevanceWindow::Check);
    ConnectExport(this, btnExport_, QStringLiteral("domain_text_relevancy"),
                  [this](const QString& f) { return ExportToCSV(f); });
    ApplyLanguageToForm(this);
}

TTextRelevanceWindow::~TTextRelevanceWindow() {
    // As in the window above, the step must be cancelled before the lists and edits it reports to
    // are gone.
    StopCheck();
}

void TTextRelevanceWindow::SetURL(const QString& url) {
    edURL_->setText(url);
}

void TTextRelevanceWindow::Check() {
    if (step_.Busy()) return;
    list_->clear();
    memTitle_->clear();
    edContent_->clear();
    // The address is kept as it was when the check began, so editing the field afterwards does not
    // change the heading of an export.
    furl_ = edURL_->text().toStdString();
    // Missing input puts the focus in the field to be filled and returns before the buttons are
    // disabled or a worker is started.
    switch (CheckTextRelevanceInput(furl_, edQuery_->text().toStdString())) {
        case TTextRelevanceInput::NoURL:
            edURL_->setFocus();
            return;
        case TTextRelevanceInput::NoQuery:
            edQuery_->setFocus();
            return;
        case TTextRelevanceInput::Ok:
            break;
    }
    btnCheck_->setEnabled(false);
    btnExport_->setEnabled(false);
    // The fields are read here, on the main thread; the worker gets only the finished check object
    // and touches no widget.
    auto check = std::make_shared<TTextRelevanceCheck>(furl_, edQuery_->text().toStdString());
    StartCheck(step_, check_, check, [this](const TTextRelevanceResult& r) { Done(r); });
}

void TTextRelevanceWindow::StopCheck() {
    if (StopRunningCheck(step_, check_)) QApplication::restoreOverrideCursor();
}

void TTextRelevanceWindow::Done(const TTextRelevanceResult& r) {
    for (const auto& row : r.Rows) AddRow(list_, {ToQt(row.Caption), ToQt(row.Param), ToQt(row.Value)}, {1});
    // Done after all rows are in, since the widths are taken from the contents.
    for (int c = 0; c < list_->columnCount(); ++c) list_->resizeColumnToContents(c);
    memTitle_->setPlainText(ToQt(r.Title));
    // Set as plain text, so any markup in the page's text is shown literally and not interpreted.
    edContent_->setPlainText(ToQt(r.Body));
    btnCheck_->setEnabled(true);
    btnExport_->setEnabled(list_->topLevelItemCount() > 0);
    if (!r.Warning.empty())
        MessageBoxes().Show(this, LangText("nameWarning"), ToQt(r.Warning), TMessageBoxes::Icon::Warning);
}

bool TTextRelevanceWindow::ExportToCSV(const QString& fileName) {
    return Export(fileName, FormatLangText(GetLangMsg("nameSemanticAnalysis"), {furl_}), {TableOf(list_)},
                  GeneratedWith);
}

bool TTextRelevanceWindow::RequestStop() {
    StopCheck();
    return true;
}

// ---------------------------------------------------------------- server reply

TServerReplyWindow::TServerReplyWindow(std::string checkURL, std::string userAgent,
                                       std::vector<std::string> allURLs,
                                       std::vector<std::string> selectedURLs, QWidget* parent)
    : TToolWindow(QStringLiteral("TDTServerReply"), LangText("nameCheckSrvReq"), image::ServerReply,
                  QSize(980, 560), parent),
      checkURL_(std::move(checkURL)),
      userAgent_(std::move(userAgent)),
      allURLs_(std::move(allURLs)),
      selectedURLs_(std::move(selectedURLs)) {
    // One URL given: it alone is checked, the project choice does not apply.
    const bool one = !checkURL_.empty();
    // The counts come from the members, as the parameters have already been moved from. With a
    // single address the choice is still built, because the layout below places it, but it is
    // disabled.
    BuildProjectChoice(allURLs_.size(), selectedURLs_.size(), !one)->setEnabled(!one);
    btnCheck_ = new QPushButton(LangText("nameCheckProxy"), this);
    btnCheck_->setObjectName(QStringLiteral("btnCheck"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    // An empty bar under the buttons reads as a stray frame: it shows from the first check on,
    // in the room kept for it, so nothing above it moves then.
    QSizePolicy keep = progress_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keep);
    progress_->hide();
    auto newLog = [this](const QString& name) {
        auto* log = new QPlainTextEdit(this);
        log->setObjectName(name);
        log->setReadOnly(true);
        // Header lines and addresses can be long; without wrapping each stays on one line and the
        // log scrolls sideways.
        log->setLineWrapMode(QPlainTextEdit::NoWrap);
        return log;
    };
    headersLog_ = newLog(QStringLiteral("HeadersLog"));
    redirectLog_ = newLog(QStringLiteral("RedirectLog"));
    // The copy buttons read as the main window's copy command does.
    const TActionSpec* copySpec = FindActionSpec("ActionCopyURLToClipboard");
    const QString copyCaption = LangText(copySpec->captionKey) + ToQt(copySpec->captionSuffix);
    btnCopyHeaders_ = new QPushButton(copyCaption, this);
    btnCopyHeaders_->setObjectName(QStringLiteral("btnCopyHeaders"));
    btnCopyRedirects_ = new QPushButton(copyCaption, this);
    btnCopyRedirects_->setObjectName(QStringLiteral("btnCopyRedirects"));
    // Builds one log column: caption, log and copy button, with only the log taking up extra
    // height.
    auto column = [this](const std::string& labelKey, QPlainTextEdit* log, QPushButton* copy) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(LangText(labelKey), this));
        box->addWidget(log, 1);
        box->addWidget(copy, 0, Qt::AlignLeft);
        return box;
    };
    auto* top = new QHBoxLayout;
    top->addWidget(grpOptions_, 1);
    top->addWidget(btnCheck_);
    auto* logs = new QHBoxLayout;
    // The headers log gets three fifths of the spare width and the redirect log two.
    logs->addLayout(column("nameReqHeadersLog", headersLog_, btnCopyHeaders_), 3);
    logs->addLayout(column("nameRedirLog", redirectLog_, btnCopyRedirects_), 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(logs, 1);
    layout->addWidget(progress_);

    connect(btnCheck_, &QPushButton::clicked, this, &TServerReplyWindow::Check);
    // Blank lines at either end are trimmed, which matters because an empty cell also adds a line
    // to its log.
    connect(btnCopyHeaders_, &QPushButton::clicked, this,
            [this] { PutOnClipboard(headersLog_->toPlainText().trimmed()); });
    connect(btnCopyRedirects_, &QPushButton::clicked, this,
            [this] { PutOnClipboard(redirectLog_->toPlainText().trimmed()); });
    // The first cell goes to the headers log and the second to the redirect log. A missing cell is
    // added as an empty text, so both logs receive the same number of entries.
    runner_.OnRow = [this](const std::vector<std::string>& cells) {
        headersLog_->appendPlainText(ToQt(cells.size() > 0 ? cells[0] : std::string()));
        redirectLog_->appendPlainText(ToQt(cells.size() > 1 ? cells[1] : std::string()));
    };
    runner_.OnStep = [this] { progress_->setValue(progress_->value() + 1); };
    runner_.OnWarning = [this](const std::string& text) {
        MessageBoxes().Show(this, LangText("nameWarning"), ToQt(text), TMessageBoxes::Icon::Warning);
    };
    runner_.OnFinished = [this] {
        // The buttons are released first and the window closed last: a close asked for during the
        // run is carried out here, once the runner has finished.
        SetRunning(false);
        if (runner_.CloseRequested()) close();
    };
    ApplyLanguageToForm(this);
}

// This window sets no override cursor and has no detached step of its own, so it has no
// counterpart to the StopCheck calls above.
TServerReplyWindow::~TServerReplyWindow() = default;

void TServerReplyWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!started_ && !checkURL_.empty()) {
        started_ = true;
        // The check starts from the event loop, after the show event has been dealt with. As the
        // window is the timer's context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, this, &TServerReplyWindow::Check);
    }
}

void TServerReplyWindow::SetRunning(bool running) {
    btnCheck_->setEnabled(!running);
    btnCopyHeaders_->setEnabled(!running);
    btnCopyRedirects_->setEnabled(!running);
}

void TServerReplyWindow::Check() {
    if (runner_.Running()) return;
    headersLog_->clear();
    redirectLog_->clear();
    // A single given address overrides the lists; otherwise the project choice picks between all
    // addresses and the selected ones.
    std::vector<std::string> items = checkURL_.empty()
                                         ? DomainToolItems(AllProjectsChosen(), allURLs_, selectedURLs_)
                                         : std::vector<std::string>{checkURL_};
    // Read once and used both for the bar's range and for the run, so the two agree even if the
    // setting changes meanwhile.
    const int maxDomains = ConfigSnapshot()->MaxDomainsInTools();
    progress_->setValue(0);
    // The maximum is kept at 1 or more, because a progress bar whose range is 0 to 0 shows an
    // endless busy animation; with no items it simply stays empty.
    progress_->setMaximum(std::max(1, DomainToolProgressMax(items.size(), maxDomains)));
    progress_->show();
    // The buttons are disabled before the start, so a finish reported straight away would still
    // leave them enabled. If Start refuses, they are enabled again here.
    SetRunning(true);
    if (!runner_.Start(std::move(items), std::make_unique<TServerReplyChecker>(userAgent_), maxDomains))
        SetRunning(false);
}

}  // namespace kes
