// The version check against a loopback stand-in of the product site.
#include "analysis/version_check.h"

#include <gtest/gtest.h>

#include <clocale>

#include "foundation/config.h"
#include "foundation/language.h"
#include "foundation/user_agents.h"
#include "support/maker_service_fake.h"
#include "support/test_main_loop.h"

namespace kes {
namespace {

// Tests the version check at two levels. The parsers for the version line and the banner reply are
// called directly on literal text, while the whole check runs on its own thread against a fake
// maker service. RunVersionCheck starts that thread and turns the main loop until the result
// arrives, so a test needs a main loop before it calls it. Settings are shared by the process, and
// a test that edits them publishes a new snapshot before starting the check.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p');

TEST(VersionCheck, BuildNumberOfTheVersionFile) {
    struct {
        const char* line;
        std::optional<double> build;
    } cases[] = {
        {"Version: 2.9.1.140", 140},
        {"Version: 2.9.1.140 ", 140},
        {"Version 2.9.1.140", 140},  // no ": ": the first character goes, then the three cuts
        {"Version: 2.9.1", 1},
        {"Version: 2.9.1.14,5", std::nullopt},
        {"Version: 2.9.1.abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(VersionFileBuild(c.line), c.build) << c.line;
    // The user's regional format does not change how the number is read.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the text behind the returned pointer.
    std::string saved = old ? old : "C";
    // Returns null where the German locale is not installed, and this part is then skipped.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(VersionFileBuild("Version: 2.9.1.140"), 140);
        // The locale belongs to the whole process, so it is put back for the tests that follow.
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
    EXPECT_EQ(VersionFileDisplayVersion("Version: 2.9.1.140"), "2.9.1.140");
    // A colon alone is not enough: this line gives the same "n/a" as one without it.
    EXPECT_EQ(VersionFileDisplayVersion("V: 1"), "n/a");
    EXPECT_EQ(VersionFileDisplayVersion("no colon"), "n/a");
}

TEST(VersionCheck, BannerReplyAcceptsOnlyHttpsAndSmallPNGs) {
    auto b = ParseBannerReply(R"({"img":"https://x.test/b.png","url":"https://x.test/news","show":1})");
    EXPECT_EQ(b.ImageURL, "https://x.test/b.png");
    EXPECT_EQ(b.TargetURL, "https://x.test/news");
    EXPECT_TRUE(b.Show);
    // The raw string needs its own delimiter, since the )" after alert(1 would end a plain one
    // early.
    b = ParseBannerReply(R"j({"img":"http://x.test/b.png","url":"javascript:alert(1)","show":1})j");
    // A refused address comes back empty and does not throw.
    EXPECT_EQ(b.ImageURL, "");
    EXPECT_EQ(b.TargetURL, "");
    EXPECT_FALSE(ParseBannerReply(R"({"img":"https://x.test/b.png","show":0})").Show);
    EXPECT_FALSE(ParseBannerReply("not json").Show);
    // The picture is just the 8-byte PNG signature and 100 filler bytes, so acceptance does not
    // mean that it can be decoded.
    EXPECT_TRUE(IsAcceptableBannerPicture(kPNG));
    EXPECT_FALSE(IsAcceptableBannerPicture("GIF89a..."));
    // The signature is right here, which leaves the size as the only reason to refuse.
    EXPECT_FALSE(IsAcceptableBannerPicture(kPNG + std::string(kMaxBannerBytes, 'x')));
}

// The done flag tells a finished check with an empty result from one that never reported.
struct CheckRun {
    TVersionCheckResult result;
    bool done = false;
};

CheckRun RunVersionCheck(test::ScopedMainLoop& ml, bool showFoundDialog) {
    CheckRun run;
    // The argument reappears as the last field of the usage log line. The object is declared after
    // run, so it is destroyed first and its callback never outlives the variables it refers to.
    TVersionCheckThread check(3);
    check.ShowFoundDialog = showFoundDialog;
    check.OnDone = [&](const TVersionCheckResult& r) {
        run.result = r;
        run.done = true;
    };
    check.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The result is delivered through the main loop, so merely sleeping here would never see it.
    // Each turn waits at most 10 ms.
    while (!run.done && std::chrono::steady_clock::now() < deadline)
        ml.loop().processEvents(std::chrono::milliseconds(10));
    // A fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(run.done);
    return run;
}

TEST(VersionCheck, NewerBuildWithBanner) {
    test::ScopedMainLoop ml;
    test::FakeMakerService fake;
    auto& srv = fake.server();
    // The leading zeros make the version look old, and only the build, two above the running one,
    // makes it newer.
    srv.page("/files/new_version_v2.txt",
             "Version: 0.0.0." + std::to_string(ProgramBuild() + 2) + "\r\n\r\nFixed A\r\nFixed B\r\n",
             "text/plain");
    srv.page("/scripts/banner/kvz_top_banner.php",
             R"({"img":")" + srv.siteUrl("/b.png") + R"(","url":")" + srv.siteUrl("/news") + R"(","show":1})",
             "application/json");
    srv.route("/b.png", {.contentType = "image/png", .body = kPNG});
    auto run = RunVersionCheck(ml, false);
    EXPECT_TRUE(run.result.Configured);
    EXPECT_TRUE(run.result.NewVersFound);
    EXPECT_EQ(run.result.NewVersion, "0.0.0." + std::to_string(ProgramBuild() + 2));
    EXPECT_EQ(run.result.Banner, kPNG);
    EXPECT_EQ(run.result.BannerTargetURL, srv.siteUrl("/news"));
    EXPECT_EQ(srv.lastRequest("/scripts/banner/kvz_top_banner.php")->query, "lng=" + CurrentLanguage());
    // Under the program's own name, not a browser's.
    EXPECT_EQ(srv.lastRequest("/scripts/banner/kvz_top_banner.php")->header("User-Agent"),
              UserAgentString(0));
    EXPECT_TRUE(fake.usageLogs().empty()) << "the usage log is off by default";
    // The thread object is gone once RunVersionCheck has returned, and the active state must have
    // gone with it.
    EXPECT_FALSE(VersionCheckActive());

    TUpdateInfo info = DownloadUpdateInfo(*ConfigSnapshot());
    EXPECT_EQ(info.Version, "0.0.0." + std::to_string(ProgramBuild() + 2));
    // Line ends become plain "\n", and the one after the last entry is dropped.
    EXPECT_EQ(info.ChangeList, "Fixed A\nFixed B");
}

TEST(VersionCheck, SameBuildMissingPictureAndOptInLog) {
    test::ScopedMainLoop ml;
    test::FakeMakerService fake;
    AppConfig().Service.SendUsageLog = true;
    // Editing the settings is not enough; readers work from the published snapshot.
    PublishConfigSnapshot();
    auto& srv = fake.server();
    srv.page("/files/new_version_v2.txt", "Version: 99.9.9." + std::to_string(ProgramBuild()) + "\n\n",
             "text/plain");
    srv.page("/scripts/banner/kvz_top_banner.php",
             R"({"img":")" + srv.siteUrl("/missing.png") + R"(","url":")" + srv.siteUrl("/news") +
                 R"(","show":1})",
             "application/json");
    auto run = RunVersionCheck(ml, true);
    EXPECT_FALSE(run.result.NewVersFound) << "only the build number is compared";
    // Errors were asked for in this run, yet a missing picture is not one: the banner stays empty
    // and its target address is still passed on.
    EXPECT_EQ(run.result.ErrorText, "");
    EXPECT_TRUE(run.result.Banner.empty());
    EXPECT_EQ(run.result.BannerTargetURL, srv.siteUrl("/news"));
    ASSERT_EQ(fake.usageLogs().size(), 1u);
    // The first 32 characters are skipped, and the rest must be the language and the number given
    // to the thread.
    EXPECT_EQ(fake.usageLogs()[0].substr(32), "|" + CurrentLanguage() + "|3");
}

TEST(VersionCheck, ErrorsAreSilentAtStartUpAndReportedWhenAsked) {
    test::ScopedMainLoop ml;
    test::FakeMakerService fake;
    fake.server().route("/files/new_version_v2.txt", {.status = 404, .body = "no"});
    auto silent = RunVersionCheck(ml, false);
    EXPECT_FALSE(silent.result.NewVersFound);
    EXPECT_EQ(silent.result.ErrorText, "");
    auto asked = RunVersionCheck(ml, true);
    EXPECT_NE(asked.result.ErrorText, "");
    // A failed load is reported as text in the change list, not as an exception.
    EXPECT_EQ(DownloadUpdateInfo(*ConfigSnapshot()).ChangeList, "Can't load info file...");
}

TEST(VersionCheck, AFreshInstallAsksNobody) {
    test::ScopedMainLoop ml;
    // Default settings hold no service address. Even a check that was asked for then ends without
    // an error, and Configured is what tells the caller why.
    AppConfig().Service = TServiceSettings();
    PublishConfigSnapshot();
    auto run = RunVersionCheck(ml, true);
    EXPECT_FALSE(run.result.Configured);
    EXPECT_FALSE(run.result.NewVersFound);
    EXPECT_EQ(run.result.ErrorText, "");
}

}  // namespace
}  // namespace kes
