// The domain tools run headless against loopback fixtures: the whois and subdomains workers
// against the stand-in of the maker's service, the server reply and CMS workers against
// fixture sites, and the two one-page checks with both.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "analysis/cms_checker.h"
#include "analysis/domain_tools_run.h"
#include "analysis/keyword_density_check.h"
#include "analysis/server_reply_checker.h"
#include "analysis/subdomains_checker.h"
#include "analysis/text_relevance_check.h"
#include "analysis/whois_checker.h"
#include "foundation/config.h"
#include "foundation/csv_export.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "support/fixture_server.h"
#include "support/maker_service_fake.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"

namespace kes {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Collects what a run delivered through the runner's callbacks, so tests can check it after the
// runner and its worker are gone. The steps are counted from OnStep calls, while progressMax is
// read once, right after Start.
struct RunResult {
    Rows rows;
    std::vector<std::string> warnings;
    int steps = 0;
    int progressMax = 0;
};

// Runs one worker through the window's runner and waits on the main loop until it ends.
RunResult RunTool(test::ScopedMainLoop& ml, std::vector<std::string> items,
                  std::unique_ptr<TCheckerThread> worker, int maxDomains = 500) {
    RunResult r;
    bool finished = false;
    // Drops the wait between items so that runs over several hosts stay quick. It has to be set
    // here, because Start takes the worker over below.
    worker->ItemPause = std::chrono::milliseconds(0);
    // Declared after r and finished, so it is destroyed before them; its callbacks hold references
    // to both.
    TDomainToolRunner run;
    run.OnRow = [&](const std::vector<std::string>& cells) { r.rows.push_back(cells); };
    run.OnStep = [&] { ++r.steps; };
    run.OnWarning = [&](const std::string& text) { r.warnings.push_back(text); };
    run.OnFinished = [&] { finished = true; };
    // Start takes ownership of the worker, so callbacks and settings on it must be in place before
    // this call. An empty item list also counts as a successful start.
    EXPECT_TRUE(run.Start(std::move(items), std::move(worker), maxDomains));
    // The maximum is the number of items left after the limit is applied: three items with a limit
    // of 2 give 2.
    r.progressMax = run.ProgressMax();
    // Turns a run that does not end into a failed expectation after 30 seconds instead of a
    // hanging test. The steady clock keeps the deadline independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!finished && std::chrono::steady_clock::now() < deadline)
        ml.loop().processEvents(std::chrono::milliseconds(10));
    // OnFinished is what ends the wait, and by the time it has been seen the runner must no longer
    // count as running.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(run.Running());
    return r;
}

// The row for a host that is not looked up: the host and ten dashes, eleven cells in all, the same
// width as a complete whois row.
std::vector<std::string> Dashes(const std::string& host) {
    std::vector<std::string> row{host};
    row.insert(row.end(), 10, "-");
    return row;
}

// A host is registrable when exactly one label stands before its public suffix. With the suffix
// co.uk, example.co.uk has one, a.b.example.co.uk has three and co.uk itself has none. IP
// addresses, single names and the empty string fail, while a Cyrillic domain passes.
TEST(DomainTools, RegistrableDomainsByThePublicSuffixList) {
    struct {
        const char* host;
        bool registrable;
    } cases[] = {
        {"example.com", true},        {"example.co.uk", true},
        {"example.com.au", true},     {"sub.example.com", false},
        {"a.b.example.co.uk", false}, {"co.uk", false},
        {"localhost", false},         {"192.168.0.1", false},
        {"пример.рф", true},          {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsRegistrableDomain(c.host), c.registrable) << c.host;
    EXPECT_EQ(DomainOfItem("https://WWW.Example.com/path?q"), "example.com");
}

// Covers the conversion of an answer to a row without any network. An error text wins first, then
// the registered member decides between the full row and the one-cell message for a free name.
TEST(DomainTools, WhoisRowsFromAnswers) {
    using json = nlohmann::ordered_json;
    // The age is a JSON number here and the other members are strings; the row must hold text for
    // both, so 23 becomes "23".
    json full = {{"error", ""},
                 {"url", "example.com"},
                 {"registered", "yes"},
                 {"created", "2001-01-01"},
                 {"expires", "2030-01-01"},
                 {"age", 23},
                 {"registrar", "R"},
                 {"ns1", "a.ns"},
                 {"ns2", "b.ns"},
                 {"ip", "192.0.2.1"},
                 {"organization", "O"},
                 {"email", "e@x"}};
    EXPECT_EQ(WhoisRowFromAnswer("example.com", full),
              (std::vector<std::string>{"example.com", "yes", "2001-01-01", "2030-01-01", "23", "R", "a.ns",
                                        "b.ns", "192.0.2.1", "O", "e@x"}));
    // A service error gives a single cell with the host and the error text joined by a space, not
    // a row padded with dashes.
    EXPECT_EQ(WhoisRowFromAnswer("example.com", json{{"error", "limit reached"}}),
              (std::vector<std::string>{"example.com limit reached"}));
    // For an unregistered name the service's own sentence in query is shown as it is, without the
    // host put in front.
    EXPECT_EQ(WhoisRowFromAnswer("free.com",
                                 json{{"error", ""}, {"registered", "no"}, {"query", "free.com is free"}}),
              (std::vector<std::string>{"free.com is free"}));
    // Without the query text there is nothing to show for a free name, so the answer counts as
    // malformed.
    EXPECT_EQ(WhoisRowFromAnswer("x.com", json{{"error", ""}, {"registered", "no"}}),
              (std::vector<std::string>{"x.com JSON Error"}));
    // A default-constructed json is null, not an object, and must end in the same error cell
    // without throwing.
    EXPECT_EQ(WhoisRowFromAnswer("x.com", json()), (std::vector<std::string>{"x.com JSON Error"}));
    // Cells are gathered in column order until a member is missing. Here url and registered give
    // two cells, then the absent created ends the row with an error cell in third place.
    json partial = {{"error", ""}, {"url", "x.com"}, {"registered", "yes"}};
    EXPECT_EQ(WhoisRowFromAnswer("x.com", partial),
              (std::vector<std::string>{"x.com", "yes", "x.com JSON Error"}));
}

// Five items give five rows and five steps but just three requests, because the subdomain and
// localhost are settled locally.
TEST(DomainTools, WhoisAsksTheServiceOnlyForRegistrableDomains) {
    test::ScopedMainLoop ml;
    test::FakeMakerService fake;
    fake.OnDomainData = [](const test::DomainDataCall& c) {
        nlohmann::ordered_json a = {{"error", ""}, {"registered", "yes"}};
        // Skips the four characters of "url=" to leave the bare domain.
        std::string d = c.Argument.substr(4);
        if (d == "bad.org") return std::string(R"({"error":"quota exceeded"})");
        // Each member except url gets a value made of its own name and the domain, such as
        // email-example.com, so a cell in the wrong column or from another host's answer would
        // show up below.
        for (auto m :
             {"url", "created", "expires", "age", "registrar", "ns1", "ns2", "ip", "organization", "email"})
            a[m] = std::string(m) == "url" ? d : std::string(m) + "-" + d;
        return a.dump();
    };
    auto r = RunTool(ml,
                     {"https://www.example.com/some/page", "http://sub.example.com/", "http://localhost/",
                      "https://example.co.uk/", "https://bad.org"},
                     std::make_unique<TWhoisThread>());
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.rows[0][0], "example.com");
    EXPECT_EQ(r.rows[0][1], "yes");
    EXPECT_EQ(r.rows[0][10], "email-example.com");
    // A subdomain is not replaced by its parent domain: it keeps its own name and gets dashes.
    EXPECT_EQ(r.rows[1], Dashes("sub.example.com"));
    EXPECT_EQ(r.rows[2], Dashes("localhost"));
    EXPECT_EQ(r.rows[3][0], "example.co.uk");
    EXPECT_EQ(r.rows[4], (std::vector<std::string>{"bad.org quota exceeded"}));
    // Steps count handled items, not requests, so progress reaches its maximum even when hosts are
    // skipped.
    EXPECT_EQ(r.steps, 5);
    // The host that is no domain name has its row of dashes explained; the subdomain's is not.
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{FormatLangText(GetLangMsg("nameWhoisNoDomain"), {"localhost"})}));
    auto calls = fake.domainCalls();
    // The requests are for example.com, example.co.uk and bad.org. The assertion stops the test
    // before calls[0] is read from an empty list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Command, "mass-check-domain");
    EXPECT_EQ(calls[0].Argument, "url=example.com");
    EXPECT_EQ(calls[0].Language, CurrentLanguage());
    // A whois request carries its domain in the argument alone; the page checks further down also
    // send content.
    EXPECT_FALSE(calls[0].HasContent);
}

