// XPath 3.1 and XQuery 3.1 rules on the Java engine: the real Saxon-HE process (installed by
// tools/install-deps.sh), started once for the whole program.
#include "html/xquery_engine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "html/query_engine.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace kes {
namespace {

std::string Catalog() {
    std::ifstream in(test::TestDataDir() + "/scraping/catalog.html", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using V = std::vector<std::string>;

V Strings(const TQueryAnswer& a) {
    V out;
    if (!a.Ok) return {"error: " + a.Error};
    for (auto& v : nlohmann::json::parse(a.Json)) {
        std::string s = v.is_string() ? v.get<std::string>() : v.dump();
        size_t b = s.find_first_not_of(" \n\t"), e = s.find_last_not_of(" \n\t");
        out.push_back(b == std::string::npos ? "" : s.substr(b, e - b + 1));
    }
    return out;
}

V Query(THtmlQueryDocument& doc, const std::string& q, TQueryKind kind,
        TExtractKind ex = TExtractKind::TextContent, const std::string& attr = "") {
    return Strings(ProcessQuery(doc, q, attr, kind, ex));
}

// Runs a query that never ends and kills the engine process under it once a query thread of
// the engine has taken it up.
TQueryAnswer KilledUnderAQuery(THtmlQueryDocument& doc, int pid) {
    SetXQueryTimeLimit(std::chrono::seconds(30));
    std::thread killer([pid] {
        // Killed all the same if it never starts: the query's answer then says what went wrong.
        test::WaitUntil([] { return XQueryEngineRunning() > 0; });
        ::kill(pid, SIGKILL);
    });
    TQueryAnswer a = ProcessQuery(doc, "declare function local:f($x) { local:f($x + 1) }; local:f(1)", "",
                                  TQueryKind::XQuery, TExtractKind::TextContent);
    killer.join();
    return a;
}

class XQueryEngine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(XQueryEngineAvailable(&why)) << why;
    }
    void TearDown() override { SetXQueryTimeLimit(std::chrono::seconds(10)); }
};

TEST_F(XQueryEngine, NewerLanguageRulesRun) {
    THtmlQueryDocument doc(Catalog());
    struct Case {
        const char* query;
        TQueryKind kind;
        V expected;
    };
    const Case cases[] = {
        {"for $a in //a[@href] return string($a/@href)",
         TQueryKind::XQuery,
         {"/tea/green", "/tea/black", "/tea/mate"}},
        {"//li ! normalize-space(span)", TQueryKind::XPath, {"4.50", "3.20", "6.00"}},
        {"declare function local:twice($x) { 2 * $x }; local:twice(count(//li))", TQueryKind::XQuery, {"6"}},
        {"if (count(//li) > 2) then 'many' else 'few'", TQueryKind::XPath, {"many"}},
        {"some $p in //span satisfies number($p) > 5", TQueryKind::XQuery, {"true"}},
        {"every $p in //span satisfies number($p) > 5", TQueryKind::XPath, {"false"}},
        {"string-join(//li/@data-sku, ',')", TQueryKind::XPath, {"T-1,T-2,T-3"}},
        {"tokenize(//p[@class='note'], '\\s+')[1]", TQueryKind::XPath, {"Ships"}},
        {"//a[matches(., '^b', 'i')]/string()", TQueryKind::XPath, {"Black tea"}},
        {"replace(//h1, 'Teas', 'Coffees')", TQueryKind::XPath, {"Coffees"}},
        {"format-number(sum(//span/number()), '#.00')", TQueryKind::XPath, {"13.70"}},
        {"distinct-values(//li/@class)", TQueryKind::XQuery, {"item", "item sale"}},
        // Maps and arrays give their members: a map by the order of its keys.
        {"map { 'b': count(//li), 'a': [//h1/string(), true(), 2.5] }",
         TQueryKind::XQuery,
         {"Teas", "true", "2.5", "3"}},
        {"let $n := count(//a) return $n * 1.0", TQueryKind::XQuery, {"3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Query(doc, c.query, c.kind), c.expected) << c.query;
    EXPECT_TRUE(IsQueryValid("for $a in //a return $a/@href", TQueryKind::XQuery));
    EXPECT_TRUE(IsQueryValid("//h2 ! normalize-space()", TQueryKind::XPath));
}

TEST_F(XQueryEngine, ElementsFoundExtractAsOnTheXPath1Path) {
    THtmlQueryDocument doc(Catalog());
    // The same elements whichever engine runs the rule: "//li/a" runs on libxml2, the others
    // need the newer language.
    for (auto ex : {TExtractKind::TextContent, TExtractKind::OuterHTML, TExtractKind::InnerHTML}) {
        V fast = Query(doc, "//li/a", TQueryKind::XPath, ex);
        EXPECT_EQ(Query(doc, "//li/a ! .", TQueryKind::XPath, ex), fast);
        EXPECT_EQ(Query(doc, "for $a in //li/a return $a", TQueryKind::XQuery, ex), fast);
    }
    EXPECT_EQ(Query(doc, "//li[1]/a ! .", TQueryKind::XPath, TExtractKind::OuterHTML),
              (V{"<a href=\"/tea/green\">Green <b>tea</b></a>"}));
    EXPECT_EQ(Query(doc, "for $l in //li where $l/@class = 'item' return $l", TQueryKind::XQuery,
                    TExtractKind::TextContent, "data-sku"),
              (V{"T-1", "T-3"}));
    EXPECT_EQ(Query(doc, "(//meta[@name='description']/@content) ! .", TQueryKind::XPath),
              (V{"Tea & coffee"}));
    // Elements the query builds.
    EXPECT_EQ(Query(doc, "<r k='v'>{//h1/text()}</r>", TQueryKind::XQuery, TExtractKind::OuterHTML),
              (V{"<r k=\"v\">Teas</r>"}));
    EXPECT_EQ(Query(doc, "<r k='v'><b>{//h1/text()}</b></r>", TQueryKind::XQuery, TExtractKind::InnerHTML),
              (V{"<b>Teas</b>"}));
    EXPECT_EQ(Query(doc, "<r k='v'>x</r>", TQueryKind::XQuery, TExtractKind::TextContent, "K"), (V{"v"}));
}

TEST_F(XQueryEngine, PagesThatAreOddAsXmlStillAnswer) {
    struct Case {
        const char* html;
        const char* query;
        V expected;
    };
    const Case cases[] = {
        // An XHTML namespace declaration does not hide the elements from unprefixed names.
        {"<html xmlns='http://www.w3.org/1999/xhtml'><body><p>x</p></body></html>", "//p ! string()", {"x"}},
        // Undeclared prefixes, control characters, line breaks in attributes, comments with --.
        {"<p><svg:rect x='1'/>a\x01"
         "b</p><!-- a -- b --><i title='l1\nl2\r'>t</i>",
         "//*:rect/@x/string()",
         {"1"}},
        {"<p><svg:rect x='1'/>a\x01"
         "b</p>",
         "string(//p)",
         {"ab"}},
        {"<i title='l1\nl2\rl3'>t</i>", "//i/@title/string()", {"l1\nl2\rl3"}},
        {"", "count(//*)", {"0"}},
        {"just text", "count(//p)", {"1"}},
    };
    for (const auto& c : cases) {
        THtmlQueryDocument doc(c.html);
        EXPECT_EQ(Query(doc, c.query, TQueryKind::XPath), c.expected) << c.html;
    }
    // Content after </html> stands beside the root element: both paths still find every element.
    THtmlQueryDocument after("<html><body><p>a</p></body></html><p>b</p><!-- c --><p>d</p>");
    for (auto ex : {TExtractKind::TextContent, TExtractKind::OuterHTML})
        EXPECT_EQ(Query(after, "//p ! .", TQueryKind::XPath, ex), Query(after, "//p", TQueryKind::XPath, ex));
    EXPECT_EQ(Query(after, "count(/*) ! string()", TQueryKind::XPath),
              Query(after, "count(/*)", TQueryKind::XPath));
}

// Queries libxml2 compiles but cannot run go to the newer engine on every page, also where a
// page has the elements their predicates look at.
TEST_F(XQueryEngine, QueriesWithNewerFunctionsRunOnTheNewerEngine) {
    THtmlQueryDocument doc(
        "<h2>Chapter 1</h2><h2>Index</h2><img src='a.gif'><img src='b.png'>"
        "<span class='TAG'>x</span><span class='other'>y</span>");
    const struct {
        const char* query;
        V expected;
    } cases[] = {
        {"//h2[matches(., '^Chapter')]", {"Chapter 1"}},
        {"string(//img[ends-with(@src, '.png')]/@src)", {"b.png"}},
        {"//span[lower-case(@class) = 'tag']", {"x"}},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_TRUE(IsQueryValid(c.query, TQueryKind::XPath, &reason)) << c.query << ": " << reason;
        EXPECT_EQ(Query(doc, c.query, TQueryKind::XPath), c.expected) << c.query;
    }
}

// A listening socket on 127.0.0.1 that tells whether anything connected to it.
class TWatchedPort {
public:
    TWatchedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(a.sin_port);
    }
    ~TWatchedPort() { ::close(fd_); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool Connected() const {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Whether any process opened or read a file in a folder since the watch began.
class TWatchedFolder {
public:
    explicit TWatchedFolder(const std::filesystem::path& dir) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ACCESS) < 0)
            ADD_FAILURE() << "no watch";
    }
    ~TWatchedFolder() { ::close(fd_); }
    bool Touched() const {
        alignas(inotify_event) char buf[4096];
        return ::read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_ = -1;
};

// The engine started with a home folder of the test's own, named both ways Java could take it
// (HOME and user.home, which Java reads from the password database): files a query would make
// in a home folder show up there, and none may appear in the user's real home either.
class TOwnJavaHome {
public:
    TOwnJavaHome() {
        if (const char* h = std::getenv("HOME")) oldHome_ = h;
        ::setenv("HOME", home_.path().c_str(), 1);
        const auto script = bin_.file("java");
        std::ofstream(script) << "#!/bin/sh\nexec java -Duser.home='" << home_.path().string()
                              << "' \"$@\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        SetXQueryRuntime({.Java = script.string()});
    }
    ~TOwnJavaHome() {
        SetXQueryRuntime({});
        if (oldHome_)
            ::setenv("HOME", oldHome_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    // The files a query left in either home folder.
    std::vector<std::string> Made() const {
        std::vector<std::string> made;
        for (const auto& e : std::filesystem::directory_iterator(home_.path()))
            made.push_back(e.path().string());
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(pw->pw_dir, ec)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("java", 0) == 0 && name.find(".log") != std::string::npos &&
                    !realBefore_.count(name))
                    made.push_back(e.path().string());
            }
        }
        return made;
    }

private:
    test::TempDir home_, bin_;
    std::optional<std::string> oldHome_;
    std::set<std::string> realBefore_ = [] {
        std::set<std::string> names;
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(pw->pw_dir, ec))
                names.insert(e.path().filename().string());
        }
        return names;
    }();
};

std::string Stylesheet(const std::string& valueOf) {
    return "<xsl:stylesheet version=\"3.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:template match=\"/\"><xsl:value-of select=\"" +
           valueOf + "\"/></xsl:template></xsl:stylesheet>";
}

// A collation and an output method that name a class whose constructor writes java0.log into
// the home folder.
const std::string kLogCollation = "http://saxon.sf.net/collation?class=java.util.logging.FileHandler";
const std::string kLogMethod = "Q{http://saxon.sf.net/java-type}java.util.logging.FileHandler";

// A query sees the page and nothing else: files, the network, collections, modules, entities,
// the environment, the machine's properties and other code (stylesheets, modules) are refused
// with a reason, also when the page names the address; no file is opened, no connection made,
// and no reason names the program's working folder. Nothing a rule names as a Java class (a
// collation, an output method, a type, a function namespace) is loaded or constructed, also
// when the rule is only checked.
TEST_F(XQueryEngine, QueriesSeeOnlyThePage) {
    TOwnJavaHome javaHome;
    test::TempDir dir;
    const std::string secret = (dir.path() / "secret.txt").string();
    const std::string secretXml = (dir.path() / "secret.xml").string();
    {
        std::ofstream(secret) << "top secret";
        std::ofstream(secretXml) << "<s>top secret</s>";
    }
    ::setenv("KESTROVA_TEST_SECRET", "top secret", 1);
    TWatchedPort port;
    TWatchedFolder folder(dir.path());
    THtmlQueryDocument doc("<a href='file://" + secretXml + "'>local</a><a href='" + port.Url("/x.xml") +
                           "'>net</a>");
    auto transform = [](const std::string& stylesheet, const std::string& source) {
        return "let $r := transform(map{'stylesheet-text': '" + stylesheet + "', " + source +
               ", 'delivery-format': 'serialized'}) return string($r?output)";
    };
    const std::string copy = Stylesheet(".");
    const struct {
        std::string query;
        TQueryKind kind;
        const char* refused;
    } cases[] = {
        {transform(copy, "'source-location': 'file://" + secretXml + "'"), TQueryKind::XQuery, "stylesheet"},
        {transform(copy, "'source-location': '" + port.Url("/x.xml") + "'"), TQueryKind::XQuery,
         "stylesheet"},
        {transform(copy, "'source-location': string((//a)[1]/@href)"), TQueryKind::XQuery, "stylesheet"},
        {transform(copy, "'source-location': string((//a)[2]/@href)"), TQueryKind::XQuery, "stylesheet"},
        {transform(Stylesheet("system-property(''user.home'')"), "'source-node': parse-xml('<a/>')"),
         TQueryKind::XQuery, "stylesheet"},
        {"fn:transform(map{})?output", TQueryKind::XPath, "stylesheet"},
        {"system-property('user.dir')", TQueryKind::XPath, "system property"},
        {"load-xquery-module('urn:m')", TQueryKind::XQuery, "query module"},
        {"Q{http://saxon.sf.net/}doc('file://" + secretXml + "', map{})", TQueryKind::XPath,
         "reading the document"},
        {"doc('" + port.Url("/x.xml") + "')", TQueryKind::XPath, "reading the document"},
        {"unparsed-text('" + port.Url("/x.txt") + "')", TQueryKind::XPath, "reading the text"},
        {"function-lookup(xs:QName('fn:doc'), 1)", TQueryKind::XPath, "function-lookup"},
        {"unparsed-text('file://" + secret + "')", TQueryKind::XPath, "reading the text"},
        {"unparsed-text-lines('file://" + secret + "')", TQueryKind::XPath, "reading the text"},
        {"unparsed-text-available('file://" + secret + "')", TQueryKind::XPath, "reading the text"},
        {"for $h in //a/@href return unparsed-text(string($h))", TQueryKind::XQuery, "reading the text"},
        {"unparsed-text('secret.txt')", TQueryKind::XPath, "reading the text"},
        {"json-doc('file://" + secret + "')", TQueryKind::XPath, "reading the text"},
        {"doc('file://" + dir.path().string() + "/secret.xml')", TQueryKind::XPath, "reading the document"},
        {"doc-available('file://" + dir.path().string() + "/secret.xml')", TQueryKind::XPath,
         "reading the document"},
        {"doc(string(//a[2]/@href))", TQueryKind::XPath, "reading the document"},
        {"collection('file://" + dir.path().string() + "')", TQueryKind::XPath, "collection"},
        {"uri-collection('file://" + dir.path().string() + "')", TQueryKind::XPath, "collection"},
        {"collection()", TQueryKind::XPath, "collection"},
        {"environment-variable('KESTROVA_TEST_SECRET')", TQueryKind::XPath, "environment variable"},
        {"available-environment-variables()", TQueryKind::XPath, "environment"},
        {"parse-xml('<!DOCTYPE s SYSTEM \"file://" + dir.path().string() + "/secret.xml\"><s>&amp;x;</s>')",
         TQueryKind::XPath, "entity"},
        {"import module namespace m = 'urn:m' at 'file://" + secret + "'; 1", TQueryKind::XQuery, "module"},
        {"compare('a', 'b', '" + kLogCollation + "')", TQueryKind::XPath, "Java class"},
        {"declare default collation '" + kLogCollation + "'; //a[. = 'net'] ! string()", TQueryKind::XQuery,
         "Java class"},
        {"for $a in //a order by string($a) collation '" + kLogCollation + "' return string($a)",
         TQueryKind::XQuery, "Java class"},
        {"serialize(//a, map{'method': '" + kLogMethod + "'})", TQueryKind::XPath, "Java class"},
        {"serialize(<a/>, <output:serialization-parameters xmlns:output="
         "'http://www.w3.org/2010/xslt-xquery-serialization'><output:method value="
         "'Q{{http://saxon.sf.net/java-type}}java.util.logging.FileHandler'/></"
         "output:serialization-parameters>)",
         TQueryKind::XQuery, "Java class"},
        {"declare namespace output = 'http://www.w3.org/2010/xslt-xquery-serialization'; "
         "declare option output:method '" +
             kLogMethod + "'; //a ! string()",
         TQueryKind::XQuery, "Java class"},
        {"declare option saxon:output 'method=" + kLogMethod + "'; //a ! string()", TQueryKind::XQuery,
         "Java class"},
        {"1 instance of Q{http://saxon.sf.net/java-type}java.util.logging.FileHandler", TQueryKind::XPath,
         "Java class"},
        {"Q{java:java.util.logging.FileHandler}new()", TQueryKind::XPath, "Java method"},
        {"declare namespace f = 'java:java.util.logging.FileHandler'; f:new()", TQueryKind::XQuery,
         "Java method"},
        {"Q{http://saxon.sf.net/java-type}java.util.logging.FileHandler()", TQueryKind::XPath, "Java"},
    };
    const std::string here = std::filesystem::current_path().string();
    for (const auto& c : cases) {
        TQueryAnswer a = ProcessQuery(doc, c.query, "", c.kind, TExtractKind::TextContent);
        EXPECT_FALSE(a.Ok) << c.query << " -> " << a.Json;
        EXPECT_NE(a.Error.find(c.refused), std::string::npos) << c.query << " -> " << a.Error;
        EXPECT_NE(a.Error.find("is refused: a scraping query sees only the page"), std::string::npos)
            << c.query << " -> " << a.Error;
        EXPECT_EQ(javaHome.Made(), std::vector<std::string>{}) << c.query;
        EXPECT_EQ(a.Json.find("top secret"), std::string::npos) << c.query;
        EXPECT_EQ(a.Error.find(here), std::string::npos) << c.query << " -> " << a.Error;
        EXPECT_FALSE(folder.Touched()) << c.query;
        EXPECT_FALSE(port.Connected()) << c.query;
    }
    ::unsetenv("KESTROVA_TEST_SECRET");
    // What names a class at compile time is refused by the editor's check already.
    const std::pair<std::string, TQueryKind> checked[] = {
        {"declare default collation '" + kLogCollation + "'; 1", TQueryKind::XQuery},
        {"compare('a', 'b', '" + kLogCollation + "')", TQueryKind::XPath},
        {"Q{java:java.util.logging.FileHandler}new()", TQueryKind::XPath},
    };
    for (const auto& [query, kind] : checked) {
        std::string reason;
        EXPECT_FALSE(IsQueryValid(query, kind, &reason)) << query;
        EXPECT_NE(reason.find("is refused: a scraping query sees only the page"), std::string::npos)
            << query << " -> " << reason;
    }
    EXPECT_EQ(javaHome.Made(), std::vector<std::string>{});
    // The page itself is still there, and collations that name no class still work.
    EXPECT_EQ(Query(doc, "count(//a) ! string()", TQueryKind::XPath), (V{"2"}));
    EXPECT_EQ(Query(doc, "compare('a', 'B', 'http://saxon.sf.net/collation?lang=en;ignore-case=yes')",
                    TQueryKind::XPath),
              (V{"-1"}));
}

// The prefixes XPath 3.1 and XQuery 3.1 predeclare work in rules of both kinds, and EXSLT's
// str functions give the same values on libxml2 and, mixed with the newer language, on the
// Java engine.
TEST_F(XQueryEngine, PredeclaredPrefixesAndExsltStrings) {
    THtmlQueryDocument doc(Catalog());
    const struct {
        const char* query;
        V expected;
    } cases[] = {
        {"fn:count(//li)", {"3"}},
        {"fn:string-join(//li/@data-sku, '+')", {"T-1+T-2+T-3"}},
        {"map:keys(map{'b': 2, 'a': 1}) => sort()", {"a", "b"}},
        {"map:get(map{'n': count(//a)}, 'n')", {"3"}},
        {"array:size([1, 2, 3])", {"3"}},
        {"array:head(['x', 'y'])", {"x"}},
        {"round(math:pi() * 100)", {"314"}},
        {"math:pow(2, 10)", {"1024"}},
        {"math:sqrt(16)", {"4"}},
        {"xs:integer('5') + 1", {"6"}},
        {"str:tokenize('a,b;c', ',;')", {"a", "b", "c"}},
        {"str:tokenize('a b')[2]", {"b"}},
        {"str:split('a--b----c', '--')", {"a", "b", "c"}},
        {"str:tokenize('ab', '')", {"a", "b"}},
        {"str:tokenize('a,b;c', ',;') ! upper-case(.)", {"A", "B", "C"}},
        {"string-join(str:split('x y z'), '|')", {"x|y|z"}},
        {"str:concat(//li/@data-sku)", {"T-1T-2T-3"}},
        {"str:padding(5, 'ab')", {"ababa"}},
        {"str:padding(3, 'ab') || '!'", {"aba!"}},
    };
    for (const auto& c : cases)
        for (auto kind : {TQueryKind::XPath, TQueryKind::XQuery})
            EXPECT_EQ(Query(doc, c.query, kind), c.expected) << c.query;
    // EXSLT's tokenize runs on libxml2 itself, and its <token> elements are the same on both.
    EXPECT_FALSE(NeedsXQueryEngine("str:tokenize(//h1)", TQueryKind::XPath));
    EXPECT_TRUE(NeedsXQueryEngine("str:tokenize(//h1) ! .", TQueryKind::XPath));
    EXPECT_EQ(Query(doc, "str:tokenize('a b')", TQueryKind::XPath, TExtractKind::OuterHTML),
              (V{"<token>a</token>", "<token>b</token>"}));
    EXPECT_EQ(Query(doc, "str:tokenize('a b') ! .", TQueryKind::XPath, TExtractKind::OuterHTML),
              (V{"<token>a</token>", "<token>b</token>"}));
    // A query's own declaration of a prefix wins.
    EXPECT_EQ(Query(doc, "declare namespace map = 'urn:mine'; <map:x/> ! local-name(.)", TQueryKind::XQuery),
              (V{"x"}));
}

TEST_F(XQueryEngine, ErrorsNameTheirReason) {
    struct Case {
        const char* query;
        TQueryKind kind;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"for $a in //a retrun $a", TQueryKind::XQuery, "XPST0003"},
        {"declare function local:f() { 1 }; local:g()", TQueryKind::XQuery, "XPST0017"},
        {"let $s := 'a' return $s + 1", TQueryKind::XQuery, "XPTY0004"},
        {"//a[@href=$x]", TQueryKind::XPath, "XPST0008"},
        {"//div[", TQueryKind::XPath, "XPST0003"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(IsQueryValid(c.query, c.kind, &reason)) << c.query;
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << c.query << " -> " << reason;
        THtmlQueryDocument doc("<a href='x'>x</a>");
        TQueryAnswer a = ProcessQuery(doc, c.query, "", c.kind, TExtractKind::TextContent);
        EXPECT_FALSE(a.Ok);
        EXPECT_NE(a.Error.find(c.reasonPart), std::string::npos) << c.query << " -> " << a.Error;
    }
    // A dynamic error is the page's: the query is valid.
    THtmlQueryDocument doc("<p>0</p>");
    EXPECT_TRUE(IsQueryValid("xs:integer(//p) idiv xs:integer(//p)", TQueryKind::XPath));
    TQueryAnswer a = ProcessQuery(doc, "xs:integer(//p) idiv xs:integer(//p)", "", TQueryKind::XPath,
                                  TExtractKind::TextContent);
    EXPECT_FALSE(a.Ok);
    EXPECT_NE(a.Error.find("FOAR0001"), std::string::npos) << a.Error;
}

// A query stopped at its time limit leaves no broken engine behind: the next query runs on a
// new process, and every later query gets its own answer or reason (a deep recursion the
// engine's "Too many nested function calls", never a Java error left over from the stop). The
// process's heap has a bound.
TEST_F(XQueryEngine, RunawayQueriesStopAtTheTimeLimitAndLaterQueriesGetTheirOwnReasons) {
    SetXQueryTimeLimit(std::chrono::seconds(6));  // a cold engine under load still answers well within
    THtmlQueryDocument doc(Catalog());
    const char* runaway[] = {
        "declare function local:f($x) { local:f($x + 1) }; local:f(1)",
        "count(for $a in 1 to 100000, $b in 1 to 100000, $c in //* return 1)",
    };
    const char* deep = "declare function local:f($x) { 1 + local:f($x + 1) }; local:f(1)";
    // The engine runs before the count is taken: the limit, not a first start, is under test.
    EXPECT_EQ(Query(doc, "count(//li) ! string()", TQueryKind::XPath), (V{"3"}));
    const int before = XQueryEngineStarts();
    for (const char* q : runaway) {
        const int pid = XQueryEnginePid();
        TQueryAnswer a = ProcessQuery(doc, q, "", TQueryKind::XQuery, TExtractKind::TextContent);
        EXPECT_FALSE(a.Ok) << q;
        EXPECT_NE(a.Error.find("time limit"), std::string::npos) << a.Error;
        for (int round = 0; round < 3; ++round) {
            TQueryAnswer d = ProcessQuery(doc, deep, "", TQueryKind::XQuery, TExtractKind::TextContent);
            EXPECT_FALSE(d.Ok);
            EXPECT_NE(d.Error.find("Too many nested function calls"), std::string::npos) << d.Error;
            EXPECT_EQ(Query(doc, "count(//li) ! string()", TQueryKind::XPath), (V{"3"}));
            EXPECT_EQ(Query(doc, "//li[1]/@data-sku ! string()", TQueryKind::XPath), (V{"T-1"}));
        }
        EXPECT_NE(XQueryEnginePid(), pid);
    }
    EXPECT_EQ(XQueryEngineStarts(), before + 2);
    // The heap bound is at most 1 GB.
    std::ifstream cmd("/proc/" + std::to_string(XQueryEnginePid()) + "/cmdline", std::ios::binary);
    std::string arg, xmx;
    while (std::getline(cmd, arg, '\0'))
        if (arg.rfind("-Xmx", 0) == 0) xmx = arg;
    ASSERT_FALSE(xmx.empty());
    ASSERT_EQ(xmx.back(), 'm') << xmx;
    EXPECT_LE(std::stol(xmx.substr(4)), 1024) << xmx;
}

TEST_F(XQueryEngine, ManyThreadsAskAtOnce) {
    const std::string page = Catalog();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                THtmlQueryDocument doc(page + "<p id='t'>" + std::to_string(t * 100 + i) + "</p>");
                V got = Query(doc, "string-join((//li/@data-sku, //p[@id='t']), ' ')", TQueryKind::XPath);
                if (got != V{"T-1 T-2 T-3 " + std::to_string(t * 100 + i)}) {
                    if (++wrong == 1) ADD_FAILURE() << (got.empty() ? "nothing" : got[0]);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(XQueryEngine, AKilledEngineIsStartedAgain) {
    THtmlQueryDocument doc(Catalog());
    EXPECT_EQ(Query(doc, "//h1 ! string()", TQueryKind::XPath), (V{"Teas"}));
    const int pid = XQueryEnginePid();
    ASSERT_GT(pid, 0);
    const int starts = XQueryEngineStarts();
    // A query in flight when the process dies says so.
    const TQueryAnswer a = KilledUnderAQuery(doc, pid);
    EXPECT_FALSE(a.Ok);
    EXPECT_NE(a.Error.find("signal 9"), std::string::npos) << a.Error;
    // The page is sent to the new process with the next query.
    EXPECT_EQ(Query(doc, "//h1 ! string()", TQueryKind::XPath), (V{"Teas"}));
    EXPECT_EQ(XQueryEngineStarts(), starts + 1);
    EXPECT_NE(XQueryEnginePid(), pid);
}

// With several queries at their time limit at once, each page gets the time-limit reason of
// its own query.
TEST_F(XQueryEngine, QueriesAtTheirLimitTogetherEachGetTheirOwnReason) {
    SetXQueryTimeLimit(std::chrono::seconds(3));
    const std::string page = Catalog();
    THtmlQueryDocument first(page);
    ASSERT_EQ(Query(first, "count(//li) ! string()", TQueryKind::XPath), (V{"3"}));
    std::vector<std::string> reasons(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < reasons.size(); ++t)
        threads.emplace_back([&, t] {
            // Pages come one after another, as a crawl's do: the first at its limit must not
            // take the others' time or their reasons.
            std::this_thread::sleep_for(std::chrono::milliseconds(250 * t));
            THtmlQueryDocument doc(page + "<p>" + std::to_string(t) + "</p>");
            TQueryAnswer a = ProcessQuery(doc, "declare function local:f($x) { local:f($x + 1) }; local:f(1)",
                                          "", TQueryKind::XQuery, TExtractKind::TextContent);
            reasons[t] = a.Ok ? "answered" : a.Error;
        });
    for (auto& th : threads) th.join();
    for (const auto& r : reasons) EXPECT_EQ(r, "the query was stopped after its time limit of 3 s");
}

// A query's time counts from when a query thread takes it up: cheap rules that wait behind a
// full engine (every thread busy with a query that runs to its limit) keep their values.
TEST_F(XQueryEngine, CheapQueriesBesideAFullEngineKeepTheirValues) {
    SetXQueryTimeLimit(std::chrono::seconds(3));
    const std::string page = Catalog();
    THtmlQueryDocument first(page);
    ASSERT_EQ(Query(first, "count(//li) ! string()", TQueryKind::XPath), (V{"3"}));
    const char* heavy = "declare function local:f($x) { local:f($x + 1) }; local:f(1)";
    std::vector<std::string> heavyReasons(8);
    std::vector<std::thread> heavyThreads;
    for (size_t t = 0; t < heavyReasons.size(); ++t)
        heavyThreads.emplace_back([&, t] {
            THtmlQueryDocument doc(page + "<p>" + std::to_string(t) + "</p>");
            TQueryAnswer a = ProcessQuery(doc, heavy, "", TQueryKind::XQuery, TExtractKind::TextContent);
            heavyReasons[t] = a.Ok ? "answered" : a.Error;
        });
    // Every query thread of the engine is busy before the cheap rules come.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (XQueryEngineRunning() < 8 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(XQueryEngineRunning(), 8);
    std::vector<V> cheap(6);
    std::vector<std::thread> cheapThreads;
    for (size_t t = 0; t < cheap.size(); ++t)
        cheapThreads.emplace_back([&, t] {
            std::string divs;
            for (size_t i = 0; i <= t; ++i) divs += "<div class='k'>d</div>";
            THtmlQueryDocument doc(page + divs);
            cheap[t] = Query(doc, "count(//div[@class = 'k']) ! string()", TQueryKind::XPath);
        });
    for (auto& th : cheapThreads) th.join();
    for (auto& th : heavyThreads) th.join();
    for (size_t t = 0; t < cheap.size(); ++t) EXPECT_EQ(cheap[t], (V{std::to_string(t + 1)})) << t;
    for (const auto& r : heavyReasons) EXPECT_EQ(r, "the query was stopped after its time limit of 3 s");
}

// A killed engine's reason is the kill's alone: nothing a query wrote (trace() output, an
// engine's stack dump) is taken for the process's last words.
TEST_F(XQueryEngine, AKilledEngineSaysOnlyHowItEnded) {
    THtmlQueryDocument doc(Catalog());
    EXPECT_EQ(Query(doc, "trace(count(//li), 'e: dup title') ! string()", TQueryKind::XPath), (V{"3"}));
    EXPECT_FALSE(ProcessQuery(doc, "declare function local:f($x) { 1 + local:f($x + 1) }; local:f(1)", "",
                              TQueryKind::XQuery, TExtractKind::TextContent)
                     .Ok);
    const int pid = XQueryEnginePid();
    ASSERT_GT(pid, 0);
    const TQueryAnswer a = KilledUnderAQuery(doc, pid);
    EXPECT_EQ(a.Error,
              "the query engine was ended by signal 9; the query engine starts again for the next page");
}

// A page nested deeper than the parser reads says so in each query's reason, on either engine,
// instead of answering from the part it read.
TEST_F(XQueryEngine, APageCutAtTheParsersDepthSaysSo) {
    auto nested = [](int n) {
        std::string h;
        for (int i = 0; i < n; ++i) h += "<div>";
        return h + "x";
    };
    THtmlQueryDocument deep(nested(100000)), shallow(nested(200));
    for (const char* q : {"count(//div)", "count(//div) ! string()"}) {
        TQueryAnswer a = ProcessQuery(deep, q, "", TQueryKind::XPath, TExtractKind::TextContent);
        EXPECT_FALSE(a.Ok) << q << " -> " << a.Json;
        EXPECT_NE(a.Error.find("nested more than 255 levels"), std::string::npos) << a.Error;
        EXPECT_EQ(a.ErrorArgs, (std::vector<std::string>{"255"}));
        EXPECT_EQ(Strings(ProcessQuery(shallow, q, "", TQueryKind::XPath, TExtractKind::TextContent)),
                  (V{"200"}));
    }
}

// An answer past the bound on one answer (64 MB) comes cut, not failed: on the helper's side
// the items before it whole, the string that crosses it up to the bound and nothing after; on
// the client's, the elements the helper names extracted up to it. The helper then answers the
// next query whole, as before.
TEST_F(XQueryEngine, AnAnswerPastItsBoundIsCutAndTheNextComesWhole) {
    // The answer's size is under test, not the query's time: a busy machine takes long for 70 MB.
    SetXQueryTimeLimit(std::chrono::minutes(10));
    THtmlQueryDocument doc("<p>a</p><p>b</p>");
    std::string whole;
    for (int i = 0; i < 100000; ++i) whole += "abcdefghij";
    const TQueryAnswer a = ProcessQuery(
        doc, "let $s := string-join((1 to 100000) ! 'abcdefghij') return ((1 to 70) ! $s, 'end')", "",
        TQueryKind::XPath, TExtractKind::TextContent);
    ASSERT_TRUE(a.Ok) << a.Error;
    EXPECT_TRUE(a.Cut);
    {
        const auto values = nlohmann::json::parse(a.Json);
        // 67 values of a million characters fit 64 MB, the 68th in part.
        ASSERT_EQ(values.size(), 68u);
        int whole67 = 0;
        for (size_t i = 0; i + 1 < values.size(); ++i)
            whole67 += values[i].get_ref<const std::string&>() == whole;
        EXPECT_EQ(whole67, 67);
        const std::string& last = values.back().get_ref<const std::string&>();
        EXPECT_FALSE(last.empty());
        EXPECT_LT(last.size(), whole.size());
        EXPECT_EQ(whole.compare(0, last.size(), last), 0);
    }
    const TQueryAnswer next =
        ProcessQuery(doc, "//p ! string()", "", TQueryKind::XPath, TExtractKind::TextContent);
    EXPECT_FALSE(next.Cut);
    EXPECT_EQ(Strings(next), (V{"a", "b"}));

    std::string nested;
    for (int i = 0; i < 250; ++i) nested += "<div>";
    nested += std::string(300000, 'x');
    THtmlQueryDocument nestedDoc(nested);
    const TQueryAnswer outer =
        ProcessQuery(nestedDoc, "//div ! .", "", TQueryKind::XPath, TExtractKind::OuterHTML);
    ASSERT_TRUE(outer.Ok) << outer.Error;
    EXPECT_TRUE(outer.Cut);
    size_t bytes = 0;
    for (const auto& v : nlohmann::json::parse(outer.Json)) bytes += v.get_ref<const std::string&>().size();
    EXPECT_EQ(bytes, size_t{64} << 20);
}

TEST(XQueryEngineMissing, NewerRulesAreRefusedNamingThePackages) {
    SetXQueryRuntime({.Java = "/nonexistent/bin/java"});
    const int starts = XQueryEngineStarts();
    std::string reason;
    EXPECT_FALSE(XQueryEngineAvailable(&reason));
    EXPECT_FALSE(IsQueryValid("for $a in //a return $a", TQueryKind::XQuery, &reason));
    EXPECT_NE(reason.find("default-jre-headless"), std::string::npos) << reason;
    EXPECT_NE(reason.find("libsaxonhe-java"), std::string::npos) << reason;
    THtmlQueryDocument doc("<h1>a</h1><a href='x'>l</a>");
    TQueryAnswer a = ProcessQuery(doc, "//h1 ! string()", "", TQueryKind::XPath, TExtractKind::TextContent);
    EXPECT_FALSE(a.Ok);
    EXPECT_NE(a.Error.find("libsaxonhe-java"), std::string::npos) << a.Error;
    // XPath 1.0, CSS and templates work as before.
    EXPECT_TRUE(IsQueryValid("//a/@href", TQueryKind::XQuery));
    EXPECT_EQ(Strings(ProcessQuery(doc, "//a/@href", "", TQueryKind::XPath, TExtractKind::TextContent)),
              (V{"x"}));
    EXPECT_EQ(Strings(ProcessQuery(doc, "a", "href", TQueryKind::CssPath, TExtractKind::TextContent)),
              (V{"x"}));
    EXPECT_EQ(Strings(ProcessTemplate(doc, "<h1>{t}</h1>", TExtractKind::TextContent)), (V{"a"}));
    EXPECT_EQ(XQueryEngineStarts(), starts);
    SetXQueryRuntime({});
}

}  // namespace
}  // namespace kes
