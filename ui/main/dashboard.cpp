#include "ui/main/dashboard.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/config.h"
#include "foundation/number_format.h"
#include "foundation/secure_file.h"
#include "foundation/text_helpers.h"
#include "model/stats.h"
#include "platform/conf_store.h"
#include "reports/stats_report.h"
#include "ui/control/dashboard_fill.h"
#include "ui/control/panel_sizes.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/control/stats_tree_rows.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/stats_report_painter_qt.h"
#include "ui/dialogs/stats_report_pdf.h"
#include "ui/dialogs/stats_report_view.h"
#include "ui/main/projects_panel.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/window_host.h"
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

int CurrentSize(const TPanelPlace& p) {
    if (!p.Splitter || p.Index < 0) return 0;
    return StoredPanelSize(p.Splitter->sizes().value(p.Index));
}

class TDashboard : public QObject {
public:
    explicit TDashboard(IWindowHost& w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Fill(TStatsReport& report);
    void ShowDashboard();
    void ShowFormThatFits();
    void ExportReportToPDF();
    bool SaveReportPDF(const QString& file);
    TPanelPlace Place(QWidget* panel) const;
    QWidget* ChartPanel() const;
    bool SplittersLaidOut() const;
    void ApplyPanelFloors();
    void RestorePanelSizes();
    void SavePanelSizes();

    IWindowHost& w_;
    // The window as an object, compared in the event filter: the view's events come during the
    // window's teardown too, when it no longer answers as a host.
    const QObject* window_ = nullptr;
    QWidget* page_ = nullptr;
    TReportHtmlView* view_ = nullptr;
    // The report in its two view forms, and the least width of the wide one.
    QString wideHtml_, narrowHtml_;
    int wideLeast_ = 0;
    std::optional<bool> shownWide_;
    bool dirty_ = true;
    int builds_ = 0;
    bool restored_ = false;
    bool userMoved_ = false;
    QSize fittedArea_;
};

TDashboard::TDashboard(IWindowHost& w) : QObject(&w.Window()), w_(w), window_(&w.Window()) {
    setObjectName("Dashboard");
    GlobalStatsReport().SetPainter(std::make_unique<TQtReportPainter>());
    page_ = w.Widgets().tsDashboard;
    if (page_->layout()) {
        view_ = new TReportHtmlView(page_);
        view_->setObjectName("HTMLViewer");
        view_->setOpenLinks(false);
        // Lines break at spaces only: a narrow view wraps a caption, never a word.
        view_->setWordWrapMode(QTextOption::WordWrap);
        // A report to read, with no menu of its own (its export is the PDF button).
        view_->setContextMenuPolicy(Qt::PreventContextMenu);
        view_->installEventFilter(this);
        page_->layout()->addWidget(view_);
    }
    connect(w.Widgets().pcResults, &QTabWidget::currentChanged, this, [this] {
        if (dirty_) ShowDashboard();
        w_.StateChanged();
    });
    w.AddProjectHook([this] {
        dirty_ = true;
        ShowDashboard();
    });
    // A crawl, a removal or an analysis that ends changes the counts: the report is made again
    // once the pages have settled (on show, when another tab is on show then).
    w.Controller().AddSettledListener([self = QPointer<TDashboard>(this)] {
        if (!self) return;
        self->dirty_ = true;
        self->ShowDashboard();
    });
    w.AddIdleHook([this] {
        const bool idle = w_.Controller().PagesSettled();
        // Once, when the window is shown and its splitters have their real sizes.
        if (!restored_ && w_.Window().isVisible() && SplittersLaidOut()) {
            restored_ = true;
            RestorePanelSizes();
            for (QWidget* panel : {static_cast<QWidget*>(w_.Widgets().ProjectsPanel),
                                   static_cast<QWidget*>(w_.Widgets().InfoPanel), ChartPanel()})
                if (QSplitter* s = Place(panel).Splitter)
                    connect(s, &QSplitter::splitterMoved, this, [this] { userMoved_ = true; });
        } else if (restored_) {
            // The trees' captions change with the language and once a project is loaded; while a
            // crawl or a load runs the floors wait, so the main thread does not measure the trees
            // four times a second then.
            if (idle) ApplyPanelFloors();
            // The window manager maximises a window after it is shown: until the user moves a
            // panel, the saved proportions follow the window's final size.
            if (!userMoved_ && w_.Window().centralWidget() &&
                w_.Window().centralWidget()->size() != fittedArea_)
                RestorePanelSizes();
        }
    });

    QAction* pdf = w.OnCommand("ActionExportPDF", this, [this] { ExportReportToPDF(); });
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
    connect(w.Widgets().btnExportPDF, &QToolButton::clicked, this, [this] { ExportReportToPDF(); });
    // The PDF button belongs to the dashboard, and shows once it holds a report.
    w.AddStateFacts(
        [this](TMainWindowState& s) { s.dashboardHasTitle = view_ && !view_->document()->isEmpty(); });

    // The settings and language commands keep them before they write the settings.
    w.Parts().SavePanelSizes = [self = QPointer<TDashboard>(this)] {
        if (self) self->SavePanelSizes();
    };

    w.WatchWindow(this);
}

bool TDashboard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Resize) ShowFormThatFits();
    // Before the window's own close handling, which writes the settings.
    if (watched == window_ && event->type() == QEvent::Close) SavePanelSizes();
    // Its texts are the language's: shown again now, or when the tab is next shown.
    if (watched == window_ && event->type() == QEvent::LanguageChange) {
        dirty_ = true;
        ShowDashboard();
    }

    return QObject::eventFilter(watched, event);
}

