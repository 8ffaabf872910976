#include "ui/main/overview_install.h"

#include "ui/main/custom_reports.h"
#include "ui/main/dashboard.h"
#include "ui/main/log_panel.h"
#include "ui/main/overview_panel.h"

namespace kes {

void InstallOverview(TMainFormQuorvinKestrova& w) {
    InstallLogPanel(w);  // first: the trees show issue descriptions in its info tab
    InstallOverviewPanel(w);
    InstallCustomReports(w);
    InstallDashboard(w);
}

}  // namespace kes
