/*
 * Makes a chart write its numbers with a locale picked by separators: decimal comma with thousands
 * point gives German, other decimal commas Russian, the rest US English.
 */
#include "ui/dialogs/chart_numbers.h"

#include <QChart>

namespace kes {

QLocale NumberLocale(const TNumberFormat& format) {
    if (format.Decimal == ",") {
        if (format.Thousands == ".") return QLocale(QLocale::German, QLocale::Germany);
        return QLocale(QLocale::Russian, QLocale::Russia);
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

void GroupChartNumbers(QChart* chart) {
    if (!chart) return;
    chart->setLocale(NumberLocale(CurrentNumberFormat()));
    chart->setLocalizeNumbers(true);
}

}  // namespace kes
