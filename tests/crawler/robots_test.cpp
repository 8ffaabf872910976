/*
 * Checks how robots.txt text becomes allow or deny decisions and how the file itself is fetched.
 * The table-driven part picks an agent token, loads a text and compares both the verdict and the
 * reported line, while the later tests look at group choice, Clean-param, single rules, rule order
 * and copying. Where the token matters, it is set before the text is loaded. The fetch tests talk
 * to a fixture server under the main domain site.test. The proxy test also edits the shared
 * application configuration and has to put it back before it ends.
 */
#include "crawler/robots.h"

#include <gtest/gtest.h>

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/project.h"
#include "foundation/proxy.h"
#include "model/hashed_url.h"
#include "support/fixture_server.h"

namespace kes {
namespace {

// Sets the token first and then loads the text, the same order the table test uses. The caller
// owns the returned object.
std::unique_ptr<TRobots> Loaded(const std::string& text, const std::string& agent = "kestrovabot") {
    auto r = std::make_unique<TRobots>();
    r->SetBotAgent(agent);
    r->LoadRules(text);
    return r;
}

// One row of the decision table: a robots text and a path go in, a verdict and a line are expected
// back. A row that leaves out the last field runs with the "kestrovabot" token.
struct TDecision {
    const char* Robots;
    const char* Path;
    bool Allowed;
    int Line;
    // The project's user-agent row whose robots token chooses the groups; -1: the token
    // "kestrovabot", -2: the user's own token "mybot".
    int AgentRow = -1;
};

class RobotsDecision : public ::testing::TestWithParam<TDecision> {};

// The token passes through TConfig instead of going straight to TRobots, so the table covers the
// choice of token as well as the matching of rules.
TEST_P(RobotsDecision, LongestRuleDecides) {
    const TDecision& c = GetParam();
    TRobots r;
    TConfig cfg;
    TProject site;
    // Both negative markers become -1 here, and only the token set on the next line tells them
    // apart. A row of 0 or more takes precedence over that token: row 3 is expected to obey the
    // googlebot group although "kestrovabot" is set.
    cfg.UserAgentType = c.AgentRow >= 0 ? c.AgentRow : -1;
    cfg.SetBotAgent(c.AgentRow == -2 ? "mybot" : "kestrovabot");
    r.SetBotAgent(cfg.BotAgentForCurl(&site));
    r.LoadRules(c.Robots);
    // No row expects -7, so a call that leaves the line unwritten fails even where -1 is the right
    // answer.
    int line = -7;
    EXPECT_EQ(r.IsAllowed(c.Path, line), c.Allowed) << c.Robots << " | " << c.Path;
    EXPECT_EQ(line, c.Line) << c.Robots << " | " << c.Path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RobotsDecision,
    ::testing::Values(
        // the longer allow rule wins; the shorter disallow decides elsewhere
        TDecision{"User-agent: *\nDisallow: /a\nAllow: /a/b\n", "/a/b/c", true, 2},
        TDecision{"User-agent: *\nDisallow: /a\nAllow: /a/b\n", "/a/x", false, 1},
        // equal lengths: the allow rule wins, in either order
        TDecision{"User-agent: *\nDisallow: /a\nAllow: /a$\n", "/a", true, 2},
        TDecision{"User-agent: *\nAllow: /a$\nDisallow: /a\n", "/a", true, 1},
        TDecision{"User-agent: *\nAllow: /page\nDisallow: /page\n", "/page.html", true, 1},
        TDecision{"User-agent: *\nDisallow: /page\nAllow: /page\n", "/page.html", true, 2},
        TDecision{"User-agent: *\nDisallow: /*.php$\nAllow: /x.php$\n", "/x.php", true, 2},
        TDecision{"User-agent: *\nDisallow: /*.php$\nAllow: /x.php$\n", "/y.php", false, 1},
        // two rules of one kind and length: the later line
        TDecision{"User-agent: *\nDisallow: /ab\nDisallow: /*b\n", "/abc", false, 2},
        // the longer rule still wins over an allow rule
        TDecision{"User-agent: *\nAllow: /a\nDisallow: /a/b\n", "/a/b", false, 2},
        // the groups of "*" are joined, also around another robot's group
        TDecision{"User-agent: *\nDisallow: /a/\n\nUser-agent: otherbot\nDisallow: /c/\n\n"
                  "User-agent: *\nDisallow: /b/\n",
                  "/b/1.html", false, 7},
        TDecision{"User-agent: *\nDisallow: /a/\n\nUser-agent: otherbot\nDisallow: /c/\n\n"
                  "User-agent: *\nDisallow: /b/\n",
                  "/a/1.html", false, 1},
        TDecision{"User-agent: *\nDisallow: /a/\n\nUser-agent: otherbot\nDisallow: /c/\n\n"
                  "User-agent: *\nDisallow: /b/\n",
                  "/c/1.html", true, -1},
        // an allow in one group and a disallow of equal length in another
        TDecision{"User-agent: *\nAllow: /p\nUser-agent: o\nDisallow: /\nUser-agent: *\nDisallow: /p\n",
                  "/p/x", true, 1},
        // the crawler's own groups are joined (any letter case); the groups of "*" then play no part
        TDecision{"User-agent: kestrovabot\nDisallow: /a\nUser-agent: *\nDisallow: /\n"
                  "User-agent: KestrovaBot\nAllow: /a/b\nDisallow: /c\n",
                  "/a/b", true, 5},
        TDecision{"User-agent: kestrovabot\nDisallow: /a\nUser-agent: *\nDisallow: /\n"
                  "User-agent: KestrovaBot\nAllow: /a/b\nDisallow: /c\n",
                  "/c", false, 6},
        TDecision{"User-agent: kestrovabot\nDisallow: /a\nUser-agent: *\nDisallow: /\n"
                  "User-agent: KestrovaBot\nAllow: /a/b\nDisallow: /c\n",
                  "/x", true, -1},
        TDecision{"User-agent: kestrovabot\nDisallow: /a\nUser-agent: *\nDisallow: /\n"
                  "User-agent: KestrovaBot\nAllow: /a/b\nDisallow: /c\n",
                  "/a/x", false, 1},
        // a group whose heads name the crawler among others
        TDecision{"User-agent: *\nDisallow: /\nUser-agent: otherbot\nUser-agent: kestrovabot\nDisallow: /k\n",
                  "/k", false, 4},
        TDecision{"User-agent: *\nDisallow: /\nUser-agent: otherbot\nUser-agent: kestrovabot\nDisallow: /k\n",
                  "/x", true, -1},
        TDecision{"User-agent: *\nDisallow: /\n", "/anything?q=1", false, 1},
        TDecision{"User-agent: *\nDisallow: /\n", "http://site.test/", false, 1},
        TDecision{"User-agent: *\nDisallow:\n", "/x", true, -1},
        TDecision{"User-agent: *\nDisallow: *.pdf$\n", "/x/y.pdf", false, 1},
        TDecision{"User-agent: *\nDisallow: *.pdf$\n", "/x/y.pdf?z", true, -1},
        // a pattern without a leading "/" is found anywhere
        TDecision{"User-agent: *\nDisallow: private\n", "/a/private/b", false, 1},
        // comments are cut before the rule is read
        TDecision{"User-agent: *\nDisallow: /x # not /y\n", "/x1", false, 1},
        TDecision{"User-agent: *\nDisallow: /x # not /y\n", "/y", true, -1},
        // case matters in paths
        TDecision{"User-agent: *\nDisallow: /Admin\n", "/admin", true, -1},
        // regex characters are literal: "|", "{", "\", "(", "." and "+"
        TDecision{"User-agent: *\nDisallow: /a|b\n", "/a", true, -1},
        TDecision{"User-agent: *\nDisallow: /a|b\n", "/a|b/c", false, 1},
        TDecision{"User-agent: *\nDisallow: /x{2}\n", "/xx", true, -1},
        TDecision{"User-agent: *\nDisallow: /x{2}\n", "/x{2}", false, 1},
        TDecision{"User-agent: *\nDisallow: /a\\d\n", "/a1", true, -1},
        TDecision{"User-agent: *\nDisallow: /a\\d\n", "/a\\d", false, 1},
        TDecision{"User-agent: *\nDisallow: /(x\n", "/(x", false, 1},
        TDecision{"User-agent: *\nDisallow: /a.b\n", "/axb", true, -1},
        TDecision{"User-agent: *\nDisallow: /c++\n", "/c++/x", false, 1},
        TDecision{"User-agent: *\nDisallow: /a$b\n", "/a$b", false, 1},
        // a second ':' belongs to the value
        TDecision{"User-agent: *\nDisallow: /a:b\n", "/a:c", true, -1},
        TDecision{"User-agent: *\nDisallow: /a:b\n", "/a:b/1", false, 1},
        // escapes and non-ASCII rules meet the encoded path
        TDecision{"User-agent: *\nDisallow: /café\n", "/caf%c3%a9/menu", false, 1},
        TDecision{"User-agent: *\nDisallow: /caf%c3%a9\n", "http://site.test/café", false, 1},
        // a rule path naming "user-agent" does not end the section
        TDecision{"User-agent: *\nDisallow: /user-agent/\nDisallow: /b\n", "/b", false, 2},
        // a byte-order mark before the first line keeps its group
        TDecision{"\xEF\xBB\xBFUser-agent: *\nDisallow: /g/\n", "/g/a.html", false, 1},
        TDecision{"\xEF\xBB\xBFUser-agent: *\r\nDisallow: /g/\r\n", "/g/a.html", false, 1},
        TDecision{"\xEF\xBB\xBFUser-agent: *\r\nDisallow: /g/\r\n", "/h/a.html", true, -1},
        TDecision{"\xEF\xBB\xBFUser-agent: kestrovabot\nDisallow: /k/\nUser-agent: *\nDisallow: /\n",
                  "/k/a.html", false, 1},
        TDecision{"\xEF\xBB\xBFUser-agent: kestrovabot\nDisallow: /k/\nUser-agent: *\nDisallow: /\n", "/x",
                  true, -1},
        // the product's own row matches the groups naming its product token in any case ...
        TDecision{"User-agent: *\nDisallow: /\n\nUser-agent: KESTROVABOT\nDisallow: /k/\n", "/x", true, -1,
                  0},
        TDecision{"User-agent: *\nDisallow: /\n\nUser-agent: Kestrovabot\nDisallow: /k/\n", "/k/1", false, 4,
                  0},
        // ... and falls back to "*"
        TDecision{"User-agent: otherbot\nDisallow: /o/\n\nUser-agent: *\nDisallow: /s/\n", "/s/1", false, 4,
                  0},
        TDecision{"User-agent: otherbot\nDisallow: /o/\n\nUser-agent: *\nDisallow: /s/\n", "/o/1", true, -1,
                  0},
        // other rows keep their tokens: a search robot's own group, a browser the "*" groups
        TDecision{"User-agent: Kestrovabot\nDisallow: /k/\nUser-agent: googlebot\nDisallow: /g/\n"
                  "User-agent: *\nDisallow: /s/\n",
                  "/g/1", false, 3, 3},
        TDecision{"User-agent: Kestrovabot\nDisallow: /k/\nUser-agent: googlebot\nDisallow: /g/\n"
                  "User-agent: *\nDisallow: /s/\n",
                  "/k/1", true, -1, 3},
        TDecision{"User-agent: Kestrovabot\nDisallow: /k/\nUser-agent: googlebot\nDisallow: /g/\n"
                  "User-agent: *\nDisallow: /s/\n",
                  "/s/1", false, 5, 8},
        TDecision{"User-agent: Kestrovabot\nDisallow: /k/\nUser-agent: googlebot\nDisallow: /g/\n"
                  "User-agent: *\nDisallow: /s/\n",
                  "/k/1", true, -1, 8},
        // a user-chosen token keeps its own groups
        TDecision{"User-agent: Kestrovabot\nDisallow: /k/\nUser-agent: mybot\nDisallow: /m/\n", "/m/1", false,
                  3, -2},
        TDecision{"User-agent: Kestrovabot\nDisallow: /k/\nUser-agent: mybot\nDisallow: /m/\n", "/k/1", true,
                  -1, -2}));

TEST(Robots, SectionOfTheTokenInAnyCaseBeforeStar) {
    // The star group stands first, so a reader that took the first applicable group in file order
    // would fail for yandexbot.
    const std::string text = "User-agent: *\nDisallow: /star\n\nUser-agent: YandexBot\nDisallow: /yandex\n";
    auto r = Loaded(text, "yandexbot");
    EXPECT_TRUE(r->HaveSection);
    EXPECT_FALSE(r->Rules().IsAllowed("/yandex/1"));
    EXPECT_TRUE(r->Rules().IsAllowed("/star/1"));

    // Here the token is in upper case and the head in lower case, the reverse of the mix above, so
    // both sides of the comparison have to ignore case.
    auto upper = Loaded("User-agent: yandexbot\nDisallow: /y\n", "YANDEXBOT");
    EXPECT_FALSE(upper->Rules().IsAllowed("/y"));

    // A token that no head names falls back to the star group, and the yandex rule then has no
    // effect.
    auto other = Loaded(text, "otherbot");
    EXPECT_FALSE(other->Rules().IsAllowed("/star"));
    EXPECT_TRUE(other->Rules().IsAllowed("/yandex"));
}

TEST(Robots, NoSectionLeavesOnlyCleanParam) {
    // The Clean-param line sits inside a group for another robot and still applies, because it is
    // kept whichever group it stands in. The "Disallow: /" of that group is dropped.
    auto r = Loaded("User-agent: googlebot\nDisallow: /\nClean-param: utm\n");
    EXPECT_FALSE(r->HaveSection);
    EXPECT_TRUE(r->HaveClearParams);
    // Starts at a value other than -1, so the check below proves that the call writes the line
    // even when nothing matches.
    int line = 0;
    EXPECT_TRUE(r->IsAllowed("/page", line));
    EXPECT_EQ(line, -1);
    // The parameter is found although it is not the first one in the query.
    EXPECT_FALSE(r->IsAllowed("/page?a=1&utm=x", line));
    EXPECT_EQ(line, 2);  // the Clean-param line that decided
    // Clean-param alone is enough to make the object count as not empty, even without a section.
    EXPECT_FALSE(r->IsEmpty());
}

TEST(Robots, GroupedHeadsShareTheGroupsRules) {
    const std::string text =
        "User-agent: Googlebot\nUser-agent: Bingbot\nDisallow: /x\n\nUser-agent: *\nDisallow: /star\n";
    for (const char* agent : {"googlebot", "bingbot"}) {
        auto r = Loaded(text, agent);
        EXPECT_TRUE(r->HaveSection) << agent;
        int line = 0;
        EXPECT_FALSE(r->IsAllowed("/x/1", line)) << agent;
        EXPECT_EQ(line, 2) << agent;
        // Once a group names the token, the star rules are left out entirely and not merged in.
        EXPECT_TRUE(r->Rules().IsAllowed("/star")) << agent;
    }
    // Blank lines between the heads keep them in one group.
    auto spaced = Loaded("User-agent: a\n\nUser-agent: b\nDisallow: /x\n", "a");
    EXPECT_FALSE(spaced->Rules().IsAllowed("/x"));
    // The rules stop at the next group.
    auto star = Loaded(text, "otherbot");
    EXPECT_TRUE(star->Rules().IsAllowed("/x"));
    EXPECT_FALSE(star->Rules().IsAllowed("/star"));
}

TEST(Robots, MatchingGroupWithoutRulesAllowsEverything) {
    // In the first text the group of "a" ends right after its head; in the second it holds only
    // Crawl-delay, which does not count as a rule. Either way the group is found, and that keeps
    // the "Disallow: /" of the star group from applying.
    for (const char* text : {"User-agent: *\nDisallow: /\nUser-agent: a\n",
                             "User-agent: a\nCrawl-delay: 5\nUser-agent: *\nDisallow: /\n"}) {
        auto r = Loaded(text, "a");
        EXPECT_TRUE(r->HaveSection) << text;
        EXPECT_EQ(r->Rules().Count(), 0) << text;
        EXPECT_TRUE(r->Rules().IsAllowed("/x")) << text;
    }
}

TEST(Robots, CleanParam) {
    auto r = Loaded("Clean-param: ref /some/\nUser-agent: *\nAllow: /\n");
    // "Allow: /" matches this path too, so the refusal shows that Clean-param outranks an allow
    // rule.
    EXPECT_FALSE(r->Rules().IsAllowed("/some/page?ref=1"));
    EXPECT_FALSE(r->Rules().IsAllowed("/SOME/page?x=2&ref=1"));  // the prefix ignores case
    EXPECT_TRUE(r->Rules().IsAllowed("/other?ref=1"));
    // The whole parameter name must match: "refx" is not "ref".
    EXPECT_TRUE(r->Rules().IsAllowed("/some/page?refx=1"));
    // Only names are compared. Here the name is empty and "ref" is the value, so the path stays
    // allowed.
    EXPECT_TRUE(r->Rules().IsAllowed("/some/page?=ref"));

    auto many = Loaded("Clean-param: a&b\n");
    // "a&b" names two parameters, and either one is enough to refuse a path.
    EXPECT_FALSE(many->Rules().IsAllowed("/p?b=2"));
    // Both names stay together in one entry, since one line gives one entry. ASSERT stops the test
    // before the indexing below could run past an empty list.
    ASSERT_EQ(many->Rules().CleanParamsList.size(), 1u);
    EXPECT_EQ(many->Rules().CleanParamsList[0].RuleLine, 0);
    EXPECT_TRUE(many->Rules().CleanParamsList[0].URLPrefix.empty());
}

TEST(Robots, RuleTextAndExpression) {
    TRobotsRule r("  /private ", false);
    // The surrounding blanks are trimmed, and "*" is appended because the pattern has no closing
    // "$".
    EXPECT_EQ(r.Text(), "/private*");
    // A leading "/" anchors the expression at the start with "^", the slash is escaped, and "*"
    // turns into ".*".
    EXPECT_EQ(r.Expr, "^\\/private.*");
    EXPECT_TRUE(r.WildCard);
    // "/private" has eight characters and the appended "*" makes nine. This is the length by which
    // rules compete.
    EXPECT_EQ(r.Length, 9);
    TRobotsRule pdf("*.pdf$", false);
    // Without a leading "/" there is no "^", so the match may begin anywhere. The "$" stays as the
    // end anchor, and the dot is escaped to stand for itself.
    EXPECT_EQ(pdf.Expr, ".*\\.pdf$");
    TRobotsRule empty("", false);
    // An empty pattern is invalid and matches nothing, which is why a bare "Disallow:" in the
    // table blocks no path.
    EXPECT_FALSE(empty.IsValidRule);
    EXPECT_FALSE(empty.CheckPath("/"));
}

TEST(Robots, RulesOrderedByLengthAndCopied) {
    TRobotsRuleList list;
    list.UserAgent = "bot";
    // The longest rule is added first on purpose, so the order checked below has to come from the
    // list and not from the calls. Each rule passes into the ownership of the list.
    list.Add(std::make_unique<TRobotsRule>("/abc", false));
    list.Add(std::make_unique<TRobotsRule>("/a", true));
    list.Add(std::make_unique<TRobotsRule>("/b", false));
    ASSERT_EQ(list.Count(), 3);
    // Shorter rules come first, and rules of equal length keep the order they were added in: "/a*"
    // before "/b*", both three characters.
    EXPECT_EQ(list.GetItem(0)->Text(), "/a*");
    EXPECT_EQ(list.GetItem(1)->Text(), "/b*");
    EXPECT_EQ(list.GetItem(2)->Text(), "/abc*");
    // An index equal to the count gives null instead of failing.
    EXPECT_EQ(list.GetItem(3), nullptr);

    TRobotsRuleList copy(list);
    EXPECT_EQ(copy.UserAgent, "bot");
    // Deciding is not a read-only step: it sets IsMatch on the rule that matched. The copy
    // therefore needs rule objects of its own, or the mark would show up in the source list as
    // well.
    EXPECT_FALSE(copy.IsAllowed("/abcd"));
    EXPECT_TRUE(copy.GetItem(2)->IsMatch);
    EXPECT_FALSE(list.GetItem(2)->IsMatch);  // deciding on a copy leaves the source alone
}

TEST(Robots, MalformedTextNeverFails) {
    // The lone "\r" characters after "#only" must end that line. If they did not, the head after
    // them would be part of the comment and no section would be found.
    static const char kBad[] =
        "\0\xff\xfe::::\nUser-agent\nDisallow\n:::\n#only\r\rUser-agent: *\r\nDisallow: /(\r\n";
    // The length is passed explicitly because the text begins with a zero byte, where a plain C
    // string would end. Subtracting 1 leaves out the terminator of the literal.
    auto r = Loaded(std::string(kBad, sizeof kBad - 1));
    EXPECT_TRUE(r->HaveSection);
    // The unclosed parenthesis is matched as a character and must not break the expression built
    // from the rule.
    EXPECT_FALSE(r->Rules().IsAllowed("/("));
    EXPECT_TRUE(r->Rules().IsAllowed("/"));
}

TEST(Robots, NumberedLines) {
    // The result is not returned but read back through NumberedRobotsLines.
    BuildNumberedRobotsLines({"User-agent: *", "", "Disallow: /"});
    ASSERT_EQ(NumberedRobotsLines().size(), 3u);
    EXPECT_EQ(NumberedRobotsLines()[0], "#0 - User-agent: *");
    // An empty line gets no prefix but still uses up its number, so the next line is "#2" and
    // agrees with the line numbers that decisions report.
    EXPECT_EQ(NumberedRobotsLines()[1], "");
    EXPECT_EQ(NumberedRobotsLines()[2], "#2 - Disallow: /");
}

TEST(Robots, RobotsURL) {
    // Scheme, host and, as the next check shows, an explicit port are kept; path and query are
    // replaced.
    EXPECT_EQ(TRobots::RobotsURL("https://site.test/a/b?c"), "https://site.test/robots.txt");
    EXPECT_EQ(TRobots::RobotsURL("http://site.test:8080/x"), "http://site.test:8080/robots.txt");
}

class RobotsLoad : public ::testing::Test {
protected:
    // Runs before the body of each test, so site.test is the main domain before any load begins.
    void SetUp() override { THashedURL::SetMainDomain("site.test"); }
    // A new fixture object is built for each test, so routes and hit counts never carry over from
    // one test to the next.
    test::FixtureServer srv;
};

TEST_F(RobotsLoad, FetchesFollowsInternalRedirectsAndReadsRules) {
    srv.redirect("/robots.txt", "/real-robots.txt", 301);
    srv.page("/real-robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    TRobots r;
    r.SetBotAgent("kestrovabot");
    EXPECT_TRUE(r.LoadBySiteURL("http://site.test/"));
    EXPECT_FALSE(r.Rules().IsAllowed("/private/1"));
    // The newline that closes the text does not add an empty third line.
    EXPECT_EQ(r.RobotsFileLines().size(), 2u);
}

TEST_F(RobotsLoad, MissingFileAllowsEverything) {
    srv.route("/robots.txt", {.status = 404, .body = "nope"});
    TRobots r;
    // A 404 is an answer, so the load returns false and does not throw. The body "nope" is not
    // taken for rules, as the next check confirms.
    EXPECT_FALSE(r.LoadBySiteURL("http://site.test/"));
    EXPECT_TRUE(r.IsEmpty());
    int line = 0;
    EXPECT_TRUE(r.IsAllowed("/x", line));
}

TEST_F(RobotsLoad, RedirectLoopIsBounded) {
    srv.redirect("/robots.txt", "/r2", 302);
    srv.redirect("/r2", "/robots.txt", 302);
    srv.redirect("/self", "/self", 302);
    TRobots r;
    // Loading stops when a redirect leads back to an address already requested: /robots.txt goes
    // to /r2, which points back, and each is fetched once.
    EXPECT_FALSE(r.Load(srv.siteUrl("/robots.txt"), "http://site.test/"));
    EXPECT_EQ(srv.hits("/robots.txt"), 1);
    EXPECT_EQ(srv.hits("/r2"), 1);
    // The shortest loop, an address that redirects to itself, ends after one request as well.
    EXPECT_FALSE(r.Load(srv.siteUrl("/self"), "http://site.test/"));
    EXPECT_EQ(srv.hits("/self"), 1);
}

TEST_F(RobotsLoad, ExternalRedirectIsNotFollowed) {
    srv.redirect("/robots.txt", "http://elsewhere.test/robots.txt", 301);
    TRobots r;
    EXPECT_FALSE(r.LoadBySiteURL("http://site.test/"));
    // The single hit is the request that got the redirect. The load ends with false and no
    // exception.
    EXPECT_EQ(srv.totalHits(), 1);
}

// Through a proxy that cannot be reached, or that wants a login, the failure names the proxy:
// it is no answer of the site.
TEST_F(RobotsLoad, AFailingProxyIsNamedAsTheProxy) {
    // The site itself would answer properly, so an error in the loop below can only come from the
    // proxy.
    srv.page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    // A fixed raw response that asks for a login. The zero length and the closed connection let
    // the client finish without waiting for a body.
    test::RawFixtureServer login(
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n");
    // Port 1 stands for a proxy that refuses the connection, the second port for one that answers
    // 407.
    for (const int port : {1, login.port()}) {
        AppConfig().UseProxy = true;
        // The entry of the previous round has to go, or the list would hold two proxies in the
        // second round.
        AppConfig().ProxyList.Clear();
        TProxy& p = AppConfig().ProxyList.Add();
        p.SetHost("127.0.0.1");
        p.SetPort(port);
        // Published only after host and port are set, so the snapshot holds a complete proxy
        // entry.
        PublishConfigSnapshot();
        TRobots r;
        std::string error;
        try {
            r.LoadBySiteURL("http://site.test/");
        } catch (const std::exception& e) {
            error = e.what();
        }
        // If nothing was thrown, the text is still empty and the search fails, so a silent success
        // is caught too. EXPECT lets the test run on to the reset below, which an early return
        // would skip.
        EXPECT_NE(error.find("127.0.0.1:" + std::to_string(port)), std::string::npos)
            << port << ": " << error;
    }
    // The configuration is shared by the whole process, so later tests would go through the dead
    // proxy without this reset and the publishing after it.
    AppConfig().UseProxy = false;
    AppConfig().ProxyList.Clear();
    PublishConfigSnapshot();
    EXPECT_TRUE(TRobots().LoadBySiteURL("http://site.test/"));  // straight to the site again
}

// Uses no fixture server, because no answer is wanted. A failed connection throws, unlike a 404,
// so callers can tell an unreachable host from a site without the file.
TEST(RobotsLoadError, UnreachableHostRaises) {
    TRobots r;
    EXPECT_THROW(r.Load("http://127.0.0.1:1/robots.txt", "http://127.0.0.1:1/"), ECurlError);
}

}  // namespace
}  // namespace kes
