#pragma once
// What the page model shows of values the analyses own: the pages grid's page-speed columns
// come from the PageSpeed report, the numbered robots.txt lines from whoever loaded them.
// The program attaches one instance with SetExternalPageValues at start-up; the report is
// the one of the window's analyses (SetPageSpeedReport), none before they exist.
#include <functional>
#include <string>
#include <vector>

#include "crawler/robots.h"
#include "model/page_values.h"

namespace kes {

class TPageSpeedReport;

class TAnalysisPageValues : public IExternalPageValues {
public:
    explicit TAnalysisPageValues(const TPageSpeedReport* report = nullptr) : report_(report) {}
    // Main thread, while no view reads the values.
    void SetPageSpeedReport(const TPageSpeedReport* report) { report_ = report; }
    // The robots.txt lines of the open project, numbered as RobotsMatchLine counts them: the
    // process-wide list the window and the crawl keep (NumberedRobotsLines) unless set otherwise.
    std::function<const std::vector<std::string>*()> RobotsLines = [] { return &kes::NumberedRobotsLines(); };

    TFieldStatus PageSpeed(const TURIHTML& page, TFieldID field, std::string& value,
                           bool forDisplay) const override;
    const std::vector<std::string>* NumberedRobotsLines() const override {
        return RobotsLines ? RobotsLines() : nullptr;
    }

private:
    const TPageSpeedReport* report_;
};

}  // namespace kes