TEST(DomainTools, RunChecksAtMostTheLimitAndWithoutServiceSendsNothing) {
    test::ScopedMainLoop ml;
    {
        // The fake service lives in this inner block, so it is gone before the runs below, which
        // need the default state without a service address.
        test::FakeMakerService fake;
        fake.OnDomainData = [](const test::DomainDataCall&) { return std::string(R"({"error":"x"})"); };
        auto r = RunTool(ml, {"http://a.com", "http://b.com", "http://c.com"},
                         std::make_unique<TWhoisThread>(), 2);
        // The third host is cut off before the run starts: the maximum, the steps and the requests
        // all stop at 2.
        EXPECT_EQ(r.progressMax, 2);
        EXPECT_EQ(r.steps, 2);
        EXPECT_EQ(fake.domainCalls().size(), 2u);
    }
    // No service address (the default): one warning says so, no row and no request.
    for (bool whois : {true, false}) {
        // Both service-backed workers must behave alike here, so the same checks run for each of
        // them; the flag is printed to tell which one failed.
        std::unique_ptr<TCheckerThread> worker;
        if (whois)
            worker = std::make_unique<TWhoisThread>();
        else
            worker = std::make_unique<TSubDomainsThread>();
        auto r = RunTool(ml, {"http://a.com", "http://b.com"}, std::move(worker));
        EXPECT_TRUE(r.rows.empty()) << whois;
        // Two items but one warning: the missing address is reported for the run, not repeated for
        // each host.
        EXPECT_EQ(r.warnings, (std::vector<std::string>{GetLangMsg("The web service address is not set")}))
            << whois;
    }
    // Subdomains of an address that is no domain name: said, not asked.
    auto r = RunTool(ml, {"http://127.0.0.1:8080/", "http://[::1]/", "http://localhost/"},
                     std::make_unique<TSubDomainsThread>());
    EXPECT_TRUE(r.rows.empty());
    // There is still no service address, yet three items give three warnings, so the host is
    // judged before the address is looked at. The first message names the host without its port,
    // 127.0.0.1.
    ASSERT_EQ(r.warnings.size(), 3u);
    EXPECT_EQ(r.warnings[0], FormatLangText(GetLangMsg("nameSubdomainsNoDomain"), {"127.0.0.1"}));
    // No items: the run ends at once.
    r = RunTool(ml, {}, std::make_unique<TWhoisThread>());
    // RunTool returned without a failure, so OnFinished is also called for an empty list and a
    // caller waiting for it is not left hanging.
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.progressMax, 0);
}

