/*
 * Checks the editing session behind the settings window: it takes a copy of a configuration, is
 * edited by field name or through Config(), and reaches the program's settings only through
 * Commit. Validate lists the problems with the field and page they belong to, and while there are
 * some, Commit returns false and writes nothing. The session's second argument tells whether the
 * project's own settings may be edited. Most tests start from the same base configuration and
 * compare the target before and after a commit.
 */
#include "ui/control/settings_session.h"

#include <gtest/gtest.h>

#include "foundation/lang_msg.h"
#include "foundation/user_agents.h"

namespace kes {
namespace {

// Tests rely on these exact values: the title limits 75 and 90, the 7 threads, agent 2 and the
// single exclusion are what an untouched setting must still show.
TConfig BaseConfig() {
    TConfig c;
    c.SetTitleMinLen(75);
    c.SetTitleMaxLen(90);
    c.SetThreadCount(7);
    c.UserAgentType = 2;
    c.Exclude.Assign(std::vector<std::string>{"/private/"});
    return c;
}

TEST(SettingsSession, OkWritesTheEditsAndCancelLeavesTheSettingsAlone) {
    TConfig app = BaseConfig();
    {
        TSettingsSession cancelled(app, true);
        // Integer fields are set with long long values, hence the LL here and the casts further
        // down.
        cancelled.SetValue("FldThreadCount", 40LL);
        cancelled.Config().ProxyList.Add().SetHost("proxy.test");
        // Dropping the session is Cancel: nothing reached the program's settings.
    }
    EXPECT_EQ(app.ThreadCount(), 7);
    EXPECT_EQ(app.ProxyList.Count(), 0);

    TSettingsSession s(app, true);
    EXPECT_EQ(s.IntValue("FldTitleLenMin"), 75);  // loaded unchanged
    EXPECT_EQ(s.IntValue("FldTitleLenMax"), 90);
    s.SetValue("FldThreadCount", 40LL);
    s.SetValue("edWLName", std::string("  Acme  "));
    // Entries are trimmed and blank ones dropped, so these three lines are committed as /a/ and
    // /b/.
    s.SetValue("FldExclude", std::vector<std::string>{" /a/ ", "", "/b/"});
    s.Config().ProxyList.Add().SetHost("proxy.test");
    ASSERT_TRUE(s.Commit(app));
    EXPECT_EQ(app.ThreadCount(), 40);
    EXPECT_EQ(app.WLName, "Acme");
    EXPECT_EQ(app.Exclude.Items(), (std::vector<std::string>{"/a/", "/b/"}));
    EXPECT_EQ(app.ProxyList.Count(), 1);
}

// The field being edited gives way, not its partner: a minimum of 95 against the maximum 90
// becomes 89, and a maximum of 50 against that minimum becomes 90.
TEST(SettingsSession, MinimumStaysBelowMaximumWhileEditing) {
    TSettingsSession s(BaseConfig(), true);
    auto changed = s.SetValue("FldTitleLenMin", 95LL);
    EXPECT_EQ(s.IntValue("FldTitleLenMin"), 89);
    // SetValue returns the names of the fields it changed, and a corrected field is reported too.
    EXPECT_EQ(changed.front(), "FldTitleLenMin");
    s.SetValue("FldTitleLenMax", 50LL);
    EXPECT_EQ(s.IntValue("FldTitleLenMax"), 90);  // min 89 + 1
    // Values beyond the spin range are held at its ends; the setter clamps what it stores.
    s.SetValue("FldContentLenMax", 500000LL);
    s.SetValue("FldContentLenMin", 20000LL);
    TConfig app = BaseConfig();
    ASSERT_TRUE(s.Commit(app));
    // The 20000 asked for ends up as 9999 in the committed configuration.
    EXPECT_EQ(app.ContentMinLen(), 9999);
}

// Following nofollow links differently counts as a change of the scan rules and the image size
// limit as one of the SEO rules; the thread count touches neither flag.
TEST(SettingsSession, ChangeFlagsFollowWhatChanged) {
    struct Case {
        const char* field;
        TFieldValue value;
        bool scan, seo;
    } cases[] = {
        {"cbCheckFileRobots", false, false, false},
        {"cbCheckRelNofollow", false, true, false},
        {"FldImageSizeMax", 10LL, false, true},
        {"FldThreadCount", 3LL, false, false},
    };
    for (const auto& c : cases) {
        // A new session for each case keeps one edit's flags from showing up in the next. The
        // flags are read after Store.
        TSettingsSession s(BaseConfig(), true);
        s.SetValue(c.field, c.value);
        ASSERT_TRUE(s.Store()) << c.field;
        EXPECT_EQ(s.IsScanRulesChanged(), c.scan) << c.field;
        EXPECT_EQ(s.IsSEORulesChanged(), c.seo) << c.field;
    }
}

// With the project part closed, Commit still succeeds but leaves the exclusions and the agent as
// they were. The agent texts stay locked even when the user-defined entry is picked.
TEST(SettingsSession, ProjectPartIsKeptWithoutAnEditableProject) {
    TConfig app = BaseConfig();
    TSettingsSession s(app, false);
    s.SetValue("FldExclude", std::vector<std::string>{"/other/"});
    s.SetValue("cbUserAgentType", static_cast<long long>(kUserDefinedAgentEntry));
    EXPECT_FALSE(s.UserAgentTextsEditable());
    ASSERT_TRUE(s.Commit(app));
    EXPECT_EQ(app.Exclude.Items(), (std::vector<std::string>{"/private/"}));
    EXPECT_EQ(app.UserAgentType, 2);
}

// Type 16 lies outside the preset table, so the session shows the user-defined entry with the
// stored texts. Choosing preset 5 overwrites both texts and locks them; going back to user-defined
// unlocks them but keeps the texts of preset 5.
TEST(SettingsSession, UserAgentPresetsFillTheTextsAndUserDefinedKeepsThem) {
    TConfig app = BaseConfig();
    app.UserAgentType = 16;  // outside the table: the user's own texts
    app.SetUserAgent("MyAgent/1");
    app.SetBotAgent("mybot");
    TSettingsSession s(app, true);
    EXPECT_EQ(s.IntValue("cbUserAgentType"), kUserDefinedAgentEntry);
    EXPECT_TRUE(s.UserAgentTextsEditable());
    EXPECT_EQ(s.TextValue("FldUserAgent"), "MyAgent/1");
    s.SetValue("cbUserAgentType", 5LL);
    EXPECT_EQ(s.TextValue("FldUserAgent"), UserAgentString(5));
    EXPECT_EQ(s.TextValue("FldBotAgent"), UserAgentRobotsToken(5));
    EXPECT_FALSE(s.UserAgentTextsEditable());
    s.SetValue("cbUserAgentType", static_cast<long long>(kUserDefinedAgentEntry));
    EXPECT_EQ(s.TextValue("FldUserAgent"), UserAgentString(5));  // the last texts stay
    ASSERT_TRUE(s.Commit(app));
    // User-defined is stored as -1, neither the 16 loaded at the start nor the entry's position in
    // the list.
    EXPECT_EQ(app.UserAgentType, -1);
    EXPECT_EQ(app.UserAgent(), UserAgentString(5));
}

TEST(SettingsSession, ValidationNamesTheFieldAndStoresNothing) {
    TConfig app = BaseConfig();
    TSettingsSession s(app, true);
    s.SetValue("FldInclude", std::vector<std::string>{"/ok/", "(unclosed"});
    s.SetValue("FldThreadCount", 50LL);
    // This reference points into the session's own configuration, so the rules added through it
    // are seen by Validate without any SetValue.
    auto& set = s.Config().ScrapRulesSets.AddRulesSet("Prices");
    set.Add(TScrapRule("price", qtXPath, "//span[@class='price']"));
    // A query of blanks alone counts as empty, which gives the second error.
    set.Add(TScrapRule("broken", qtRegEx, "   "));
    auto errors = s.Validate();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Field, "FldInclude");
    EXPECT_EQ(errors[0].Page, "TabInclude");
    EXPECT_EQ(errors[1].Page, "TabScrap");
    // The field joins the set's name and the rule's index counted from zero, so the second rule of
    // Prices is 1.
    EXPECT_EQ(errors[1].Field, "rule:Prices/1");
    EXPECT_EQ(errors[1].Caption, FormatLangText(GetLangMsg("nameRuleError"), {"broken"}));
    EXPECT_EQ(errors[1].Message, GetLangMsg("nameQueryEmpty2"));
    EXPECT_FALSE(s.Commit(app));
    // The 50 threads were valid, but one bad field holds back the whole commit.
    EXPECT_EQ(app.ThreadCount(), 7);
    // An empty set is valid.
    s.Config().ScrapRulesSets[0].Delete(1);
    s.SetValue("FldInclude", std::vector<std::string>{"/ok/"});
    s.Config().ScrapRulesSets.AddRulesSet("Empty");
    EXPECT_TRUE(s.Validate().empty());
}

TEST(SettingsSession, ServiceAddressesMustBeHttps) {
    TConfig app = BaseConfig();
    TSettingsSession s(app, true);
    s.SetValue("edServiceSiteURL", std::string("http://maker.example/"));
    // A blank address is accepted, so only the http one is reported.
    s.SetValue("edPageSpeedAPIURL", std::string(""));
    auto errors = s.Validate();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Field, "edServiceSiteURL");
    EXPECT_EQ(errors[0].Page, "TabService");
    // The maker's service is used over https alone, loopback included; the message names the field.
    s.SetValue("edServiceSiteURL", std::string("https://maker.example/"));
    s.SetValue("edServiceUpdateURL", std::string("http://127.0.0.1:8080/updates/"));
    // Plain http on loopback passes for the page speed address, unlike the update address above
    // it.
    s.SetValue("edPageSpeedAPIURL", std::string("http://127.0.0.1:8081/pagespeed"));
    errors = s.Validate();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Field, "edServiceUpdateURL");
    // Position 0 means that the message begins with the field's caption.
    EXPECT_EQ(errors[0].Message.find(GetLangMsg("nameServiceUpdateURL") + ": "), 0u) << errors[0].Message;
    s.SetValue("edServiceUpdateURL", std::string(""));
    s.SetValue("edPageSpeedAPIURL", std::string(""));
    s.SetValue("edServiceSiteURL", std::string(" https://maker.example/ "));
    s.SetValue("cbSendUsageLog", true);
    ASSERT_TRUE(s.Commit(app));
    EXPECT_EQ(app.Service.SiteURL, "https://maker.example/");
    EXPECT_TRUE(app.Service.SendUsageLog);
    EXPECT_EQ(app.PageSpeedAPIURL, TConfig::kDefaultPageSpeedAPIURL);  // blank: the default
}

