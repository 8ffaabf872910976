/*
 * Fetches a sitemap address, lists what it holds and hands back page addresses. GetXML() reads the
 * body on a worker: a sitemap index fills the list with sitemaps, whose response codes are then
 * checked, and a URL set fills it with pages. Parse() accepts ticked pages at once, but reads
 * ticked sitemaps first. One job runs at a time, marked by threadRunning_; cancel_ asks it to
 * stop, and calls_ carries its progress back to the window. list_ holds the data, and FillList()
 * copies it into the tree.
 */
#include "ui/dialogs/xml_import_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/lang_msg.h"
#include "foundation/text_helpers.h"
#include "foundation/user_agents.h"
#include "ui/control/small_dialogs.h"
#include "ui/dialogs/address_elide.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

// An empty factory is replaced by HttpSitemapFetcher, so fetchers_ can be called without a test.
TuFormXMLImport::TuFormXMLImport(QWidget* parent, TFetcherFactory fetchers)
    : QDialog(parent), fetchers_(fetchers ? std::move(fetchers) : TFetcherFactory(&HttpSitemapFetcher)) {
    setObjectName("uFormXMLImport");
    setWindowTitle(LangText("XML import"));
    resize(520, 355);

    edURL = new QLineEdit(this);
    edURL->setObjectName("edURL");
    edURL->setPlaceholderText("https://example.com/sitemap.xml");
    cbUserAgent = new QComboBox(this);
    cbUserAgent->setObjectName("cbUserAgent");
    for (int i = 0; i < kUserAgentCount; ++i) cbUserAgent->addItem(ToQt(UserAgentName(i)));
    // Its index is kUserAgentCount, one past the last named agent, and UserAgentChosen() relies on
    // that.
    cbUserAgent->addItem(LangText("User-defined"));
    btnGetXML = new QPushButton(LangText("nameGetXML"), this);
    btnGetXML->setObjectName("btnGetXML");
    // Enter in the address field fetches the sitemap; the other two buttons give up autoDefault so
    // that they do not take that key.
    btnGetXML->setDefault(true);

    lblList = new QLabel(this);
    lblList->setObjectName("lblList");
    lvSitemaps = new QTreeWidget(this);
    ElideAddressesInTheMiddle(lvSitemaps);
    lvSitemaps->setObjectName("lvSitemaps");
    lvSitemaps->setColumnCount(2);
    lvSitemaps->setRootIsDecorated(false);
    lvSitemaps->setUniformRowHeights(true);
    lvSitemaps->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSitemaps->header()->setStretchLastSection(false);
    lvSitemaps->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvSitemaps->header()->resizeSection(1, 110);
    lvSitemaps->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    actInvert = new QAction(LangText("nameInvert"), lvSitemaps);
    actInvert->setObjectName("actInvert");
    lvSitemaps->setContextMenuPolicy(Qt::ActionsContextMenu);
    lvSitemaps->addAction(actInvert);

    lblProgress = new QLabel(this);
    lblProgress->setObjectName("lblProgress");
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setTextVisible(false);
    pbProgress->setMaximumHeight(14);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(2000);

    btnParse = new QPushButton(this);
    btnParse->setObjectName("btnParse");
    btnParse->setAutoDefault(false);
    btnCancel = new QPushButton(LangText("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(edURL, 1);
    urlRow->addWidget(btnGetXML);
    form->addRow(LangText("URL:"), urlRow);
    form->addRow(LangText("User-Agent:"), cbUserAgent);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(lblProgress);
    progressRow->addWidget(pbProgress, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnParse);
    buttons->addWidget(btnCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(lblList);
    lay->addWidget(lvSitemaps, 1);
    lay->addLayout(progressRow);
    lay->addLayout(buttons);

    connect(edURL, &QLineEdit::textChanged, this, &TuFormXMLImport::UpdateControls);
    connect(cbUserAgent, &QComboBox::currentIndexChanged, this, &TuFormXMLImport::UserAgentChosen);
    connect(btnGetXML, &QPushButton::clicked, this, &TuFormXMLImport::GetXML);
    connect(btnParse, &QPushButton::clicked, this, &TuFormXMLImport::Parse);
    connect(btnCancel, &QPushButton::clicked, this, &TuFormXMLImport::reject);
    connect(actInvert, &QAction::triggered, this, &TuFormXMLImport::Invert);
    connect(lvSitemaps, &QTreeWidget::itemChanged, this, &TuFormXMLImport::ItemChanged);
    connect(progressTimer_, &QTimer::timeout, this, [this] { SetProgress(pbProgress->value() + 1); });

    // A stored type outside the named agents is brought back to the nearest one, so
    // UserAgentString() gets a valid index.
    const int agent = std::clamp(ImportUserAgentType(), 0, kUserAgentCount - 1);
    cbUserAgent->setCurrentIndex(agent);
    // Called by hand because setCurrentIndex() sends no signal when the index stays the same: the
    // box already stands at 0 after its first item, and userAgent_ would stay unset for agent 0.
    UserAgentChosen(agent);
    ResetProgress();
    // Also gives the parse button and the list header their first texts, through UpdateControls().
    FillList();
}

TuFormXMLImport::~TuFormXMLImport() {
    // Set before the join, so that a loop over many sitemaps ends at its next test instead of
    // running through the whole list while the destructor waits.
    cancel_ = true;
    step_.Join();  // the work reads cancel_ and reports through calls_
}

// Uses the current mode_, so GetXML() has to set the mode before it calls this.
void TuFormXMLImport::SetSiteMaps(const std::vector<std::string>& lines) {
    list_.SetSiteMaps(lines, mode_);
    FillList();
}

void TuFormXMLImport::SetURLText(const QString& url) {
    edURL->setText(url);
}

// Called on the window's thread before a job starts; the job gets the finished fetcher and does
// not read userAgent_ itself.
TSitemapFetcher TuFormXMLImport::Fetcher() const {
    return fetchers_(userAgent_);
}

void TuFormXMLImport::UserAgentChosen(int index) {
    if (index >= 0 && index < kUserAgentCount) {
        userAgent_ = UserAgentString(index);
        SetImportUserAgentType(index);
    }
    // "User-defined" keeps the agent chosen before.
}

// Runs work on the worker and then done on the window's side. A call during another job is dropped
// without a message, so the callers test threadRunning_ themselves before they change the list or
// the progress.
void TuFormXMLImport::RunInBackground(std::function<void()> work, std::function<void()> done) {
    if (threadRunning_) return;
    threadRunning_ = true;
    // Clears a cancel left from the job before; otherwise the new one would stop at once.
    cancel_ = false;
    setCursor(Qt::BusyCursor);
    UpdateControls();
    step_.Run(std::move(work), [this, done = std::move(done)](const std::string&) {
        // The progress the work reported before it ended comes first.
        threadRunning_ = false;
        unsetCursor();
        // A close asked for during the job is carried out now, and the job's result is dropped.
        if (closePending_) {
            QDialog::reject();
            return;
        }
        // threadRunning_ is already false here because done may start the next job: after an index
        // has been read, GetXML() goes on to CheckSitemapCodes(), which would return at once
        // otherwise. The controls are updated last and so show the state done left.
        done();
        UpdateControls();
    });
}

void TuFormXMLImport::GetXML() {
    if (threadRunning_ || !IsSitemapAddress(edURL->text().toStdString())) return;
    // The old list goes before the fetch, so a failed one leaves an empty list and not the rows of
    // another address.
    mode_ = smmNA;
    list_.Clear();
    FillList();
    // The length of the download is not known, so the timer moves the bar one step every 2
    // seconds. It is full after about 60 seconds and then stays there, since SetProgress() caps
    // it.
    StartProgress(30);
    progressTimer_->start();
    const std::string url = TrimText(edURL->text().toStdString());
    auto fetch = Fetcher();
    struct Result {
        TFetchResult fetched;
        TSitemapKind kind = TSitemapKind::NotFound;
        std::vector<std::string> locs;
        std::string tooLarge;
    };
    // Shared by both lambdas: the worker fills it, and the window reads it once the work has
    // ended.
    auto result = std::make_shared<Result>();
    RunInBackground(
        [fetch, url, result] {
            result->fetched = fetch(url, false);
            // Over the limit, as a sitemap of an index is: the client may not even keep the body.
            result->tooLarge = SitemapSizeReason(result->fetched);
            // Reading a large sitemap takes a while: here, not on the UI thread.
            if (result->fetched.Status == 200 && result->tooLarge.empty())
                result->kind = ReadSitemapBody(result->fetched.Body, result->locs);
            // The addresses are in locs by now, so the body's text need not be kept until the
            // window has dealt with the result.
            result->fetched.Body.clear();
        },
        [this, result, url] {
            progressTimer_->stop();
            ResetProgress();
            // After a cancel the window stays open with an empty list and no message.
            if (cancel_) return;
            // Tested first, so the size reason wins when the result carries an error text as well.
            if (!result->tooLarge.empty()) {
                MessageBoxes().Show(this, LangText("Error"), ToQt(SitemapNotReadLine(url, result->tooLarge)),
                                    TMessageBoxes::Icon::Error);
                return;
            }
            if (!result->fetched.Error.empty()) {
                MessageBoxes().Show(this, LangText("Error"), ToQt(result->fetched.Error),
                                    TMessageBoxes::Icon::Error);
                return;
            }
            if (result->fetched.Status != 200) {
                MessageBoxes().Show(
                    this, LangText("Error"),
                    LangText("nameDownlodError").replace("%d", QString::number(result->fetched.Status)),
                    TMessageBoxes::Icon::Error);
                return;
            }
            if (result->kind == TSitemapKind::Index) {
                lblList->setText(LangText("nameSitemapList") + ":");
                // The mode comes first because SetSiteMaps() passes it on to the list.
                mode_ = smmSiteMap;
                SetSiteMaps(result->locs);
                CheckSitemapCodes();
            } else if (result->kind == TSitemapKind::URLSet) {
                lblList->setText(LangText("nameSitemapURL") + ":");
                mode_ = smmURLList;
                SetSiteMaps(result->locs);
            } else {
                MessageBoxes().Show(this, LangText("Error"), LangText("nameSiteMapNotFound"),
                                    TMessageBoxes::Icon::Error);
            }
        });
}

// Asks for the response code of each listed sitemap in turn and shows the codes as they come in.
void TuFormXMLImport::CheckSitemapCodes() {
    if (list_.Count() == 0 || threadRunning_) return;
    std::vector<std::string> urls;
    // The worker gets a copy of the addresses, so it does not touch list_ while the window changes
    // it.
    for (std::size_t i = 0; i < list_.Count(); ++i) urls.push_back(list_[i].URL);
    // Positions are indexes from 0: with 5 sitemaps the range is 0 to 4, and the fifth answer
    // gives 100%.
    StartProgress(static_cast<int>(urls.size()) - 1);
    auto fetch = Fetcher();
    RunInBackground(
        [this, fetch, urls] {
            // cancel_ is tested between requests, so one that is already under way is finished
            // first.
            for (std::size_t i = 0; i < urls.size() && !cancel_; ++i) {
                const int status = fetch(urls[i], true).Status;
                calls_.Post([this, i, status, url = urls[i]] {
                    // The list may have changed between the request and this call. A code is
                    // stored only when the same address is still at the same place.
                    if (i >= list_.Count() || list_[i].URL != url) return;
                    SetProgress(static_cast<int>(i));
                    list_.SetStatus(i, status);
                    FillList();
                });
            }
        },
        [this] { ResetProgress(); });
}

void TuFormXMLImport::Parse() {
    if (threadRunning_ || list_.CheckedCount() == 0) return;
    // The list already holds pages, so the ticked ones are the result and nothing needs fetching.
    if (mode_ != smmSiteMap) {
        urls_ = list_.CheckedURLs();
        accept();
        return;
    }
    StartProgress(static_cast<int>(list_.Count()));
    auto fetch = Fetcher();
    auto result = std::make_shared<std::vector<std::string>>();
    auto skipped = std::make_shared<std::vector<std::string>>();
    // The worker reads its own copy of the list, so ticks changed during the run do not affect it.
    // Addresses and skipped lines gather in shared vectors and reach urls_ and skipped_ only when
    // the job ends without a cancel.
    RunInBackground(
        [this, fetch, result, skipped, list = list_] {
            *result = CollectSitemapURLs(
                list, smmSiteMap, fetch, cancel_,
                [this](std::size_t i) { calls_.Post([this, i] { SetProgress(static_cast<int>(i)); }); },
                [skipped](const std::string& line) { skipped->push_back(line); });
        },
        [this, result, skipped] {
            ResetProgress();
            if (cancel_) return;  // stays open: the user may parse again or close
            urls_ = std::move(*result);
            skipped_ = std::move(*skipped);
            accept();
        });
}

void TuFormXMLImport::Invert() {
    list_.Invert();
    FillList();
}

void TuFormXMLImport::FillList() {
    // Setting texts and check marks emits itemChanged; the flag makes ItemChanged() ignore these
    // and keeps it from calling back into this method.
    filling_ = true;
    // Rows are made anew only when their number changes. While response codes come in the items
    // stay, and with them the user's selection and scroll position.
    if (lvSitemaps->topLevelItemCount() != static_cast<int>(list_.Count())) {
        lvSitemaps->clear();
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(list_.Count()));
        for (std::size_t i = 0; i < list_.Count(); ++i) {
            auto* item = new QTreeWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            items << item;
        }
        // Added in one go, which spares the tree an insertion for each row of a long list.
        lvSitemaps->addTopLevelItems(items);
    }
    for (std::size_t i = 0; i < list_.Count(); ++i) {
        QTreeWidgetItem* item = lvSitemaps->topLevelItem(static_cast<int>(i));
        item->setText(0, ToQt(list_[i].URL));
        item->setText(1, ToQt(list_[i].CodeText));
        item->setCheckState(0, list_[i].Checked ? Qt::Checked : Qt::Unchecked);
    }
    // Cleared once the rows are done, so that the user's own ticks are handled again.
    filling_ = false;
    UpdateControls();
}

// Takes a tick made by the user into list_. Changes in the code column and those made by
// FillList() are ignored.
void TuFormXMLImport::ItemChanged(QTreeWidgetItem* item, int column) {
    if (filling_ || column != 0) return;
    const int i = lvSitemaps->indexOfTopLevelItem(item);
    if (i < 0) return;
    const bool wanted = item->checkState(0) == Qt::Checked;
    // Toggled only when the box and the list differ, as itemChanged also comes for changes that
    // leave the tick as it was.
    if (wanted != list_[static_cast<std::size_t>(i)].Checked) list_.Toggle(static_cast<std::size_t>(i));
    // A change the list refused is put back.
    FillList();
}

// Derives buttons, captions and the header from the list, the address and threadRunning_. It has
// to be called after a change to any of them.
void TuFormXMLImport::UpdateControls() {
    btnGetXML->setEnabled(!threadRunning_ && IsSitemapAddress(edURL->text().toStdString()));
    const std::size_t checked = list_.CheckedCount();
    btnParse->setText(ToQt(ImportButtonCaption(GetLangMsg("nameParseSitemaps"), checked)));
    btnParse->setEnabled(!threadRunning_ && checked > 0);
    actInvert->setEnabled(list_.Count() > 0 && !threadRunning_);
    lvSitemaps->headerItem()->setText(0, ToQt(SitemapListHeader(checked, list_.Count())));
    lvSitemaps->headerItem()->setText(1, LangText("Response code"));
}

void TuFormXMLImport::StartProgress(int max) {
    // At least 1, because a range of 0 to 0 turns a QProgressBar into a busy indicator. The code
    // check of a single sitemap asks for 0.
    pbProgress->setRange(0, std::max(1, max));
    SetProgress(0);
}

void TuFormXMLImport::SetProgress(int position) {
    // QProgressBar ignores a value above its maximum, so the position is capped: 31 of 30 shows as
    // full. Position 7 of 30 is 23.3 and shows as 23%.
    pbProgress->setValue(std::min(position, pbProgress->maximum()));
    const int percent =
        static_cast<int>(std::lround(100.0 * pbProgress->value() / std::max(1, pbProgress->maximum())));
    lblProgress->setText(LangText("nameProgress") + ": (" + QString::number(percent) + "%)");
}

void TuFormXMLImport::ResetProgress() {
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    lblProgress->setText(LangText("nameProgress") + ":");
}

void TuFormXMLImport::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The automatic check belongs to the first showing only, so CheckCodes and the list have to be
    // set before it.
    if (activated_) return;
    activated_ = true;
    // Put off to the next turn of the event loop, so that the show event is finished before the
    // job starts.
    if (CheckCodes && list_.Count() > 0) QTimer::singleShot(0, this, &TuFormXMLImport::CheckSitemapCodes);
}

void TuFormXMLImport::reject() {
    if (threadRunning_) {
        // Closing waits for the worker: ask it to stop and close once it has.
        cancel_ = true;
        // The cancel button stops the job and leaves the window open. Other ways here, such as
        // Escape, also mark the close, which RunInBackground() carries out when the job has ended.
        if (sender() != btnCancel) closePending_ = true;
        return;
    }
    QDialog::reject();
}

void TuFormXMLImport::closeEvent(QCloseEvent* e) {
    if (threadRunning_) {
        cancel_ = true;
        closePending_ = true;
        // The window must stay while the worker runs; the close follows from RunInBackground()
        // once the job is over.
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

}  // namespace kes
