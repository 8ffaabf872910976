/*
 * Checks logging from a plain object, whose handler runs on the spot, and from worker threads,
 * whose lines are queued and reach the handler when the main loop is served. Tests that log from a
 * worker install a main loop first and then decide when to serve it, which is how they tell queued
 * lines from delivered ones. The thread subclasses take their input through public fields filled
 * before Start, and results are read after the thread has ended, so these fields need no lock.
 */
#include "foundation/log.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/plain_main_loop.h"
#include "support/test_main_loop.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

struct Line {
    TMessageLvl lvl;
    std::string title, msg;
};

class LoggingThread : public TThreadWithLog {
public:
    std::vector<std::string> lines;
    // Null means no waiting. The thread polls the flag through a bare pointer, so the flag has to
    // stay alive until Execute has left its wait loop.
    std::atomic<bool>* gate = nullptr;

protected:
    void Execute() override {
        while (gate && !gate->load()) std::this_thread::sleep_for(1ms);
        for (auto& l : lines) LogMessage(Lvl_Warning, l);
    }
};

// Profilers and the crawl benchmark tell threads apart by name; the system keeps 15
// characters, and a longer name must be cut rather than refused.
class NamedThread : public TThreadWithLog {
public:
    const char* name = "";
    std::string seen;

protected:
    void Execute() override {
        NameThisThread(name);
        // Larger than the 15 characters and terminator the system keeps, so a cut seen by the test
        // comes from the naming and not from reading the name back.
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen = buf;
    }
};

TEST(ThreadWithLog, NamesItsThreadCuttingLongNames) {
    for (const auto& [name, expected] : std::vector<std::pair<const char*, std::string>>{
             {"kes-worker", "kes-worker"}, {"kes-pagewriter-and-more", "kes-pagewriter-"}}) {
        NamedThread t;
        t.name = name;
        t.Start();
        // The join makes the thread's write to its result visible here; reading it earlier would
        // be a data race.
        t.WaitFor();
        EXPECT_EQ(t.seen, expected);
    }
}

TEST(ClassWithLog, CallsHandlerOnCallersThreadAndIgnoresMissingHandler) {
    TClassWithLog obj;
    obj.LogMessage(Lvl_Info, "nobody listens");  // no handler: nothing happens
    std::vector<Line> got;
    obj.OnLogMessage = [&](TMessageLvl l, const std::string& t, const std::string& m) {
        got.push_back({l, t, m});
    };
    obj.LogMessage(Lvl_Error, "boom");
    obj.DoLogMessage(Lvl_Info, "Title", "x");
    // Two and not three: the line logged before the handler was assigned is gone, not held back
    // for it.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].lvl, Lvl_Error);
    EXPECT_EQ(got[0].title, "");
    EXPECT_EQ(got[1].title, "Title");
}

TEST(LogLevels, DefaultTextsAndTranslation) {
    // The texts are shared by the whole process, so the test resets them first and again at the
    // end; otherwise a translated level would leak into other tests.
    ResetLogLevelTexts();
    EXPECT_EQ(TLogMessage::MessageLvlText(Lvl_Info), "Info");
    EXPECT_EQ(TLogMessage::MessageLvlText(Lvl_Project_Scan), "Project scanning");
    SetLogLevelText(Lvl_Warning, "Предупреждение");
    EXPECT_EQ(LogLevelText(Lvl_Warning), "Предупреждение");
    ResetLogLevelTexts();
    EXPECT_EQ(LogLevelText(Lvl_Warning), "Warning");
}

TEST(ThreadWithLog, LinesArriveOnMainThreadInOrderBeforeTerminateHandler) {
    test::ScopedMainLoop scoped;
    auto& loop = scoped.loop();
    LoggingThread t;
    for (int i = 0; i < 50; ++i) t.lines.push_back("line " + std::to_string(i));
    std::vector<std::string> got;
    bool terminatedAfterLines = false;
    auto mainId = std::this_thread::get_id();
    bool allOnMain = true;
    t.OnLogMessage = [&](TMessageLvl, const std::string&, const std::string& m) {
        allOnMain = allOnMain && std::this_thread::get_id() == mainId;
        got.push_back(m);
    };
    bool terminated = false;
    t.OnTerminate = [&](TThread*) {
        // The count is taken inside the handler because only here does it prove the order; once
        // the wait below is over, both kinds of event have happened anyway.
        terminatedAfterLines = got.size() == 50;
        terminated = true;
    };
    t.Start();
    ASSERT_TRUE(loop.waitWhileProcessing([&] { return terminated; }, 5s));
    t.WaitFor();
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(terminatedAfterLines);
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], "line " + std::to_string(i));
}

