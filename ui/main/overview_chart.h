#pragma once
// Chart1: the children of the chosen statistics section as a pie or as columns, each point in
// its row's colour. A click on a point or its legend entry reports the point; the legend hides
// when the chart is too narrow for it beside the plot, and shows while the mouse is over it.
#include <QChartView>

#include "ui/control/overview_chart_data.h"

namespace kes {

class TOverviewChart : public QChartView {
    Q_OBJECT
public:
    explicit TOverviewChart(QWidget* parent = nullptr);
    // A new chart (no data, or a pie of nothing: an empty chart with its title).
    void Show(const TOverviewChartData& data);
    // The same points with new values.
    void UpdateValues(const TOverviewChartData& data);
    const TOverviewChartData& Data() const { return data_; }
    // The legend's visibility by the chart's size.
    void FitLegend();

signals:
    void PointClicked(int point);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void ConnectMarkers();
    TOverviewChartData data_;
    QAbstractSeries* series_ = nullptr;
};

}  // namespace kes
