// Starts of the program as separate processes: one runs, a second start while it runs ends at
// once, and after a normal exit the temporary folder is gone and the next start runs again.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "support/temp_dir.h"

namespace kes {
namespace {

QProcess* start(const test::TempDir& home, int runMs, int lingerMs = 0) {
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTROVA_HOME", QString::fromStdString(home.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p->setProcessEnvironment(env);
    p->start(KESTROVA_APP_PROBE, {QString::number(runMs), QString::number(lingerMs)});
    return p;
}

QString finish(QProcess* p, int timeoutMs) {
    const bool ended = p->waitForFinished(timeoutMs);
    QString out = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
    if (!ended) {
        p->kill();
        p->waitForFinished();
        out += " (did not end)";
    } else if (p->exitCode() != 0) {
        out += " (exit code " + QString::number(p->exitCode()) + ")";
    }
    delete p;
    return out;
}

TEST(AppStart, ASecondStartEndsAndANormalExitCleansUp) {
    test::TempDir home;
    QProcess* first = start(home, 3000);
    ASSERT_TRUE(first->waitForReadyRead(10000));
    EXPECT_EQ(QString::fromUtf8(first->readLine()).trimmed(), "first");
    EXPECT_TRUE(std::filesystem::exists(home.file("~tmp") / "part"));

    EXPECT_EQ(finish(start(home, 0), 10000), "second");

    EXPECT_EQ(finish(first, 15000), "");
    EXPECT_FALSE(std::filesystem::exists(home.file("~tmp")));
    EXPECT_EQ(finish(start(home, 0), 10000), "first");
}

// A start while the first is closing (its window gone, its work still being saved) is not lost:
// it waits for the first to end and then runs.
TEST(AppStart, AStartWhileTheFirstClosesRunsOnceItHasEnded) {
    test::TempDir home;
    QProcess* first = start(home, 300, 4000);
    ASSERT_TRUE(first->waitForReadyRead(10000));
    EXPECT_EQ(QString::fromUtf8(first->readLine()).trimmed(), "first");
    // Its loop has ended; it lingers.
    if (!first->canReadLine()) {
        ASSERT_TRUE(first->waitForReadyRead(15000));
    }
    EXPECT_EQ(QString::fromUtf8(first->readLine()).trimmed(), "closing");
    QProcess* later = start(home, 0);
    EXPECT_EQ(finish(first, 15000), "");
    EXPECT_EQ(finish(later, 15000), "first");
}

TEST(AppStart, ATerminationRequestEndsLikeANormalExit) {
    test::TempDir home;
    QProcess* p = start(home, 60000);
    ASSERT_TRUE(p->waitForReadyRead(10000));
    EXPECT_EQ(QString::fromUtf8(p->readLine()).trimmed(), "first");
    p->terminate();  // SIGTERM
    EXPECT_EQ(finish(p, 15000), "");
    EXPECT_FALSE(std::filesystem::exists(home.file("~tmp")));
    EXPECT_FALSE(std::filesystem::exists(home.file("kestrova.sock")));
}

// An analytics sign-in that was started and abandoned (its dialog closed with Escape while no
// browser opened the address) leaves nothing that keeps the program running after Quit.
TEST(AppStart, QuitAfterAnAbandonedSignInEndsTheProcess) {
    test::TempDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTROVA_HOME", QString::fromStdString(home.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(KESTROVA_QUIT_PROBE, {});
    QString out;
    while (!out.contains("quit") && p.waitForReadyRead(20000))
        out += QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_TRUE(out.contains("waiting")) << out.toStdString();
    ASSERT_TRUE(out.contains("quit")) << out.toStdString();
    const bool ended = p.waitForFinished(2000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    EXPECT_TRUE(ended) << "still running 2 s after Quit";
    EXPECT_EQ(p.exitCode(), 0);
}

}  // namespace
}  // namespace kes
