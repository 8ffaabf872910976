/*
 * Ties a graph control to a toolbar, a popup menu, keys and a settings dialog, and decides how
 * much work each change of a setting needs. Most actions go straight to graph_ or to a prompt
 * whose parsed answer is handed to it. Settings arrive through GraphSettingsChange, which copies
 * the config into the graph and then repaints, lays out again or starts a rebuild. A rebuild runs
 * from StartRebuild, which takes the graph off the control before the worker begins, to
 * FinishRebuild, which attaches the new one; CancelRebuild ends it early and closes the window.
 * The toolbar's visibility doubles as the record of full screen, shared by ToggleFullScreen and
 * keyPressEvent.
 */
#include "ui/dialogs/site_graph_window.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QToolBar>
#include <chrono>

#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "reports/site_graph_search.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/main_images.h"
#include "ui/dialogs/progress_windows.h"
#include "ui/dialogs/site_graph_control.h"

namespace kes {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A theme icon, or a drawn glyph where the desktop has no icon theme.
QIcon GraphIcon(const char* themeName, const QString& glyph) {
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (!icon.isNull()) return icon;
    QPixmap pm(32, 32);
    // A new pixmap starts with undefined content, so it has to be cleared before the glyph is
    // drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor(0x3A, 0x4A, 0x60));
    QFont f(QStringLiteral("DejaVu Sans"));
    // The size counts UTF-16 units. The glyphs used in this window are one unit each and are drawn
    // at 22 pixels; a longer text gets 14 so that it fits the 32-pixel square.
    f.setPixelSize(glyph.size() > 1 ? 14 : 22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

}  // namespace

// The graph control is made first because the actions connect to it. A null project is allowed:
// the caption then has no name and SavePNG does nothing. With a null store FindNodes does nothing.
TGraphForm::TGraphForm(TProject* project, TNodesList* nodes, TFilteredPageList* store, TConfig& config,
                       QWidget* parent)
    : QDialog(parent), project_(project), nodesList_(nodes), store_(store), config_(config) {
    setObjectName(QStringLiteral("TGraphForm"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resize(803 + 24, 580);
    QString caption = Q(GetLangMsg("nameVisualizationGraph"));
    if (project) caption += QStringLiteral(" - ") + Q(project->DisplayName());
    setWindowTitle(caption);
    setWindowIcon(MainImage(image::SiteGraph));

    graph_ = new TSiteGraphControl(this);
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("ToolBar1"));
    toolBar_->setOrientation(Qt::Vertical);
    toolBar_->setIconSize(QSize(20, 20));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(graph_, 1);

    // Makes one action owned by the window. The hint text serves as both its name and its tooltip,
    // and an action without a key gets no shortcut.
    auto action = [&](const char* name, const char* icon, const QString& glyph, const char* hintKey,
                      QKeySequence key = {}, bool checkable = false) {
        auto* a = new QAction(GraphIcon(icon, glyph), Q(GetLangMsg(hintKey)), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(Q(GetLangMsg(hintKey)));
        a->setCheckable(checkable);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        // A shortcut works through a widget that holds the action. Adding it to the window keeps
        // the keys alive when the toolbar is hidden in full screen, and for F11, whose action is
        // not on the toolbar.
        addAction(a);
        return a;
    };
    acZoomIn = action("acZoomIn", "zoom-in", QStringLiteral("+"), "nameZoomIn");
    acZoomOut = action("acZoomOut", "zoom-out", QStringLiteral("\u2212"), "nameZoomOut");
    acZoomCenter = action("acZoomCenter", "zoom-original", QStringLiteral("\u25CE"), "nameCenterZoom");
    acScale = action("acScale", "zoom-fit-best", QStringLiteral("%"), "nameScale",
                     QKeySequence(Qt::CTRL | Qt::Key_M));
    acRotate = action("acRotate", "object-rotate-right", QStringLiteral("\u21BB"), "nameRotate",
                      QKeySequence(Qt::CTRL | Qt::Key_R));
    acShowText = action("acShowText", "format-text-bold", QStringLiteral("T"), "nameShowLabels",
                        QKeySequence(Qt::CTRL | Qt::Key_T), true);
    acShowFullScreen = action("acShowFullScreen", "view-fullscreen", QStringLiteral("\u26F6"),
                              "nameFullScreen", QKeySequence(Qt::Key_F11));
    acShowAllLinks = action("acShowAllLinks", "", QStringLiteral("\u2731"), "nameShowAllLinks", {}, true);
    acShowArrows =
        action("acShowArrows", "go-next", QStringLiteral("\u2192"), "nameShowLineArrows", {}, true);
    acShowExtLinks = action("acShowExtLinks", "", QStringLiteral("\u2197"), "nameShowExternalLinks",
                            QKeySequence(Qt::CTRL | Qt::Key_E), true);
    acDayNight =
        action("acDayNight", "", QStringLiteral("\u263C"), "nameDayMode", QKeySequence(Qt::CTRL | Qt::Key_D));
    acShowLegend = action("acShowLegend", "", QStringLiteral("\u2630"), "nameShowLegendStats",
                          QKeySequence(Qt::CTRL | Qt::Key_L), true);
    acFindNode = action("acFindNode", "edit-find", QStringLiteral("\u2315"), "nameFindNodeG");
    acSave = action("acSave", "document-save", QStringLiteral("\u2193"), "nameSavePNG",
                    QKeySequence(Qt::CTRL | Qt::Key_S));
    acGraphSetings = action("acGraphSetings", "preferences-system", QStringLiteral("\u2699"),
                            "nameVisualizationOpt", QKeySequence(Qt::CTRL | Qt::Key_O));

    // Full screen and all-links are left out of this list: the first is reached by its key, the
    // second from the popup menu.
    for (QAction* a : {acZoomIn, acZoomOut, acZoomCenter, acScale, acRotate, acShowText, acShowArrows,
                       acShowExtLinks, acDayNight, acShowLegend, acFindNode, acSave})
        toolBar_->addAction(a);
    toolBar_->addSeparator();
    toolBar_->addAction(acGraphSetings);

    // These calls come before the toggled signals are connected, so they set the buttons without
    // telling graph_. A start state changed here has to be given to the graph as well.
    acShowText->setChecked(false);
    acShowArrows->setChecked(true);
    acShowLegend->setChecked(true);
    acShowExtLinks->setChecked(true);

    connect(acZoomIn, &QAction::triggered, graph_, &TSiteGraphControl::ZoomIn);
    connect(acZoomOut, &QAction::triggered, graph_, &TSiteGraphControl::ZoomOut);
    connect(acZoomCenter, &QAction::triggered, graph_, &TSiteGraphControl::ZoomCenter);
    connect(acScale, &QAction::triggered, this, &TGraphForm::ScalePrompt);
    connect(acRotate, &QAction::triggered, this, &TGraphForm::RotatePrompt);
    connect(acFindNode, &QAction::triggered, this, &TGraphForm::FindNodes);
    connect(acSave, &QAction::triggered, this, &TGraphForm::SavePNG);
    connect(acShowFullScreen, &QAction::triggered, this, &TGraphForm::ToggleFullScreen);
    connect(acShowText, &QAction::toggled, graph_, &TSiteGraphControl::SetShowText);
    connect(acShowArrows, &QAction::toggled, graph_, &TSiteGraphControl::SetShowArrows);
    connect(acShowExtLinks, &QAction::toggled, graph_, &TSiteGraphControl::SetShowExtLinks);
    connect(acShowLegend, &QAction::toggled, graph_, &TSiteGraphControl::SetShowLegend);
    connect(acShowAllLinks, &QAction::toggled, graph_, &TSiteGraphControl::SetShowAllLinks);
    // This action is not checkable; each trigger asks the graph for its present scheme and
    // switches to the other.
    connect(acDayNight, &QAction::triggered, this,
            [this] { SetLightMode(LightMode() == lmLight ? lmDark : lmLight); });
    // The dialog is kept for the window's whole life and shown again on demand. If it is already
    // open, raise brings it to the front.
    connect(acGraphSetings, &QAction::triggered, this, [this] {
        settingsForm_->show();
        settingsForm_->raise();
    });

    // The popup menu; the all-links switch is reachable here.
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    // Makes a separate menu entry with its own text that forwards to the toolbar's action, so the
    // operation stays connected in one place. The all-links action goes into the menu itself
    // instead, so that its check mark shows there.
    auto item = [&](const std::string& text, QAction* target) {
        QAction* a = popup_->addAction(Q(text));
        a->setShortcut(target->shortcut());
        connect(a, &QAction::triggered, target, &QAction::trigger);
        return a;
    };
    item(GetLangMsgDots("nameScale"), acScale);
    item(GetLangMsgDots("nameRotate"), acRotate);
    item(GetLangMsgDots("nameFindNode"), acFindNode);
    popup_->addAction(acShowAllLinks);
    popup_->addSeparator();
    item(GetLangMsgDots("nameVisualizationOpt"), acGraphSetings);
    graph_->SetPopupMenu(popup_);

    settingsForm_ = new TGraphSettings(config_, this);
    // Set once the dialog has loaded its controls; from here on each edit in it, and each value
    // its Cancel restores, ends up in GraphSettingsChange.
    settingsForm_->OnChange = [this](TGraphSettingsValue v) { GraphSettingsChange(v); };

    // The three hooks get working defaults here, and a caller can replace them once the window is
    // constructed.
    ShowInfo = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    PromptText = [this](const QString& caption, const QString& prompt) -> std::optional<QString> {
        return AskTextLine(this, caption, prompt);
    };
    // getSaveFileName returns an empty string when the user cancels, and SavePNG takes that as no
    // file chosen.
    ChooseSaveFile = [this](const QString& proposed, const QString& filter) {
        const QString chosen =
            QFileDialog::getSaveFileName(this, QString(), SaveDialogStartPath(proposed), filter);
        RememberSaveFolder(chosen);
        return chosen;
    };

    // The scheme and the settings go in before the nodes, so the graph already has its mode,
    // depths and spacings when it receives them. SetLightMode also gives the day and night button
    // its first icon and tooltip.
    SetLightMode(lmDark);
    ApplySettingsToGraph();
    graph_->SetNodesList(nodesList_);
    graph_->setFocus();
}

// The body runs before any member is destroyed, so the worker is told to stop before anything
// waits for it. Child widgets such as graph_ go later still, in the base class destructor, and so
// outlive rebuild_.
TGraphForm::~TGraphForm() {
    // The rebuild writes the project's graph: asked to stop, it is joined by rebuild_ as it goes.
    rebuild_.Cancel();
}

int TGraphForm::ShowModalMaximized() {
    // The maximised flag is added to the present state before exec shows the window.
    // ToggleFullScreen depends on it, as it ignores a window that is neither maximised nor full
    // screen.
    setWindowState(windowState() | Qt::WindowMaximized);
    return exec();
}

TLightMode TGraphForm::LightMode() const {
    // The graph holds the scheme; the window keeps no copy that could drift from it.
    return graph_->LightMode();
}

void TGraphForm::SetLightMode(TLightMode m) {
    graph_->SetLightMode(m);
    // The button offers the other scheme.
    const bool light = m == lmLight;
    // With the dark scheme set, the button shows the sun and the day-mode hint; with the light
    // one, the moon and the night-mode hint.
    acDayNight->setIcon(GraphIcon("", light ? QStringLiteral("\u263E") : QStringLiteral("\u263C")));
    acDayNight->setToolTip(Q(GetLangMsg(light ? "nameNightMode" : "nameDayMode")));
}

void TGraphForm::ApplySettingsToGraph() {
    // The graph uses the values as the settings dialog shows them.
    graph_->SetGraphMode(config_.GraphMode);
    // The clamps act on the way to the graph and leave the config untouched: a stored depth of 80
    // is used as 50, and a stored spacing of 0 as 1.
    graph_->SetTextDisplayDepth(TGraphSettingRanges::ClampLevel(config_.GraphTextDisplayDepth));
    graph_->SetExpandToLevel(TGraphSettingRanges::ClampLevel(config_.GraphExpandToLevel));
    graph_->SetNodeSpacing(TGraphSettingRanges::ClampSpacing(config_.GraphNodeSpacing));
    graph_->SetLevelSpacing(TGraphSettingRanges::ClampSpacing(config_.GraphLevelSpacing));
}

void TGraphForm::GraphSettingsChange(TGraphSettingsValue what) {
    // Read before ApplySettingsToGraph, which overwrites the graph's mode; afterwards there would
    // be no telling whether the mode really changed.
    const TGraphMode before = graph_->GraphMode();
    ApplySettingsToGraph();
    // With no rebuild callback set, a new expand level falls through to the plain layout below.
    if (what == gsvExpandToLevel && OnRebuildGraph) {
        StartRebuild();
        return;
    }
    // The graph is detached now, so there is nothing to lay out. FinishRebuild applies the
    // settings again before it attaches the new graph.
    if (Rebuilding()) return;  // laid out when the rebuild ends
    setCursor(Qt::WaitCursor);
    if (what == gsvTextDepth) {
        graph_->FullRepaint();  // labels only
    } else if (!(what == gsvGraphMode && before != config_.GraphMode)) {
        graph_->InitialArrangeNodes();  // a mode change has laid it out already
    }
    graph_->FullRepaint();
    unsetCursor();
}

// Starts the worker, or notes that another run is wanted. The window's side is made ready first:
// graph detached, controls disabled, progress shown.
void TGraphForm::StartRebuild() {
    if (rebuild_.Busy()) {
        // A flag and not a count: three changes during one run lead to one further run, started by
        // FinishRebuild.
        rebuildAgain_ = true;
        return;
    }
    rebuildAgain_ = false;
    // The worker is about to rewrite the graph, so the control must let go of it first; otherwise
    // a repaint could read nodes while they are being changed.
    graph_->DetachGraph();
    graph_->setEnabled(false);
    toolBar_->setEnabled(false);
    // The progress window is made on the first rebuild and reused after that, which is why it is
    // cleared before each showing.
    if (!progress_) {
        progress_ = new TProgressBar2(this);
        progress_->setWindowTitle(Q(GetLangMsg("nameCreatingGraph")));
        progress_->OnCancel = [this](TProgressBar2*) { CancelRebuild(); };
    }
    progress_->Clear();
    progress_->Show();
    progress_->EnableCancel();
    // The worker gets its own copies of the progress callback and the rebuild function and does
    // not capture the window. Only the completion callback, which touches widgets, uses this.
    TProgressBarEvent event = progress_->Event();
    auto rebuild = OnRebuildGraph;
    // A failed rebuild leaves what it built; the layout copes with a partial graph.
    rebuild_.Run([rebuild, event](const std::atomic<bool>& stop) { rebuild(event, stop); },
                 [this](const std::string&) { FinishRebuild(); });
}

// The test for a running rebuild makes a late Cancel harmless: once the work is over it does not
// close the window. The wish for another run is dropped too, so none can start in a window that is
// closing.
void TGraphForm::CancelRebuild() {
    if (!Rebuilding()) return;
    // A stopped rebuild leaves no graph to draw: the window closes.
    rebuildAgain_ = false;
    rebuild_.Cancel();
    if (progress_) progress_->hide();
    reject();
}

void TGraphForm::FinishRebuild() {
    if (progress_) progress_->hide();
    graph_->setEnabled(true);
    toolBar_->setEnabled(true);
    // Settings may have changed while the worker ran, so they are applied before the new graph is
    // attached, not after.
    ApplySettingsToGraph();
    graph_->AttachRebuiltGraph(nodesList_);
    graph_->FullRepaint();
    // Comes last because StartRebuild detaches and disables everything again. It relies on
    // rebuild_ no longer being busy at this point; if it were, StartRebuild would just set the
    // flag once more.
    if (rebuildAgain_) StartRebuild();
}

void TGraphForm::ScalePrompt() {
    // The caption tells the present scale to one decimal, so 100 reads as 100.0%.
    const QString caption = Q(GetLangMsgColonSpace("nameScale")) +
                            QString::number(graph_->ScalePercent(), 'f', 1) + QStringLiteral("%");
    auto text = PromptText(caption, Q(GetLangMsg("nameInputScale")));
    // A cancelled prompt and a text that does not parse both leave the scale as it is, without a
    // message.
    if (!text) return;
    auto p = ParseScalePercent(text->toStdString());
    if (!p) return;
    setCursor(Qt::WaitCursor);
    graph_->SetScalePercent(*p);
    unsetCursor();
}

void TGraphForm::RotatePrompt() {
    auto text = PromptText(Q(GetLangMsg("nameRotate")), Q(GetLangMsg("nameInputAngle")));
    if (!text) return;
    // The present angle goes in along with the typed text, and the result is set as the graph's
    // whole new angle. No result means no change.
    auto a = RotatedAngle(graph_->Angle(), text->toStdString());
    if (!a) return;
    setCursor(Qt::WaitCursor);
    graph_->SetAngle(*a);
    unsetCursor();
}

void TGraphForm::FindNodes() {
    // Besides needing a store, the search is refused during a rebuild, when the control has no
    // graph in which a found node could be marked.
    if (!store_ || Rebuilding()) return;
    auto text = PromptText(Q(GetLangMsg("nameURLFind")), Q(GetLangMsg("nameFindNode")));
    if (!text) return;
    setCursor(Qt::WaitCursor);
    TNodeBasic* node = FindFirstMatchInNodes(*store_, text->toStdString());
    unsetCursor();
    if (!node) {
        // Said, not silent: without a word a search that found nothing cannot be told from a
        // search that did not run, or from a match hidden somewhere in a large graph.
        ShowInfo(Q(FormatLangText(GetLangMsg("No node matches \"%s\""), {text->toStdString()})));
        return;
    }
    // The found page may lie anywhere in a large graph: bring it into view and mark it.
    graph_->MarkFound(node);
}

void TGraphForm::SavePNG() {
    if (!project_) return;
    // Cuts the clock's time down to whole days, which year_month_day needs. The system clock
    // counts in UTC, so the day in the proposed name is the UTC day.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const QString proposed =
        Q(GraphPNGDefaultName(project_->SiteFileName(), std::chrono::year_month_day(today)));
    // Qt separates the entries of a file filter with two semicolons and takes the patterns from
    // the brackets.
    const QString filter = Q(GetLangMsg("PNG files")) + QStringLiteral(" (*.png);;") +
                           Q(GetLangMsg("All files")) + QStringLiteral(" (*)");
    const QString chosen = ChooseSaveFile(proposed, filter);
    if (chosen.isEmpty()) return;
    // The all-files filter lets a name through without an extension, so the name is completed
    // after the choice.
    const QString path = Q(WithPNGExtension(chosen.toStdString()));
    // A failed save must not throw out of a slot into Qt's event loop. It is shown as a warning
    // and the window carries on.
    try {
        graph_->SaveAsPNG(path);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

void TGraphForm::ToggleFullScreen() {
    // Full screen is a step from the maximised window and back to it; a window of its own size
    // keeps it.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    // A visible toolbar means the window is maximised and goes to full screen; a hidden one means
    // it is in full screen and goes back. Hiding the toolbar anywhere else would upset this and
    // the Esc handling.
    if (toolBar_->isVisible()) {
        toolBar_->hide();
        showFullScreen();
    } else {
        toolBar_->show();
        showMaximized();
    }
}

void TGraphForm::keyPressEvent(QKeyEvent* e) {
    // Esc undoes one step at a time and is handled here because QDialog would close at once.
    // During a rebuild in full screen, the first press leaves full screen and the second stops the
    // rebuild, which closes the window.
    if (e->key() == Qt::Key_Escape) {
        if (!toolBar_->isVisible()) {
            ToggleFullScreen();
            return;
        }
        if (Rebuilding()) {
            CancelRebuild();
            return;
        }
        reject();
        return;
    }
    if (e->modifiers() == Qt::ControlModifier) {
        // The three zoom actions carry no shortcuts of their own, so their keys are handled here,
        // two key codes for each.
        switch (e->key()) {
            case Qt::Key_0:
            case Qt::Key_ParenRight:
                graph_->ZoomCenter();
                return;
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                graph_->ZoomIn();
                return;
            case Qt::Key_Minus:
            case Qt::Key_Underscore:
                graph_->ZoomOut();
                return;
            default:
                break;
        }
    }
    // Keys not used above keep the usual dialog behaviour.
    QDialog::keyPressEvent(e);
}

}  // namespace kes