// Closing takes two requests: the first cancels the run and is refused, and the second succeeds
// once the worker has ended. OnFinished tells the caller when to ask again.
TEST(DomainTools, ClosingDuringARunCancelsAndClosesWhenTheWorkerHasEnded) {
    test::ScopedMainLoop ml;
    test::FakeMakerService fake;
    fake.OnDomainData = [](const test::DomainDataCall&) { return std::string(R"({"error":"x"})"); };
    TDomainToolRunner run;
    bool finished = false;
    int rows = 0;
    run.OnRow = [&](const auto&) { ++rows; };
    run.OnFinished = [&] { finished = true; };
    auto worker = std::make_unique<TWhoisThread>();
    // At 400 ms per item the 50 items would need about 20 seconds, which leaves ample time to ask
    // for closing in the middle of the run.
    worker->ItemPause = std::chrono::milliseconds(400);
    std::vector<std::string> items(50, "http://example.com");
    ASSERT_TRUE(run.Start(items, std::move(worker), 500));
    // The refused start must leave the current run undisturbed; the rows awaited below still come
    // from the first worker.
    EXPECT_FALSE(run.Start(items, std::make_unique<TWhoisThread>(), 500)) << "one run at a time";
    while (rows == 0) ml.loop().processEvents(std::chrono::milliseconds(10));
    // False means not yet. The request is remembered, as CloseRequested shows, and the worker is
    // told to stop.
    EXPECT_FALSE(run.RequestClose());
    EXPECT_TRUE(run.CloseRequested());
    while (!finished) ml.loop().processEvents(std::chrono::milliseconds(10));
    // Cancelling does not have to be instant, as an item in progress may still deliver its row,
    // but it must take effect long before the 50 items are through.
    EXPECT_LT(rows, 5);
    EXPECT_TRUE(run.RequestClose());
}

