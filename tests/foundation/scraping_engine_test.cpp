#include "foundation/scraping_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/language.h"
#include "foundation/query_reasons.h"
#include "foundation/scrap_regex.h"
#include "html/xquery_engine.h"
#include "support/language_scope.h"
#include "support/test_paths.h"

namespace kes {
namespace {

using V = std::vector<std::string>;

std::string Catalog() {
    std::ifstream in(test::TestDataDir() + "/scraping/catalog.html", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

V Apply(std::string_view page, const TScrapRule& rule, bool unique = false,
        std::string_view charset = "utf-8") {
    TSRStringList list;
    std::string err;
    EXPECT_TRUE(ApplyScrapRule(page, rule, list, unique, charset, &err)) << rule.Query() << ": " << err;
    return list.Items();
}

TEST(SRStringList, TrimsDropsEmptiesAndDuplicatesWhenAsked) {
    TSRStringList l;
    l.AddResult("  a \t", true);
    l.AddResult("\n", true);
    l.AddResult("a", true);
    l.AddResult("a", false);
    l.AddResult(
        "\xC2\xA0"
        "b",
        true);  // a no-break space is not a blank
    EXPECT_EQ(l.Items(), (V{"a", "a",
                            "\xC2\xA0"
                            "b"}));
}

TEST(ParseQueryResultJSON, TypedValuesBecomeStrings) {
    std::string err;
    auto l = ParseQueryResultJSON(
        R"([12.0, true, "  spaced  ", "spaced", 3.25, -7, false, null, {"a":1}, [1], "q\"uote"])", true,
        &err);
    ASSERT_TRUE(l) << err;
    EXPECT_EQ(l->Items(), (V{"12", "True", "spaced", "3.25", "-7", "False", "q\"uote"}));
    EXPECT_EQ(ParseQueryResultJSON("", false)->Count(), 0);
    EXPECT_EQ(ParseQueryResultJSON("null", false)->Count(), 0);
}

// A reply that is not JSON, or not an array, is a failure with the reason, never a "result".
TEST(ParseQueryResultJSON, BadRepliesFailWithTheReason) {
    std::string err;
    EXPECT_EQ(ParseQueryResultJSON("[\"unterminated", false, &err), nullptr);
    EXPECT_EQ(err.rfind("ОШИБКА разбора JSON ответа: ", 0), 0u) << err;
    EXPECT_EQ(ParseQueryResultJSON(R"({"a":1})", false, &err), nullptr);
    EXPECT_EQ(err, "ОШИБКА JSON ответа: не массив");
}

TEST(ScrapText, CharsetsAndEscapedQuotes) {
    EXPECT_EQ(DecodeScrapText("\xF6\xE5\xED\xE0", "WINDOWS-1251"), "цена");
    EXPECT_EQ(DecodeScrapText("caf\xE9", "text/html; charset=windows-1252"), "café");
    EXPECT_EQ(DecodeScrapText("caf\xC3\xA9", "utf8"), "café");
    EXPECT_EQ(DecodeScrapText("bad \xFF", "UTF-8"), "bad \xEF\xBF\xBD");
    EXPECT_EQ(DecodeScrapText("caf\xC3\xA9", ""), "café");
    EXPECT_EQ(DecodeScrapText("caf\xE9", "iso-8859-1"), "café");
    EXPECT_EQ(MultiByteToUnicode("", 1251), "");
    EXPECT_EQ(MultiByteToUnicode("a\x81z", 1252), "a\xEF\xBF\xBDz");
    EXPECT_EQ(RemoveEscapedQuotes(R"(["a \"b\" c"])"), R"(["a b c"])");
}

TEST(ApplyScrapRule, RegularExpressions) {
    TScrapRule price("p", qtRegEx, "price");
    EXPECT_EQ(Apply("Price: 3, price again: PRICE", price, true), (V{"Price", "price", "PRICE"}));
    EXPECT_EQ(Apply("Price one. Price two.", price, true), (V{"Price"}));
    EXPECT_EQ(Apply("Price one. Price two.", price, false), (V{"Price", "Price"}));
    // ^ and $ at line breaks.
    EXPECT_EQ(Apply("total 1\nsub 2\ntotal 3", TScrapRule("t", qtRegEx, "^total \\d$")),
              (V{"total 1", "total 3"}));
    // Empty matches move on and are dropped.
    EXPECT_EQ(Apply("axxbx", TScrapRule("x", qtRegEx, "x*")), (V{"xx", "x"}));
    // The rule tester's form refuses empty matches outright.
    TScrapRegex noEmpty("x*", true);
    std::vector<std::string> found;
    EXPECT_TRUE(noEmpty.ForEachMatch("axxbx", [&](std::string_view m) { found.emplace_back(m); }));
    EXPECT_EQ(found, (V{"xx", "x"}));
    // UTF-8 characters are single characters, also in a 1251 page.
    EXPECT_EQ(Apply("\xF6\xE5\xED\xE0: 5", TScrapRule("c", qtRegEx, "Ц.{2}А"), false, "windows-1251"),
              (V{"цена"}));
}

TEST(ApplyScrapRule, BadRegularExpressionsFailInBoundedTime) {
    TSRStringList list;
    std::string err;
    EXPECT_FALSE(ApplyScrapRule("text", TScrapRule("r", qtRegEx, "(unbalanced"), list, false, "", &err));
    EXPECT_NE(err.find("invalid regular expression"), std::string::npos);
    std::string subject(40, 'a');
    subject += "!";
    err.clear();
    EXPECT_FALSE(ApplyScrapRule(subject, TScrapRule("r", qtRegEx, "(a+)+$"), list, false, "", &err));
    EXPECT_NE(err.find("limit"), std::string::npos) << err;
}

TEST(ApplyScrapRule, EachQueryKindAndExtractKind) {
    std::string page = Catalog();
    EXPECT_EQ(Apply(page, TScrapRule("x", qtXPath, "//li/span[@class='price']")),
              (V{"4.50", "3.20", "6.00"}));
    EXPECT_EQ(Apply(page, TScrapRule("x", qtXPath, "count(//li)")), (V{"3"}));
    EXPECT_EQ(Apply(page, TScrapRule("x", qtXPath, "boolean(//h1)")), (V{"True"}));
    EXPECT_EQ(Apply(page, TScrapRule("x", qtXQuery, "//li[2]/a", "", etOuterHTML)),
              (V{"<a href=\"/tea/black\">Black tea</a>"}));
    EXPECT_EQ(Apply(page, TScrapRule("x", qtCssPath, "li:first-child > a", "", etInnerHTML)),
              (V{"Green <b>tea</b>"}));
    EXPECT_EQ(Apply(page, TScrapRule("x", qtCssPath, "li", "data-sku")), (V{"T-1", "T-2", "T-3"}));
    EXPECT_EQ(Apply(page, TScrapRule("x", qtCssPath, "a", "", etAnyPart)),
              (V{"Green tea", "Black tea", "Maté \"Yerba\""}));
    EXPECT_EQ(Apply(page, TScrapRule("x", qtTemplate, "<li class=item><a>{n}</a></li>")),
              (V{"Green tea", "Black tea", "Maté \"Yerba\""}));
    EXPECT_EQ(Apply(page, TScrapRule("x", qtTemplate, "<li class=sale>{n}</li>", "", etOuterHTML)).size(),
              1u);
    EXPECT_EQ(Apply(page, TScrapRule("x", qtCssPath, "table td")), V{});
    // Quotes inside values arrive intact; uniqueness applies to query results too.
    EXPECT_EQ(Apply("<p>a \"b\"</p><p>a \"b\"</p>", TScrapRule("x", qtXPath, "//p"), true), (V{"a \"b\""}));
    TSRStringList list;
    EXPECT_FALSE(ApplyScrapRule(page, TScrapRule("x", qtDefault, "//a"), list, false, "utf-8"));
    EXPECT_FALSE(ApplyScrapRule(page, TScrapRule("x", qtXPath, "//a["), list, false, "utf-8"));
}

TEST(ApplyScrapRule, PageInACodePageIsDecodedOnceAndItsMetaCharsetIgnored) {
    std::string page =
        "<html><head><meta charset=\"windows-1251\"><title>\xD6\xE5\xED\xE0</title></head>"
        "<body><p class=\"\xF6\">\xEC\xE8\xF0</p></body></html>";
    EXPECT_EQ(Apply(page, TScrapRule("t", qtXPath, "//title"), false, "windows-1251"), (V{"Цена"}));
    EXPECT_EQ(Apply(page, TScrapRule("t", qtCssPath, "p.ц"), false, "windows-1251"), (V{"мир"}));
    EXPECT_EQ(Apply(page, TScrapRule("t", qtTemplate, "<p class=\"ц\">{x}</p>"), false, "windows-1251"),
              (V{"мир"}));
}

TEST(ScrapingEngine, WorkersScrapTheirOwnPagesAtTheSameTime) {
    TScrapRuleSet set("S");
    set.Add(TScrapRule("css", qtCssPath, "li a", "href"));
    set.Add(TScrapRule("re", qtRegEx, "\\d+\\.\\d\\d"));
    set.Add(TScrapRule("tpl", qtTemplate, "<li><span>{p}</span></li>"));
    std::string html = Catalog();
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            TScrapingEngine engine;
            for (int i = 0; i < 40; ++i) {
                auto info = engine.ScrapPage(html, "utf-8", set, true);
                if (info->TaskResult == trOk && info->RulesResult.TotalCount == 9) ++good;
            }
        });
    for (auto& t : workers) t.join();
    EXPECT_EQ(good.load(), 160);
}