TEST(SettingsSession, ProviderRequestAddressMustBeAWebAddress) {
    TConfig app = BaseConfig();
    TSettingsSession s(app, true);
    auto& items = s.Config().IndexSettings.Items();
    // The test edits the provider at index 1, so there must be at least two.
    ASSERT_GE(items.size(), 2u);
    struct Case {
        const char* link;
        bool ok;
    };
    for (const Case& c : {Case{"", true}, Case{"https://xml.example/search?user=1&key=k", true},
                          Case{"http://xml.example/search?key=k", true}, Case{"not a url at all", false},
                          Case{"xml.example/search?key=k", false}, Case{"https://", false},
                          Case{"ftp://xml.example/", false}}) {
        // The edit goes straight into the session's copy and replaces the previous case's link, so
        // one session serves all the cases.
        items[1].XMLLink = c.link;
        const auto errors = s.Validate();
        EXPECT_EQ(errors.empty(), c.ok) << c.link;
        if (errors.empty()) continue;
        EXPECT_EQ(errors[0].Page, "TabYandexXML");
        // Providers are numbered from zero, as the rules are.
        EXPECT_EQ(errors[0].Field, "provider:1");
        // The address may carry a key: the message names the provider, not the address.
        EXPECT_EQ(errors[0].Message.find(c.link), std::string::npos) << errors[0].Message;
        EXPECT_FALSE(s.Commit(app));
    }
    items[1].XMLLink.clear();
    // A refused commit does not spoil the session: once the bad link is cleared, the same session
    // commits.
    ASSERT_TRUE(s.Commit(app));
    EXPECT_TRUE(app.IndexSettings.Items()[1].XMLLink.empty());
}

}  // namespace
}  // namespace kes
