/*
 * Opens a maximized graph window for the current project and does nothing when there is none; a
 * menu command and a toolbar button both lead to it.
 */
#include "ui/main/site_graph_commands.h"

#include <QAction>
#include <QObject>
#include <QToolButton>
#include <atomic>

#include "foundation/config.h"
#include "ui/control/link_graph_rebuild.h"
#include "ui/dialogs/site_graph_window.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

void ShowSiteGraph(IWindowHost& w) {
    TProject* project = w.Controller().CurrentProject();
    if (!project) return;
    const TLinkGraphSources graph = w.Controller().LinkGraph();
    TGraphForm form(project, graph.Nodes, graph.Pages, AppConfig(), &w.Window());
    form.setWindowTitle(LangText("nameVisualizationGraph") + " - " + ToQt(project->DisplayName()));
    // The lambda holds its own copy of graph, so a rebuild uses the same sources the form was
    // built from.
    form.OnRebuildGraph = [graph](const TProgressBarEvent&, const std::atomic<bool>& stop) {
        RebuildLoadedLinkGraph(graph, stop);
    };
    form.ShowModalMaximized();
    // A rebuild cancelled in the window left no graph: what reads it turns off.
    w.StateChanged();
}

}  // namespace

void InstallSiteGraphCommands(IWindowHost& w) {
    w.OnCommand("ActionVisualization", &w.Window(), [&w] { ShowSiteGraph(w); });
    // With the window as context, Qt drops this connection when the window is destroyed.
    QObject::connect(w.Widgets().btnVisual, &QToolButton::clicked, &w.Window(), [&w] { ShowSiteGraph(w); });
}

}  // namespace kes