bool TDashboard::Fill(TStatsReport& report) {
    TProject* p = w_.Controller().CurrentProject();
    if (!p) {
        report.Clear();
        return false;
    }
    TStats& stats = w_.Controller().Loaded().RefreshedStats();
    TSEOStatsTree tree(Translate);
    tree.Refresh(stats);
    report.Logo = ReportLogo(report);
    FillStatsReport(report, tree, p, stats.PageStatsTotal().Total());
    return true;
}

void TDashboard::ShowDashboard() {
    if (!view_) return;
    // Only the tab on show is rendered; the others wait until they are shown.
    if (w_.Widgets().pcResults->currentWidget() != page_) return;
    dirty_ = false;
    // How many times the report was made: once a settle, once a project or language change.
    setProperty("builds", ++builds_);
    TStatsReport& report = GlobalStatsReport();
    report.Date.clear();
    wideHtml_.clear();
    narrowHtml_.clear();
    shownWide_.reset();
    // A list of URLs is no site: it gets no audit, and the tab stays empty.
    const TProject* p = w_.Controller().CurrentProject();
    if (!p || p->Mode() != pmRegular || !Fill(report)) {
        view_->clear();
        w_.StateChanged();
        return;
    }
    wideHtml_ = ToQt(report.GenerateHTMLReport(rpmView));
    narrowHtml_ = ToQt(report.GenerateHTMLReport(rpmViewNarrow));
    wideLeast_ = view_->LeastWidth(wideHtml_);
    ShowFormThatFits();
    w_.StateChanged();
}

// The blocks side by side where they fit, else one under the other; shown again only when the
// form changes, at the same place of the report.
void TDashboard::ShowFormThatFits() {
    if (wideHtml_.isEmpty()) return;
    // Measured as if the vertical scroll bar showed, so its coming and going cannot flip the form.
    const int room = view_->contentsRect().width() -
                     view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
    const bool wide = room >= wideLeast_;
    if (shownWide_ == wide) return;
    QScrollBar* bar = view_->verticalScrollBar();
    const double at = shownWide_ && bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 0;
    shownWide_ = wide;
    view_->setHtml(wide ? wideHtml_ : narrowHtml_);
    if (at > 0) {
        view_->document()->size();  // the whole report laid out, so the bar has its range
        bar->setValue(static_cast<int>(at * bar->maximum()));
    }
}

void TDashboard::ExportReportToPDF() {
    TProject* p = w_.Controller().CurrentProject();
    if (!p) return;
    const QString filter = LangText("PDF files") + QStringLiteral(" (*.pdf)");
    const QString suggested = ToQt(p->SiteFileName() + "_report");
    const QString chosen = PdfChooser() ? PdfChooser()(&w_.Window(), suggested, filter)
                                        : ChooseSaveFileName(&w_.Window(), suggested, filter);
    if (chosen.isEmpty()) return;
    const QString file =
        ConfirmOverwrite(ToQt(PdfFileName(chosen.toStdString())), MessageBoxes(), &w_.Window());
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
        MessageBoxes().Show(&w_.Window(), LangText("Error"), r.Error, TMessageBoxes::Icon::Error);
        return false;
    }
    w_.Controller().LogMessage(Lvl_Info, LangText("PDF report").toStdString(), file.toStdString());
    return true;
}

