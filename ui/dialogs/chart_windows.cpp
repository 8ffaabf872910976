/*
 * Fills chart dialogs with Qt Charts. Each constructor builds an empty chart inside a view;
 * SetData, or Refresh for the project speeds, then throws away the old series and axes and builds
 * new ones, so it can be called again with other data. In a rebuild the series joins the chart
 * first, then each axis, and only then are the two attached. Hover and click handlers are
 * connected to the new series, so they go when that series does. The relinking window also keeps
 * its numbers for a later click, and the speed window rereads its own list at each rebuild.
 */
#include "ui/dialogs/chart_windows.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <cstdint>

#include "analysis/chart_data.h"
#include "foundation/app_settings.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "ui/dialogs/address_elide.h"
#include "ui/dialogs/chart_numbers.h"
#include "ui/dialogs/link_label.h"
#include "ui/dialogs/main_images.h"
#include "ui/dialogs/project_images.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

const QColor kAxisTitleColor(Qt::blue);

// The chart has no owner yet: each constructor must hand it to NewView, whose view takes it over.
// Without animations a rebuilt chart shows its final state at once.
QChart* NewChart() {
    auto* chart = new QChart;
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    return chart;
}

// The view owns the chart and the parent owns the view, so a dialog's chart_ stays valid as long
// as the dialog's view does.
QChartView* NewView(QChart* chart, QWidget* parent) {
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setObjectName("ChartView");
    return view;
}

// titleFont() returns a copy, so the changed font has to be set again to take effect.
void StyleAxisTitle(QAbstractAxis* axis, const QString& title) {
    axis->setTitleText(title);
    QFont f = axis->titleFont();
    f.setPixelSize(14);
    axis->setTitleFont(f);
    axis->setTitleBrush(kAxisTitleColor);
}

void SetTitle(QChart* chart, const QString& title) {
    QFont f = chart->titleFont();
    f.setBold(true);
    f.setPixelSize(16);
    chart->setTitleFont(f);
    chart->setTitleBrush(Qt::black);
    chart->setTitle(title);
}

}  // namespace

// ---- bar-chart family -------------------------------------------------------------------------

TBarChartWindow::TBarChartWindow(TKind kind, QWidget* parent) : QDialog(parent), kind_(kind) {
    // The three tables are indexed by TKind and must keep its order: bcTopExtDomains is 1 and
    // takes the second entry of each. A new kind needs an entry in all three.
    static const char* const kNames[] = {"TKWDensityForm", "TTopExtDomainsForm", "TAnchorsDistribution"};
    static const char* const kCaptions[] = {"nameTopAnchors", "nameTopExtDomains", "nameAnchorsDistr"};
    static const int kIcons[] = {image::TopAnchors, image::TopExtDomains, image::AnchorsByLength};
    setObjectName(kNames[kind]);
    setWindowTitle(LangText(kCaptions[kind]));
    setWindowIcon(MainImage(kIcons[kind]));
    resize(646, 468);
    chart_ = NewChart();
    // The only bar set has an empty name, so a legend would have nothing to say.
    chart_->legend()->hide();
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(NewView(chart_, this));
}

