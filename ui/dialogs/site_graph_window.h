#pragma once
// The graph window: the site graph of the open project with a toolbar, a popup menu, keyboard
// shortcuts, wheel zoom, node search, scale and rotation prompts, PNG export, the day and night
// schemes, full screen, and the non-modal settings dialog that lays the graph out again on
// every change. A change of the expand level rebuilds the graph on a worker thread (through
// OnRebuildGraph) while a progress window shows; the window stays responsive meanwhile, and
// Cancel (or Esc) stops the rebuild and closes the window.
#include <QDialog>
#include <atomic>
#include <functional>
#include <optional>

#include "foundation/progress.h"
#include "reports/site_graph_model.h"
#include "ui/control/background_step.h"
#include "ui/dialogs/site_graph_settings.h"

class QAction;
class QMenu;
class QToolBar;
class QToolButton;

namespace kes {

class TConfig;
class TFilteredPageList;
class TNodesList;
class TProgressBar2;
class TProject;
class TSiteGraphControl;

class TGraphForm : public QDialog {
    Q_OBJECT
public:
    // project, nodes and store are not owned and must outlive the window; config is the
    // program's settings (the graph values are read and written there).
    TGraphForm(TProject* project, TNodesList* nodes, TFilteredPageList* store, TConfig& config,
               QWidget* parent = nullptr);
    ~TGraphForm() override;

    // Rebuilds the project's link graph from the page store (the main window's LoadNodes),
    // reporting on the progress callback and returning soon once stop is set. Runs on a worker
    // thread; the window shows no graph until it returns. Without it an expand-level change
    // only lays the graph out again.
    std::function<void(const TProgressBarEvent&, const std::atomic<bool>& stop)> OnRebuildGraph;

    // Replaceable for tests: a text prompt (nullopt on Cancel) and the save-file dialog.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt)> PromptText;
    std::function<QString(const QString& proposedName, const QString& filter)> ChooseSaveFile;
    // A short notice, such as a search that found nothing.
    std::function<void(const QString& text)> ShowInfo;

    // Shows the window maximised and modal; returns when it closes.
    int ShowModalMaximized();

    TSiteGraphControl* Graph() const { return graph_; }
    TGraphSettings* SettingsForm() const { return settingsForm_; }
    TLightMode LightMode() const;
    void SetLightMode(TLightMode m);
    bool Rebuilding() const { return rebuild_.Busy(); }

    // The window's operations (toolbar, menu and shortcuts call these).
    void ScalePrompt();
    void RotatePrompt();
    void FindNodes();
    void SavePNG();
    void ToggleFullScreen();
    void GraphSettingsChange(TGraphSettingsValue what);

    QAction *acZoomIn, *acZoomOut, *acZoomCenter, *acScale, *acRotate, *acShowText, *acShowFullScreen,
        *acShowAllLinks, *acShowArrows, *acShowExtLinks, *acDayNight, *acShowLegend, *acFindNode, *acSave,
        *acGraphSetings;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ApplySettingsToGraph();
    void StartRebuild();
    void FinishRebuild();
    void CancelRebuild();

    TProject* project_;
    TNodesList* nodesList_;
    TFilteredPageList* store_;
    TConfig& config_;
    TSiteGraphControl* graph_;
    TGraphSettings* settingsForm_;
    QToolBar* toolBar_;
    QMenu* popup_;
    TProgressBar2* progress_ = nullptr;
    TBackgroundStep rebuild_;
    bool rebuildAgain_ = false;
};

}  // namespace kes
