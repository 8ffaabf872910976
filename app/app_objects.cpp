#include "app/app_objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <csignal>
#include <filesystem>

#include "analysis/page_values_source.h"
#include "analysis/pagespeed.h"
#include "crawler/page_parser.h"
#include "crawler/robots.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/curl_http.h"
#include "model/page_values.h"
#include "platform/folders.h"
#include "platform/memory_info.h"
#include "ui/control/detached_step.h"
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
    // The grid's page-speed columns and sort order: the score stored with each page, until the
    // window's analyses attach the rows of their last PageSpeed check.
    static TAnalysisPageValues analysisValues;
    SetExternalPageValues(&analysisValues);
    InstallPageSpeedSortSources(nullptr);
    InstallRobotsLinesSortSource();
}

TAppObjects::TEngine::~TEngine() {
    SetExternalPageValues(nullptr);
    CurlGlobalShutdown();
}

namespace {
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}
}  // namespace

// The signal handler only writes to a pipe; the main thread reads it and closes the windows.
class TAppObjects::TTerminationWatch {
public:
    TTerminationWatch() {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
            char buf[16];
            while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
            }
            QApplication::closeAllWindows();
        });
        struct sigaction sa {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    }
    ~TTerminationWatch() {
        if (!notifier_) return;
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
        notifier_.reset();
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

TAppObjects::TAppObjects(int& argc, char** argv) {
    LimitHeapArenas();
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("Kestrova");
    // The desktop entry's name lets Wayland desktops match the window to its menu item; the icon
    // is the one the desktop entry names, compiled into the program.
    QApplication::setDesktopFileName(QStringLiteral("kestrova"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrova.svg")));
    instance_ = std::make_unique<TSingleInstance>(RuntimeDir());
    if (instance_->Start() == TSingleInstance::TRole::Second) {
        second_ = true;
        return;
    }
    cleanup_ = std::make_unique<TTempFolderCleanup>();
    engine_ = std::make_unique<TEngine>();
    loop_ = std::make_unique<QtMainLoop>();
    MainLoop::setInstance(loop_.get());
    termination_ = std::make_unique<TTerminationWatch>();
}

TAppObjects::~TAppObjects() {
    termination_.reset();
    // Checks the closed windows left behind end before the loop they post to and libcurl go.
    TDetachedStep::JoinAbandoned();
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
    instance_->SetWindowReady([] {
        if (TSingleInstance::MainWindowClosing()) return false;
        TSingleInstance::RaiseMainWindow();
        return true;
    });
}

int TAppObjects::Exec() {
    const int rc = QApplication::exec();
    // The window is gone while the crawl is still being saved: a start now waits for this
    // process to end rather than ask it for a window it no longer has.
    instance_->StopListening();
    return rc;
}

}  // namespace kes