// Each answer gives a row for the host followed by one row per subdomain, and a host below the
// third level boundary gives neither a row nor a request.
TEST(DomainTools, SubdomainsListsHostAndSubdomainsAndPassesOverThirdLevelHosts) {
    test::ScopedMainLoop ml;
    test::FakeMakerService fake;
    fake.OnDomainData = [](const test::DomainDataCall& c) {
        if (c.Argument == "url=broken.com") return std::string(R"({"error":"no data","host":"broken.com"})");
        return std::string(R"({"error":"","host":"example.com","res":{
            "1":{"url":"https://a.example.com/","title":"A"},
            "2":{"url":"https://b.example.com/","title":"B"},
            "3":{"url":"https://c.example.com/","title":"C"}}})");
    };
    auto worker = std::make_unique<TSubDomainsThread>();
    std::vector<std::string> found;
    // Set before the worker is moved into RunTool, as it cannot be reached afterwards.
    worker->OnSubdomainFound = [&](const std::string& url) { found.push_back(url); };
    auto r = RunTool(ml, {"https://www.example.com/", "https://deep.sub.example.com/", "http://broken.com"},
                     std::move(worker));
    // One host row and three subdomains for example.com, nothing for deep.sub.example.com, and one
    // error row for broken.com: 1 + 3 + 0 + 1 = 5.
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.rows[0], (std::vector<std::string>{"example.com"}));
    // The empty first cell places the subdomain under the host row above it; the URL and title
    // follow.
    EXPECT_EQ(r.rows[1], (std::vector<std::string>{"", "https://a.example.com/", "A"}));
    EXPECT_EQ(r.rows[3], (std::vector<std::string>{"", "https://c.example.com/", "C"}));
    EXPECT_EQ(r.rows[4], (std::vector<std::string>{"broken.com", "no data"}));
    // The callback gets the subdomain URLs alone, in the order of the answer, without the host row
    // or the failed host.
    EXPECT_EQ(found, (std::vector<std::string>{"https://a.example.com/", "https://b.example.com/",
                                               "https://c.example.com/"}));
    // The host that was passed over still counts as a step, although just two requests were sent.
    EXPECT_EQ(r.steps, 3);
    EXPECT_EQ(fake.domainCalls().size(), 2u);
    EXPECT_EQ(fake.domainCalls()[0].Command, "site-all-subdomains");
    EXPECT_TRUE(r.warnings.empty());  // a host below a domain is passed over quietly
}

// Each hop gives one row, with the reply's header text in the first cell and a URL with the status
// code in the second. An empty row closes each item.
TEST(DomainTools, ServerReplyFollowsRedirectsHopByHop) {
    test::ScopedMainLoop ml;
    test::FixtureServer srv;
    srv.redirect("/old", "/new", 301);  // relative Location
    srv.page("/new", "<p>new</p>");
    // Redirects to itself, so nothing but the checker's own hop limit can end this item.
    srv.redirect("/loop", "/loop", 302);
    auto r = RunTool(ml, {srv.siteUrl("/old"), srv.siteUrl("/loop")},
                     std::make_unique<TServerReplyChecker>("KestrovaTest"));
    ASSERT_GE(r.rows.size(), 3u);
    // A redirect row names the target, not the page that was asked for, and the relative /new has
    // been resolved against the site's address.
    EXPECT_EQ(r.rows[0][1], "http://site.test/new: 301");
    EXPECT_NE(r.rows[0][0].find("301"), std::string::npos);
    EXPECT_NE(r.rows[0][0].find("\r\n"), std::string::npos);
    // The last hop has no target to name, so its row shows its own URL with the status 200.
    EXPECT_EQ(r.rows[1][1], "http://site.test/new: 200");
    EXPECT_EQ(r.rows[2], (std::vector<std::string>{"", ""}));
    // The loop: ten followed hops, then the eleventh answer with its own URL, then the separator.
    ASSERT_EQ(r.rows.size(), 3u + 11u + 1u);
    // The first item fills rows 0 to 2, so the eleven loop answers are rows 3 to 13 and the
    // separator is row 14.
    EXPECT_EQ(r.rows[13][1], "http://site.test/loop: 302");
    // One first request and ten followed redirects make eleven hits.
    EXPECT_EQ(srv.hits("/loop"), 11);
    // The constructor's argument is sent as the User-Agent header.
    EXPECT_EQ(srv.lastRequest("/old")->header("User-Agent"), "KestrovaTest");
    EXPECT_TRUE(r.warnings.empty());
}