TEST(ScrapingEngine, RunsEveryRuleOnOneParsedPageAndEachFailureIsTheRulesOwn) {
    TScrapRuleSet set("S");
    set.Add(TScrapRule("title", qtCssPath, "h1"));
    set.Add(TScrapRule("prices", qtXPath, "//span[@class='price']"));
    set.Add(TScrapRule("words", qtRegEx, "tea"));
    TScrapingEngine engine;
    std::vector<std::string> logged;
    engine.OnLogMessage = [&](TMessageLvl, const std::string&, const std::string& m) { logged.push_back(m); };

    TScrapPage page(Catalog(), "utf-8");
    auto ok = engine.ScrapPage(page, set, true);
    EXPECT_EQ(ok->TaskResult, trOk);
    EXPECT_EQ(ok->ErrorCode, 0);
    EXPECT_EQ(ok->RulesResult.TotalCount, 1 + 3 + 2);  // "Tea" and "tea"
    EXPECT_EQ(ok->GetResultText(1, 2), "6.00");
    EXPECT_EQ(ok->GetResultText(1), "4.503.206.00");
    EXPECT_EQ(ok->GetResultText(7), "");
    EXPECT_EQ(ok->GetResultText(1, 9), "");
    EXPECT_TRUE(page.Document().IsParsed());
    EXPECT_TRUE(logged.empty());

    // A failing rule files its reason under its own number; the rules before and after it keep
    // their results.
    set.Add(TScrapRule("broken", qtXPath, "//a[@x=$nope]"));
    set.Add(TScrapRule("after", qtCssPath, "h1"));
    auto failed = engine.ScrapPage(Catalog(), "utf-8", set, false, "https://shop.test/");
    EXPECT_EQ(failed->TaskResult, trSearchError);
    EXPECT_EQ(failed->ErrorCode, -1);
    ASSERT_EQ(failed->RulesResult.Count(), 5);
    EXPECT_EQ(failed->GetResultText(1), "4.503.206.00");
    EXPECT_EQ(failed->GetResultText(4), "Teas");
    EXPECT_EQ(failed->RuleError(1), "");
    EXPECT_FALSE(failed->RuleError(3).empty());
    EXPECT_EQ(failed->ErrorMessage, failed->RuleError(3));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("broken"), std::string::npos);
    EXPECT_NE(logged[0].find("https://shop.test/"), std::string::npos);

    // The report counts each rule's failed pages and keeps the first reason.
    TScrapingReport report;
    report.SetRulesCount(set.Count());
    report.Add(std::move(failed));
    report.Add(engine.ScrapPage(Catalog(), "utf-8", set, false));
    report.Add(std::move(ok));
    auto failures = report.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].RuleNum, 3);
    EXPECT_EQ(failures[0].Pages, 2);
    EXPECT_NE(failures[0].FirstReason.find("$"), std::string::npos) << failures[0].FirstReason;
}

