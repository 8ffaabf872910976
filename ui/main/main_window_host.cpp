#include "ui/main/main_window_host.h"

#include <QDesktopServices>
#include <QUrl>

#include "foundation/base.h"
#include "foundation/language.h"
#include "foundation/scrap_rules.h"
#include "foundation/url_functions.h"
#include "model/crawl_lists.h"
#include "model/page_model.h"
#include "ui/main/main_window.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

class TDesktopURLOpener : public TURLOpener {
public:
    bool OpenURL(const std::string& url) override { return QDesktopServices::openUrl(QUrl(ToQt(url))); }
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
        InitCurrentLanguage();
        SetLanguage(CurrentLanguage());
    }
    model_ = std::make_unique<TPageModel>();
    lists_ = std::make_unique<TCrawlLists>();
    warnings_ = std::make_unique<TBoxRuleWarnings>();
    SetScrapRuleWarnings(warnings_.get());
    SetURLOpener(std::make_shared<TDesktopURLOpener>());
    window_ = std::make_unique<TMainFormQuorvinKestrova>();
    window_->Startup();
}

TMainWindowHost::~TMainWindowHost() {
    window_.reset();
    SetScrapRuleWarnings(nullptr);
    SetURLOpener(nullptr);
    if (GlobalBase().Ready()) GlobalBase().Close();
    lists_.reset();
    model_.reset();
}

std::unique_ptr<TMainWindowHost> CreateAndShowMainWindow() {
    auto host = std::make_unique<TMainWindowHost>();
    host->Window().ShowAtSavedPlace();
    return host;
}

}  // namespace kes
