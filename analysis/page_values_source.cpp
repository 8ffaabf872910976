/*
 * Answers the page model's page-speed queries by handing them, with the attached report, to
 * PageSpeedFieldText.
 */
#include "analysis/page_values_source.h"

#include "analysis/pagespeed.h"

namespace kes {

TFieldStatus TAnalysisPageValues::PageSpeed(const TURIHTML& page, TFieldID field, std::string& value,
                                            bool forDisplay) const {
    return PageSpeedFieldText(page, field, value, report_, forDisplay);
}

}  // namespace kes