// What one rule keeps for one page is bounded, whatever the rule's kind: the values up to the
// bound stay, in page order, and the rule's reason says they were cut; the page's other rules
// and the page's result are those of a rule that ran.
TEST(ScrapingEngine, WhatARuleKeepsForAPageIsBoundedAndSaysItWasCut) {
    std::string many;
    for (int i = 0; i < kMaxRuleValuesPerPage + 500; ++i)
        many += "<p class='v'>v" + std::to_string(i) + "</p>";
    const std::string bigValue(600u << 10, 'x');
    std::string big;
    for (int i = 0; i < 3; ++i) big += "<p class='v'>" + bigValue + "</p>";
    const TScrapRule rules[] = {
        TScrapRule("xpath1", qtXPath, "//p[@class='v']"),
        TScrapRule("saxon", qtXPath, "//p[@class='v'] ! string()"),
        TScrapRule("css", qtCssPath, "p.v"),
        TScrapRule("regex", qtRegEx, "<p class='v'>[^<]*</p>"),
        TScrapRule("template", qtTemplate, "<p class=v>{t}</p>"),
    };
    const bool java = XQueryEngineAvailable();
    for (const auto& rule : rules) {
        if (rule.Name() == "saxon" && !java) continue;
        TSRStringList list;
        std::string why;
        bool cut = false;
        ASSERT_TRUE(ApplyScrapRule(many, rule, list, false, "utf-8", &why, &cut))
            << rule.Name() << ": " << why;
        EXPECT_TRUE(cut) << rule.Name();
        EXPECT_NE(why.find("cut"), std::string::npos) << rule.Name() << ": " << why;
        ASSERT_EQ(list.Count(), kMaxRuleValuesPerPage) << rule.Name();
        EXPECT_NE(list[kMaxRuleValuesPerPage - 1].find("v999"), std::string::npos) << rule.Name();

        // Three values of 600 KB: the first whole, the second up to the byte bound.
        list.Clear();
        cut = false;
        ASSERT_TRUE(ApplyScrapRule(big, rule, list, false, "utf-8", &why, &cut))
            << rule.Name() << ": " << why;
        EXPECT_TRUE(cut) << rule.Name();
        size_t bytes = 0;
        for (const auto& v : list.Items()) bytes += v.size();
        EXPECT_EQ(list.Count(), 2) << rule.Name();
        EXPECT_EQ(bytes, kMaxRuleBytesPerPage) << rule.Name();
    }
    // Repeats dropped as not unique do not count; a page within the bound is not cut.
    std::string repeats;
    for (int i = 0; i < 3 * kMaxRuleValuesPerPage; ++i) repeats += "<p class='v'>same</p>";
    TSRStringList list;
    std::string why;
    bool cut = false;
    ASSERT_TRUE(
        ApplyScrapRule(repeats + "<p class='v'>other</p>", rules[0], list, true, "utf-8", &why, &cut));
    EXPECT_FALSE(cut) << why;
    EXPECT_EQ(list.Items(), (V{"same", "other"}));

    TScrapRuleSet set("S");
    set.Add(rules[2]);
    set.Add(TScrapRule("first", qtXPath, "(//p)[1]"));
    TScrapingEngine engine;
    auto info = engine.ScrapPage(many, "utf-8", set, false);
    EXPECT_EQ(info->TaskResult, trOk);
    EXPECT_EQ(info->ErrorCode, 0);
    EXPECT_EQ(info->RulesResult.CountForRuleNum(0), kMaxRuleValuesPerPage);
    EXPECT_NE(info->RuleError(0).find("cut"), std::string::npos) << info->RuleError(0);
    EXPECT_EQ(info->GetResultText(1), "v0");
    EXPECT_EQ(info->RulesResult.TotalCount, kMaxRuleValuesPerPage + 1);
    TScrapingReport report;
    report.SetRulesCount(set.Count());
    report.Add(std::move(info));
    EXPECT_EQ(report.MaxRuleResult(0), kMaxRuleValuesPerPage);
    const auto lines = RuleFailureLogLines(report, {"css", "first"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"css\" was cut on 1 page"), std::string::npos) << lines[0];
}

