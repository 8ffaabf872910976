// Adding several sites at once into a real database file.
#include "ui/control/add_sites.h"

#include <gtest/gtest.h>

#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/config_storage.h"
#include "foundation/project.h"
#include "foundation/projects_table.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

// Every check reads the projects back with a fresh LoadProjects, so it covers what reached the
// database and not just the list handed to the call.
TEST(AddSites, EachValidLineBecomesAProjectWithItsFolderRule) {
    test::TempDir dir;
    TBase db;
    CreateDefaultDatabase(dir.file("Base.db3"), db);
    TConfig cfg;
    cfg.LoadDBVersion(db);
    TProjectList list;
    LoadProjects(list, cfg, db);
    {
        TProject old;
        old.SetURL("http://old.example.com");
        SaveProject(old, db);
        // The list is loaded again after the save so that it holds the old site too. The batch
        // below then meets one duplicate known beforehand and one made by its own first line.
        LoadProjects(list, cfg, db);
    }
    std::vector<std::string> log;
    auto logger = [&](TMessageLvl lvl, const std::string&, const std::string& msg) {
        // The level goes in front of the text as a number, so the log checks pin both: 2 for the
        // invalid line, 0 for a duplicate.
        log.push_back(std::to_string(lvl) + " " + msg);
    };
    // Of these eight lines four are added, the blank one is skipped without a message, one is
    // invalid and two repeat known sites. With the old site that makes the five projects counted
    // below.
    const std::string first =
        AddProjectsFromList({"  Example.COM ", "", "www.site.org", "https://shop.net/catalog",
                             "https://shop.net/a?x=1", "not a site", "http://old.example.com", "example.com"},
                            list, db, logger);
    EXPECT_EQ(first, "example.com");
    TProjectList after;
    LoadProjects(after, cfg, db);
    EXPECT_EQ(after.Count(), 5);
    ASSERT_NE(after.FindByURL("http://example.com"), nullptr);
    ASSERT_NE(after.FindByURL("http://www.site.org"), nullptr);
    TProject* shop = after.FindByURL("https://shop.net/catalog");
    ASSERT_NE(shop, nullptr);
    TConfig s;
    s.LoadProjectSettings(shop->ID, db);
    ASSERT_EQ(s.Include.Count(), 1);
    // The rule is a regular expression, so the dot of the host is escaped. An address without a
    // slash at its end gets one before ".*", which keeps /catalog2 out.
    EXPECT_EQ(s.Include.GetItem(0), "https://shop\\.net/catalog/.*");
    TConfig q;
    q.LoadProjectSettings(after.FindByURL("https://shop.net/a?x=1")->ID, db);
    // An address with a query gets no slash: "?" is escaped and ".*" follows the last character
    // directly.
    EXPECT_EQ(q.Include.GetItem(0), "https://shop\\.net/a\\?x=1.*");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "2 Error: not a site");
    EXPECT_EQ(log[1], "0 Project old.example.com already in database");
    EXPECT_EQ(log[2], "0 Project example.com already in database");

    // The same host on another port is another site.
    TProjectList withPort;
    {
        TProject staging;
        staging.SetURL("http://127.0.0.1:18181/");
        SaveProject(staging, db);
        LoadProjects(withPort, cfg, db);
    }
    log.clear();
    EXPECT_EQ(
        AddProjectsFromList({"http://127.0.0.1:18182/", "http://127.0.0.1:18181/"}, withPort, db, logger),
        "127.0.0.1:18182");
    TProjectList ports;
    LoadProjects(ports, cfg, db);
    ASSERT_NE(ports.FindByURL("http://127.0.0.1:18182/"), nullptr);
    EXPECT_NE(ports.FindByURL("http://127.0.0.1:18182/"), ports.FindByURL("http://127.0.0.1:18181/"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "0 Project 127.0.0.1:18181 already in database");

    // An invalid first line leaves no site to select.
    EXPECT_EQ(AddProjectsFromList({"bad", "fine.org"}, after, db, logger), "");
}

TEST(AddSites, OnlySchemeAndHostFoldToLowerCase) {
    test::TempDir dir;
    TBase db;
    CreateDefaultDatabase(dir.file("Base.db3"), db);
    TConfig cfg;
    cfg.LoadDBVersion(db);
    TProjectList list;
    LoadProjects(list, cfg, db);
    std::vector<std::string> log;
    auto logger = [&](TMessageLvl, const std::string&, const std::string& msg) { log.push_back(msg); };
    const std::string first = AddProjectsFromList({"HTTPS://Example.COM/Docs/", "https://example.com/docs/",
                                                   "Shop.NET?Item=A", "https://EXAMPLE.com/Docs/"},
                                                  list, db, logger);
    // The result names the host of the first line, in lower case and without scheme or path.
    EXPECT_EQ(first, "example.com");
    TProjectList after;
    LoadProjects(after, cfg, db);
    EXPECT_EQ(after.Count(), 3);  // /Docs/ and /docs/ are two pages; the last line repeats the first
    TProject* docs = after.FindByURL("https://example.com/Docs/");
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->URL(), "https://example.com/Docs/");
    TConfig s;
    s.LoadProjectSettings(docs->ID, db);
    ASSERT_EQ(s.Include.Count(), 1);
    EXPECT_EQ(s.Include.GetItem(0), "https://example\\.com/Docs/.*");
    ASSERT_NE(after.FindByURL("https://example.com/docs/"), nullptr);
    // The missing scheme becomes http and the host is folded, while the query directly after the
    // host keeps its capitals.
    TProject* shop = after.FindByURL("http://shop.net?Item=A");
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->URL(), "http://shop.net?Item=A");
    ASSERT_EQ(log.size(), 1u);
    // The message names only the host, even though the duplicate was decided on the full address
    // with its path.
    EXPECT_EQ(log[0], "Project example.com already in database");
}

}  // namespace
}  // namespace kes