TEST(DomainTools, ServerReplyReportsAFailedFetchToTheMainThread) {
    test::ScopedMainLoop ml;
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // without depending on an outside network.
    auto r = RunTool(ml, {"http://127.0.0.1:1/"}, std::make_unique<TServerReplyChecker>(""));
    ASSERT_EQ(r.warnings.size(), 1u);
    // Searching backwards from position 0 tests for a prefix; what follows the message may differ
    // between systems.
    EXPECT_EQ(r.warnings[0].rfind(GetLangMsg("nameErrorGetPage"), 0), 0u);
    // The separator row is written even when the fetch fails, so the items stay apart in the list.
    EXPECT_EQ(r.rows, (Rows{{"", ""}}));
}

// The first table entry with a matching pattern wins, so the order of the signature lines is part
// of the behaviour.
TEST(DomainTools, CMSSignaturesInTableOrder) {
    auto table = PrepareCMS(kCMSSignatureLines, kCMSWebLines);
    ASSERT_EQ(table.size(), 34u);
    auto name = [&](const std::string& page) {
        // DetectCMS returns an index into the table, or a negative number when nothing matches, so
        // the sign must be checked before indexing.
        int r = DetectCMS(table, page);
        return r < 0 ? std::string("-") : table[r].Name;
    };
    EXPECT_EQ(name("<link href='/wp-content/themes/x.css'>"), "WordPress");
    // Both signatures are in the text, but Bitrix stands earlier in the table. WordPress is the
    // last entry, index 33 of 34, so any other match comes before it.
    EXPECT_EQ(name("/bitrix/js/ and /wp-content/"), "Bitrix");
    EXPECT_EQ(name("<body class='cms-index-index'>"), "Magento");
    EXPECT_EQ(name("src='typo3temp/x.js'"), "TYPO 3");
    EXPECT_EQ(name("Работает на Amiro.CMS"), "Amiro CMS");
    // After C++ unescaping the page holds misc\/drupal.js, with the slash escaped as it is in JSON
    // inside scripts.
    EXPECT_EQ(name("var x = 'misc\\/drupal.js';"), "Drupal");
    EXPECT_EQ(name("<p>plain</p>"), "-");
    EXPECT_EQ(name(""), "-");
    // The web address comes from a second list of lines, so this also checks that the two lists
    // still match at their last entry.
    EXPECT_EQ(table[33].WebAddress, "https://wordpress.org");
    EXPECT_EQ(table[13].Patterns.size(), 7u);  // Joomla!
    // A line's list ends at its first empty piece; at most ten patterns.
    auto t = PrepareCMS({"X^a*b**c*", "Y^1*2*3*4*5*6*7*8*9*10*11*"}, {"X^x.org", "Y^y.org"});
    // The two asterisks after b enclose an empty piece, which ends the list, so c is not read.
    EXPECT_EQ(t[0].Patterns, (std::vector<std::string>{"a", "b"}));
    // Eleven pieces are given and the last one is dropped.
    EXPECT_EQ(t[1].Patterns.size(), 10u);
    EXPECT_EQ(t[1].Name, "Y");
}

TEST(DomainTools, CMSCheckerFetchesEachStartPage) {
    test::ScopedMainLoop ml;
    test::FixtureServer srv;
    srv.page("/", "<html><link href='/wp-content/x.css'></html>");
    srv.page("/", "<html>nothing</html>", "text/html", "www.site.test");
    auto worker = std::make_unique<TCMSThread>();
    // Fills both the name and the address cell when no signature matches.
    worker->UnknownText = "Unknown!";
    auto r = RunTool(ml, {srv.siteUrl("/"), srv.siteUrl("/", "www.site.test"), "http://127.0.0.1:1/"},
                     std::move(worker));
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0], (std::vector<std::string>{"site.test", "WordPress", "https://wordpress.org"}));
    EXPECT_EQ(r.rows[1], (std::vector<std::string>{"www.site.test", "Unknown!", "Unknown!"}));
    // A site that cannot be fetched is shown as unknown and does not shorten the list.
    EXPECT_EQ(r.rows[2][1], "Unknown!");
}

