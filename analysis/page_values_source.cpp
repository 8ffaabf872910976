#include "analysis/page_values_source.h"

#include "analysis/pagespeed.h"

namespace kes {

TFieldStatus TAnalysisPageValues::PageSpeed(const TURIHTML& page, TFieldID field, std::string& value) const {
    return PageSpeedFieldText(page, field, value, report_);
}

}  // namespace kes
