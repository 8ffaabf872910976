/*
 * Runs one of several domain checks over a list of addresses and shows the results as table rows
 * that can be saved as CSV. A TDomainToolSpec holds what differs between the tools, so the window
 * itself has no code per tool apart from the hook for found subdomains. Check makes a new worker
 * and hands it to runner_, whose callbacks add rows, advance the bar and report the end.
 * SetRunning brackets a run, and a close asked for during a run is carried out when the run
 * finishes.
 */
#include "ui/dialogs/domain_tool_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "analysis/cms_checker.h"
#include "analysis/subdomains_checker.h"
#include "analysis/whois_checker.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/url_functions.h"
#include "ui/dialogs/address_elide.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/main_images.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

TDomainToolSpec WhoisToolSpec() {
    TDomainToolSpec s;
    s.ObjectName = QStringLiteral("TDTWhois");
    s.CaptionKey = "nameWhoisChecker";
    s.Icon = image::Browser;
    for (const auto& c : kWhoisColumns) s.Columns.emplace_back(c.Caption, c.Key);
    s.DefaultFileName = QStringLiteral("domain_whois");
    s.ExportTitleKey = "nameExportWhois";
    s.MakeWorker = [] { return std::make_unique<TWhoisThread>(); };
    s.LookupMenu = true;
    return s;
}

TDomainToolSpec CMSCheckerToolSpec() {
    TDomainToolSpec s;
    s.ObjectName = QStringLiteral("TDTCMSChecker");
    s.CaptionKey = "nameCheckCMS";
    s.Icon = image::CMSChecker;
    // CMS and Web have no language key and keep these captions in all languages.
    s.Columns = {{"Domain", "nameDomain"}, {"CMS", ""}, {"Web", ""}};
    s.DefaultFileName = QStringLiteral("domains_cms_checker");
    s.ExportTitleKey = "nameExportCMS";
    // Called for each check, so the text for an unknown CMS is looked up anew every time.
    s.MakeWorker = [] {
        auto w = std::make_unique<TCMSThread>();
        w->UnknownText = GetLangMsg("nameUnknown");
        return w;
    };
    return s;
}

TDomainToolSpec SubdomainsToolSpec() {
    TDomainToolSpec s;
    s.ObjectName = QStringLiteral("TDTSubdomains");
    s.CaptionKey = "nameCheckSubdomain";
    s.Icon = image::Subdomains;
    s.Columns = {{"Domain", "nameDomain"}, {"Subdomains", "nameSubDomains"}, {"Title", ""}};
    s.DefaultFileName = QStringLiteral("domain_subdomains");
    s.ExportTitleKey = "nameExportSubDomains";
    s.MakeWorker = [] { return std::make_unique<TSubDomainsThread>(); };
    s.ExportToProjects = true;
    return s;
}

namespace {
QString Caption(const std::pair<std::string, std::string>& c) {
    return c.second.empty() ? ToQt(c.first) : LangText(c.second);
}
}  // namespace

// The base reads its arguments from spec before spec_ moves it away; in the body only the members
// still hold the spec and the lists.
TDomainToolWindow::TDomainToolWindow(TDomainToolSpec spec, std::vector<std::string> allURLs,
                                     std::vector<std::string> selectedURLs, QWidget* parent)
    : TToolWindow(spec.ObjectName, LangText(spec.CaptionKey), spec.Icon, QSize(900, 520), parent),
      spec_(std::move(spec)),
      allURLs_(std::move(allURLs)),
      selectedURLs_(std::move(selectedURLs)) {
    setModal(true);
    BuildProjectChoice(allURLs_.size(), selectedURLs_.size(), true);

    btnCheck_ = new QPushButton(LangText("nameCheckProxy"), this);
    btnCheck_->setObjectName(QStringLiteral("btnCheck"));
    btnCheck_->setDefault(true);
    btnExport_ = new QPushButton(LangText("Export to CSV"), this);
    btnExport_->setObjectName(spec_.ExportToProjects ? QStringLiteral("btnExportCSV")
                                                     : QStringLiteral("btnExport"));
    if (spec_.ExportToProjects) {
        btnExportToProjects_ = new QPushButton(LangText("nameExportToProjects"), this);
        btnExportToProjects_->setObjectName(QStringLiteral("btnExportToProjects"));
        connect(btnExportToProjects_, &QPushButton::clicked, this, [this] {
            if (!subdomains_.isEmpty()) emit exportProjectsRequested(subdomains_);
        });
    }

    list_ = new QTreeWidget(this);
    ElideAddressesInTheMiddle(list_);
    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headers;
    for (const auto& c : spec_.Columns) headers << Caption(c);
    list_->setHeaderLabels(headers);
    list_->header()->setSectionResizeMode(QHeaderView::Interactive);
    // Three columns at 260 take 780 pixels, within the 900 given to the base as width; a tool with
    // more than four columns starts at 110 each.
    list_->header()->setDefaultSectionSize(spec_.Columns.size() > 4 ? 110 : 260);
    if (spec_.LookupMenu) {
        list_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list_, &QTreeWidget::customContextMenuRequested, this, &TDomainToolWindow::ShowLookupMenu);
    }

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setValue(0);

    auto* top = new QHBoxLayout;
    top->addWidget(grpOptions_, 1);
    top->addWidget(btnCheck_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progress_, 1);
    if (btnExportToProjects_) bottom->addWidget(btnExportToProjects_);
    bottom->addWidget(btnExport_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);

    connect(btnCheck_, &QPushButton::clicked, this, &TDomainToolWindow::Check);
    connect(btnExport_, &QPushButton::clicked, this, [this] {
        const QString file = SaveCSVFileDialog(spec_.DefaultFileName, this);
        if (!file.isEmpty() && !ExportToCSV(file))
            MessageBoxes().Show(this, LangText("nameWarning"), LangText("Error"),
                                TMessageBoxes::Icon::Warning);
    });

    // The callbacks touch widgets, so the runner has to call them on the GUI thread.
    runner_.OnRow = [this](const std::vector<std::string>& cells) { AddRow(cells); };
    runner_.OnStep = [this] { progress_->setValue(progress_->value() + 1); };
    runner_.OnWarning = [this](const std::string& text) {
        MessageBoxes().Show(this, LangText("nameWarning"), ToQt(text), TMessageBoxes::Icon::Warning);
    };
    // The controls and cursor are released first, then the window closes if that was asked for
    // during the run.
    runner_.OnFinished = [this] {
        SetRunning(false);
        if (runner_.CloseRequested()) close();
    };
    ApplyLanguageToForm(this);
}

