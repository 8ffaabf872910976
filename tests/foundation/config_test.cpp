/*
 * Checks TConfig, the settings object, from its clamping setters to its storage as JSON, in files
 * and in the database. Settings fall into a general part (mdGeneral), kept in Config.json or in
 * row 0 of the config table, and a project part (mdProject), kept in one row per project; each is
 * cleared, saved and loaded apart from the other. Scraping rules have a file of their own, whose
 * path is set on the object before loading. The snapshot test works on the process-wide AppConfig
 * and clears it at the end.
 */
#include "foundation/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "db_fixture.h"
#include "foundation/language.h"
#include "foundation/secure_file.h"
#include "support/language_scope.h"
#include "support/test_paths.h"

namespace kes {
namespace {

using nlohmann::json;
using test::DbTest;

TEST(Config, SettersClamp) {
    TConfig c;
    // Pairs of member pointers let one loop cover all the setters. Values past a limit land on
    // that limit, such as 500 threads on 100. The setters take long long so that clamping comes
    // before narrowing: 1 << 40 gives 99999, while cut to 32 bits it would be 0. A sitemap count
    // of 0 is legal and stays 0.
    struct Case {
        void (TConfig::*set)(long long);
        int (TConfig::*get)() const;
        long long in;
        int out;
    } cases[] = {
        {&TConfig::SetThreadCount, &TConfig::ThreadCount, 0, 1},
        {&TConfig::SetThreadCount, &TConfig::ThreadCount, 500, 100},
        {&TConfig::SetRequestTimeout, &TConfig::RequestTimeout, 1, 3},
        {&TConfig::SetMaxLevel, &TConfig::MaxLevel, -1, 0},
        {&TConfig::SetImageSizeMax, &TConfig::ImageSizeMax, -5, 0},
        {&TConfig::SetMaxScanTime, &TConfig::MaxScanTime, -5, 0},
        {&TConfig::SetMaxRedirects, &TConfig::MaxRedirects, 9, 5},
        {&TConfig::SetContentMaxLen, &TConfig::ContentMaxLen, 1LL << 40, 99999},
        {&TConfig::SetSiteMapURLCount, &TConfig::SiteMapURLCount, 0, 0},
    };
    for (const auto& k : cases) {
        (c.*k.set)(k.in);
        EXPECT_EQ((c.*k.get)(), k.out) << k.in;
    }
}

TEST(Config, DefaultsAndClears) {
    TConfig c;
    EXPECT_EQ(c.ThreadCount(), 10);
    EXPECT_EQ(c.SiteMapURLCount(), 50000);
    // Colours are held with blue in the high byte and red in the low one: 0x978300 is written as
    // #008397.
    EXPECT_EQ(c.FontColors[fcCSS], 0x978300u);
    EXPECT_EQ(c.IndexSettings.Items().size(), 4u);
    c.PRMaxIterations = 40;
    c.UseProxy = true;
    c.CookiesMode = cookPersistent;
    c.GraphExpandToLevel = 3;
    c.ProjectGroups = {"g"};
    c.ClearGlobal();
    // Of the fields checked here, ClearGlobal empties only the groups; the proxy switch, cookie
    // mode and graph level keep their values.
    EXPECT_TRUE(c.ProjectGroups.empty());
    EXPECT_TRUE(c.UseProxy);  // (c) defaults survive
    EXPECT_EQ(c.CookiesMode, cookPersistent);
    EXPECT_EQ(c.GraphExpandToLevel, 3);
    // Set again just before ClearProject, so that the 15 below can only come from that call.
    c.PRMaxIterations = 40;
    c.ClearProject();
    EXPECT_EQ(c.PRMaxIterations, 15);
}

// A minimal layouts object. The test needs only its address, to see whose pointer dst holds after
// Assign.
struct FakeLayouts : TPageFieldListSetBase {
    json SaveToJSON() const override { return {{"cols", 1}}; }
    void LoadFromJSON(const json& js) override { loaded = js; }
    json loaded;
};

TEST(Config, AssignCopiesSettingsButNotGroupsOrLayouts) {
    TConfig src, dst;
    FakeLayouts layouts;
    dst.PageFieldListSet = &layouts;
    dst.ProjectGroups = {"mine"};
    src.ProjectGroups = {"theirs"};
    src.SetThreadCount(42);
    src.Pass = "secret";
    src.Include.Add("blog");
    src.IndexSettings.Items()[1].XMLLink = "https://x.example/?key=1";
    // Selecting the checker whose link was just set makes one check on CurrentXMLLink cover both
    // the copied link and the copied choice.
    src.IndexSettings.TrySetCurrentChecker("gl_xmlriver");
    src.GraphMode = grPageRank;
    dst.Assign(src);
    EXPECT_EQ(dst.ThreadCount(), 42);
    EXPECT_EQ(dst.Pass, "secret");
    EXPECT_EQ(dst.Include.GetItem(0), "blog");
    EXPECT_EQ(dst.IndexSettings.CurrentXMLLink(), "https://x.example/?key=1");
    EXPECT_EQ(dst.ProjectGroups, std::vector<std::string>{"mine"});
    EXPECT_EQ(dst.PageFieldListSet, &layouts);
    // GraphMode is not copied either: grPageRank in src leaves dst at grClassic.
    EXPECT_EQ(dst.GraphMode, grClassic);
}

TEST(Config, UserAgentChoice) {
    TConfig c;
    TProject site, links;
    links.SetMode(pmLinksSet);
    // -1 selects the user's own agent strings, which come back without the spaces around them.
    c.UserAgentType = -1;
    c.SetUserAgent("  MyAgent/1.0  ");
    c.SetBotAgent(" mybot ");
    EXPECT_EQ(c.UserAgentForCurl(&site), "MyAgent/1.0");
    EXPECT_EQ(c.BotAgentForCurl(&site), "mybot");
    // A links-set project ignores the custom strings and gets preset 3 with the GoogleBot name. A
    // null project gets the same bot name.
    EXPECT_EQ(c.UserAgentForCurl(&links), TConfig::GetUserAgent(3));
    EXPECT_EQ(c.BotAgentForCurl(&links), "GoogleBot");
    EXPECT_EQ(c.BotAgentForCurl(nullptr), "GoogleBot");
    c.UserAgentType = 1;
    EXPECT_EQ(c.BotAgentForCurl(&site), "YandexBot");
    EXPECT_EQ(c.UserAgentNameForCurl(&site), "YandexBot");
    c.UserAgentType = 0;
    EXPECT_EQ(c.BotAgentForCurl(&site), "Kestrovabot");
    // A prefix test, since more text follows the slash.
    EXPECT_EQ(c.UserAgentForCurl(&site).rfind("Kestrovabot/", 0), 0u);
    // A number outside the presets gives an empty string instead of an error.
    EXPECT_EQ(TConfig::GetUserAgent(16), "");
    EXPECT_EQ(TConfig::GetUserAgentName(-1), "");
}

TEST(ConfigJSON, ProjectPartUserAgentKeys) {
    TConfig c;
    c.UserAgentType = 3;
    json js = c.SaveToJSON(mdProject);
    // With a preset chosen the agent text is left out. It is written for type -1, where the user's
    // strings are the setting itself.
    EXPECT_FALSE(js.contains("user_agent"));
    c.UserAgentType = -1;
    c.SetUserAgent("ua");
    js = c.SaveToJSON(mdProject);
    EXPECT_TRUE(js.contains("user_agent"));
    EXPECT_TRUE(js.contains("bot_agent"));
    // An empty exclude list leaves its key out altogether.
    EXPECT_FALSE(js.contains("exclude"));
}

TEST(ConfigJSON, GeneralPartReadingRules) {
    // Each case loads one text into the general part and checks the result. Values of the wrong
    // type or out of range do not raise: 0 iterations gives 15, and a thread count in quotes is
    // ignored. Header entries without a name, or that are no object, still take a place, so three
    // entries count as 3. One misspelt header name is corrected on reading.
    struct Case {
        const char* text;
        std::function<void(const TConfig&)> check;
    } cases[] = {
        {R"({"max_iterations":0})", [](const TConfig& c) { EXPECT_EQ(c.PRMaxIterations, 15); }},
        {R"({"thread_count":"50"})", [](const TConfig& c) { EXPECT_EQ(c.ThreadCount(), 7); }},
        {R"({"thread_count":50})", [](const TConfig& c) { EXPECT_EQ(c.ThreadCount(), 50); }},
        {R"({})",
         [](const TConfig& c) {
             EXPECT_EQ(c.SiteMapURLCount(), 50000);
             EXPECT_FALSE(c.IncludeHTML);  // a missing switch reads as off
             // A new TConfig has 30 here, but a missing key reads as 1. Loading an empty object is
             // therefore not the same as keeping the defaults.
             EXPECT_EQ(c.TitleMinLen(), 1);
         }},
        {R"({"sitemap_url_cnt":0})", [](const TConfig& c) { EXPECT_EQ(c.SiteMapURLCount(), 0); }},
        {R"({"sitemap_url_cnt":null})", [](const TConfig& c) { EXPECT_EQ(c.SiteMapURLCount(), 50000); }},
        {R"({"colors":{"html":"#FF0000","css":"#FF00","js":"red","other":"#GG0000"}})",
         [](const TConfig& c) {
             // #FF0000 is pure red, which sits in the low byte. The other three texts are too
             // short, a colour name and not hexadecimal, and each leaves its default in place.
             EXPECT_EQ(c.FontColors[fcHTML], 0x0000FFu);
             EXPECT_EQ(c.FontColors[fcCSS], DefaultFontColors[fcCSS]);
             EXPECT_EQ(c.FontColors[fcJS], DefaultFontColors[fcJS]);
             EXPECT_EQ(c.FontColors[fcOther], DefaultFontColors[fcOther]);
         }},
        {R"({"custom_headers":{"data":[{"name":"X-A","value":"1"},{"value":"2"},5]}})",
         [](const TConfig& c) { EXPECT_EQ(c.CustomHeaders.Count(), 3); }},
        {R"({"custom_headers":{"data":[{"name":"Accept-Encodind","value":"gzip"}]}})",
         [](const TConfig& c) { EXPECT_EQ(c.CustomHeaders[0].Name, "Accept-Encoding"); }},
        {R"({"white_label":{"name":"  Acme  "}})",
         [](const TConfig& c) {
             // The name is trimmed, and a key missing beside it reads as empty.
             EXPECT_EQ(c.WLName, "Acme");
             EXPECT_EQ(c.WLEmail, "");
         }},
        {R"({"IndexingXMLService":"yd_xmlstock","YdXMLStock":"https://s/?k"})",
         [](const TConfig& c) { EXPECT_EQ(c.IndexSettings.CurrentXMLLink(), "https://s/?k"); }},
        {R"({"cookies_mode":9,"api_strategy":1,"to_front":1})",
         [](const TConfig& c) {
             // A mode outside the known ones becomes cookNone, and the number 1 is not taken as
             // true for a switch.
             EXPECT_EQ(c.CookiesMode, cookNone);
             EXPECT_EQ(c.APIStrategy, msMobile);
             EXPECT_FALSE(c.BringToFront);
         }},
    };
    for (const auto& k : cases) {
        TConfig c;
        // 7 differs from the default of 10 and from the values in the table, so a 7 afterwards
        // proves that the key was skipped and not reset.
        c.SetThreadCount(7);
        c.LoadFromJSONText(k.text, mdGeneral);
        SCOPED_TRACE(k.text);
        k.check(c);
    }
}

TEST(ConfigJSON, NoObjectRaisesInvalidParameter) {
    TConfig c;
    // Valid JSON that is no object, such as an array or 42, is refused with the same message as
    // text that does not parse.
    for (const char* bad : {"[1,2]", "not json", "", "42"}) {
        try {
            c.LoadFromJSONText(bad, mdProject);
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << bad;
        } catch (const EConfigError& e) {
            EXPECT_STREQ(e.what(), "Некорректный параметр");
        }
    }
    json arr = json::array();
    EXPECT_THROW(c.SaveToJSON(arr, mdGeneral), EConfigError);
}

TEST(ConfigJSON, HeadersWithEmptyNamesAreNotWritten) {
    TConfig c;
    c.CustomHeaders.Add("", "x");
    c.CustomHeaders.Add("X-B", "y");
    json js = c.SaveToJSON(mdGeneral);
    // The nameless header stays in the list in memory and is dropped only on writing, so one of
    // two entries is left.
    ASSERT_EQ(js["custom_headers"]["data"].size(), 1u);
    EXPECT_EQ(js["custom_headers"]["data"][0]["name"], "X-B");
}

TEST(ConfigJSON, GeneralAndProjectPartsRoundTrip) {
    TConfig a;
    a.SetThreadCount(33);
    a.IncludeSWF = false;
    a.FontColors[fcImage] = 0x123456;
    a.ProjectGroups = {"one", "two"};
    a.CustomRobots = {"User-agent: *", "Disallow: /x"};
    a.UseCustomRobots = true;
    a.Exclude.Add("\\.pdf$");
    a.Login = "me";
    a.Pass = "pw";
    a.WLAddress = "Улица 1";
    a.InfoPanelHeight = 120;
    TConfig b;
    b.LoadFromJSON(a.SaveToJSON(mdGeneral), mdGeneral);
    // The second load goes into the same object and must leave the general part loaded just before
    // untouched, which the checks on both parts confirm.
    b.LoadFromJSON(a.SaveToJSON(mdProject), mdProject);
    EXPECT_EQ(b.ThreadCount(), 33);
    EXPECT_FALSE(b.IncludeSWF);
    // One switch was turned off and one left on, so a reader that gave the same answer for both
    // would fail.
    EXPECT_TRUE(b.IncludeHTML);
    EXPECT_EQ(b.FontColors[fcImage], 0x123456u);
    EXPECT_EQ(b.ProjectGroups, a.ProjectGroups);
    EXPECT_EQ(b.CustomRobots, a.CustomRobots);
    EXPECT_TRUE(b.UseCustomRobots);
    EXPECT_EQ(b.Exclude.GetItem(0), "\\.pdf$");
    EXPECT_EQ(b.Pass, "pw");
    EXPECT_EQ(b.WLAddress, "Улица 1");
    EXPECT_EQ(b.InfoPanelHeight, 120);
    // Comparing the whole general part also catches written fields that have no check of their own
    // above.
    EXPECT_EQ(json(a.SaveToJSON(mdGeneral)), json(b.SaveToJSON(mdGeneral)));
}

TEST(ConfigJSON, ProxiesAreNumberedAndAppended) {
    TConfig a;
    a.UseProxy = true;
    for (int i = 0; i < 2; ++i) {
        TProxy& p = a.ProxyList.Add();
        p.SetHost("h" + std::to_string(i));
        p.SetPort(3128 + i);
        p.SetUseAuth(i == 1);
        p.SetUsername("u");
        p.SetPassword("p");
        p.SetProxyType(i == 0 ? kProxyTypeHTTP : kProxyTypeSOCKS5);
        p.SetCheckState(i == 0 ? pcsOk : pcsFailed);
    }
    json js = a.SaveToJSON(mdGeneral);
    EXPECT_EQ(js["proxy_list"]["count"], 2);
    // Keys count from 1 and the list from 0, so proxy2 is entry 1, with port 3128 + 1.
    EXPECT_EQ(js["proxy_list"]["proxy2"]["port"], 3129);
    // The count now promises a proxy3 that does not exist; the reader skips it and ends with 2.
    js["proxy_list"]["count"] = 3;
    TConfig b;
    b.LoadFromJSON(js, mdGeneral);
    ASSERT_EQ(b.ProxyList.Count(), 2);
    EXPECT_TRUE(b.UseProxy);
    EXPECT_EQ(b.ProxyList[1].Host(), "h1");
    EXPECT_TRUE(b.ProxyList[1].UseAuth());
    EXPECT_EQ(b.ProxyList[1].ProxyType(), kProxyTypeSOCKS5);
    EXPECT_EQ(b.ProxyList[1].CheckState(), pcsFailed);
    // ClearGlobal keeps the proxy list, and loading adds to it, so the same JSON read twice gives
    // 2 + 2 = 4.
    b.ClearGlobal();
    b.LoadFromJSON(js, mdGeneral);
    EXPECT_EQ(b.ProxyList.Count(), 4);  // appended
}

TEST(ConfigProxy, ChoiceRaisesBeforeAnyRequest) {
    TConfig c;
    // Null stands for a direct connection. Once proxies are on, an empty list or one where each
    // proxy has failed raises instead, so a caller cannot mistake it for permission to go direct.
    EXPECT_EQ(c.ChooseRandomProxy(), nullptr);  // proxies off
    c.UseProxy = true;
    EXPECT_THROW(c.ChooseRandomProxy(), EProxyError);
    c.ProxyList.Add().SetHost("a");
    c.ProxyList.Add().SetHost("b");
    c.ProxyList[0].SetCheckState(pcsFailed);
    // With the first proxy failed only one candidate is left, so the random choice is predictable.
    // The second has not been marked as checked, and that does not rule it out.
    EXPECT_EQ(c.ChooseRandomProxy()->Host(), "b");
    c.ProxyList[1].SetCheckState(pcsFailed);
    EXPECT_THROW(c.ChooseRandomProxy(), EProxyError);
    auto snap = c.Snapshot();
    c.ProxyList.Clear();
    EXPECT_EQ(snap->ProxyList.Count(), 2);  // the copy owns its proxies
    TConfig d;
    d.Assign(*snap);
    EXPECT_EQ(d.ProxyList.Count(), 2);
}

TEST(ConfigText, ColoursAndLines) {
    EXPECT_EQ(ColorToHex(0x978300), "#008397");
    EXPECT_EQ(HexToColor("#008397", 0), 0x978300u);
    // CRLF, LF and a final lone CR all end a line. The CR after "c" adds no empty line, while an
    // empty line in the middle is kept.
    EXPECT_EQ(SplitLines("a\r\nb\nc\r"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(SplitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    // Each line gets its own CRLF, the last one included.
    EXPECT_EQ(JoinLines({"a", "b"}), "a\r\nb\r\n");
}

// ---- places

class ConfigStoreTest : public DbTest {
protected:
    std::filesystem::path cfgFile() const { return dir.file("Config.json"); }
};

TEST_F(ConfigStoreTest, ConfigJsonIsOwnerOnlyAndKeepsNonAscii) {
    TConfig a;
    a.WLName = "Ёлка €";
    a.APIKey = "k";
    a.SaveGlobalSettingsToFile(cfgFile());
    struct stat st {};
    ::stat(cfgFile().c_str(), &st);
    // The file holds values such as the API key, so nobody but its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto text = ReadWholeFile(cfgFile());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Ёлка €"), std::string::npos);  // as is, not escaped
    TConfig b;
    // The returned note names the source that was used.
    EXPECT_NE(b.LoadGlobalSettings(cfgFile(), db).find("Config.json"), std::string::npos);
    EXPECT_EQ(b.WLName, "Ёлка €");
}

// The sources are tried in order: the file, then row 0 of the database, then the defaults. The
// thread count tells which one answered: 5 or 6 for the file, 61 for the database and 10 for the
// default. The UTF-16 case gives 10 because its text is an empty object: the file was accepted, so
// the database was not asked.
TEST_F(ConfigStoreTest, LoadGlobalSettingsFallbackChain) {
    TConfig saved;
    saved.SetThreadCount(61);
    saved.SaveGlobalSettingsToDB(db);

    struct Case {
        const char* name;
        std::optional<std::string> file;
        int threads;
        bool keepsBad;
    } cases[] = {
        {"no file", std::nullopt, 61, false},
        {"empty file", std::string(""), 61, false},
        {"broken file", std::string("{\"thread_count\": 5,"), 61, true},
        {"array", std::string("[1]"), 61, true},
        {"good file", std::string("{\"thread_count\": 5}"), 5, false},
        {"bom file", std::string("\xEF\xBB\xBF{\"thread_count\": 6}"), 6, false},
        {"utf16 file", std::string("\xFF\xFE{\0}\0", 6), 10, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Both files go before each case, so that a leftover from the previous one cannot decide
        // the result. The database row with 61 stays for all of them.
        std::filesystem::remove(cfgFile());
        std::filesystem::remove(dir.file("Config.json.bad"));
        if (k.file) std::ofstream(cfgFile(), std::ios::binary) << *k.file;
        TConfig c;
        std::string note = c.LoadGlobalSettings(cfgFile(), db);
        EXPECT_EQ(c.ThreadCount(), k.threads) << note;
        // A file with unusable content is kept under a second name. An empty one also falls back
        // to the database but has nothing worth keeping.
        EXPECT_EQ(std::filesystem::exists(dir.file("Config.json.bad")), k.keepsBad);
    }
}

TEST_F(ConfigStoreTest, TheLoadNoteIsInTheUsersLanguage) {
    test::RussianForScope russian;
    TConfig c;
    // There is no file yet and row 0 holds only the version, so the load ends at the defaults.
    // Once the file is saved, the note gives its path.
    EXPECT_EQ(c.LoadGlobalSettings(cfgFile(), db), "Настройки по умолчанию.");
    TConfig saved;
    saved.SaveGlobalSettingsToFile(cfgFile());
    EXPECT_EQ(c.LoadGlobalSettings(cfgFile(), db), "Настройки загружены из " + cfgFile().string());
}

TEST_F(ConfigStoreTest, VersionRowAloneIsNotTakenForGeneralSettings) {
    // A new database holds only the version in row 0: the defaults must stay.
    TConfig c;
    c.LoadDBVersion(db);
    EXPECT_EQ(c.DBVersionLoaded(), kCurrentDBVersion);
    // Read as general settings, the version row would lack all the other keys, which would turn
    // IncludeHTML off and set the title minimum to 1.
    c.LoadGlobalSettings(cfgFile(), db);
    EXPECT_TRUE(c.IncludeHTML);
    EXPECT_EQ(c.TitleMinLen(), 30);
}

TEST_F(ConfigStoreTest, DamagedRowGivesDefaultsAndAMessage) {
    SaveGlobalConfig("{not json", db);
    TConfig c;
    std::string note = c.LoadGlobalSettings(cfgFile(), db);
    EXPECT_NE(note.find("damaged"), std::string::npos);
    EXPECT_EQ(c.ThreadCount(), 10);
    // Damaged settings can be replaced by defaults, but a version that cannot be read raises.
    EXPECT_THROW(c.LoadDBVersion(db), EConfigError);
}

TEST_F(ConfigStoreTest, GeneralPartInRowZeroKeepsTheVersion) {
    TConfig c;
    // Row 0 is shared by the version and the general part, so saving has to merge into the stored
    // object. Replacing it would lose the version.
    c.SaveGlobalSettingsToDB(db);
    TConfig next;
    next.LoadDBVersion(db);
    EXPECT_EQ(next.DBVersionLoaded(), kCurrentDBVersion);
    EXPECT_EQ(Scalar("SELECT count(*) FROM config WHERE project_id=0"), 1);
}

TEST_F(ConfigStoreTest, ProjectRowsReplaceAndLoad) {
    TConfig c;
    c.Login = "u";
    c.Include.Add("x");
    c.SaveProjectSettingsToDB(7, db);
    c.Login = "v";
    // Saving the same project again replaces its row; the count stays 1 and the later login wins.
    c.SaveProjectSettingsToDB(7, db);
    EXPECT_EQ(Scalar("SELECT count(*) FROM config WHERE project_id=7"), 1);
    TConfig d;
    // The 3 must not outlive the load, which has to leave nothing of the object's earlier project
    // part.
    d.PRMaxIterations = 3;
    d.LoadProjectSettings(7, db);
    EXPECT_EQ(d.Login, "v");
    EXPECT_EQ(d.PRMaxIterations, 15);
    d.Login = "keep";
    d.LoadProjectSettings(8, db);  // no row: cleared project part only
    EXPECT_EQ(d.Login, "");
    // Each value has the wrong type: a number as login, text as agent type, text as list. Each one
    // falls back to its empty value or 0, and the load does not raise.
    SaveProjectConfig(9, R"({"auth":{"login":5},"user_agent_type":"x","include":"notarray"})", db);
    d.LoadProjectSettings(9, db);
    EXPECT_EQ(d.Login, "");
    EXPECT_EQ(d.UserAgentType, 0);
    EXPECT_EQ(d.Include.Count(), 0);
}

TEST_F(ConfigStoreTest, ScrapRulesFileBesideTheSettings) {
    TConfig c;
    c.ScrapRulesFile = dir.file("ScrapingRules.json");
    c.ScrapRulesSets.AddRulesSet("Набор");
    c.ScrapRulesSets.SetActiveRuleSetName("Набор");
    c.SaveGlobalSettingsToFile(cfgFile());
    auto text = ReadWholeFile(c.ScrapRulesFile);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("Набор"), std::string::npos);  // escaped in this file
    TConfig d;
    d.ScrapRulesFile = c.ScrapRulesFile;
    // Loading the general settings also reads the rules file from the path set just before.
    d.LoadGlobalSettings(cfgFile(), db);
    EXPECT_EQ(d.ScrapRulesSets, c.ScrapRulesSets);
    // A broken file leaves no sets, says why, and is kept aside for the user.
    std::ofstream(d.ScrapRulesFile) << "garbage";
    d.LoadScrapRulesFile();
    EXPECT_EQ(d.ScrapRulesSets.Count(), 0);
    EXPECT_FALSE(d.ScrapRulesError.empty());
    bool keptAside = false;
    // The kept copy's name goes on after "broken-", so the folder is searched by prefix instead of
    // for one fixed name.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        keptAside = keptAside || e.path().filename().string().rfind("ScrapingRules.json.broken-", 0) == 0;
    EXPECT_TRUE(keptAside);
}

// The rules file is read whenever it is there, also without Config.json (a fresh data folder,
// or settings deleted to reset them), and a file that was not read is never written over.
TEST_F(ConfigStoreTest, ScrapRulesFileIsReadWithoutConfigJsonAndNeverOverwrittenUnread) {
    const auto rules = dir.file("ScrapingRules.json");
    // Adjacent raw strings join into a single JSON text: one set named Shop, which is also the
    // active one, with three rules.
    const std::string three = R"({"active_name":"Shop","templates":[{"name":"Shop","rules":[)"
                              R"({"name":"a","qtype":0,"query":"//h1","attr":"","etype":0},)"
                              R"({"name":"b","qtype":2,"query":"span.price","attr":"","etype":0},)"
                              R"({"name":"c","qtype":3,"query":"SKU-[0-9]+","attr":"","etype":3}]}]})";
    std::ofstream(rules) << three;
    ASSERT_FALSE(std::filesystem::exists(cfgFile()));
    TConfig c;
    c.ScrapRulesFile = rules;
    c.LoadGlobalSettings(cfgFile(), db);
    // Has to be an assertion, because the next line uses the pointer.
    ASSERT_NE(c.ScrapRulesSets.ActiveRuleSet(), nullptr) << c.ScrapRulesError << c.ScrapRulesSets.Count();
    EXPECT_EQ(c.ScrapRulesSets.ActiveRuleSet()->Count(), 3);
    // Quitting writes the settings: the three rules stay.
    c.SaveGlobalSettingsToFile(cfgFile());
    TScrapRulesSets back;
    ASSERT_TRUE(LoadScrapRulesFile(back, rules));
    EXPECT_EQ(back, c.ScrapRulesSets);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back[0].Count(), 3);

    // Settings that never read the file leave it alone and say so.
    TConfig unread;
    unread.ScrapRulesFile = rules;
    // This object has no sets in memory, so writing them would replace the three rules with
    // nothing. The save leaves the file as it is and reports that in ScrapRulesError.
    unread.SaveGlobalSettingsToFile(cfgFile());
    EXPECT_NE(unread.ScrapRulesError.find("not saved"), std::string::npos) << unread.ScrapRulesError;
    ASSERT_TRUE(LoadScrapRulesFile(back, rules));
    EXPECT_EQ(back[0].Count(), 3);
}

TEST(ConfigSnapshot, WorkersKeepTheirCopyWhileSettingsChange) {
    AppConfig().SetThreadCount(20);
    // Publishing makes the current AppConfig the copy that ConfigSnapshot hands out. Edits made
    // after it stay unseen until the next publish.
    PublishConfigSnapshot();
    auto mine = ConfigSnapshot();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        // Takes a fresh snapshot on each turn while the main thread publishes new ones. The count
        // is at least 1 in any complete copy.
        while (!stop) {
            auto s = ConfigSnapshot();
            ASSERT_GE(s->ThreadCount(), 1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        TConfig edited(AppConfig());
        // 1 + i % 100 runs from 1 to 100, within the setter's limits, so clamping does not alter
        // it.
        edited.SetThreadCount(1 + i % 100);
        AppConfig().Assign(edited);
        PublishConfigSnapshot();
    }
    stop = true;
    reader.join();
    // The snapshot taken at the start still reads 20 after 200 publishes, the last of them with
    // 100.
    EXPECT_EQ(mine->ThreadCount(), 20);
    // AppConfig and its snapshot are shared by the whole process, so both are put back for the
    // tests that follow.
    AppConfig().Clear();
    PublishConfigSnapshot();
}

}  // namespace
}  // namespace kes