void TBarChartWindow::SetData(const std::vector<std::pair<std::string, std::int32_t>>& pairs) {
    // Deletes the old series with their bar sets, and with them the hover connection made below.
    // No pointer to a series may be kept across calls.
    chart_->removeAllSeries();
    // axes() returns a list of its own, so taking axes off the chart does not disturb the loop.
    for (QAbstractAxis* a : chart_->axes()) chart_->removeAxis(a);
    // points_ stays in step with the bars: entry i is bar i, with its label unescaped. Points()
    // therefore tells what is drawn, not what was passed in.
    points_ = BarChartPoints(pairs, kind_ == bcAnchorsByLength ? -1 : 30,
                             LangText("nameNoAnchorText").toStdString());
    auto* set = new QBarSet(QString());
    set->setColor(QColor(4, 126, 216));
    set->setBorderColor(QColor(4, 126, 216));
    QStringList labels;
    for (const auto& p : points_) {
        *set << p.Value;
        // The axis draws labels as rich text; an anchor text such as "<b>" would vanish as markup
        // if it were not escaped.
        labels << ToQt(p.Label).toHtmlEscaped();
    }
    auto* series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.7);
    chart_->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    x->setGridLineVisible(false);
    // Turned labels; upright when many would overlap.
    x->setLabelsAngle(labels.size() > 12 ? -90 : -45);
    // Long labels are written in full instead of being cut with an ellipsis.
    x->setTruncateLabels(false);
    chart_->addAxis(x, Qt::AlignBottom);
    // attachAxis works only when the chart already holds both the series and the axis, hence
    // addSeries and addAxis before it.
    series->attachAxis(x);
    const TBarAxis range = BarChartAxis(points_);
    // Repeated at each rebuild, so the numbers follow the language in use when the data is set.
    GroupChartNumbers(chart_);
    auto* y = new QValueAxis;
    // The top is at least 1: with a Max of 0 the axis runs from 0 to 1 instead of having no
    // height.
    y->setRange(0, std::max(range.Max, 1));
    y->setLabelFormat("%.0f");
    // Dynamic ticks are counted from the anchor by the interval, not by dividing the range into
    // equal parts. With UnitStep and a Max of 3 they fall on 0, 1, 2 and 3, which the whole-number
    // label format shows exactly.
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    y->setTickInterval(range.UnitStep ? 1 : NiceTickInterval(range.Max));
    y->setLinePenColor(QColor(68, 102, 163));
    StyleAxisTitle(y, LangText("nameAmount"));
    chart_->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    // A bar set stores doubles; the values came from whole counts, so the cast loses nothing.
    connect(series, &QBarSeries::hovered, this, [](bool on, int index, QBarSet* s) {
        if (on)
            QToolTip::showText(QCursor::pos(), ToQt(FormatCount(static_cast<std::int64_t>(s->at(index)))));
        else
            QToolTip::hideText();
    });
}

// ---- load-time distribution -------------------------------------------------------------------

TPageSpeedChartWindow::TPageSpeedChartWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("TfrmPageSpeed");
    setWindowTitle(LangText("nameLoadTimeGraph"));
    setWindowIcon(MainImage(image::LoadTimeChart));
    // Added to the flags the dialog already has, so its other title-bar buttons stay.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(594, 410);
    chart_ = NewChart();
    SetTitle(chart_, LangText("nameDownloadDynamic"));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(NewView(chart_, this));
}

// Each bar belongs to one of three speed classes, and each class is a bar set with its own colour
// and legend entry. Every set gets a value for every label, so the sets stay equally long and
// index i means the same bucket in all of them.
void TPageSpeedChartWindow::SetData(const TSpeedChartData& data) {
    chart_->removeAllSeries();
    for (QAbstractAxis* a : chart_->axes()) chart_->removeAxis(a);
    // The position in names and colours is the Series number of a bar; the two arrays and that
    // numbering must change together.
    const QString names[3] = {"0-199 " + LangText("nameFast"), "200-399 " + LangText("nameAverage"),
                              "> 400 " + LangText("nameSlow")};
    const QColor colours[3] = {QColor(0, 128, 64), QColor(255, 128, 64), QColor(255, 0, 0)};
    QBarSet* sets[3];
    // Stacked, so that the one non-empty bar of a bucket takes the whole width.
    auto* series = new QStackedBarSeries;
    for (int i = 0; i < 3; ++i) {
        sets[i] = new QBarSet(names[i]);
        sets[i]->setColor(colours[i]);
        sets[i]->setBorderColor(colours[i]);
        series->append(sets[i]);
    }
    QStringList labels;
    for (const TSpeedBar& b : SpeedChartBars(data)) {
        // A bar with Series 1 and Count 5 adds 0, 5 and 0 to the three sets: the stack is 5 high
        // and wholly in the second colour.
        for (int i = 0; i < 3; ++i) *sets[i] << (i == b.Series ? b.Count : 0);
        // Axis labels are rich text: "<" must be escaped.
        labels << ToQt(b.Label).toHtmlEscaped();
    }
    series->setBarWidth(0.8);
    chart_->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    x->setGridLineVisible(false);
    StyleAxisTitle(x, LangText("nameDownloadTime"));
    chart_->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    GroupChartNumbers(chart_);
    auto* y = new QValueAxis;
    y->setLabelFormat("%.0f");
    y->setLineVisible(false);
    StyleAxisTitle(y, LangText("Pages"));
    chart_->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    // No range was set, so the axis took it from the series when it was attached; rounding it to
    // even steps makes sense only after that.
    y->applyNiceNumbers();
    // With no bars, or only empty ones, the top would stay below 1; the axis then shows 0 to 1.
    if (y->max() < 1) y->setRange(0, 1);
}

