#pragma once
// The audit report's pictures drawn with QPainter on a QImage: the gauge with its percent marks
// and needle, the pie with each slice's share. Install it on the report when the GUI starts:
//   GlobalStatsReport().SetPainter(std::make_unique<TQtReportPainter>());
// Icons and the logo stay those of the engine's painter.
#include "reports/stats_report_painter.h"

namespace kes {

class TQtReportPainter : public TPlainReportPainter {
public:
    std::string GaugePNG(double rate) override;
    std::string PiePNG(const TPieSlices& slices) override;
};

}  // namespace kes
