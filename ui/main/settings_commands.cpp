/*
 * Runs two commands of the main window, the settings dialog and the database compression, from one
 * QObject owned by that window. Accepted settings are applied to the loaded project first; only
 * then is a newly chosen database opened. Compression hands its work to a background step, whose
 * callback resets the working status and reports the outcome. Exceptions in the settings steps and
 * the error text of a compression end in the controller's log.
 */
#include "ui/main/settings_commands.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QObject>
#include <exception>

#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/language.h"
#include "model/hashed_url.h"
#include "platform/conf_store.h"
#include "ui/control/background_step.h"
#include "ui/control/chain_counters.h"
#include "ui/control/settings_session.h"
#include "ui/dialogs/about_form.h"
#include "ui/dialogs/language_select_form.h"
#include "ui/dialogs/settings_form.h"
#include "ui/main/view_filter_host.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// State the commands keep while the window lives.
class TSettingsCommands : public QObject {
public:
    explicit TSettingsCommands(IWindowHost& w) : QObject(&w.Window()), w_(w) {}

    void Settings();
    void CompressDB();

private:
    void Log(bool error, const std::string& title, const std::string& text) {
        w_.Controller().LogMessage(error ? Lvl_Error : Lvl_Info, title, text);
    }

    IWindowHost& w_;
    TBackgroundStep compress_;
};

void TSettingsCommands::Settings() {
    TProject* project = w_.Controller().CurrentProject();
    TSettingsContext ctx;
    // Stays false with no project loaded as well as for a project in another mode.
    ctx.ProjectEditable = project && project->Mode() == pmRegular;
    ctx.Base = w_.Controller().ReadyBase();
    ctx.DBFilePath = w_.Controller().DatabaseFile();
    ctx.Log = [this](bool error, const std::string& title, const std::string& text) {
        Log(error, title, text);
    };
    // Filled inside the block and read after it, so the dialog is already destroyed when the
    // database is replaced.
    std::string newDB;
    {
        TSettingsForm dlg(AppConfig(), ctx, &w_.Window());
        if (dlg.exec() != QDialog::Accepted) return;
        newDB = dlg.NewDBFilePath();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The panels as they are now go into the settings file with the rest.
        if (w_.Parts().SavePanelSizes) w_.Parts().SavePanelSizes();
        // An exception from one of these steps skips the ones after it. It is logged here, so the
        // window is still refreshed and the override cursor set above is still taken off.
        try {
            // Without a ready database the settings file is not written, yet the new settings are
            // still published and applied.
            if (w_.Controller().ReadyBase()) AppConfig().SaveGlobalSettingsToFile(ConfigJSONFile());
            PublishConfigSnapshot();
            w_.Controller().ApplySettingsToLoadedProject(
                project, dlg.IsSEORulesChanged() || dlg.IsScanRulesChanged(),
                [this](TPreparedViewChange prepare) {
                    ViewFilterHost(w_).ChangeViewAfter(std::move(prepare));
                });
        } catch (const std::exception& e) {
            Log(true, LangText("Settings").toStdString(), e.what());
        }
        w_.ProjectsChanged();
        w_.PagesChanged();
        w_.StateChanged();
        QApplication::restoreOverrideCursor();
    }
    if (!newDB.empty()) {
        // The chosen database is opened now and at the next start.
        w_.Controller().SetCurrentProject(nullptr);
        SetDefaultDBFile(newDB);
        // A failed write is only logged: the opening below goes ahead with the path already set as
        // default.
        try {
            TConfStore().Write(kConfDB, newDB);
        } catch (const std::exception& e) {
            Log(true, LangText("Settings").toStdString(), e.what());
        }
        w_.Controller().OpenDatabase();
        w_.Controller().ReloadProjects();
        w_.ProjectsChanged();
        w_.StateChanged();
    }
}

void TSettingsCommands::CompressDB() {
    // Busy() keeps a second compression from starting while one is under way.
    if (!w_.Controller().IsIdle() || !w_.Controller().ReadyBase() || compress_.Busy()) return;
    // A long step the user may not have meant: Enter keeps the database as it is.
    if (!MessageBoxes().AskYesNoDefaultNo(&w_.Window(), LangText("Database compressing"),
                                          LangText("Compressing the database can take a long time.") + "\n" +
                                              LangText("Do you want to continue?"),
                                          TMessageBoxes::Icon::Question))
        return;
    const std::string title = LangText("Database compressing").toStdString();
    Log(false, title, LangText("Database compressing started").toStdString());
    w_.Controller().SetWorkingStatus(wsCompressingDB);
    // No share done to show, and Escape cannot stop it: the panel only moves.
    w_.Controller().StartProgressMarquee(false);
    // The first function does the work; the second receives its error text, empty on success. The
    // title is captured by value, so the callback does not depend on this method's locals.
    compress_.Run([this] { w_.Controller().CompactDatabase(); },
                  [this, title](const std::string& error) {
                      // Reset before either message box opens, so the program does not stay in the
                      // compressing state until the user closes it.
                      w_.Controller().SetWorkingStatus(wsIdle);
                      if (!error.empty()) {
                          Log(true, title, error);
                          MessageBoxes().Show(&w_.Window(), LangText("Error"), ToQt(error),
                                              TMessageBoxes::Icon::Error);
                          return;
                      }
                      Log(false, title, LangText("Database compressing is completed.").toStdString());
                      MessageBoxes().Show(&w_.Window(), LangText("Database"),
                                          LangText("Database compressing is completed."),
                                          TMessageBoxes::Icon::Information);
                  });
}

}  // namespace

void InstallSettingsCommands(IWindowHost& w) {
    // Not deleted here: the constructor makes the window its QObject parent, which destroys it.
    auto* c = new TSettingsCommands(w);
    w.OnCommand("ActionSettings", c, [c] { c->Settings(); });
    w.OnCommand("ActionCompressDB", c, [c] { c->CompressDB(); });
}

}  // namespace kes