// ---- relinking chart --------------------------------------------------------------------------

namespace {
// Shared by all relinking windows of the run: done() writes it and LastSize() reads it. The
// constructor does not use it, so whoever opens the window must apply the size.
QSize g_lastRelinkSize;
}

QSize TRelinkChartWindow::LastSize() {
    return g_lastRelinkSize;
}

TRelinkChartWindow::TRelinkChartWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("TfrmVisualRelink");
    setWindowTitle(LangText("nameRelinkGraph"));
    setWindowIcon(MainImage(image::RelinkChart));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(578, 491);
    chart_ = NewChart();
    SetTitle(chart_, LangText("nameRelinkGraphName"));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 4);
    // The stretch of 1 gives the chart all the spare height; the link below keeps its own.
    l->addWidget(NewView(chart_, this), 1);
    lblLink_ = new TLinkLabel(LangText("nameRelinkGraphMore"), this, QColor(52, 102, 153));
    lblLink_->setObjectName("lblLink");
    QFont small = lblLink_->font();
    small.setPointSize(8);
    lblLink_->setFont(small);
    lblLink_->setContentsMargins(0, 0, 8, 0);
    lblLink_->SetAddress(GetProductSiteHttpsURL() + "/documentation/#links_graph");
    l->addWidget(lblLink_, 0, Qt::AlignRight);
    // A click closes the window through this timer, 300 ms later. A second click in that time
    // restarts the wait, and its values replace those of the first.
    closeTimer_ = new QTimer(this);
    closeTimer_->setObjectName("CloseTimer");
    closeTimer_->setSingleShot(true);
    closeTimer_->setInterval(300);
    connect(closeTimer_, &QTimer::timeout, this, &QDialog::accept);
}

