#include "ui/qt/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "support/qt_test_app.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

// Processes events until done() or two seconds pass.
template <typename Pred>
bool pumpUntil(Pred done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A later start, as another process would do it (it blocks, so it runs off the main thread).
// It waits little for a holder that does not listen (one that is closing).
TSingleInstance::TRole startAnother(const std::filesystem::path& dir, int ackTimeoutMs) {
    TSingleInstance::TRole role{};
    std::thread([&] { role = TSingleInstance(dir).Start(ackTimeoutMs, 300); }).join();
    return role;
}

TEST(SingleInstance, ALaterStartDuringStartUpIsKeptUntilTheWindowExists) {
    test::QtTestApp();
    test::TempDir dir;
    TSingleInstance first(dir.path());
    ASSERT_EQ(first.Start(), TSingleInstance::TRole::First);

    // The first one is still starting (its event loop does not run): the request waits.
    EXPECT_EQ(startAnother(dir.path(), 300), TSingleInstance::TRole::Second);
    EXPECT_TRUE(pumpUntil([&] { return first.RequestCount() == 1; }));
    int raised = 0;
    first.SetWindowReady([&] {
        ++raised;
        return true;
    });
    EXPECT_EQ(raised, 1);

    // Once the window exists a start raises it at once.
    std::atomic<bool> done{false};
    std::thread later([&] {
        TSingleInstance(dir.path()).Start(3000);
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load() && raised == 2; }));
    later.join();
    EXPECT_EQ(first.RequestCount(), 2);
}

TEST(SingleInstance, ALockAndSocketLeftByAKilledProcessDoNotBlockTheNextStart) {
    test::QtTestApp();
    test::TempDir dir;
    TSingleInstance probe(dir.path());
    const std::string lockPath = probe.LockPath().string();
    const std::string sockPath = probe.ServerName().toStdString();
    ASSERT_EQ(sockPath.front(), '/');

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the lock and a bound socket, then dies without clean-up.
        int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        flock(fd, LOCK_EX);
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, sockPath.c_str(), sizeof addr.sun_path - 1);
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        for (;;) pause();
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    // While it lives, a start is the second one.
    EXPECT_EQ(startAnother(dir.path(), 200), TSingleInstance::TRole::Second);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(std::filesystem::exists(sockPath));

    TSingleInstance first(dir.path());
    ASSERT_EQ(first.Start(), TSingleInstance::TRole::First);
    int raised = 0;
    first.SetWindowReady([&] {
        ++raised;
        return true;
    });
    std::atomic<bool> done{false};
    std::thread later([&] {
        TSingleInstance(dir.path()).Start(3000);
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load() && raised == 1; }));
    later.join();
}

// A start while the program is closing (its window gone, its crawl still being saved) is not
// lost: it waits for that process to end and runs in its place.
TEST(SingleInstance, AStartWhileTheProgramClosesWaitsAndRunsInItsPlace) {
    test::QtTestApp();
    struct Case {
        const char* name;
        bool stopsListening;  // closing before the request comes, or finding no window on it
    } cases[] = {{"stopped listening", true}, {"no window", false}};
    for (const auto& c : cases) {
        test::TempDir dir;
        auto first = std::make_unique<TSingleInstance>(dir.path());
        ASSERT_EQ(first->Start(), TSingleInstance::TRole::First) << c.name;
        int asked = 0;
        first->SetWindowReady([&] {
            ++asked;
            return false;
        });
        if (c.stopsListening) first->StopListening();
        std::atomic<bool> done{false};
        TSingleInstance::TRole role{};
        std::thread later([&] {
            role = TSingleInstance(dir.path()).Start(1000, 10000);
            done = true;
        });
        // Still saving: the later start waits.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(done.load()) << c.name;
        EXPECT_EQ(asked, c.stopsListening ? 0 : 1) << c.name;
        first.reset();  // the process ends
        later.join();
        EXPECT_EQ(role, TSingleInstance::TRole::First) << c.name;
    }
}

// Two starts waiting for a closing program: one runs, the other asks it and ends.
TEST(SingleInstance, OfTwoStartsWaitingForAClosingProgramOneRuns) {
    test::QtTestApp();
    test::TempDir dir;
    auto first = std::make_unique<TSingleInstance>(dir.path());
    ASSERT_EQ(first->Start(), TSingleInstance::TRole::First);
    first->StopListening();
    std::atomic<int> ended{0}, firsts{0};
    std::vector<std::thread> starts;
    for (int i = 0; i < 2; ++i)
        starts.emplace_back([&] {
            TSingleInstance start(dir.path());
            if (start.Start(500, 10000) == TSingleInstance::TRole::First) ++firsts;
            ++ended;
            // The one that runs stays up until the other has asked it.
            while (ended.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.reset();
    for (auto& t : starts) t.join();
    EXPECT_EQ(firsts.load(), 1);
}

TEST(SingleInstance, SomethingElseOnTheSocketIsDropped) {
    test::QtTestApp();
    test::TempDir dir;
    TSingleInstance first(dir.path());
    ASSERT_EQ(first.Start(), TSingleInstance::TRole::First);
    std::atomic<bool> done{false};
    std::thread stranger([&] {
        QLocalSocket s;
        s.connectToServer(first.ServerName());
        if (s.waitForConnected(1000)) {
            s.write("delete everything\nshow\n");
            s.waitForBytesWritten(1000);
            s.waitForDisconnected(1000);
        }
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    stranger.join();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(first.RequestCount(), 0);
}

}  // namespace
}  // namespace kes