// The window runs a check on a worker; here the test thread is that worker.
template <class Check, class Result>
Result RunCheck(test::ScopedMainLoop&, Check& check) {
    // Run blocks until it has the result, so unlike RunTool there is no loop to pump and no
    // deadline.
    return check.Run();
}

// The check fetches the page itself, sends its text to the service and turns the two tables of the
// answer into rows of text.
TEST(DomainTools, KeywordDensitySendsThePageTextAndReadsTheTables) {
    test::ScopedMainLoop ml;
    test::FakeMakerService fake;
    fake.server().page("/article", "<p>seo text + more</p>");
    fake.OnDomainData = [](const test::DomainDataCall&) {
        return std::string(R"({"error":"","main":{"text_len":120,"Text_Len":5,"other":"x"},
            "wordstat":[["seo","12","3.5","40","2.1"],["text",4,1.5,10,0.5]]})");
    };
    TKeywordDensityCheck check(KeywordDensityAddress(fake.server().siteUrl("/article"), "", nullptr));
    auto r = RunCheck<TKeywordDensityCheck, TKeywordDensityResult>(ml, check);
    EXPECT_EQ(r.Warning, "");
    ASSERT_EQ(r.Stats.size(), 3u);
    // The known member text_len gets a translated label. The match is case-sensitive: Text_Len and
    // other are listed under their raw names, in the order of the answer.
    EXPECT_EQ(r.Stats[0], (std::pair<std::string, std::string>{GetLangMsg("nameTotTextLength"), "120"}));
    EXPECT_EQ(r.Stats[1].first, "Text_Len");
    EXPECT_EQ(r.Stats[2].first, "other");
    ASSERT_EQ(r.Words.size(), 2u);
    // The first word row comes as strings and the second as numbers, and both must end up as text.
    EXPECT_EQ(r.Words[0], (std::array<std::string, 5>{"seo", "12", "3.5", "40", "2.1"}));
    EXPECT_EQ(r.Words[1][3], "10");
    auto calls = fake.domainCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Command, "text-semantic");
    EXPECT_EQ(calls[0].Argument, "yyy");
    // The text arrives unchanged; the plus sign and the spaces would be the first to suffer from
    // wrong form encoding.
    EXPECT_EQ(calls[0].Content, "<p>seo text + more</p>");
}

