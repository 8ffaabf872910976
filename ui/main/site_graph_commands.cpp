#include "ui/main/site_graph_commands.h"

#include <QAction>
#include <QObject>
#include <QToolButton>
#include <atomic>

#include "foundation/config.h"
#include "model/crawl_lists.h"
#include "ui/control/link_graph_rebuild.h"
#include "ui/dialogs/site_graph_window.h"
#include "ui/main/main_window.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

void ShowSiteGraph(TMainFormQuorvinKestrova& w) {
    TProject* project = w.Controller().CurrentProject();
    if (!project) return;
    const TLinkGraphSources graph = LoadedLinkGraphSources();
    TGraphForm form(project, graph.Nodes, graph.Pages, AppConfig(), &w);
    form.setWindowTitle(LangText("nameVisualizationGraph") + " - " + ToQt(project->DisplayName()));
    form.OnRebuildGraph = [](const TProgressBarEvent&, const std::atomic<bool>& stop) {
        RebuildLoadedLinkGraph(stop);
    };
    form.ShowModalMaximized();
}

}  // namespace

void InstallSiteGraphCommands(TMainFormQuorvinKestrova& w) {
    if (QAction* a = w.ClaimAction("ActionVisualization"))
        QObject::connect(a, &QAction::triggered, &w, [&w] { ShowSiteGraph(w); });
    if (auto* b = w.findChild<QToolButton*>("btnVisual"))
        QObject::connect(b, &QToolButton::clicked, &w, [&w] { ShowSiteGraph(w); });
}

}  // namespace kes
