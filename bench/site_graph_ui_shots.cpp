// Opens the graph window over a crawled project of a database (offscreen) and saves screenshots
// of it: both modes and both schemes, zoomed, panned, a node dragged, a search, the information
// box, the legend filter, rotation and the settings dialog.
//   site_graph_ui_shots --db FILE [--project-id N] [--search TEXT] [--lang en] [--out DIR]
// The project's pages are loaded into the page store and its link graph rebuilt from them and
// from its stored links (a plain form of the main window's graph rebuild). Pages without a
// stored PageRank get one from a short power iteration, so the PageRank mode has values.
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSpinBox>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/language.h"
#include "foundation/project.h"
#include "foundation/projects_table.h"
#include "model/link_graph.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "ui/dialogs/site_graph_control.h"
#include "ui/dialogs/site_graph_window.h"

using namespace kes;

namespace {

void RebuildGraph(TProject* project, TFilteredPageList& store, TNodesList& g) {
    store.BeginRead();
    g.Clear();
    const auto& items = store.Items();
    for (int i = 0; i < items.Count(); ++i) {
        TURIItem* page = items.Items(i);
        if (page->IsHTML()) {
            TNodeBasic* n = g.AddNewNode(page);
            if (!n) continue;
            if (!n->IsExternal())
                n->PR =
                    static_cast<TURIHTML*>(page)->PageRank > 0 ? static_cast<TURIHTML*>(page)->PageRank : -1;
            if (page->IsHomePage()) n->SetClickDepth(0);
        } else if (page->GetPageType() == ptRedirect) {
            if (TNodeBasic* n = g.AddNewNode(page); n && page->IsHomePage()) n->SetClickDepth(0);
        } else if (page->Code == 0) {
            g.AddNewNode(page);
        }
    }
    g.Sort();
    g.SetProject(project);
    try {
        g.DBLoadLinkNodes({});
    } catch (const std::exception& e) {
        std::cerr << "stored links: " << e.what() << "\n";
    }
    store.EndRead();
    g.Sort();
    g.AdjustSkeletonRedirects();
}

// A short PageRank power iteration over the internal links, for pages that have no value.
void FillPageRank(TNodesList& g) {
    const int n = g.Count();
    bool any = false;
    for (int i = 0; i < n; ++i) any |= g.Items(i)->PR > 0;
    if (any || n == 0) return;
    std::vector<double> pr(static_cast<std::size_t>(n), 1.0), next(static_cast<std::size_t>(n));
    for (int it = 0; it < 20; ++it) {
        std::fill(next.begin(), next.end(), 0.15);
        for (int i = 0; i < n; ++i) {
            auto* in = dynamic_cast<TNodeInternal*>(g.Items(i));
            if (!in || in->OutLinks().Count() == 0) continue;
            const double share = 0.85 * pr[static_cast<std::size_t>(i)] / in->OutLinks().Count();
            for (const auto& l : in->OutLinks())
                if (TNodeBasic* t = l.LinkedNode(); t && t->IntIndex >= 0)
                    next[static_cast<std::size_t>(t->IntIndex)] += share;
        }
        pr.swap(next);
    }
    for (int i = 0; i < n; ++i)
        if (dynamic_cast<TNodeInternal*>(g.Items(i)))
            g.Items(i)->PR = static_cast<float>(pr[static_cast<std::size_t>(i)]);
}

QString outDir;
int shot = 0;

void Save(QWidget* w, const char* name) {
    QCoreApplication::processEvents();
    const QString path =
        QStringLiteral("%1/%2_%3.png").arg(outDir).arg(++shot, 2, 10, QLatin1Char('0')).arg(name);
    w->grab().save(path);
    std::printf("%s\n", path.toUtf8().constData());
}

void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void Drag(QWidget* w, QPoint from, QPoint to) {
    Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i) Mouse(w, QEvent::MouseMove, from + (to - from) * i / 10, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void WaitRebuild(TGraphForm& w) {
    while (w.Rebuilding()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

QPoint PointOf(TSiteGraphControl* g, int index) {
    const auto& e = g->View().Model().Entry(index);
    return {RoundEven(e.X) + g->width() / 2 + g->View().OffsetX(),
            RoundEven(e.Y) + g->height() / 2 + g->View().OffsetY()};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string db, search = "install", lang = "en";
    std::int64_t projectId = 0;
    outDir = QStringLiteral("graph-shots");
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--db"))
            db = argv[i + 1];
        else if (!std::strcmp(argv[i], "--project-id"))
            projectId = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--search"))
            search = argv[i + 1];
        else if (!std::strcmp(argv[i], "--out"))
            outDir = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (db.empty()) {
        std::cerr << "usage: site_graph_ui_shots --db FILE [--project-id N] [--search TEXT] [--out DIR]\n";
        return 2;
    }
    QApplication app(argc, argv);
    QDir().mkpath(outDir);

    TProjectData model;
    TProjectData& lists = model;
    TBase& base = GlobalBase();
    base.Open(db, false);
    SetLanguage(lang);
    TConfig& cfg = AppConfig();
    TProjectList projects;
    LoadProjects(projects, cfg, base);
    TProject* project =
        projectId ? projects.ProjectByID(projectId) : (projects.Count() ? projects[0] : nullptr);
    if (!project) {
        std::cerr << "no such project\n";
        return 1;
    }
    model.SetCurrentProjectDomain(project->SiteKey(), false);
    const auto pages = LoadProjectPages(project, lists.PageStore, {}, base);
    RebuildGraph(project, lists.PageStore, lists.ProjectNodesList);
    FillPageRank(lists.ProjectNodesList);
    std::printf("project %lld %s: %lld pages, %d nodes\n", static_cast<long long>(project->ID),
                project->URL().c_str(), static_cast<long long>(pages), lists.ProjectNodesList.Count());

    TGraphForm w(project, &lists.ProjectNodesList, &lists.PageStore, cfg);
    w.OnRebuildGraph = [&](const TProgressBarEvent&, const std::atomic<bool>&) {
        RebuildGraph(project, lists.PageStore, lists.ProjectNodesList);
    };
    w.resize(1366, 768);
    w.show();
    TSiteGraphControl* g = w.Graph();
    std::printf("placed %d nodes\n", g->View().Model().CalculatedNodes());
    Save(&w, "classic_dark");
    w.SetLightMode(lmLight);
    Save(&w, "classic_light");
    cfg.GraphMode = grPageRank;
    w.GraphSettingsChange(gsvGraphMode);
    Save(&w, "pagerank_light");
    w.SetLightMode(lmDark);
    Save(&w, "pagerank_dark");

    // Zoom in twice with the wheel, pan towards the lower right, show labels.
    for (int i = 0; i < 3; ++i) g->ZoomIn();
    Drag(g, QPoint(600, 300), QPoint(800, 420));
    w.acShowText->setChecked(true);
    Save(&w, "zoomed_panned_labels");

    // Drag the first section of the start page with its subtree.
    TNodeBasic* root = lists.ProjectNodesList.FindRootNode();
    int section = -1;
    if (auto* in = dynamic_cast<TNodeInternal*>(root))
        for (const auto& l : in->OutLinks())
            if (l.GetIsSkeleton() && l.LinkedNode() &&
                g->View().Model().Entry(l.LinkedNode()->IntIndex).Shown()) {
                section = l.LinkedNode()->IntIndex;
                if (g->View().Model().SkeletonSubtree(section).size() > 3) break;
            }
    if (section >= 0) {
        const QPoint p = PointOf(g, section);
        Drag(g, p, p + QPoint(-140, 90));
        Save(&w, "node_dragged");
        // Empty space ends the selection.
        Drag(g, QPoint(3, 3), QPoint(3, 3));
    }

    // Search: select the first node whose URL or title contains the text.
    w.PromptText = [&](const QString&, const QString&) -> std::optional<QString> {
        return QString::fromStdString(search);
    };
    g->ZoomCenter();
    w.FindNodes();
    Save(&w, "search_selected");
    Drag(g, QPoint(3, 3), QPoint(3, 3));

    // Information box over a node.
    if (section >= 0) {
        const QPoint p = PointOf(g, section);
        QHelpEvent help(QEvent::ToolTip, p, g->mapToGlobal(p));
        QCoreApplication::sendEvent(g, &help);
        Save(&w, "hint");
        Mouse(g, QEvent::MouseMove, p + QPoint(1, 1), Qt::NoButton);
    }

    // Back to the start page for the rest (the search centred the found page).
    g->ZoomCenter();

    // Legend filter: the depth row.
    const QPoint legendRow(g->View().LegendLeft() + 30, g->View().LegendTop() + 2 + RoundEven(25 + 8));
    Mouse(g, QEvent::MouseButtonPress, legendRow, Qt::LeftButton);
    Mouse(g, QEvent::MouseButtonRelease, legendRow, Qt::NoButton);
    Save(&w, "legend_filter_depths");
    // Inside the box below the rows: the filter is cleared.
    const QPoint below(legendRow.x(), g->View().LegendTop() + 110);
    Mouse(g, QEvent::MouseButtonPress, below, Qt::LeftButton);
    Mouse(g, QEvent::MouseButtonRelease, below, Qt::NoButton);

    // Rotation, then the settings dialog beside the window, and an expand-level change.
    w.PromptText = [](const QString&, const QString&) -> std::optional<QString> {
        return QStringLiteral("45");
    };
    w.RotatePrompt();
    Save(&w, "rotated_45");
    w.SettingsForm()->show();
    Save(w.SettingsForm(), "settings_dialog");
    w.SettingsForm()->spinExpandToLevel->setValue(1);
    WaitRebuild(w);
    std::printf("expand level %d: %d nodes placed\n", g->View().Model().ExpandToLevel,
                g->View().Model().CalculatedNodes());
    Save(&w, "expand_level_1");
    w.SettingsForm()->reject();
    WaitRebuild(w);
    Save(&w, "settings_cancelled");
    return 0;
}
