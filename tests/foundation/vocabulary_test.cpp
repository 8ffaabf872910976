/*
 * Checks how a string vocabulary numbers its texts and keeps those numbers in a database table.
 * Equal texts share one index and a new text takes the next free one from 0, also when several
 * threads add at once. The database tests write a vocabulary, load it into a second object bound
 * to the same project, and expect the same index for each text.
 */
#include "foundation/vocabulary.h"

#include <gtest/gtest.h>

#include <thread>

#include "db_fixture.h"
#include "foundation/project.h"

namespace kes {
namespace {

TEST(Vocabulary, IndexesAndBounds) {
    TThreadSafeVocabulary v;
    // The empty text is not stored: it gets -1, which GetString below turns back into an empty
    // string.
    EXPECT_EQ(v.AddString(""), -1);
    EXPECT_EQ(v.AddString("text/html"), 0);
    EXPECT_EQ(v.AddString("text/html"), 0);
    EXPECT_EQ(v.AddString("Text/HTML"), 1);
    EXPECT_EQ(v.Count(), 2);
    EXPECT_EQ(v.GetString(-1), "");
    EXPECT_EQ(v.GetString(2), "");
    EXPECT_EQ(v.GetString(1), "Text/HTML");
    v.Clear();
    EXPECT_EQ(v.Count(), 0);
}

TEST(Vocabulary, ConcurrentAddsGiveOneIndexPerText) {
    TThreadSafeVocabulary v;
    std::vector<std::thread> threads;
    // Sized before the threads start, so the outer vector never reallocates; each thread appends
    // only to its own inner vector and needs no lock.
    std::vector<std::vector<int>> seen(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) seen[t].push_back(v.AddString("s" + std::to_string(i % 50)));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(v.Count(), 50);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 500; ++i) EXPECT_EQ(v.GetString(seen[t][i]), "s" + std::to_string(i % 50));
}

class VocabularyDbTest : public test::DbTest {};

TEST_F(VocabularyDbTest, WriteAndLoadKeepIndexes) {
    TProject p;
    p.SetURL("http://a.example/");
    p.ID = 5;
    TThreadSafeVocabulary v("status");
    v.Project = &p;
    // The table name is the prefix followed by the project ID.
    EXPECT_EQ(v.TableName(), "status5");
    // The last text holds both kinds of quote, so the write must pass them through SQL unchanged.
    for (const char* s : {"200 OK", "404 Not Found", "301 Moved", "O'Neil \"quoted\""}) v.AddString(s);
    v.ResetTable(db);
    v.DBWrite(db);
    v.ResetTable(db);  // a rewrite starts from an empty table
    v.DBWrite(db);
    EXPECT_EQ(TableRecordCount("status5", "", db), 4);
    TThreadSafeVocabulary back("status");
    back.Project = &p;
    back.DBLoad(db);
    ASSERT_EQ(back.Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.GetString(i), v.GetString(i));
    // Loading also restores the look-up: the second text added gets 1 again, not a new index 4.
    EXPECT_EQ(back.AddString("404 Not Found"), 1);
    back.DeleteDBTable(db);
    EXPECT_FALSE(TableExists("status5", db));
}

TEST_F(VocabularyDbTest, WithoutPrefixOrStoredProjectNothingTouchesTheDatabase) {
    TProject p;
    p.ID = 3;
    TThreadSafeVocabulary none;
    none.Project = &p;
    none.AddString("x");
    none.ResetTable(db);
    none.DBWrite(db);
    none.DBLoad(db);
    EXPECT_EQ(none.Count(), 0);  // only the Clear of DBLoad
    TProject links;
    links.SetMode(pmLinksSet);
    TThreadSafeVocabulary mem("content");
    mem.Project = &links;
    EXPECT_EQ(mem.TableName(), "");
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE 'content%'"), 0);
}

}  // namespace
}  // namespace kes