void TRelinkChartWindow::SetData(const TRelinkChartData& data) {
    chart_->removeAllSeries();
    for (QAbstractAxis* a : chart_->axes()) chart_->removeAxis(a);
    // Copies, because ClickBar reads them after this call, when data may be gone. Entry i belongs
    // to bar i.
    pages_.assign(data.Pages.begin(), data.Pages.end());
    links_.assign(data.Links.begin(), data.Links.end());
    auto* set = new QBarSet(LangText("namePages"));
    set->setColor(QColor(255, 128, 64));
    set->setBorderColor(QColor(255, 128, 64));
    auto* bars = new QBarSeries;
    bars->append(set);
    auto* line = new QLineSeries;
    line->setName(LangText("nameLinks"));
    QPen pen(QColor(68, 102, 163));
    pen.setWidth(3);
    line->setPen(pen);
    line->setPointsVisible(true);
    QStringList labels;
    // Pages, Links and kRelinkChartLabels must each have at least ten entries.
    for (int i = 0; i < 10; ++i) {
        *set << data.Pages[static_cast<std::size_t>(i)];
        // A category axis centres category i on x = i, so point i of the line stands over the
        // middle of bar i.
        line->append(i, data.Links[static_cast<std::size_t>(i)]);
        labels << QString::fromLatin1(kRelinkChartLabels[i]);
    }
    chart_->addSeries(bars);
    chart_->addSeries(line);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    chart_->addAxis(x, Qt::AlignBottom);
    bars->attachAxis(x);
    // Bars and line share the horizontal axis but have vertical axes of their own, so a few pages
    // and thousands of links are both readable.
    line->attachAxis(x);
    const TRelinkAxes range = RelinkChartAxes(data);
    GroupChartNumbers(chart_);
    auto* left = new QValueAxis;
    // Without pages the axis runs from 0 to 1. The tick interval below is taken from the axis's
    // own top, after this fallback, so it is never worked out for 0.
    left->setRange(0, range.PagesMax > 0 ? range.PagesMax : 1);
    left->setLabelFormat("%.0f");
    left->setTickType(QValueAxis::TicksDynamic);
    left->setTickInterval(NiceTickInterval(left->max()));
    StyleAxisTitle(left, LangText("namePages"));
    chart_->addAxis(left, Qt::AlignLeft);
    bars->attachAxis(left);
    auto* right = new QValueAxis;
    right->setRange(0, range.LinksMax > 0 ? range.LinksMax : 1);
    right->setLabelFormat("%.0f");
    right->setTickType(QValueAxis::TicksDynamic);
    right->setTickInterval(NiceTickInterval(right->max()));
    // Only the left axis draws grid lines; those of the right one, with another step, would fall
    // between them.
    right->setGridLineVisible(false);
    StyleAxisTitle(right, LangText("nameLinks"));
    chart_->addAxis(right, Qt::AlignRight);
    line->attachAxis(right);
    connect(bars, &QBarSeries::hovered, this, [this](bool on, int index, QBarSet* s) {
        if (on) {
            QToolTip::showText(
                QCursor::pos(),
                LangText("namePages") + ": " + ToQt(FormatCount(static_cast<std::int64_t>(s->at(index)))));
            // The hand shows that a bar can be clicked; the line has no click handler and leaves
            // the cursor alone.
            setCursor(Qt::PointingHandCursor);
        } else {
            QToolTip::hideText();
            unsetCursor();
        }
    });
    // The point is where the mouse is on the line, not the nearest data point, so its value may be
    // a fraction: 12.6 is shown as 13.
    connect(line, &QLineSeries::hovered, this, [](const QPointF& p, bool on) {
        if (on)
            QToolTip::showText(QCursor::pos(),
                               LangText("nameLinks") + ": " + ToQt(FormatCount(std::llround(p.y()))));
        else
            QToolTip::hideText();
    });
    connect(bars, &QBarSeries::clicked, this, [this](int index, QBarSet*) { ClickBar(index); });
}

bool TRelinkChartWindow::LinkUnderlined() const {
    return lblLink_->Underlined();
}

// An index outside the data is ignored, as is any index before SetData, when pages_ is empty; the
// clicked values then stay as they were. One check covers both lists, so links_ must be as long as
// pages_. The values are stored before the timer starts and are ready when the window closes.
void TRelinkChartWindow::ClickBar(int i) {
    if (i < 0 || i >= static_cast<int>(pages_.size())) return;
    clicked_ = pages_[static_cast<std::size_t>(i)];
    clickedLinks_ = links_[static_cast<std::size_t>(i)];
    closeTimer_->start();
}

// Accepting and rejecting both end here, so the size is kept however the dialog is closed.
void TRelinkChartWindow::done(int r) {
    g_lastRelinkSize = size();
    QDialog::done(r);
}

// ---- average download speed per project -----------------------------------------------------

namespace {
// List row that sorts speeds as numbers: as text, "10.0" would come before "9.5". Names are
// compared without regard to case, and so is a row that is not in a tree.
class TSpeedItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (c == 1) return data(1, Qt::UserRole).toDouble() < other.data(1, Qt::UserRole).toDouble();
        return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
    }
};
}  // namespace

