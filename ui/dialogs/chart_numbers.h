#pragma once
// Chart axes write their numbers as every other view does in the current language: grouped
// ("15,000", "15 000") with the language's decimal mark.
#include <QLocale>

#include "foundation/number_format.h"

class QChart;

namespace kes {

// The toolkit's locale whose separators are the format's.
QLocale NumberLocale(const TNumberFormat& format);

// Applies the current language's format to the chart's axis labels; again after a change of
// language. A label format then needs its precision: "%.0f" for whole numbers ("%d" shows none).
void GroupChartNumbers(QChart* chart);

}  // namespace kes