TEST(DomainTools, KeywordDensityAddressAndFailures) {
    std::string project;
    // With no address typed in, the project's URL is used, cut down to the start page. The out
    // parameter still receives the full project URL, and callers that do not need it pass null.
    EXPECT_EQ(KeywordDensityAddress("", "https://example.com/a/b", &project), "https://example.com/");
    EXPECT_EQ(project, "https://example.com/a/b");
    EXPECT_EQ(KeywordDensityAddress("", "", &project), "");
    // A typed address takes precedence over the project's, and its space is percent-encoded for
    // the request.
    EXPECT_EQ(KeywordDensityAddress("http://example.com/x y", "https://other.com", nullptr),
              "http://example.com/x%20y");
    // What the window's title names is what was fetched, as the user reads it.
    EXPECT_EQ(KeywordDensityPage("", "https://example.com/a/b"), "https://example.com/");
    EXPECT_EQ(KeywordDensityPage("", "example.com/a"), "http://example.com/");
    EXPECT_EQ(KeywordDensityPage("http://example.com/x y", "https://other.com"), "http://example.com/x y");

    test::ScopedMainLoop ml;
    test::FakeMakerService fake;
    fake.OnDomainData = [](const test::DomainDataCall& c) {
        // Tells a request with empty content from one with no content at all; just the first gets
        // the error text expected below.
        return c.HasContent && c.Content.empty() ? std::string(R"({"error":"empty text"})")
                                                 : std::string("not json");
    };
    // An unreachable page is sent as empty content.
    TKeywordDensityCheck check("http://127.0.0.1:1/");
    auto r = RunCheck<TKeywordDensityCheck, TKeywordDensityResult>(ml, check);
    // The failed page fetch does not stop the check: the service is still asked, and its error
    // text becomes the result.
    EXPECT_EQ(r.Error, "empty text");
    // A malformed answer for a page that was fetched is a warning about the answer, not about
    // the page, and no crash: no JSON, or JSON without the tables.
    fake.server().page("/p", "text");
    for (const char* answer : {"not json", R"({"error":"","main":[1]})", R"({"error":"","main":{}})"}) {
        // Each answer needs a fresh handler; the pointer is captured by value, so it does not
        // follow the loop variable.
        fake.OnDomainData = [answer](const test::DomainDataCall&) { return std::string(answer); };
        TKeywordDensityCheck check2(fake.server().siteUrl("/p"));
        r = RunCheck<TKeywordDensityCheck, TKeywordDensityResult>(ml, check2);
        EXPECT_EQ(r.Warning, GetLangMsg("The web service answered with text that could not be read"))
            << answer;
        EXPECT_NE(r.Warning, GetLangMsg("nameErrorGetPage"));
        EXPECT_TRUE(r.Stats.empty()) << answer;
    }
    // One fetch for each of the three passes; the first check used an unreachable address and does
    // not count here.
    EXPECT_EQ(fake.server().hits("/p"), 3);
    // A service that cannot be reached is named as such, not as the page.
    AppConfig().Service.SiteURL = "https://127.0.0.1:1";
    // The new address must be published before check3 runs, so this order of steps has to stay.
    PublishConfigSnapshot();
    TKeywordDensityCheck check3(fake.server().siteUrl("/p"));
    r = RunCheck<TKeywordDensityCheck, TKeywordDensityResult>(ml, check3);
    const std::string unreachable = GetLangMsg("The web service could not be reached: %s");
    // The message ends in a placeholder, so just the part before %s can be compared as a prefix.
    EXPECT_EQ(r.Warning.rfind(unreachable.substr(0, unreachable.find("%s")), 0), 0u) << r.Warning;
    // Without the two characters of %s the fixed text is size - 2 long; anything longer proves
    // that a reason was filled in.
    EXPECT_GT(r.Warning.size(), unreachable.size() - 2) << r.Warning;
    // The page was fetched once more, which shows that the fetch comes before the contact with the
    // service.
    EXPECT_EQ(fake.server().hits("/p"), 4);
}

// Members of page_data become rows grouped under captions, and the title and body texts are
// returned separately.
TEST(DomainTools, TextRelevanceRows) {
    test::ScopedMainLoop ml;
    test::FakeMakerService fake;
    fake.server().page("/page", "<title>T</title><p>body</p>");
    fake.OnDomainData = [](const test::DomainDataCall&) {
        return std::string(R"({"error":"","page_data":{"title":"The title","title_num_chars":9,"rel_title":45,
            "body":"Body text","rel_body_exact":"3","rel_page":"61","nofollow_links_count":2,"unknown":1}})");
    };
    // Input of nothing but spaces counts as missing, for the address and for the query.
    EXPECT_EQ(CheckTextRelevanceInput(" ", "q"), TTextRelevanceInput::NoURL);
    EXPECT_EQ(CheckTextRelevanceInput("http://x", "  "), TTextRelevanceInput::NoQuery);
    // Checking the input sends no request, so a caller can do it before starting a worker.
    EXPECT_EQ(fake.server().totalHits(), 0);

    TTextRelevanceCheck check(fake.server().siteUrl("/page"), "seo tools");
    auto r = RunCheck<TTextRelevanceCheck, TTextRelevanceResult>(ml, check);
    auto row = [](std::string c, std::string p, std::string v) { return TTextRelevanceRow{c, p, v}; };
    // A caption row has empty other cells, and its values follow with an empty caption. Relevance
    // values gain a percent sign, so 45 becomes 45%, while the exact match count stays 3. The
    // members nofollow_links_count and unknown give no row.
    std::vector<TTextRelevanceRow> want = {
        row("Title", "", ""),
        row("", GetLangMsg("nameTitleLen"), "9"),
        row("", GetLangMsg("nameTitleRelevance"), "45%"),
        row(GetLangMsg("nameDescription"), "", ""),
        row("", GetLangMsg("nameExactQueryMatch"), "3"),
        row(GetLangMsg("nameRelevance"), "", ""),
        row("", GetLangMsg("namePageRelevance"), "61%"),
    };
    // Asserted, not just expected, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(r.Rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.Rows[i].Caption, want[i].Caption) << i;
        EXPECT_EQ(r.Rows[i].Param, want[i].Param) << i;
        EXPECT_EQ(r.Rows[i].Value, want[i].Value) << i;
    }
    EXPECT_EQ(r.Title, "The title");
    EXPECT_EQ(r.Body, "Body text");
    auto calls = fake.domainCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Command, "text-analize");
    EXPECT_EQ(calls[0].Argument, "query^seo tools");
    EXPECT_EQ(calls[0].Content, "<title>T</title><p>body</p>");

    // A failing service request ends with no rows and no message.
    fake.OnDomainData = [](const test::DomainDataCall&) { return std::string("<html>500</html>"); };
    TTextRelevanceCheck check2(fake.server().siteUrl("/page"), "q");
    r = RunCheck<TTextRelevanceCheck, TTextRelevanceResult>(ml, check2);
    // The rows of the first check must not carry over into the result of the second.
    EXPECT_TRUE(r.Rows.empty());
}