// A query whose whole answer was cut short (at 64 MB) ran, and says it was cut even where what
// the rule keeps of it stays within the bound: here every value repeats the first, but for the
// start of the one the answer's bound cut.
TEST(ScrapingEngine, ARuleWhoseAnswerWasCutShortSaysSo) {
    // The answer's size is under test, not the query's time: a busy machine takes long for 75 MB.
    struct TLongLimit {
        std::chrono::milliseconds was = XQueryTimeLimit();
        TLongLimit() { SetXQueryTimeLimit(std::chrono::minutes(10)); }
        ~TLongLimit() { SetXQueryTimeLimit(was); }
    } longLimit;
    std::string nested;
    for (int i = 0; i < 250; ++i) nested += "<div>";
    nested += std::string(300000, 'x');
    const bool java = XQueryEngineAvailable();
    for (const TScrapRule& rule :
         {TScrapRule("xpath1", qtXPath, "//div"), TScrapRule("saxon", qtXPath, "//div ! string()")}) {
        if (rule.Name() == "saxon" && !java) continue;
        TSRStringList list;
        std::string why;
        bool cut = false;
        ASSERT_TRUE(ApplyScrapRule(nested, rule, list, true, "utf-8", &why, &cut))
            << rule.Name() << ": " << why;
        EXPECT_TRUE(cut) << rule.Name();
        EXPECT_EQ(why, ScrapRuleCutReason()) << rule.Name();
        // The first value, and the start of the one that crossed the answer's bound.
        ASSERT_EQ(list.Count(), 2) << rule.Name();
        EXPECT_EQ(list[0].size(), 300000u) << rule.Name();
        EXPECT_LT(list[1].size(), 300000u) << rule.Name();
        EXPECT_EQ((list[0] + list[1]).find_first_not_of('x'), std::string::npos) << rule.Name();
    }
}

