#pragma once
// The small chart windows the main window opens: the bar-chart family (top anchors, top
// external domains, anchors by length), the page load-time distribution, the relinking chart
// and the average download speed per project. Each is shown modally with its data.
#include <QDialog>
#include <QSize>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/control/chart_logic.h"

class QBarSeries;
class QChart;
class QChartView;
class QLabel;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kes {

class TLinkLabel;
class TProject;
class TProjectList;
class TSpeedChartData;
struct TRelinkChartData;

class TBarChartWindow : public QDialog {
    Q_OBJECT
public:
    enum TKind { bcTopAnchors, bcTopExtDomains, bcAnchorsByLength };
    explicit TBarChartWindow(TKind kind, QWidget* parent = nullptr);
    // Pairs in the given order; the first two kinds show the first 30.
    void SetData(const std::vector<std::pair<std::string, std::int32_t>>& pairs);
    QChart* Chart() const { return chart_; }
    const std::vector<TBarPoint>& Points() const { return points_; }

private:
    TKind kind_;
    QChart* chart_;
    std::vector<TBarPoint> points_;
};

class TPageSpeedChartWindow : public QDialog {
    Q_OBJECT
public:
    explicit TPageSpeedChartWindow(QWidget* parent = nullptr);
    void SetData(const TSpeedChartData& data);
    QChart* Chart() const { return chart_; }

private:
    QChart* chart_;
};

class TRelinkChartWindow : public QDialog {
    Q_OBJECT
public:
    explicit TRelinkChartWindow(QWidget* parent = nullptr);
    void SetData(const TRelinkChartData& data);
    // The page count of the bar clicked (the window then closes); -1 when none was.
    double ClickedValue() const { return clicked_; }
    // The incoming-link count the clicked bar's share of pages reaches; -1 when none was clicked.
    std::int32_t ClickedLinkLevel() const { return clickedLinks_; }
    QChart* Chart() const { return chart_; }
    // As a click on bar i does.
    void ClickBar(int i);
    // The window's size when it was last closed in this run (empty until then).
    static QSize LastSize();
    // The help link is underlined, except while the mouse is over it.
    bool LinkUnderlined() const;

protected:
    void done(int r) override;

private:
    QChart* chart_;
    TLinkLabel* lblLink_;
    QTimer* closeTimer_;
    std::vector<std::int32_t> pages_;
    std::vector<std::int32_t> links_;
    double clicked_ = -1;
    std::int32_t clickedLinks_ = -1;
};

class TSpeedChartWindow : public QDialog {
    Q_OBJECT
public:
    explicit TSpeedChartWindow(QWidget* parent = nullptr);
    // The projects are listed checked, each with its picture; the chart shows the checked ones
    // in the list's order.
    void SetProjects(const TProjectList* projects);
    void Refresh();
    QChart* Chart() const { return chart_; }
    QTreeWidget* List() const { return list_; }

private:
    QChart* chart_;
    QTreeWidget* list_;
};

}  // namespace kes
