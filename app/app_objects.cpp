#include "app/app_objects.h"

#include <QApplication>
#include <filesystem>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/curl_http.h"
#include "platform/folders.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {

bool RemoveTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(TempFile(), ec);
    return !std::filesystem::exists(TempFile(), ec);
}

TAppObjects::TTempFolderCleanup::~TTempFolderCleanup() {
    RemoveTempFolder();
}

TAppObjects::TEngine::TEngine() {
    InitSettings();
    CurlGlobalInit();
    InstallPageParserHooks();
    InstallScrapingHandler();
}

TAppObjects::TEngine::~TEngine() {
    CurlGlobalShutdown();
}

TAppObjects::TAppObjects(int& argc, char** argv) {
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("Kestrova");
    instance_ = std::make_unique<TSingleInstance>(RuntimeDir());
    if (instance_->Start() == TSingleInstance::TRole::Second) {
        second_ = true;
        return;
    }
    cleanup_ = std::make_unique<TTempFolderCleanup>();
    engine_ = std::make_unique<TEngine>();
    loop_ = std::make_unique<QtMainLoop>();
    MainLoop::setInstance(loop_.get());
}

TAppObjects::~TAppObjects() {
    if (loop_) {
        loop_->shutdown();
        MainLoop::setInstance(nullptr);
        loop_.reset();
    }
    engine_.reset();
    cleanup_.reset();
    instance_.reset();
    app_.reset();
}

void TAppObjects::WindowReady() {
    instance_->SetWindowReady([] { TSingleInstance::RaiseMainWindow(); });
}

int TAppObjects::Exec() {
    return QApplication::exec();
}

}  // namespace kes