// Without Java a rule beyond XPath 1.0 is kept: the set passes its check, the page's other
// rules run, and the skipped rule is named once with what to install.
TEST(ScrapingEngine, WithoutJavaNewerRulesAreSkippedAndTheOthersRun) {
    SetXQueryRuntime({.Java = "/nonexistent/bin/java"});
    TScrapRuleSet set("S");
    set.Add(TScrapRule("title", qtCssPath, "h1"));
    set.Add(TScrapRule("tag", qtXPath, "//span[lower-case(@class) = 'tag']"));
    set.Add(TScrapRule("sale", qtXQuery, "for $l in //li return $l"));
    set.Add(TScrapRule("prices", qtXPath, "//span[@class='price']"));
    std::string reason;
    EXPECT_EQ(CheckScrapRule(set[1], &reason), TScrapRuleCheck::NeedsJava);
    EXPECT_EQ(reason, NeedsJavaText());
    EXPECT_EQ(CheckScrapRule(set[3]), TScrapRuleCheck::Valid);
    EXPECT_TRUE(set.CheckRulesValid(false));
    TScrapingEngine engine;
    auto info = engine.ScrapPage(Catalog(), "utf-8", set, false);
    EXPECT_EQ(info->TaskResult, trOk) << info->ErrorMessage;
    EXPECT_EQ(info->GetResultText(0), "Teas");
    EXPECT_EQ(info->GetResultText(3), "4.503.206.00");
    EXPECT_EQ(info->RulesResult.GetByRuleNum(1), nullptr);
    EXPECT_EQ(info->RulesResult.GetByRuleNum(2), nullptr);
    const std::string line = SkippedRulesLogLine(set);
    EXPECT_NE(line.find("\"tag\", \"sale\""), std::string::npos) << line;
    EXPECT_NE(line.find("default-jre-headless"), std::string::npos) << line;
    EXPECT_NE(line.find("libsaxonhe-java"), std::string::npos) << line;
    SetXQueryRuntime({});
    EXPECT_EQ(SkippedRulesLogLine(set), "");
}

