#include "ui/main/dashboard.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "foundation/config.h"
#include "foundation/secure_file.h"
#include "model/page_model.h"
#include "model/stats.h"
#include "reports/stats_report.h"
#include "ui/control/dashboard_fill.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/stats_report_painter_qt.h"
#include "ui/dialogs/stats_report_pdf.h"
#include "ui/dialogs/stats_report_view.h"
#include "ui/main/main_window.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

TPdfFileChooser& PdfChooser() {
    static TPdfFileChooser c;
    return c;
}

std::string Translate(const std::string& key) {
    return LangText(key).toStdString();
}

// The user's logo when the settings point at one, else the program's.
std::string ReportLogo(TStatsReport& report) {
    if (auto bytes = ReadWholeFile(TConfig::CustomLogoPath()); bytes && !bytes->empty()) return *bytes;
    return report.DefaultLogoPNG();
}

// The four folding panels: a splitter and the index of the panel in it.
struct TPanelPlace {
    QSplitter* Splitter = nullptr;
    int Index = -1;
    bool Vertical = false;
};

TPanelPlace PlaceOf(QWidget* panel) {
    TPanelPlace p;
    if (!panel) return p;
    p.Splitter = qobject_cast<QSplitter*>(panel->parentWidget());
    if (!p.Splitter) return p;
    p.Index = p.Splitter->indexOf(panel);
    p.Vertical = p.Splitter->orientation() == Qt::Vertical;
    return p;
}

void RestoreSize(const TPanelPlace& p, int stored) {
    if (!p.Splitter || p.Index < 0) return;
    const TPanelRestore what = PanelRestore(stored);
    if (what == TPanelRestore::Designed) return;
    QList<int> sizes = p.Splitter->sizes();
    int total = 0, othersMinimum = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        total += sizes[i];
        if (i == p.Index) continue;
        const QSize least =
            p.Splitter->widget(i)->minimumSizeHint().expandedTo(p.Splitter->widget(i)->minimumSize());
        othersMinimum += p.Vertical ? least.height() : least.width();
    }
    const QWidget* panel = p.Splitter->widget(p.Index);
    const int minimum = p.Vertical ? panel->minimumHeight() : panel->minimumWidth();
    const int want =
        what == TPanelRestore::Collapse ? 0 : ClampedPanelSize(stored, minimum, total, othersMinimum);
    // The neighbour that takes up or gives away the difference: the largest other panel.
    int other = -1;
    for (int i = 0; i < sizes.size(); ++i)
        if (i != p.Index && (other < 0 || sizes[i] > sizes[other])) other = i;
    if (other < 0) return;
    sizes[other] = std::max(0, sizes[other] + sizes[p.Index] - want);
    sizes[p.Index] = want;
    p.Splitter->setSizes(sizes);
}

int CurrentSize(const TPanelPlace& p) {
    if (!p.Splitter || p.Index < 0) return 0;
    return StoredPanelSize(p.Splitter->sizes().value(p.Index));
}