TEST(DomainTools, OnePageChecksWithoutServiceSayWhyAndFetchNothing) {
    test::ScopedMainLoop ml;
    test::FixtureServer site;
    site.page("/page", "<p>text</p>");
    // No service address (the default).
    TKeywordDensityCheck density(site.siteUrl("/page"));
    const auto d = RunCheck<TKeywordDensityCheck, TKeywordDensityResult>(ml, density);
    EXPECT_EQ(d.Warning, GetLangMsg("The web service address is not set"));
    TTextRelevanceCheck relevance(site.siteUrl("/page"), "q");
    const auto r = RunCheck<TTextRelevanceCheck, TTextRelevanceResult>(ml, relevance);
    EXPECT_EQ(r.Warning, GetLangMsg("The web service address is not set"));
    EXPECT_TRUE(r.Rows.empty());
    // The service address is checked before the page is requested, so a check that cannot succeed
    // does not load the site.
    EXPECT_EQ(site.totalHits(), 0);
}

// The extension is recognised in any letter case but just at the end of the name, so
// domains.csv.txt still gets one.
TEST(DomainTools, CSVExportAppendsTheExtensionOnce) {
    EXPECT_EQ(CSVFileNameWithExtension("domains"), "domains.csv");
    EXPECT_EQ(CSVFileNameWithExtension("domains.csv"), "domains.csv");
    EXPECT_EQ(CSVFileNameWithExtension("domains.CSV"), "domains.CSV");
    EXPECT_EQ(CSVFileNameWithExtension("domains.csv.txt"), "domains.csv.txt.csv");

    test::TempDir dir;
    // Writes the title, then each table as a header line and its rows, then the closing line, with
    // a blank line between these parts. The returned name includes the added extension.
    std::string file = ExportDomainToolCSV(
        (dir.path() / "whois").string(), "Whois",
        {{{"Domain", "CMS"}, {{"a.com", "WordPress"}, {"b.com", "x,y"}}}, {{"Word"}, {{"seo"}}}},
        "Generated with Kestrova");
    EXPECT_EQ(file, (dir.path() / "whois.csv").string());
    // Binary mode keeps the \r\n line ends, which text mode would change on Windows.
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The UTF-8 byte order mark is three bytes long and optional here; removing it lets one
    // comparison serve both cases.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // A second export is opened just to learn the separator in use, so the expected text does not
    // assume a comma.
    TCSVExport probe((dir.path() / "probe.csv").string());
    const std::string sep = probe.Separator();
    probe.Close();
    // Whether x,y needs quotes depends on the separator, so the expected cell goes through the
    // same quoting function.
    EXPECT_EQ(text, "Whois\r\n\r\nDomain" + sep + "CMS\r\na.com" + sep + "WordPress\r\nb.com" + sep +
                        TCSVExport::QuoteCell("x,y", sep) +
                        "\r\n\r\nWord\r\nseo\r\n\r\nGenerated with Kestrova\r\n");
}

}  // namespace
}  // namespace kes
