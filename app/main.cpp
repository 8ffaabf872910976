#include <QApplication>
#include <filesystem>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/curl_http.h"
#include "ui/main/main_window_host.h"
#include "ui/qt/qt_main_loop.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrova");
    kes::InitSettings();
    kes::CurlGlobalInit();
    kes::InstallPageParserHooks();
    kes::InstallScrapingHandler();
    kes::QtMainLoop loop;
    kes::MainLoop::setInstance(&loop);
    int rc;
    {
        auto window = kes::CreateAndShowMainWindow();
        rc = app.exec();
    }
    loop.shutdown();
    kes::MainLoop::setInstance(nullptr);
    kes::CurlGlobalShutdown();
    std::error_code ec;
    std::filesystem::remove(kes::TempFile(), ec);
    return rc;
}