class TDashboard : public QObject {
public:
    explicit TDashboard(TMainFormQuorvinKestrova& w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Fill(TStatsReport& report);
    void ShowDashboard();
    void ExportReportToPDF();
    bool SaveReportPDF(const QString& file);
    TPanelPlace Place(const char* name) const;
    bool SplittersLaidOut() const;
    void RestorePanelSizes();
    void SavePanelSizes();

    TMainFormQuorvinKestrova& w_;
    QWidget* page_ = nullptr;
    TReportHtmlView* view_ = nullptr;
    bool dirty_ = true;
    bool wasIdle_ = true;
    bool restored_ = false;
};

TDashboard::TDashboard(TMainFormQuorvinKestrova& w) : QObject(&w), w_(w) {
    GlobalStatsReport().SetPainter(std::make_unique<TQtReportPainter>());
    page_ = w.Panel("tsDashboard");
    if (page_ && page_->layout()) {
        view_ = new TReportHtmlView(page_);
        view_->setObjectName("HTMLViewer");
        view_->setOpenLinks(false);
        // The summary cells hold short figures; the rich-text layout would otherwise break them.
        view_->document()->setDefaultStyleSheet("td { white-space: nowrap; }");
        page_->layout()->addWidget(view_);
    }
    if (auto* tabs = w.findChild<QTabWidget*>("pcResults"))
        connect(tabs, &QTabWidget::currentChanged, this, [this] {
            if (dirty_) ShowDashboard();
            w_.StateChanged();
        });
    w.AddProjectHook([this] {
        dirty_ = true;
        ShowDashboard();
    });
    // A crawl or an analysis that ends changes the counts.
    w.AddIdleHook([this] {
        const bool idle = w_.Controller().IsIdle() && !w_.Controller().Busy();
        if (idle && !wasIdle_) dirty_ = true;
        wasIdle_ = idle;
        if (dirty_ && idle) ShowDashboard();
        // Once, when the window is shown and its splitters have their real sizes.
        if (!restored_ && w_.isVisible() && SplittersLaidOut()) {
            restored_ = true;
            RestorePanelSizes();
        }
    });

    QAction* pdf = w.ClaimAction("ActionExportPDF");
    if (page_ && view_) {
        // The dashboard's own bar: the filter panel with its PDF button is on another tab.
        auto* bar = new QToolButton(page_);
        bar->setObjectName("btnDashboardPDF");
        bar->setDefaultAction(pdf);
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(4, 2, 4, 2);
        row->addStretch(1);
        row->addWidget(bar);
        if (auto* l = qobject_cast<QVBoxLayout*>(page_->layout())) l->insertLayout(0, row);
    }
    connect(pdf, &QAction::triggered, this, [this] { ExportReportToPDF(); });
    if (auto* btn = w.findChild<QToolButton*>("btnExportPDF"))
        connect(btn, &QToolButton::clicked, this, [this] { ExportReportToPDF(); });
    // The PDF button belongs to the dashboard, and shows once it holds a report.
    w.AddStateFacts(
        [this](TMainWindowState& s) { s.dashboardHasTitle = view_ && !view_->document()->isEmpty(); });

    w.installEventFilter(this);
}

bool TDashboard::eventFilter(QObject* watched, QEvent* event) {
    // Before the window's own close handling, which writes the settings.
    if (watched == &w_ && event->type() == QEvent::Close) SavePanelSizes();

    return QObject::eventFilter(watched, event);
}

bool TDashboard::Fill(TStatsReport& report) {
    TProject* p = w_.Controller().CurrentProject();
    if (!p || !HasPageModel()) {
        report.Clear();
        return false;
    }
    TPageModel& m = PageModel();
    UpdateMetaStats(m);
    TSEOStatsTree tree(Translate);
    tree.Refresh(m.CurrentStats());
    report.Logo = ReportLogo(report);
    FillStatsReport(report, tree, p, m.CurrentStats().PageStatsTotal().Total());
    return true;
}

void TDashboard::ShowDashboard() {
    if (!view_) return;
    // Only the tab on show is rendered; the others wait until they are shown.
    auto* tabs = w_.findChild<QTabWidget*>("pcResults");
    if (!tabs || tabs->currentWidget() != page_) return;
    dirty_ = false;
    TStatsReport& report = GlobalStatsReport();
    report.Date.clear();
    if (!Fill(report)) {
        view_->clear();
        return;
    }
    view_->setHtml(ToQt(report.GenerateHTMLReport(rpmPDF)));
    w_.StateChanged();
}

void TDashboard::ExportReportToPDF() {
    TProject* p = w_.Controller().CurrentProject();
    if (!p) return;
    const QString filter = LangText("PDF files") + QStringLiteral(" (*.pdf)");
    const QString suggested = ToQt(p->DomainNoWWW() + "_report");
    const QString chosen = PdfChooser()
                               ? PdfChooser()(&w_, suggested, filter)
                               : QFileDialog::getSaveFileName(&w_, QString(), suggested, filter, nullptr,
                                                              QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) return;
    const QString file = ConfirmOverwrite(ToQt(PdfFileName(chosen.toStdString())), MessageBoxes(), &w_);
    if (file.isEmpty()) return;
    SaveReportPDF(file);
}

bool TDashboard::SaveReportPDF(const QString& file) {
    TProject* p = w_.Controller().CurrentProject();
    if (!p) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TStatsReport& report = GlobalStatsReport();
    report.Date = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    report.WhiteLabel = TWhiteLabel::FromConfig(AppConfig());
    Fill(report);
    const TStatsReportPdfResult r = SaveStatsReportPDF(report, file, p->URL());
    report.Date.clear();
    dirty_ = true;  // the dashboard shows today's date again
    QApplication::restoreOverrideCursor();
    if (!r.Ok) {
        MessageBoxes().Show(&w_, LangText("Error"), r.Error, TMessageBoxes::Icon::Error);
        return false;
    }
    w_.Controller().LogMessage(Lvl_Info, LangText("PDF report").toStdString(), file.toStdString());
    return true;
}

TPanelPlace TDashboard::Place(const char* name) const {
    return PlaceOf(w_.Panel(name));
}

bool TDashboard::SplittersLaidOut() const {
    for (const char* name : {"ChartPanel", "InfoPanel", "ProjectsPanel", "AdditionalDataPanel"}) {
        const TPanelPlace p = Place(name);
        if (!p.Splitter) continue;
        int sum = 0;
        for (int v : p.Splitter->sizes()) sum += v;
        if (sum <= 0 || !p.Splitter->isVisible()) return false;
    }
    return true;
}

// Each folding panel keeps room for its captions: the projects panel for a site name and its
// counts, the page-data panel for a row caption and value, the log and chart for a few rows.
// A panel kept folded gets no minimum: the splitter could not fold it then.
void KeepCaptionsReadable(QWidget* panel, bool vertical, int chars, int lines, int stored = 0) {
    if (!panel || PanelRestore(stored) == TPanelRestore::Collapse) return;
    const QFontMetrics fm(panel->font());
    if (vertical)
        panel->setMinimumHeight(fm.height() * lines);
    else
        panel->setMinimumWidth(fm.averageCharWidth() * chars);
}

void TDashboard::RestorePanelSizes() {
    const TConfig& c = AppConfig();
    KeepCaptionsReadable(w_.Panel("ProjectsPanel"), false, 22, 0, c.ProjectsPanelWidth);
    KeepCaptionsReadable(w_.Panel("AdditionalDataPanel"), false, 26, 0, c.AdditionalDataPanelWidth);
    KeepCaptionsReadable(w_.Panel("InfoPanel"), true, 0, 5, c.InfoPanelHeight);
    KeepCaptionsReadable(w_.Panel("ChartPanel"), true, 0, 6, c.ChartPanelHeight);
    // The results between the side panels keep room for their tabs and columns.
    if (const TPanelPlace side = Place("ProjectsPanel"); side.Splitter && side.Splitter->count() == 3)
        KeepCaptionsReadable(side.Splitter->widget(1), false, 45, 0);
    RestoreSize(Place("ChartPanel"), c.ChartPanelHeight);
    RestoreSize(Place("InfoPanel"), c.InfoPanelHeight);
    RestoreSize(Place("ProjectsPanel"), c.ProjectsPanelWidth);
    RestoreSize(Place("AdditionalDataPanel"), c.AdditionalDataPanelWidth);
}

void TDashboard::SavePanelSizes() {
    TConfig& c = AppConfig();
    c.ChartPanelHeight = CurrentSize(Place("ChartPanel"));
    c.InfoPanelHeight = CurrentSize(Place("InfoPanel"));
    c.ProjectsPanelWidth = CurrentSize(Place("ProjectsPanel"));
    c.AdditionalDataPanelWidth = CurrentSize(Place("AdditionalDataPanel"));
}

}  // namespace

void SetPdfFileChooser(TPdfFileChooser chooser) {
    PdfChooser() = std::move(chooser);
}

void InstallDashboard(TMainFormQuorvinKestrova& w) {
    new TDashboard(w);
}

}  // namespace kes