TPanelPlace TDashboard::Place(QWidget* panel) const {
    return PlaceOf(panel);
}

// The chart under the statistics trees is the overview part's.
QWidget* TDashboard::ChartPanel() const {
    return w_.Parts().ChartPanel;
}

bool TDashboard::SplittersLaidOut() const {
    const TWindowWidgets& w = w_.Widgets();
    for (QWidget* panel : {ChartPanel(), static_cast<QWidget*>(w.InfoPanel),
                           static_cast<QWidget*>(w.ProjectsPanel), w.AdditionalDataPanel}) {
        const TPanelPlace p = Place(panel);
        if (!p.Splitter) continue;
        int sum = 0;
        for (int v : p.Splitter->sizes()) sum += v;
        if (sum <= 0 || !p.Splitter->isVisible()) return false;
    }
    return true;
}

// Room for a count column: fixed, not the counts shown, so a crawl that grows them widens no
// panel on a small screen; longer counts take their room from the name or caption column.
int CountColumnRoom(const QTreeView* tree, const std::string& widest) {
    const QFontMetrics fm(tree->font());
    return fm.horizontalAdvance(QString::fromStdString(widest)) +
           2 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 2;
}

// The least width that shows a site's name whole beside a five-digit page count.
int ProjectsPanelFloor(QTreeView* tree) {
    const QFontMetrics fm(tree->font());
    const int counts =
        std::max(tree->header()->sectionSizeHint(1), CountColumnRoom(tree, FormatCount(99999)));
    // Icon, indentation and margins of a name; a scroll bar once the list is long.
    return fm.horizontalAdvance(QStringLiteral("www.example.com")) + 44 + counts +
           tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * tree->frameWidth();
}

// The least width of the statistics trees: the longest word of a caption (captions wrap at word
// ends) with its bullet and indentation, and room for a five-digit count. Only the program's own
// captions count: a content type a site serves ("application/xhtml+xml") is one long word, and
// the panel would widen (and keep the width in the settings) for whatever a site sends.
int StatsTreeFloor(QTreeView* tree) {
    if (!tree || !tree->model()) return 0;
    const QFontMetrics fm(tree->font());
    int word = 0;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int i = 0; i < tree->model()->rowCount(parent); ++i) {
            const QModelIndex row = tree->model()->index(i, 0, parent);
            if (!row.data(kSiteCaptionRole).toBool())
                for (const QString& w : row.data().toString().split(' ', Qt::SkipEmptyParts))
                    word = std::max(word, fm.horizontalAdvance(w) + tree->indentation() * depth);
            walk(row, depth + 1);
        }
    };
    walk({}, 1);
    const int counts = CountColumnRoom(tree, CountText(99999, 100.0f));
    // Bullet and margins of a caption, the frame of the tabs around the tree.
    return word + 50 + counts + tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
           2 * tree->frameWidth();
}

int Extent(const QWidget* w, bool vertical) {
    return vertical ? w->height() : w->width();
}

// Lays a splitter out from the sizes kept in the settings: `stored` per panel (0 where the
// panel keeps its designed size: `designed`, or the size it has when that is 0 too), brought
// from the area they were saved in to this one, each panel at least at its floor and the
// stretching one taking the rest.
void FitSplitter(QSplitter* splitter, const std::vector<int>& stored, int stretching, int savedExtent,
                 int extent, const std::vector<int>& designed = {}) {
    if (!splitter || splitter->count() != static_cast<int>(stored.size())) return;
    const bool vertical = splitter->orientation() == Qt::Vertical;
    const QList<int> now = splitter->sizes();
    std::vector<TPanelFit> panels;
    int total = 0;
    for (int i = 0; i < splitter->count(); ++i) {
        const QWidget* panel = splitter->widget(i);
        const int kept = stored[static_cast<std::size_t>(i)];
        TPanelFit f;
        f.folded = PanelRestore(kept) == TPanelRestore::Collapse;
        const QSize least = panel->minimumSize().expandedTo(panel->minimumSizeHint());
        f.floor = vertical ? least.height() : least.width();
        const int design = i < static_cast<int>(designed.size()) ? designed[static_cast<std::size_t>(i)] : 0;
        f.want = kept > 0     ? ScaledPanelSize(kept, savedExtent, extent, f.floor)
                 : design > 0 ? design
                              : now.value(i);
        f.stretches = i == stretching;
        panels.push_back(f);
        total += now.value(i);
    }
    const std::vector<int> sizes = FitPanelSizes(panels, total);
    splitter->setSizes(QList<int>(sizes.begin(), sizes.end()));
}

