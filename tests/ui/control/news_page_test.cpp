// The news tab's page: one line saying why without a usable service address, else the page
// the service answers, read off the main thread.
#include "ui/control/news_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "foundation/config.h"
#include "support/maker_service_fake.h"
#include "support/test_main_loop.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

struct Shown {
    std::string text;
    bool notice = false;
};

class NewsPageTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so leftover background steps are joined
    // while the loop and the page still exist.
    void TearDown() override { TDetachedStep::JoinAbandoned(); }
    // Turns the main loop until the condition holds, for at most 1000 turns of up to 10 ms, about
    // ten seconds. The condition is asked once more at the end, so a result from the last turn
    // still counts.
    bool Pump(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) main.loop().processEvents(10ms);
        return done();
    }
    test::ScopedMainLoop main;
    // Empty until the page reports something, so a test can tell no answer yet from an empty text.
    std::optional<Shown> shown;
    // Declared last and therefore destroyed first, as its callback writes to the member above.
    TNewsPage page{[this](const std::string& text, bool notice) { shown = Shown{text, notice}; }};
};

TEST_F(NewsPageTest, WithoutAUsableAddressOneLineSaysWhyAtOnce) {
    TServiceSettings s;
    // Nothing pumps the loop here, so the notice has to arrive inside Load itself. Empty, blank
    // and plain http addresses are all refused.
    for (const char* address : {"", "  ", "http://plain.example"}) {
        s.SiteURL = address;
        shown.reset();
        page.Load(s);
        ASSERT_TRUE(shown.has_value()) << address;
        EXPECT_TRUE(shown->notice);
        EXPECT_FALSE(shown->text.empty());
        EXPECT_EQ(shown->text.find('\n'), std::string::npos);
        EXPECT_FALSE(page.Loading());
    }
    // The settings still hold the plain http address from the last round, for which no page
    // address is built.
    EXPECT_EQ(NewsPageURL(s), "");
}

TEST_F(NewsPageTest, WithAnAddressTheServicePageIsShownOrTheFailureSaid) {
    test::FakeMakerService fake;
    fake.server().route("/files/shownews.php", {.body = "<html><body><h1>Release notes</h1></body></html>"});
    TServiceSettings s;
    s.SiteURL = fake.siteURL();
    EXPECT_EQ(NewsPageURL(s), fake.siteURL() + "/files/shownews.php?target=blank_none");
    page.Load(s);
    ASSERT_TRUE(Pump([&] { return shown.has_value(); }));
    EXPECT_FALSE(shown->notice) << shown->text;
    EXPECT_NE(shown->text.find("Release notes"), std::string::npos);

    fake.server().route("/files/shownews.php", {.status = 500, .body = "oops"});
    // Without this reset the text of the first load would satisfy the wait at once, and the
    // failure would not be seen.
    shown.reset();
    page.Load(s);
    ASSERT_TRUE(Pump([&] { return shown.has_value(); }));
    EXPECT_TRUE(shown->notice);
    // The notice has to name the HTTP status the service answered with.
    EXPECT_NE(shown->text.find("500"), std::string::npos);
}

}  // namespace
}  // namespace kes
