#include "ui/main/main_window_host.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <string>

#include "foundation/language.h"
#include "foundation/scrap_rules.h"
#include "foundation/url_functions.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "platform/conf_store.h"
#include "ui/main/main_window.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// Whether the desktop names a program for web addresses; without one the opener would start
// nothing and only say so on its error output.
bool DesktopHasBrowser() {
    if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
    QProcess query;
    query.start("xdg-mime", {"query", "default", "x-scheme-handler/https"});
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished();
        // No answer in time: let the desktop try.
        return query.error() != QProcess::FailedToStart;
    }
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

class TDesktopURLOpener : public TURLOpener {
public:
    bool OpenURL(const std::string& url) override {
        return DesktopHasBrowser() && QDesktopServices::openUrl(QUrl(ToQt(url)));
    }
    bool OpenFile(const std::string& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQt(path)));
    }
};

class TBoxRuleWarnings : public IScrapRuleWarnings {
public:
    void ShowRuleWarning(const std::string& text, const std::string& caption) override {
        MessageBoxes().Show(nullptr, ToQt(caption), ToQt(text), TMessageBoxes::Icon::Warning);
    }
};

}  // namespace

TMainWindowHost::TMainWindowHost() {
    // The language of the settings (else the user's locale, else English), when none is loaded yet.
    if (!CurrentLanguagePreset()) {
        // The language the user chose last time (kestrova.conf), when it is one we have.
        const std::string chosen = TConfStore().Read(kConfLng);
        SetSavedLanguage(LanguageList().ItemByName(chosen) ? chosen : std::string());
        InitCurrentLanguage();
        SetLanguage(CurrentLanguage());
    }
    UseQtTranslations(CurrentLanguage());
    data_ = std::make_unique<TProjectData>();
    warnings_ = std::make_unique<TBoxRuleWarnings>();
    SetScrapRuleWarnings(warnings_.get());
    SetURLOpener(std::make_shared<TDesktopURLOpener>());
    window_ = std::make_unique<TMainFormQuorvinKestrova>(*data_);
    window_->Startup();
}

TMainWindowHost::~TMainWindowHost() {
    window_.reset();
    SetScrapRuleWarnings(nullptr);
    SetURLOpener(nullptr);
    CloseProgramDatabase();
    data_.reset();
}

std::unique_ptr<TMainWindowHost> CreateAndShowMainWindow() {
    auto host = std::make_unique<TMainWindowHost>();
    host->Window().ShowAtSavedPlace();
    return host;
}

}  // namespace kes