TEST(ThreadWithLog, HandlerAssignedAfterPostingStillReceivesLines) {
    test::ScopedMainLoop scoped;
    LoggingThread t;
    t.lines = {"early"};
    t.Start();
    while (!t.Finished()) std::this_thread::sleep_for(1ms);
    t.WaitFor();  // on the main thread: a plain join, the line stays queued
    std::vector<std::string> got;
    t.OnLogMessage = [&](TMessageLvl, const std::string&, const std::string& m) { got.push_back(m); };
    // The handler is looked up at delivery and not when the line is posted, so the queued line
    // finds the one assigned just above.
    scoped.loop().processEvents();
    EXPECT_EQ(got.size(), 1u);
}

TEST(ThreadWithLog, LinesOfADestroyedThreadAreDropped) {
    test::ScopedMainLoop scoped;
    int delivered = 0;
    {
        LoggingThread t;
        t.lines = {"a", "b", "c"};
        t.OnLogMessage = [&](TMessageLvl, const std::string&, const std::string&) { ++delivered; };
        // Declared after the thread and so destroyed before it; the wait for Finished below keeps
        // Execute from polling a dead flag.
        std::atomic<bool> go{true};
        t.gate = &go;
        t.Start();
        // Join without serving the loop, from another thread's point of view.
        std::thread joiner([&] {
            while (!t.Finished()) std::this_thread::sleep_for(1ms);
        });
        joiner.join();
    }
    scoped.loop().processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(ThreadWithLog, PostingNeverWaitsForABlockedMainThread) {
    test::ScopedMainLoop scoped;
    LoggingThread t;
    // With the loop unserved, a post that waited for delivery would keep the thread from
    // finishing, and the five-second deadline would expire.
    for (int i = 0; i < 1000; ++i) t.lines.push_back("x");
    t.Start();
    // The main thread does not serve the loop; the thread still finishes.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!t.Finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(t.Finished());
    t.WaitFor();
}

// Counts the calls posted to it; runs them as the plain loop does.
class CountingLoop : public PlainMainLoop {
public:
    void post(Task task, const void* owner = nullptr) override {
        ++posted;
        PlainMainLoop::post(std::move(task), owner);
    }
    // Atomic because the logging thread posts while the test thread reads the count.
    std::atomic<int> posted{0};
};

TEST(ThreadWithLog, LinesAreBatchedIntoOneDrainWhileTheMainThreadIsBusy) {
    CountingLoop loop;
    MainLoop::setInstance(&loop);
    {
        LoggingThread t;
        for (int i = 0; i < 1000; ++i) t.lines.push_back(std::to_string(i));
        std::vector<std::string> got;
        t.OnLogMessage = [&](TMessageLvl, const std::string&, const std::string& m) { got.push_back(m); };
        t.Start();
        while (!t.Finished()) std::this_thread::sleep_for(1ms);  // the main thread is busy meanwhile
        EXPECT_LE(loop.posted.load(), 2);                        // one drain, the thread's end notice
        for (int i = 0; i < 5; ++i) loop.processEvents(5ms);
        ASSERT_EQ(got.size(), 1000u);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[i], std::to_string(i));
        // A line after the drain starts a new buffer and a new drain.
        t.DoSyncLogMessage(Lvl_Info, "", "main thread");  // on the main thread: delivered at once
        EXPECT_EQ(got.back(), "main thread");
        t.WaitFor();
    }
    // The logging thread is already destroyed by the end of the block above. The instance pointer
    // is cleared last, before the local loop it points to goes out of scope.
    loop.shutdown();
    MainLoop::setInstance(nullptr);
}

}  // namespace
}  // namespace kes