// Floors a user cannot drag a panel below either, in the font and language on show. A folded
// panel gets none, or the splitter could not keep it folded.
void TDashboard::ApplyPanelFloors() {
    const TConfig& c = AppConfig();
    auto floor = [](QWidget* panel, int stored, int width, int height) {
        if (!panel || PanelRestore(stored) == TPanelRestore::Collapse) return;
        if (width) panel->setMinimumWidth(width);
        if (height) panel->setMinimumHeight(height);
    };
    const int line = QFontMetrics(w_.Window().font()).height();
    const TWindowWidgets& w = w_.Widgets();
    floor(w.ProjectsPanel, c.ProjectsPanelWidth, ProjectsPanelFloor(w.ProjectsPanel->Tree()), 0);
    // The statistics trees are the overview part's.
    floor(w.AdditionalDataPanel, c.AdditionalDataPanelWidth,
          std::max(StatsTreeFloor(w_.Parts().lsCrawlStats), StatsTreeFloor(w_.Parts().lsSEOStats)), 0);
    floor(w.InfoPanel, c.InfoPanelHeight, 0, line * 5);
    floor(ChartPanel(), c.ChartPanelHeight, 0, line * 6);
}

void TDashboard::RestorePanelSizes() {
    const TConfig& c = AppConfig();
    TPanelsArea saved;
    try {
        saved = ParsePanelsArea(TConfStore().Read(kConfPanelsArea));
    } catch (const std::exception&) {
        // Unreadable: the sizes are taken as they stand.
    }
    ApplyPanelFloors();
    QWidget* area = w_.Window().centralWidget();
    if (!area) return;
    fittedArea_ = area->size();
    const TPanelPlace side = Place(w_.Widgets().ProjectsPanel);
    if (side.Splitter && side.Splitter->count() == 3)
        FitSplitter(side.Splitter, {c.ProjectsPanelWidth, 0, c.AdditionalDataPanelWidth}, 1, saved.width,
                    area->width(), {0, 0, DesignedDataPanelWidth(area->width())});
    if (const TPanelPlace info = Place(w_.Widgets().InfoPanel); info.Splitter && info.Splitter->count() == 2)
        FitSplitter(info.Splitter, {0, c.InfoPanelHeight}, 0, saved.height, area->height());
    if (const TPanelPlace chart = Place(ChartPanel()); chart.Splitter && chart.Splitter->count() == 3)
        FitSplitter(chart.Splitter, {0, c.ChartPanelHeight, 0}, 0, saved.height, area->height());
}

void TDashboard::SavePanelSizes() {
    // Before the window has laid its panels out their sizes mean nothing (a panel not yet laid
    // out would be kept as folded).
    if (!restored_) return;
    TConfig& c = AppConfig();
    const TWindowWidgets& w = w_.Widgets();
    c.ChartPanelHeight = CurrentSize(Place(ChartPanel()));
    c.InfoPanelHeight = CurrentSize(Place(w.InfoPanel));
    c.ProjectsPanelWidth = CurrentSize(Place(w.ProjectsPanel));
    c.AdditionalDataPanelWidth = CurrentSize(Place(w.AdditionalDataPanel));
    // The area they were measured in, so another screen scales them to its own.
    if (const QWidget* area = w_.Window().centralWidget()) {
        try {
            TConfStore().Write(kConfPanelsArea, FormatPanelsArea({Extent(area, false), Extent(area, true)}));
        } catch (const std::exception&) {
            // Without the area the sizes are read back as they stand, as before it was kept.
        }
    }
}

}  // namespace

void SetPdfFileChooser(TPdfFileChooser chooser) {
    PdfChooser() = std::move(chooser);
}

void InstallDashboard(IWindowHost& w) {
    new TDashboard(w);
}

}  // namespace kes