TSpeedChartWindow::TSpeedChartWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("TSpeedChartForm");
    setWindowTitle(LangText("nameLoadSiteTimeRate"));
    setWindowIcon(MainImage(image::SpeedChart));
    // The width is the sum of the view's 634 and the list's 300; change the three together.
    setFixedSize(934, 514);
    chart_ = NewChart();
    chart_->legend()->hide();
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    auto* view = NewView(chart_, this);
    view->setFixedWidth(634);
    l->addWidget(view);
    list_ = new QTreeWidget(this);
    ElideAddressesInTheMiddle(list_);
    list_->setObjectName("listProjects");
    list_->setFixedWidth(300);
    list_->setColumnCount(2);
    list_->setHeaderLabels({LangText("Site"), LangText("Speed URI/sec")});
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->header()->resizeSection(0, 159);
    list_->header()->setDefaultAlignment(Qt::AlignCenter);
    list_->setSortingEnabled(true);
    list_->sortByColumn(1, Qt::DescendingOrder);
    // Ticking or unticking a project changes column 0 and redraws the chart. A change to the speed
    // column alone does not.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == 0) Refresh();
    });
    l->addWidget(list_);
}

// A null list leaves the window as it was.
void TSpeedChartWindow::SetProjects(const TProjectList* projects) {
    if (!projects) return;
    // Each change to column 0 below would otherwise emit itemChanged and rebuild the chart once or
    // more per project. The one rebuild is the Refresh at the end.
    const QSignalBlocker block(list_);
    // With sorting on, rows could move while they are still being filled.
    list_->setSortingEnabled(false);
    list_->clear();
    for (const auto& p : projects->Items()) {
        auto* item = new TSpeedItem(list_);
        item->setText(0, ToQt(p->DisplayName()));
        item->setIcon(0, ProjectImage(*projects, *p));
        item->setText(1, ToQt(SpeedChartSpeedText(p->AvgPgDlSpeed)));
        // The plain number behind the displayed text: sorting and the chart both read this one.
        item->setData(1, Qt::UserRole, p->AvgPgDlSpeed);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setCheckState(0, Qt::Checked);
    }
    // Switching sorting on sorts the rows at once by the current column. It must come before
    // Refresh, which takes the bars in row order.
    list_->setSortingEnabled(true);
    Refresh();
}

// Works from the list alone: checked rows become bars from top to bottom, so it needs no project
// list and can run at each tick.
void TSpeedChartWindow::Refresh() {
    chart_->removeAllSeries();
    for (QAbstractAxis* a : chart_->axes()) chart_->removeAxis(a);
    auto* set = new QBarSet(QString());
    set->setColor(QColor(27, 185, 87));
    set->setBorderColor(QColor(27, 185, 87));
    QStringList labels;
    double top = 0;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked) continue;
        const double v = item->data(1, Qt::UserRole).toDouble();
        *set << v;
        top = std::max(top, v);
        labels << item->text(0).toHtmlEscaped();
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart_->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(labels);
    x->setGridLineVisible(false);
    if (labels.size() > 6) x->setLabelsAngle(-45);
    chart_->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    GroupChartNumbers(chart_);
    auto* y = new QValueAxis;
    // A tenth of headroom above the highest bar: a top speed of 20 gives an axis to 22. With
    // nothing checked, or only zero speeds, it runs from 0 to 1.
    y->setRange(0, top > 0 ? top * 1.1 : 1);
    y->setLabelFormat("%.1f");
    StyleAxisTitle(y, LangText("Average site download speed"));
    chart_->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    // The handler holds its own copy of labels, since the local list is gone by the time the mouse
    // moves over a bar.
    connect(series, &QBarSeries::hovered, this, [labels](bool on, int index, QBarSet*) {
        if (on && index >= 0 && index < labels.size())
            QToolTip::showText(QCursor::pos(), labels[index]);
        else
            QToolTip::hideText();
    });
}

}  // namespace kes
