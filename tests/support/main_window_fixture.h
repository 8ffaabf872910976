#pragma once
// The shared fixture of the widget tests that drive the real main window: a private home folder,
// the process-wide hooks and loop, a window host and the crawl-and-wait steps every such test takes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "model/project_data.h"
#include "support/program_home.h"
#include "support/qt_test_app.h"
#include "support/quiet_boxes.h"
#include "support/temp_dir.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/view_filter_host.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes::test {

// The stored page whose URL ends with tail, or null.
inline TURIItem* PageByPath(const std::string& tail) {
    TReadLock r(ProjectData().PageStore);
    for (int i = 0; i < ProjectData().PageStore.Items().Count(); ++i)
        if (ProjectData().PageStore.Items()[i]->GetURL().ends_with(tail))
            return ProjectData().PageStore.Items()[i];
    return nullptr;
}

// Runs the event loop until done() holds or ms have passed; false on timeout.
inline bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// Runs the event loop until the pages grid's refilter or sort (off the main thread) has landed.
inline bool ViewSettled(TMainFormQuorvinKestrova& w) {
    return WaitFor([&] { return !ViewFilterHost(w).Refiltering(); });
}

// The folder KESTROVA_SCREENSHOT_DIR names, or null when screenshots are not wanted.
inline const char* ShotDir() {
    const char* dir = std::getenv("KESTROVA_SCREENSHOT_DIR");
    return dir && *dir ? dir : nullptr;
}

// Saves what a widget looks like as <name>.png when screenshots are wanted.
inline void Shot(QWidget& w, const QString& name) {
    if (!ShotDir()) return;
    QDir().mkpath(ShotDir());
    w.grab().save(QString::fromUtf8(ShotDir()) + "/" + name + ".png");
}

class MainWindowFixture : public ::testing::Test {
protected:
    // boxes answers the window's message boxes; it must outlive the test body.
    explicit MainWindowFixture(TMessageBoxes* boxes) : messageBoxes_(boxes) {}

    void SetUp() override {
        QtTestApp();
        StartProgramIn(home_.path());
        MainLoop::setInstance(&loop_);
        SetMessageBoxes(messageBoxes_);
        AppConfig().CheckFileRobots = false;
        SetUpMore();
    }
    void TearDown() override {
        if (HasFailure() && host_)
            for (const auto& m : host_->Window().Controller().LogLines())
                std::fprintf(stderr, "log: [%s] %s\n", m.Title.c_str(), m.Msg.c_str());
        BeforeWindowClosed();
        host_.reset();
        AfterWindowClosed();
        SetMessageBoxes(nullptr);
        MainLoop::setInstance(nullptr);
    }
    // Hooks for a suite's own setup and cleanup.
    virtual void SetUpMore() {}
    virtual void BeforeWindowClosed() {}
    virtual void AfterWindowClosed() {}

    // A fresh main window (the previous one closed first), shown at a laptop's size.
    TMainFormQuorvinKestrova& NewWindow() {
        host_.reset();
        host_ = std::make_unique<TMainWindowHost>();
        auto& w = host_->Window();
        AppConfig().CheckFileRobots = false;
        w.Controller().CrawlControl().FirstThreadLead = std::chrono::milliseconds(50);
        w.resize(1366, 768);
        w.show();
        return w;
    }
    // Nothing runs: no crawl, load or completion, and no page removal with its graph rebuild.
    static bool Idle(TMainFormQuorvinKestrova& w) { return w.Controller().PagesSettled(); }
    // A command that writes a file is done once the file is there and its progress window has
    // gone: until then that window keeps the menus from input.
    static bool Written(TMainFormQuorvinKestrova& w, const std::filesystem::path& file) {
        return Idle(w) && std::filesystem::exists(file) && !QApplication::activeModalWidget();
    }
    // Types url into the address field, presses Enter and waits for the crawl to start, end and
    // its pages to settle (the views built from them have been told); then waits for idlePasses
    // of the window's idle passes to refresh the grid, the counts and the trees.
    static void Crawl(TMainFormQuorvinKestrova& w, const std::string& url, int timeoutMs = 120000,
                      int idlePasses = 2) {
        auto* fld = w.findChild<QLineEdit*>("fldURL");
        ASSERT_TRUE(WaitFor([&] { return fld->isEnabled(); }, 5000));
        fld->setText(QString::fromStdString(url));
        QTest::keyClick(fld, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !Idle(w); }, 5000));
        // Counted from the crawl on: a settle of the window's start-up may still be on its way.
        const std::uint64_t settles = w.Controller().Settles();
        ASSERT_TRUE(WaitFor([&] { return w.Controller().Settles() > settles; }, timeoutMs));
        // A listed project that was not current has loaded: its crawl runs now and settles again.
        if (!Idle(w)) {
            const std::uint64_t loaded = w.Controller().Settles();
            ASSERT_TRUE(WaitFor([&] { return w.Controller().Settles() > loaded; }, timeoutMs));
        }
        ASSERT_TRUE(AfterIdlePasses(w, idlePasses));
    }
    // Waits until count idle passes have run since now and none is due, the grid's view
    // refiltered.
    static bool AfterIdlePasses(TMainFormQuorvinKestrova& w, int count) {
        if (count <= 0) return true;  // a test that runs the passes itself
        const std::uint64_t from = w.IdlePasses();
        return WaitFor([&] {
            return w.IdlePasses() >= from + static_cast<std::uint64_t>(count) && !w.IdlePassDue() &&
                   !ViewFilterHost(w).Refiltering();
        });
    }

    TempDir home_;
    QtMainLoop loop_;
    TMessageBoxes* messageBoxes_;
    std::unique_ptr<TMainWindowHost> host_;
};

}  // namespace kes::test