std::unique_ptr<TURLScrapingTaskInfo> TaskWith(int ruleNum, int results) {
    auto t = std::make_unique<TURLScrapingTaskInfo>();
    auto r = std::make_unique<TScrapRuleResult>();
    r->RuleNum = ruleNum;
    for (int i = 0; i < results; ++i) r->RuleResult.AddResult("v" + std::to_string(i), false);
    t->RulesResult.TotalCount = results;
    t->RulesResult.Add(std::move(r));
    t->TaskResult = trOk;
    return t;
}

// In the Russian window the query layer's reasons a user meets are Russian: what a newer rule
// lacks without Java, the skipped rules' log line, a query at its time limit, a page too deep.
TEST(ScrapingEngine, ReasonsAreInTheUsersLanguage) {
    test::RussianForScope russian;
    TScrapRuleSet set("S");
    set.Add(TScrapRule("sale", qtXQuery, "for $l in //li return $l"));
    set.Add(TScrapRule("deep", qtXPath, "count(//div)"));
    set.Add(TScrapRule("loop", qtXQuery, "declare function local:f($x) { local:f($x + 1) }; local:f(1)"));
    std::string reason;
    SetXQueryRuntime({.Java = "/nonexistent/bin/java"});
    EXPECT_EQ(CheckScrapRule(set[0], &reason), TScrapRuleCheck::NeedsJava);
    EXPECT_EQ(reason, "нужна Java: default-jre-headless, libsaxonhe-java");
    EXPECT_EQ(SkippedRulesLogLine(set).rfind(
                  "Правила парсинга \"sale\", \"loop\" пропущены в этом сканировании", 0),
              0u)
        << SkippedRulesLogLine(set);
    EXPECT_NE(SkippedRulesLogLine(set).find("установите пакеты Debian"), std::string::npos);
    SetXQueryRuntime({});

    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<div>";
    TSRStringList results;
    EXPECT_FALSE(ApplyScrapRule(deep, set[1], results, false, "utf-8", &reason));
    EXPECT_EQ(reason.rfind("вложенность страницы больше 255 уровней", 0), 0u) << reason;
    SetXQueryTimeLimit(std::chrono::seconds(2));
    EXPECT_FALSE(ApplyScrapRule(Catalog(), set[2], results, false, "utf-8", &reason));
    SetXQueryTimeLimit(std::chrono::seconds(10));
    EXPECT_EQ(reason, "запрос остановлен: истекло отведённое ему время (2 с)");
}