TDomainToolWindow::~TDomainToolWindow() {
    // The override cursor is a stack shared by the whole application; a window destroyed during a
    // run has to pop its own entry or the busy cursor would stay.
    if (runner_.Running()) QApplication::restoreOverrideCursor();
}

// Calls have to come in pairs, true then false, as each true pushes a cursor and each false pops
// one.
void TDomainToolWindow::SetRunning(bool running) {
    btnCheck_->setEnabled(!running);
    btnExport_->setEnabled(!running);
    grpOptions_->setEnabled(!running);
    if (running)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TDomainToolWindow::Check() {
    if (runner_.Running()) return;
    list_->clear();
    subdomains_.clear();
    auto items = DomainToolItems(AllProjectsChosen(), allURLs_, selectedURLs_);
    const int maxDomains = ConfigSnapshot()->MaxDomainsInTools();
    auto worker = spec_.MakeWorker();
    // Only the subdomains worker has this hook, and it has to be set before Start takes the worker
    // over.
    if (auto* sub = dynamic_cast<TSubDomainsThread*>(worker.get()))
        sub->OnSubdomainFound = [this](const std::string& url) { subdomains_ << ToQt(url); };
    progress_->setValue(0);
    // A maximum of 0 would turn the bar into an endless busy indicator, hence at least 1. The size
    // of items is read here, before the list is moved into Start.
    progress_->setMaximum(std::max(1, DomainToolProgressMax(items.size(), maxDomains)));
    // Set ahead of Start, so the cursor is already pushed whenever OnFinished pops it; a refused
    // start undoes it at once.
    SetRunning(true);
    if (!runner_.Start(std::move(items), std::move(worker), maxDomains)) SetRunning(false);
}

void TDomainToolWindow::AddRow(const std::vector<std::string>& cells) {
    if (cells.empty()) return;
    QStringList texts;
    for (const auto& c : cells) texts << ToQt(c);
    list_->addTopLevelItem(new QTreeWidgetItem(texts));
}

// The table is read back from the list, so the file gets the rows as shown and in their order. A
// std::exception from the export or the registration becomes a false result.
bool TDomainToolWindow::ExportToCSV(const QString& fileName) {
    TDomainToolTable table;
    for (const auto& c : spec_.Columns) table.Columns.push_back(Caption(c).toStdString());
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        std::vector<std::string> row;
        auto* item = list_->topLevelItem(i);
        for (int c = 0; c < item->columnCount(); ++c) row.push_back(item->text(c).toStdString());
        table.Rows.push_back(std::move(row));
    }
    try {
        std::string written = ExportDomainToolCSV(fileName.toStdString(), GetLangMsg(spec_.ExportTitleKey),
                                                  {table}, GeneratedWith.toStdString());
        RegisterWrittenFile(written);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TDomainToolWindow::ShowLookupMenu(const QPoint& pos) {
    auto* item = list_->currentItem();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mnuPopUp"));
    const bool one = list_->selectedItems().size() == 1 && item;
    for (const auto& link : WhoisLookupLinks(item ? item->text(0).toStdString() : std::string())) {
        QAction* a = menu.addAction(MainImage(link.ImageIndex), ToQt(link.Caption));
        a->setEnabled(one);
        // The handler runs from menu.exec, after link has gone out of scope, so it captures its
        // own copy.
        const std::string url = link.URL;
        connect(a, &QAction::triggered, this, [url] { ShellOpenURL(url); });
    }
    // The view reports the position relative to its viewport, not to its frame.
    menu.exec(list_->viewport()->mapToGlobal(pos));
}

// The list stays disabled, as OnFinished closes the window at the end of the run.
void TDomainToolWindow::CloseRefused() {
    list_->setEnabled(false);
}

}  // namespace kes
