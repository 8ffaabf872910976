/*
 * Turns a set of labelled points into a Qt pie or bar chart and reports clicks as indexes into
 * those points. Show discards the old series and axes and builds new ones, while UpdateValues
 * writes changed numbers into the existing series and falls back to Show when the chart goes
 * between drawn and empty. Both rely on the slices or bar sets standing in the same order as
 * data.Points. The legend's visibility is decided again after a rebuild, on a resize and when the
 * mouse leaves.
 */
#include "ui/main/overview_chart.h"

#include <QBarCategoryAxis>
#include <QBarLegendMarker>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QPieLegendMarker>
#include <QPieSeries>
#include <QPieSlice>
#include <QValueAxis>
#include <algorithm>

#include "ui/dialogs/chart_numbers.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

// Red is in bits 16 to 23, green in 8 to 15 and blue in the lowest eight: 0xFF8000 gives 255, 128,
// 0.
QColor Rgb(std::uint32_t v) {
    return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

}  // namespace

TOverviewChart::TOverviewChart(QWidget* parent) : QChartView(parent) {
    setObjectName("Chart1");
    setRenderHint(QPainter::Antialiasing);
    auto* c = new QChart();
    c->setMargins(QMargins(2, 2, 2, 2));
    c->setBackgroundRoundness(0);
    c->legend()->setAlignment(Qt::AlignRight);
    c->legend()->setFont(QFont(font().family(), 8));
    QFont title = font();
    title.setBold(true);
    c->setTitleFont(title);
    setChart(c);
    setMinimumHeight(120);
}

void TOverviewChart::Show(const TOverviewChartData& data) {
    QChart* c = chart();
    GroupChartNumbers(c);
    c->removeAllSeries();  // deletes the series
    // removeAxis hands the axis back to the caller, so it has to be deleted here or each rebuild
    // would leave one behind.
    for (QAbstractAxis* a : c->axes()) {
        c->removeAxis(a);
        delete a;
    }
    // The old series is already deleted. Null also tells UpdateValues that nothing is drawn.
    series_ = nullptr;
    data_ = data;
    c->setTitle(ToQt(data.Title));
    if (OverviewChartDrawsPoints(data)) {
        if (data.Type == chPie) {
            auto* pie = new QPieSeries();
            for (const TChartPoint& p : data.Points) {
                QPieSlice* s = pie->append(ToQt(p.Label), p.Value);
                s->setLabelVisible(false);
                s->setPen(QPen(Qt::white));
                if (p.RGB) s->setBrush(Rgb(*p.RGB));
            }
            // Slices were appended in the order of the points, so a slice's position is its
            // point's index.
            connect(pie, &QPieSeries::clicked, this, [this, pie](QPieSlice* s) {
                emit PointClicked(static_cast<int>(pie->slices().indexOf(s)));
            });
            series_ = pie;
        } else {
            auto* bars = new QBarSeries();
            // One set per point, each holding a single value, gives every point its own colour and
            // legend entry.
            for (const TChartPoint& p : data.Points) {
                auto* set = new QBarSet(ToQt(p.Label));
                *set << p.Value;
                set->setPen(Qt::NoPen);
                if (p.RGB) set->setColor(Rgb(*p.RGB));
                bars->append(set);
            }
            connect(bars, &QBarSeries::clicked, this, [this, bars](int, QBarSet* set) {
                emit PointClicked(static_cast<int>(bars->barSets().indexOf(set)));
            });
            series_ = bars;
        }
        // The series must be in the chart before an axis can be attached to it and before its
        // legend markers exist.
        c->addSeries(series_);
        if (data.Type == chColumn) {
            auto* y = new QValueAxis();
            y->setLabelFormat("%.0f");
            y->setLabelsFont(QFont(font().family(), 7));
            c->addAxis(y, Qt::AlignLeft);
            series_->attachAxis(y);
            // Sets the axis range. As series_ is set and the data draws points, this call does not
            // come back to Show.
            UpdateValues(data);
        }
        ConnectMarkers();
    }
    c->legend()->setVisible(true);
    FitLegend();
}

void TOverviewChart::UpdateValues(const TOverviewChartData& data) {
    // A pie whose counts all went to 0 (or came from 0) is drawn anew: a pie of nothing keeps
    // the last shares it had.
    if ((series_ != nullptr) != OverviewChartDrawsPoints(data)) {
        Show(data);
        return;
    }
    data_ = data;
    if (auto* pie = qobject_cast<QPieSeries*>(series_)) {
        const auto slices = pie->slices();
        // Stops at the shorter of the two lists; labels and colours stay as Show made them.
        for (int i = 0; i < slices.size() && i < static_cast<int>(data.Points.size()); ++i)
            if (slices[i]->value() != data.Points[static_cast<std::size_t>(i)].Value)
                slices[i]->setValue(data.Points[static_cast<std::size_t>(i)].Value);
    } else if (auto* bars = qobject_cast<QBarSeries*>(series_)) {
        const auto sets = bars->barSets();
        // Starting at 1 keeps the axis from shrinking to 0..0. Values 3 and 7 give a range of 0 to
        // 7, which applyNiceNumbers then rounds to even ticks.
        int top = 1;
        for (int i = 0; i < sets.size() && i < static_cast<int>(data.Points.size()); ++i) {
            const int v = data.Points[static_cast<std::size_t>(i)].Value;
            if (sets[i]->at(0) != v) sets[i]->replace(0, v);
            top = std::max(top, v);
        }
        for (QAbstractAxis* a : chart()->axes(Qt::Vertical))
            if (auto* y = qobject_cast<QValueAxis*>(a)) {
                y->setRange(0, top);
                y->applyNiceNumbers();
            }
    }
}

// Has to run after each rebuild, as the markers belong to the series and go with it.
void TOverviewChart::ConnectMarkers() {
    for (QLegendMarker* m : chart()->legend()->markers()) {
        connect(m, &QLegendMarker::clicked, this, [this, m] {
            int index = -1;
            if (auto* pm = qobject_cast<QPieLegendMarker*>(m))
                index = static_cast<int>(pm->series()->slices().indexOf(pm->slice()));
            else if (auto* bm = qobject_cast<QBarLegendMarker*>(m))
                index = static_cast<int>(bm->series()->barSets().indexOf(bm->barset()));
            // Stays -1 for a marker of another kind or one whose slice or set is not found.
            if (index >= 0) emit PointClicked(index);
        });
    }
}

void TOverviewChart::FitLegend() {
    QLegend* l = chart()->legend();
    const int legendWidth = static_cast<int>(l->effectiveSizeHint(Qt::PreferredSize).width());
    // A negative Root keeps the legend visible whatever the size; otherwise its preferred width is
    // tested against the view's current size.
    l->setVisible(data_.Root < 0 || ChartLegendFits(legendWidth, width(), height()));
}

void TOverviewChart::resizeEvent(QResizeEvent* e) {
    QChartView::resizeEvent(e);
    FitLegend();
}

void TOverviewChart::enterEvent(QEnterEvent* e) {
    QChartView::enterEvent(e);
    chart()->legend()->setVisible(true);
}

void TOverviewChart::leaveEvent(QEvent* e) {
    QChartView::leaveEvent(e);
    FitLegend();
}

}  // namespace kes