// The helper's refusals and the other reasons of the query layer are composed from sentence
// patterns, one inside another: each known part is Russian, a part no pattern knows (a new
// refusal's subject, the engine's own error code) stays as written, and without a language
// every reason stays exactly as the layer gave it.
TEST(ScrapingEngine, ComposedQueryReasonsAreTranslatedPartByPart) {
    const char* const refused = " is refused: a scraping query sees only the page";
    const struct {
        std::string english, russian;
    } cases[] = {
        {std::string("reading the document file:///etc/passwd") + refused,
         "чтение документа file:///etc/passwd — запрещено: запрос парсинга видит только страницу"},
        {std::string("invalid XQuery: reading the environment variable HOME") + refused,
         "неверный XQuery: чтение переменной окружения HOME — запрещено: запрос парсинга видит только "
         "страницу"},
        {std::string("using the Java class java.lang.Runtime") + refused,
         "using the Java class java.lang.Runtime — запрещено: запрос парсинга видит только страницу"},
        // Every refusal of a Java class reads whole in Russian, its class or URI kept.
        {std::string("invalid XQuery: the collation http://saxon.sf.net/collation?class=a.B, which names a "
                     "Java class,") +
             refused,
         "неверный XQuery: коллация http://saxon.sf.net/collation?class=a.B, задающая класс Java, — "
         "запрещено: запрос парсинга видит только страницу"},
        {std::string("the output method Q{java:a.B}m, which names a Java class,") + refused,
         "метод вывода Q{java:a.B}m, задающий класс Java, — запрещено: запрос парсинга видит только "
         "страницу"},
        {std::string("loading the Java class java.util.logging.FileHandler") + refused,
         "загрузка класса Java java.util.logging.FileHandler — запрещено: запрос парсинга видит только "
         "страницу"},
        {std::string("calling the Java method Q{java:java.io.File}delete") + refused,
         "вызов метода Java Q{java:java.io.File}delete — запрещено: запрос парсинга видит только страницу"},
        {std::string("calling function-lookup()") + refused,
         "вызов function-lookup() — запрещено: запрос парсинга видит только страницу"},
        {"the query engine stopped with exit code 3; the query engine starts again for the next page",
         "обработчик запросов остановился с кодом 3; для следующей страницы обработчик запросов запустится "
         "снова"},
        {"invalid XPath: unknown function: foo()", "неверный XPath: неизвестная функция: foo()"},
        {"the result is larger than 64 MB", "результат больше 64 МБ"},
        {"XPST0003: syntax error", "XPST0003: syntax error"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(QueryReasonText(c.english), c.english);
    test::RussianForScope russian;
    for (const auto& c : cases) EXPECT_EQ(QueryReasonText(c.english), c.russian);
    // Where a user meets them: the rule check, the scraping tab's cell, a failed rule.
    std::string reason;
    EXPECT_EQ(CheckScrapRule(TScrapRule("r", qtRegEx, "(unbalanced"), &reason), TScrapRuleCheck::Invalid);
    EXPECT_EQ(reason.rfind("неверное регулярное выражение: ", 0), 0u) << reason;
    EXPECT_EQ(ScrapRuleErrorCellText(cases[0].english), "Ошибка: " + cases[0].russian);
    if (!XQueryEngineAvailable()) return;
    TScrapRuleSet set("S");
    set.Add(TScrapRule("host", qtXQuery, "unparsed-text('file:///etc/hostname')"));
    TSRStringList results;
    EXPECT_FALSE(ApplyScrapRule(Catalog(), set[0], results, false, "utf-8", &reason));
    EXPECT_EQ(reason,
              "чтение текста file:///etc/hostname — запрещено: запрос парсинга видит только страницу");
    // The crawl's closing line on the failed rule, with the count in its own case.
    TScrapingEngine engine;
    TScrapingReport report;
    report.SetRulesCount(set.Count());
    for (int i = 0; i < 3; ++i) report.Add(engine.ScrapPage(Catalog(), "utf-8", set, false));
    const auto lines = RuleFailureLogLines(report, {"host"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Правило парсинга \"host\" не сработало на 3 страницах; первая причина: " + reason);
    // A class named in a collation is refused in Russian as a whole.
    const std::string collation = "http://saxon.sf.net/collation?class=java.util.logging.FileHandler";
    EXPECT_FALSE(ApplyScrapRule(Catalog(),
                                TScrapRule("c", qtXQuery, "declare default collation '" + collation + "'; 1"),
                                results, false, "utf-8", &reason));
    EXPECT_NE(reason.find("коллация " + collation + ", задающая класс Java, — запрещено"), std::string::npos)
        << reason;
}

TEST(ScrapingReport, KeepsTheLargestResultCountPerRule) {
    TScrapingReport report;
    report.SetRulesCount(2);
    EXPECT_EQ(report.MaxRuleResults(), (std::vector<int>{0, 0}));
    EXPECT_EQ(report.Add(TaskWith(1, 3)), 0);
    EXPECT_EQ(report.Add(TaskWith(1, 2)), 1);
    EXPECT_EQ(report.Add(TaskWith(5, 9)), 2);  // beyond the rules: counted, not measured
    EXPECT_EQ(report.MaxRuleResults(), (std::vector<int>{0, 3}));
    EXPECT_EQ(report.GetResultText(0, 1, 2), "v2");
    EXPECT_EQ(report.GetResultText(0, 0, 0), "");
    EXPECT_EQ(report.GetResultText(9, 1, 0), "");
    auto kept = report.Get(0);
    report.SetRulesCount(1);
    EXPECT_EQ(report.Count(), 0);
    EXPECT_EQ(kept->GetResultText(1, 0), "v0");  // a record the grid holds outlives Clear
}

// After an edit the columns are counted from the records the pages still point at, as a load of
// the project counts them: a rule for each number up to the highest with an entry, a failed
// rule one column for its reason. The other records stay where they are.
TEST(ScrapingReport, CountsTheColumnsAgainFromTheRecordsStillShown) {
    TScrapingReport report;
    report.SetRulesCount(4);
    report.Add(TaskWith(1, 5));  // 0: its page was crawled again since
    report.Add(TaskWith(1, 2));  // 1
    auto failed = std::make_unique<TURLScrapingTaskInfo>();
    auto reason = std::make_unique<TScrapRuleResult>();
    reason->RuleNum = 0;
    reason->Error = "bad query";
    failed->RulesResult.Add(std::move(reason));
    report.Add(std::move(failed));  // 2
    report.Add(TaskWith(3, 4));     // 3: its page was removed
    report.Add(TaskWith(5000, 1));  // 4: a rule number beyond what is counted
    EXPECT_EQ(report.MaxRuleResults(), (std::vector<int>{1, 5, 0, 4}));
    EXPECT_TRUE(report.CountRuleResultsOf({1, 2, 99, -1}));
    EXPECT_EQ(report.MaxRuleResults(), (std::vector<int>{1, 2}));
    EXPECT_EQ(report.Count(), 5);
    EXPECT_EQ(report.GetResultText(0, 1, 4), "v4");
    EXPECT_FALSE(report.CountRuleResultsOf({2, 1}));
    EXPECT_TRUE(report.CountRuleResultsOf({4}));
    EXPECT_EQ(report.MaxRuleResults().size(), static_cast<size_t>(kMaxCountedRules));
    EXPECT_TRUE(report.CountRuleResultsOf({}));
    EXPECT_TRUE(report.MaxRuleResults().empty());
}

TEST(ScrapingReport, WorkersAddWhileTheGridReads) {
    TScrapingReport report;
    report.SetRulesCount(4);
    constexpr int kWorkers = 4, kPages = 1500;
    std::atomic<bool> done{false};
    std::thread grid([&] {
        while (!done) {
            int n = report.Count();
            if (n > 0) {
                auto t = report.Get(n - 1);
                EXPECT_TRUE(t);
                (void)report.GetResultText(n / 2, 2, 0);
            }
            (void)report.MaxRuleResults();
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPages; ++i) report.Add(TaskWith((w + i) % 4, i % 7));
        });
    for (auto& t : workers) t.join();
    done = true;
    grid.join();
    EXPECT_EQ(report.Count(), kWorkers * kPages);
    EXPECT_EQ(report.MaxRuleResults(), (std::vector<int>{6, 6, 6, 6}));
}

}  // namespace
}  // namespace kes
