// Index checks: the four answer readers, request forms, progress, and the checker against a
// loopback stand-in service (codes that go on and codes that stop, HTTP errors, a closed
// port, in-memory projects).
#include "analysis/index_checker.h"

#include <gtest/gtest.h>

#include "analysis_fixture.h"
#include "support/fixture_server.h"

using namespace std::chrono_literals;

namespace kes {
namespace {

// Wraps the inner elements in the envelope shared by the Yandex and Google XML readers, so the
// cases show just what differs.
std::string YandexAnswer(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><yandexsearch version=\"1.0\"><response>" + inner +
           "</response></yandexsearch>";
}

// An answer yields three things: the page's state, whether the worker may go on, and an error text
// for the log. They vary independently, so each case states all three.
TEST(IndexAnswerTest, YandexXML) {
    struct Case {
        std::string body;
        TPageIndexing result;
        bool canGo;
        bool error;
    };
    // Code 15 is an ordinary negative answer without an error text. Codes 32 and 33 stop the
    // worker, 55 skips the page and goes on, and 2 stands for any other code. The code may be an
    // attribute or a child element. An error without a code is ignored, so the found element
    // decides. Broken XML reports an error, while a foreign root element is just not available.
    const Case cases[] = {
        {YandexAnswer("<found priority=\"all\">3</found>"), ndxIndexed, true, false},
        {YandexAnswer("<error code=\"15\">Nothing found</error>"), ndxNotIndexed, true, false},
        {YandexAnswer("<error><code>32</code>Limit reached</error>"), ndxSkipped, false, true},
        {YandexAnswer("<error code=\"33\">Limit</error>"), ndxSkipped, false, true},
        {YandexAnswer("<error code=\"55\">Try later</error>"), ndxSkipped, true, true},
        {YandexAnswer("<error code=\"2\">Bad query</error>"), ndxSkippedError, true, true},
        {YandexAnswer("<error>no code</error><found>1</found>"), ndxIndexed, true, false},
        {YandexAnswer("<results/>"), ndxNA, true, false},
        {"<other><response><found/></response></other>", ndxNA, true, false},
        {"<yandexsearch><response><found>", ndxNA, true, true},
        {"", ndxNA, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const TIndexAnswer a = ReadYandexXMLAnswer(c.body);
        EXPECT_EQ(a.Result, c.result);
        EXPECT_EQ(a.CanGo, c.canGo);
        // Just the presence of an error text is compared, so the wording may change freely.
        EXPECT_EQ(!a.ErrorText.empty(), c.error);
    }
    // Entities are neither expanded nor fetched.
    const TIndexAnswer x = ReadYandexXMLAnswer(
        "<?xml version=\"1.0\"?><!DOCTYPE y [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<yandexsearch><response><error code=\"7\">&e;</error></response></yandexsearch>");
    // The code is still read although the document declares an entity, so the declaration does not
    // spoil the answer.
    EXPECT_EQ(x.Result, ndxSkippedError);
    // The entity names a local file whose lines would contain root:, so finding that in the error
    // text would mean the file had been read.
    EXPECT_EQ(x.ErrorText.find("root:"), std::string::npos);
}

TEST(IndexAnswerTest, GoogleXML) {
    const std::string cmp = IndexURLCompare("https://www.site.test/page");
    EXPECT_EQ(cmp, "site.test/page");
    // The first group holds another site, so the reader has to look past it to find the page in
    // the second.
    auto answer = [](const std::string& urls) {
        return YandexAnswer(
            "<results><grouping><group><doc><url>https://other.test/</url></doc></group>"
            "<group><doc><url>" +
            urls + "</url></doc></group></grouping></results>");
    };
    // A found document counts only when it is the page itself, after the same normalisation.
    const std::pair<const char*, TPageIndexing> found[] = {
        {"https://www.site.test/page", ndxIndexed},    {"http://SITE.test/page#top", ndxIndexed},
        {" https://site.test/page ", ndxIndexed},      {"https://site.test/else", ndxNotIndexed},
        {"https://site.test/page-2", ndxNotIndexed},   {"https://site.test/page/sub", ndxNotIndexed},
        {"https://site.test/page?x=1", ndxNotIndexed}, {"https://other.test/site.test/page", ndxNotIndexed},
        {"https://mysite.test/page", ndxNotIndexed},
    };
    // Equality is required, not containment: page-2, page/sub and mysite.test/page all contain the
    // page's text or part of it and still do not count.
    for (const auto& [url, result] : found) {
        SCOPED_TRACE(url);
        EXPECT_EQ(ReadGoogleXMLAnswer(answer(url), cmp).Result, result);
    }
    // Escaped letters and a bare host name the same page as the crawl's URL.
    EXPECT_EQ(
        ReadGoogleXMLAnswer(answer("https://site.test/%D0%BA%D0%BE%D1%82"), "https://site.test/кот").Result,
        ndxIndexed);
    EXPECT_EQ(
        ReadGoogleXMLAnswer(answer("https://www.site.test"), IndexURLCompare("http://site.test/")).Result,
        ndxIndexed);
    // Without a grouping the answer says nothing about the page, which differs from a list that
    // lacks it.
    EXPECT_EQ(ReadGoogleXMLAnswer(YandexAnswer("<results/>"), cmp).Result, ndxNA);
    EXPECT_EQ(ReadGoogleXMLAnswer(YandexAnswer("<error code=\"15\"/>"), cmp).Result, ndxNotIndexed);
    // The error has no code and is passed over, and the empty grouping that follows gives no
    // verdict either.
    EXPECT_EQ(ReadGoogleXMLAnswer(YandexAnswer("<error>x</error><results><grouping/></results>"), cmp).Result,
              ndxNA);
}

TEST(IndexAnswerTest, SerpJSON) {
    const std::string cmp = "site.test/page";
    struct Case {
        std::string body;
        TPageIndexing result;
        bool canGo;
        std::string error;
    };
    // An unfinished JSON text: each case adds its entries and closes the array and the two objects
    // with ]}}.
    const std::string ok = R"({"json":{"search_metadata":{"status":"success"},"res":[)";
    // Just position 1 counts, wherever it stands in the list, and of two such entries the first
    // decides. An empty res means not indexed, while a missing one is a format error. Code 101 has
    // its own text, the others use error_des. Codes 101, 103 and 302 stop the worker, 500 does
    // not, and a status other than success or error leaves the page open.
    const Case cases[] = {
        {ok +
             R"({"position":2,"link":"https://site.test/page"},{"position":1,"link":"https://site.test/page"}]}})",
         ndxIndexed, true, ""},
        {ok +
             R"({"position":1,"link":"https://other.test/"},{"position":1,"link":"https://site.test/page"}]}})",
         ndxNotIndexed, true, ""},
        // A link that only contains the page's URL is another page.
        {ok + R"({"position":1,"link":"https://site.test/page-2"}]}})", ndxNotIndexed, true, ""},
        {ok + R"({"position":1,"link":"https://www.Site.test/page"}]}})", ndxIndexed, true, ""},
        {ok + "]}}", ndxNotIndexed, true, ""},
        {R"({"json":{"search_metadata":{"status":"success"}}})", ndxSkippedError, true, "JSON Format Error"},
        {R"({"json":{}})", ndxSkippedError, true, "JSON Format Error"},
        {"garbage", ndxSkippedError, true, "JSON Format Error"},
        {R"({"json":{"search_metadata":{"status":"error","error_code":101}}})", ndxSkippedError, false,
         "Invalid API Key"},
        {R"({"json":{"search_metadata":{"status":"error","error_code":103}},"error_des":"No money"})",
         ndxSkipped, false, "No money"},
        {R"({"json":{"search_metadata":{"status":"error","error_code":302}},"error_des":"Nothing"})",
         ndxNotIndexed, false, "Nothing"},
        {R"({"json":{"search_metadata":{"status":"error","error_code":500}},"error_des":"Odd"})",
         ndxSkippedError, true, "Odd"},
        {R"({"json":{"search_metadata":{"status":"queued"}}})", ndxNA, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const TIndexAnswer a = ReadSerpJSONAnswer(c.body, cmp);
        EXPECT_EQ(a.Result, c.result);
        EXPECT_EQ(a.CanGo, c.canGo);
        // An empty expectation requires that there is no error text at all; otherwise a part of it
        // is enough.
        if (c.error.empty())
            EXPECT_TRUE(a.ErrorText.empty()) << a.ErrorText;
        else
            EXPECT_NE(a.ErrorText.find(c.error), std::string::npos) << a.ErrorText;
    }
}

TEST(IndexAnswerTest, MakerJSON) {
    EXPECT_EQ(ReadMakerJSONAnswer(R"({"error":0})").Result, ndxIndexed);
    // A missing error member counts as zero, that is, as indexed.
    EXPECT_EQ(ReadMakerJSONAnswer("{}").Result, ndxIndexed);
    EXPECT_EQ(ReadMakerJSONAnswer(R"({"error":15})").Result, ndxNotIndexed);
    // Unlike in the Yandex reader, code 55 skips the page without an error text, so nothing would
    // be logged for it.
    const auto s55 = ReadMakerJSONAnswer(R"({"error":55})");
    EXPECT_EQ(s55.Result, ndxSkipped);
    EXPECT_TRUE(s55.ErrorText.empty());
    // The same code means not indexed to the SERP reader but skipped here; both stop the worker.
    // The readers' code tables must therefore be kept apart.
    const auto s302 = ReadMakerJSONAnswer(R"({"error":302,"error_des":"Stop"})");
    EXPECT_EQ(s302.Result, ndxSkipped);
    EXPECT_FALSE(s302.CanGo);
    const auto other = ReadMakerJSONAnswer(R"({"error":9,"error_des":"Odd"})");
    EXPECT_EQ(other.Result, ndxSkippedError);
    EXPECT_TRUE(other.CanGo);
}

TEST(IndexRequestTest, FormsCountsAndProgress) {
    // The space and the URL's own colon and slashes must be percent-encoded, or the page's address
    // would mix with the parameters of the request.
    const std::string page = "https://www.site.test/a b";
    EXPECT_EQ(BuildIndexRequestURL(idxYD_XMLRiver, "http://h/x?key=1", page),
              "http://h/x?key=1&query=url:https%3A%2F%2Fwww.site.test%2Fa%20b");
    EXPECT_EQ(BuildIndexRequestURL(idxGL_XMLStock, "L", page),
              "L&query=site:https%3A%2F%2Fwww.site.test%2Fa%20b");
    EXPECT_EQ(BuildIndexRequestURL(idxYD_XMLProxy, "L", "http://s/"),
              "L&system=yandex&query=url:http%3A%2F%2Fs%2F");
    EXPECT_EQ(BuildIndexRequestURL(idxYD_SerpRiver, "L", "http://s/"),
              "L&system=yandex&query=url:http%3A%2F%2Fs%2F&output_format=json");
    EXPECT_EQ(BuildIndexRequestURL(idxGL_SerpRiver, "L", "http://s/"),
              "L&system=google&domain=com&query=site:http%3A%2F%2Fs%2F&result_cnt=10&hl=en&gl=US"
              "&location=Texas,United%20States&device=desktop");
    EXPECT_EQ(BuildIndexRequestURL(idxYD_Quorvin, "L", "http://s/"), "L&url=http%3A%2F%2Fs%2F");
    // Both spellings of the host are asked for in one query, without the scheme.
    EXPECT_EQ(PrepareMultiURLRequest("https://www.site.test/p"), "url:site.test/p | url:www.site.test/p");
    EXPECT_EQ(IndexProviderOf(idxGL_XMLRiver).Reader, irGoogleXML);
    EXPECT_EQ(IndexProviderOf(idxGL_XMLRiver).PauseMs, 300);

    // Up to 3 pages use one worker, 4 to 10 use two and 11 use four; the checker tests below rely
    // on these bounds.
    EXPECT_EQ(IndexCheckThreadCount(3), 1);
    EXPECT_EQ(IndexCheckThreadCount(4), 2);
    EXPECT_EQ(IndexCheckThreadCount(10), 2);
    EXPECT_EQ(IndexCheckThreadCount(11), 4);
    EXPECT_DOUBLE_EQ(IndexCheckProgress(99, 100), 0.99);
    // The plain quotient is 0.995, but with pages still open the value is held at 0.98, so it
    // cannot be rounded up to a finished run. Just the full count gives 1.0.
    EXPECT_DOUBLE_EQ(IndexCheckProgress(995, 1000), 0.98);
    EXPECT_DOUBLE_EQ(IndexCheckProgress(1000, 1000), 1.0);
    // With no pages the result is 0 and not a division by zero.
    EXPECT_DOUBLE_EQ(IndexCheckProgress(0, 0), 0.0);
}

// Supplies a checker wired to the fixture's database and project, and gathers its error messages
// in a list that the tests compare.
class IndexCheckerTest : public test::AnalysisTest {
protected:
    std::unique_ptr<TIndexChecker> Checker(TIndexCheckQueue& queue, const std::string& link,
                                           TIndexCheckerMode mode = idxYD_XMLRiver) {
        auto ck = std::make_unique<TIndexChecker>(queue, &db);
        TIndexCheckerData data;
        data.Mode = mode;
        data.XMLLink = link;
        ck->SetCheckerData(&data);
        ck->Project = &project;
        // Replaces the provider's pause between requests, such as the 300 ms seen above, to keep
        // the tests quick.
        ck->PauseOverrideMs = 0;
        // Taken from the queue at this moment, so pages must be queued before Checker is called.
        // The number decides how many workers start.
        ck->TotalPages = static_cast<int>(queue.Count());
        ck->OnLogMessage = [this](TMessageLvl lvl, const std::string&, const std::string& m) {
            if (lvl == Lvl_Error) errors.push_back(m);
        };
        return ck;
    }
    bool Run(TIndexChecker& ck) {
        int done = 0;
        // Set before Start, so that a run which ends very quickly is not missed.
        ck.OnDone = [&](TProcessingPool*) { ++done; };
        // A refused start returns at once, as OnDone would not be worth waiting for.
        if (!ck.Start()) return false;
        return WaitFor([&] { return done > 0; });
    }
    std::vector<std::string> errors;
};

TEST_F(IndexCheckerTest, AnswersGoToPagesAndTable) {
    test::FixtureServer srv;
    srv.handler("/xml", [](const test::FixtureRequest& r) -> test::FixtureResponse {
        // The query is searched in its encoded form, which is why the markers below are written
        // %2Fout and %2Fstop.
        auto has = [&](const char* s) { return r.query.find(s) != std::string::npos; };
        std::string body = YandexAnswer("<found>1</found>");
        if (has("%2Fout")) body = YandexAnswer("<error code=\"15\">none</error>");
        if (has("%2Fstop")) body = YandexAnswer("<error code=\"32\">Daily limit</error>");
        return {.contentType = "text/xml", .body = body};
    });
    auto* in = Html("http://site.test/in");
    auto* out = Html("http://site.test/out");
    auto* stop = Html("http://site.test/stop");
    auto* after = Html("http://site.test/after");
    // The pages need their table rows before the run, because the checks below read the results
    // back from those rows by ID.
    InsertRows();
    TIndexCheckQueue queue;
    for (TURIHTML* p : {in, out, stop, after}) queue.Enqueue(p);
    auto ck = Checker(queue, srv.url("/xml?user=1&key=SECRET"));
    // The queue holds four pages, which would start two workers. Stating three gives one, so the
    // pages are handled in the order they were queued.
    ck->TotalPages = 3;  // one worker for three pages
    ASSERT_TRUE(Run(*ck));
    EXPECT_EQ(in->Indexing(), ndxIndexed);
    EXPECT_EQ(out->Indexing(), ndxNotIndexed);
    EXPECT_EQ(stop->Indexing(), ndxSkipped);
    // Code 32 ends the worker after its page; with two workers the other one may have taken
    // the last page already.
    EXPECT_GT(in->RareData()->IndexingCheckDate, 40000.0);
    // The table stores 1 for an indexed page and 2 for one that is not.
    EXPECT_DOUBLE_EQ(Column("yndx_indexed", in->ID), 1.0);
    EXPECT_DOUBLE_EQ(Column("yndx_indexed", out->ID), 2.0);
    // The date in the table must be the one kept in memory, not a second reading of the clock.
    EXPECT_NEAR(Column("yndx_index_date", in->ID), in->RareData()->IndexingCheckDate, 1e-9);
    ASSERT_FALSE(errors.empty());
    // The request address contains the user's key, which must not reach the log.
    for (const auto& e : errors) EXPECT_EQ(e.find("SECRET"), std::string::npos);
    EXPECT_NE(errors.back().find("Daily limit"), std::string::npos);
    const auto req = srv.lastRequest("/xml");
    ASSERT_TRUE(req);
    // The key does go to the service itself, with the page's encoded address appended after the
    // link's own parameters.
    EXPECT_NE(req->query.find("user=1&key=SECRET&query=url:http%3A%2F%2Fsite.test%2F"), std::string::npos);
}

// An HTTP error and a refused connection both end the worker after one page, and that page keeps
// its unknown state instead of being marked as not indexed.
TEST_F(IndexCheckerTest, ServerErrorAndClosedPortEndTheWorker) {
    test::FixtureServer srv;
    srv.route("/xml", {.status = 503, .contentType = "text/plain", .body = "busy"});
    auto* a = Html("http://site.test/a");
    auto* b = Html("http://site.test/b");
    InsertRows();
    TIndexCheckQueue queue;
    queue.Enqueue(a);
    queue.Enqueue(b);
    auto ck = Checker(queue, srv.url("/xml?key=SECRET"));
    ASSERT_TRUE(Run(*ck));
    EXPECT_EQ(a->Indexing(), ndxNA);
    // Two pages start one worker, so page b is still queued; the second checker below takes it
    // from the same queue.
    EXPECT_EQ(queue.Count(), 1u);  // the worker ended after its first page
    EXPECT_EQ(ck->PagesDone(), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("503"), std::string::npos);

    errors.clear();
    auto closed = Checker(queue, "http://127.0.0.1:1/xml?key=SECRET");
    ASSERT_TRUE(Run(*closed));
    EXPECT_EQ(b->Indexing(), ndxNA);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].find("SECRET"), std::string::npos) << errors[0];
    // The address without its query stays in the message, so the user can still see which service
    // failed.
    EXPECT_NE(errors[0].find("127.0.0.1:1/xml"), std::string::npos) << errors[0];
}

TEST_F(IndexCheckerTest, InMemoryProjectAndThreadsByQueueSize) {
    test::FixtureServer srv;
    srv.route("/json", {.contentType = "application/json", .body = R"({"error":0})"});
    TIndexCheckQueue queue;
    // Eleven is the smallest number of pages in this test's terms that starts four workers.
    for (int i = 0; i < 11; ++i) queue.Enqueue(Html("http://site.test/p" + std::to_string(i)));
    // Any attempt to write would now fail on the missing table, and the empty error list at the
    // end shows that none was reported.
    db.ExecSQLChecked("DROP TABLE pg7");  // nothing may be written
    TProject mem;
    mem.SetInMemory(true);
    auto ck = Checker(queue, srv.url("/json?k=1"), idxYD_Quorvin);
    ck->Project = &mem;
    int done = 0;
    ck->OnDone = [&](TProcessingPool*) { ++done; };
    ASSERT_TRUE(ck->Start());
    // Read straight after Start, while the number of workers still reflects the size of the queue.
    EXPECT_EQ(ck->ActiveThreads(), 4);
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_EQ(ck->PagesDone(), 11);
    EXPECT_DOUBLE_EQ(ck->Progress(), 1.0);
    for (int i = 0; i < Store().Items().Count(); ++i)
        EXPECT_EQ(static_cast<TURIHTML*>(Store().Items()[i])->Indexing(), ndxIndexed);
    EXPECT_TRUE(errors.empty());

    // Built directly and not through Checker, so SetCheckerData has not been called on it.
    TIndexChecker none(queue, &db);
    EXPECT_FALSE(none.Start());  // no provider: nothing starts
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

// Covers which pages are queued and how their earlier state is reset, without running a checker.
class IndexQueueTest : public test::AnalysisTest {};

TEST_F(IndexQueueTest, FillingTheQueue) {
    auto* a = Html("http://site.test/a");
    auto* b = Html("http://site.test/b");
    auto* c = Html("http://site.test/c");
    // Stored as the fourth item, index 3. It must be left out by each way of filling the queue.
    AddPage(ptImage, "http://site.test/i.png");
    a->SetIndexing(ndxIndexed);
    b->SetIndexing(ndxSkippedError);
    c->SetIndexing(ndxNotIndexed);
    TIndexCheckQueue queue;
    // Every page indexed or not: only the unknown, skipped and failed ones are queued again.
    EXPECT_EQ(QueueIndexCheckSkipped(Store().Items(), queue), 1);
    // A page that is queued again loses its earlier result, so a stale failure is not shown while
    // it waits.
    EXPECT_EQ(b->Indexing(), ndxNA);
    EXPECT_EQ(c->Indexing(), ndxNotIndexed);
    // The null entry and the image are skipped, so the count is 1. Page a keeps its indexed state
    // this time, unlike with the two other ways of filling.
    EXPECT_EQ(QueueIndexCheckPages({a, nullptr, Store().Items()[3]}, queue), 1);
    EXPECT_EQ(a->Indexing(), ndxIndexed);
    EXPECT_EQ(QueueIndexCheckAll(Store().Items(), Store().Items(), queue), 3);
    EXPECT_EQ(a->Indexing(), ndxNA);
    // The three fills reported 1 + 1 + 3 pages, yet three remain, so filling with all pages leaves
    // no page queued twice.
    EXPECT_EQ(queue.Count(), 3u);
    c->SetIndexing(ndxIndexed);
    TIndexCheckQueue none;
    // After the full fill a and b are unknown again and c has just been set to indexed, which
    // leaves two of the three pages.
    EXPECT_EQ(QueueIndexCheckSkipped(Store().Items(), none), 3 - 1);
}

}  // namespace
}  // namespace kes
