#include "model/links_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/lightweight_event.h"
#include "foundation/url_functions.h"
#include "model/link_targets.h"
#include "model/nodes_writer.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/wait_until.h"
#include "tables_fixture.h"

namespace kes {
namespace {

class LinksTableTest : public test::TablesDbTest {
protected:
    void SetUp() override {
        TablesDbTest::SetUp();
        CreateLinksTable(&project_, base_);
        homeP_ = std::make_unique<TURIHTML>("https://example.com/");
        aP_ = std::make_unique<TURIHTML>("https://example.com/a");
        abP_ = std::make_unique<TURIHTML>("https://example.com/ab");
        imgP_ = std::make_unique<TURIImage>("https://example.com/i.png");
        (*homeP_).ID = 1;
        (*aP_).ID = 2;
        (*abP_).ID = 3;
        (*imgP_).ID = 4;
        pages_.itemByID = [this](std::int32_t id) -> TURIItem* {
            for (TURIItem* p : std::initializer_list<TURIItem*>{&(*homeP_), &(*aP_), &(*abP_), &(*imgP_)})
                if (p->ID == id) return p;
            return nullptr;
        };
    }
    // Links of the fixture pages: the home page links to itself, to /a, /a#part and /ab; /a links
    // to the home page in all four forms and to an image; /ab links to /a three times.
    void Fill(TLinkList& out) {
        auto add = [&](TURIItem& src, const std::string& url, std::uint8_t type,
                       const std::string& anchor = {}) {
            TLink* l = out.Add(url, type);
            l->SrcPage = &src;
            l->Anchor = anchor;
        };
        add((*homeP_), "https://example.com/", ltLink, "self");
        add((*homeP_), "https://example.com/a", ltLink, "to a");
        add((*homeP_), "https://example.com/a#part", ltLink, "to a part");
        add((*homeP_), "https://example.com/ab", ltLink);
        add((*homeP_), "https://example.com/%61", ltLink);  // not /a: no LIKE wildcard matches here
        for (const char* h : {"https://example.com/", "https://www.example.com/", "http://example.com/",
                              "http://www.example.com/"})
            add((*aP_), h, ltLink, "home");
        add((*aP_), "https://example.com/i.png", ltImage);
        add((*abP_), "https://example.com/a", ltLink, "1");
        add((*abP_), "https://example.com/A#x", ltLink, "2");
        add((*abP_), "https://example.com/a#y", ltLink, "3");
        TLink* alt = out.Add("https://example.com/en#top", ltAlternate);
        alt->SrcPage = &(*aP_);
        alt->Hreflang = "  en ";
        out.Add("https://example.com/rejected", ltLink)->SetIsRejected(true);
    }
    void WriteAll(TLinkTargetRows* targets = nullptr) {
        TLinkList links;
        Fill(links);
        TLinksInserter ins(GetLinksTableName(7), base_);
        ins.Targets = targets;
        TTransaction t(base_);
        EXPECT_EQ(ins.WriteLinks(links), 14);
        t.Commit();
        if (targets) targets->Commit();
    }
    void FillMemory(TSharedLinkList& mem) {
        TLinkList links;
        Fill(links);
        for (TLink* l : links.Items())
            if (!l->IsRejected()) mem.AddDup(*l);
    }
    static std::vector<std::string> Anchors(const TLinkList& l) {
        std::vector<std::string> r;
        for (TLink* k : l.Items()) r.push_back(k->Anchor);
        std::sort(r.begin(), r.end());
        return r;
    }

    void TearDown() override {
        homeP_.reset();
        aP_.reset();
        abP_.reset();
        imgP_.reset();
        TablesDbTest::TearDown();
    }
    std::unique_ptr<TURIHTML> homeP_, aP_, abP_;
    std::unique_ptr<TURIImage> imgP_;

    TPageLookup pages_;
};

TEST_F(LinksTableTest, SchemaAndTableOperations) {
    // The index on the targets comes after the crawl that writes the table.
    for (const char* idx : {"url_fromlnk7", "url_tolnk7", "int_urllnk7"})
        EXPECT_EQ(Scalar(std::string("SELECT count(*) FROM sqlite_master WHERE type='index' AND name='") +
                         idx + "'"),
                  std::string(idx) == "url_tolnk7" ? 0 : 1);
    WriteAll();
    StartLinkTargetIndexBuild(base_, 7);
    EXPECT_TRUE(WaitLinkTargetIndexBuild());
    EXPECT_TRUE(HasLinkTargetIndex("lnk7", base_));
    EXPECT_EQ(Text("SELECT url_to FROM lnk7 WHERE text='to a part'"),
              THashedURL::CompressURL("https://example.com/a") + "#part");
    EXPECT_EQ(Scalar("SELECT count(*) FROM lnk7 WHERE url_from_id=1"), 5);
    DeleteOutgoingLinks(&project_, 1, base_);
    EXPECT_EQ(Scalar("SELECT count(*) FROM lnk7 WHERE url_from_id=1"), 0);
    DropLinksTable(&project_, base_);
    EXPECT_FALSE(TableExists("lnk7", base_));
    TProject mem;
    mem.ID = 8;
    mem.SetInMemory(true);
    CreateLinksTable(&mem, base_);
    EXPECT_FALSE(TableExists("lnk8", base_));
}

// The table is read three ways: with the rows linking to each address kept in memory (while a
// crawl writes it), whole (no index, nothing kept), and through the index built after the crawl.
class IncomingLinksTest : public LinksTableTest, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(TargetLookups, IncomingLinksTest, ::testing::Values(0, 1, 2));

TEST_P(IncomingLinksTest, DatabaseAndMemoryAgree) {
    auto kept = std::make_shared<TLinkTargetRows>();
    WriteAll(GetParam() == 0 ? kept.get() : nullptr);
    if (GetParam() == 0) SetLinkTargetRows(7, kept);
    if (GetParam() == 2) {
        StartLinkTargetIndexBuild(base_, 7);
        ASSERT_TRUE(WaitLinkTargetIndexBuild());
    }
    TSharedLinkList mem;
    FillMemory(mem);
    struct Case {
        TURIItem* page;
        std::uint16_t types;
        std::vector<std::string> anchors;
    };
    const std::vector<Case> cases{
        // The home page: the four forms, not its own self link.
        {&(*homeP_), 0, {"home", "home", "home", "home"}},
        // /a: exact URL and its '#' parts, not /ab, not /A, not the percent-escaped path.
        {&(*aP_), 0, {"1", "3", "to a", "to a part"}},
        {&(*aP_), 4, {}},
        {&(*imgP_), 0, {}},  // not an HTML page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page->URL());
        TLinkList db, memory;
        LoadIncomingLinksFromDB(db, 7, *c.page, c.types, pages_, base_);
        LoadIncomingLinksFromMemory(memory, mem, *c.page, c.types);
        EXPECT_EQ(Anchors(db), c.anchors);
        EXPECT_EQ(Anchors(memory), c.anchors);
        for (TLink* l : db.Items()) {
            // A link to the home is held as the start link spells it, without the slash.
            EXPECT_EQ(RemoveTrailingSlash(l->GetURL()), RemoveTrailingSlash(c.page->URL()));
            EXPECT_NE(l->SrcPage, nullptr);
        }
        for (TLink* l : memory.Items()) EXPECT_EQ(l->HashAnchor, "");
    }
    SetLinkTargetRows(7, nullptr);
}

TEST(LinkTargetRows, KeepsCommittedRowsOnlyAndFindsEveryForm) {
    TLinkTargetRows rows;
    rows.Add("\x16/a", 1);
    rows.Add("\x16/a#x", 2);
    rows.Add("\x16/b", 3);
    rows.Commit();
    rows.Add("\x16/a", 9);  // its transaction rolled back
    rows.Rollback();
    // Many small commits merge into few runs without losing a row.
    for (int i = 0; i < 1000; ++i) {
        rows.Add(i % 2 ? "\x16/a" : "\x16/c#" + std::to_string(i), 10 + i);
        rows.Commit();
    }
    std::vector<std::int64_t> a = rows.Rows("\x16/a");
    ASSERT_GE(a.size(), 502u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(std::count(a.begin(), a.end(), 9), 0);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    EXPECT_EQ(rows.Rows("\x16/c").size(), 500u);
    EXPECT_EQ(rows.Count(), 1003u);
}

TEST_F(LinksTableTest, TargetIndexBuildGivesWayToTheMainConnection) {
    // Enough rows that the build takes a while.
    {
        TTransaction t(base_);
        TFastQuery q("INSERT INTO lnk7 (type, url_from_id, url_to) VALUES (0, ?, ?)", base_);
        for (int i = 0; i < 200000; ++i) {
            q.BindInt(0, i % 100).BindText(1, "\x16/p" + std::to_string(i * 7919 % 200000));
            q.ExecNoRows();
        }
        t.Commit();
    }
    // The main connection holds the file when the build starts, and writes while it runs: it
    // never waits for the build nor fails, and the build ends all the same.
    {
        TTransaction t(base_);
        base_.ExecSQLChecked("INSERT INTO lnk7 (type, url_from_id, url_to) VALUES (0, 1, 'x')");
        StartLinkTargetIndexBuild(base_, 7);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        t.Commit();
    }
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        TTransaction t(base_);
        base_.ExecSQLChecked("INSERT INTO lnk7 (type, url_from_id, url_to) VALUES (0, 2, 'y')");
        t.Commit();
    }
    EXPECT_TRUE(WaitLinkTargetIndexBuild());
    EXPECT_TRUE(HasLinkTargetIndex("lnk7", base_));
    EXPECT_EQ(Scalar("SELECT count(*) FROM lnk7 WHERE url_to='y'"), 20);
}

TEST_F(LinksTableTest, OutgoingAndHreflangLinks) {
    WriteAll();
    TSharedLinkList mem;
    FillMemory(mem);
    TLinkList db, memory;
    LoadOutgoingLinksFromDB(db, 7, (*abP_), 0, base_);
    LoadOutgoingLinksFromMemory(memory, mem, (*abP_), 0);
    EXPECT_EQ(db.Count(), 1);  // /a, /A#x and /a#y: one target compared without case
    EXPECT_EQ(memory.Count(), 1);
    TLinkList images;
    LoadOutgoingLinksFromDB(images, 7, (*aP_), 4, base_);
    ASSERT_EQ(images.Count(), 1);
    EXPECT_EQ(images[0]->LinkType, ltImage);
    EXPECT_EQ(images[0]->SrcPage, &(*aP_));
    TLinkList all;
    LoadOutgoingLinksFromDB(all, 7, (*aP_), 0, base_);
    EXPECT_EQ(all.Count(), 6);  // four home forms, the image and the alternate, each once

    TLinkList h, hm;
    LoadHreflangLinksFromDB(h, 7, (*aP_), base_);
    LoadHreflangLinksFromMemory(hm, mem, (*aP_));
    ASSERT_EQ(h.Count(), 1);
    EXPECT_EQ(h[0]->Hreflang, "en");
    EXPECT_EQ(h[0]->HashAnchor, "#top");
    ASSERT_EQ(hm.Count(), 1);
    EXPECT_EQ(hm[0]->HashAnchor, "#top");
}

class NodesWriterTest : public test::TablesDbTest {
protected:
    void SetUp() override {
        TablesDbTest::SetUp();
        CreateNodesTable(&project_, base_);
    }
    std::unique_ptr<TNodesWriter> Start(bool inMemory) {
        M().NodesWriterFinishedEvent->ResetEvent();
        auto w = std::make_unique<TNodesWriter>(inMemory ? std::string() : NodesTableName(&project_), base_);
        w->InMemory = inMemory;
        w->OnLog = [this](TMessageLvl, const std::string& m) { log_.push_back(m); };
        w->Start();
        return w;
    }
    void Finish(TNodesWriter& w) {
        w.Stop();
        EXPECT_TRUE(M().NodesWriterFinishedEvent->WaitFor(std::chrono::seconds(10)));
        w.WaitFor();
    }
    std::vector<std::string> log_;
};

TEST_F(NodesWriterTest, TableNamesAndSchema) {
    EXPECT_EQ(NodesTableName(&project_), "nd7");
    EXPECT_EQ(NodesTableName(nullptr), "");
    TProject mem;
    mem.ID = 12;
    mem.SetInMemory(true);
    EXPECT_EQ(NodesTableName(&mem), "");
    DropNodesTable(&mem, base_);
    CreateNodesTable(&project_, base_);  // twice: still one table
    const std::string indexes =
        "SELECT count(*) FROM sqlite_master WHERE tbl_name='nd7' AND type='index' AND name IN "
        "('page_idnd7','inout_idnd7')";
    // The crawl writes the table without its indexes; the build after it adds them.
    EXPECT_EQ(Scalar(indexes), 0);
    EXPECT_FALSE(HasCrawlIndexes(7, base_));
    StartLinkTargetIndexBuild(base_, 7);
    ASSERT_TRUE(WaitLinkTargetIndexBuild());
    EXPECT_EQ(Scalar(indexes), 2);
    EXPECT_TRUE(HasCrawlIndexes(7, base_));
}

TEST_F(NodesWriterTest, FlushBoundariesAndFinalFlush) {
    auto w = Start(false);
    for (int i = 0; i < 98; ++i) w->AddRow(1, 100 + i, 0x04 | 0x08);
    // The writer has taken them: 98 buffered, nothing written yet.
    ASSERT_TRUE(test::WaitUntil([&] { return w->BufferCount() == 98; }));
    EXPECT_EQ(Scalar("SELECT count(*) FROM nd7"), 0);
    EXPECT_EQ(w->BufferFlushCount(), 0);
    w->AddRow(1, 999, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return w->BufferFlushCount() != 0; }));
    EXPECT_EQ(w->BufferFlushCount(), 1);
    EXPECT_EQ(Scalar("SELECT count(*) FROM nd7"), 99);
    w->AddRow(nullptr, 5, 0);  // no source page: nothing queued
    w->AddRow(2, 3, 0x10);     // added just before the stop: stored by the final flush
    Finish(*w);
    EXPECT_EQ(w->StoredItems(), 100);
    EXPECT_EQ(Scalar("SELECT count(*) FROM nd7"), 100);
    EXPECT_EQ(Scalar("SELECT state FROM nd7 WHERE inout_id=100"), 12);
    EXPECT_EQ(Scalar("SELECT td_cd FROM nd7 WHERE inout_id=100"), -1);
    EXPECT_TRUE(log_.empty());
}

TEST_F(NodesWriterTest, BatchedRowsKeepTheirValuesAndOrder) {
    // 250 rows: two multi-row chunks and 50 single inserts, in one flush or several.
    auto w = Start(false);
    for (int i = 0; i < 250; ++i) w->AddRow(i % 7, 1000 + i, static_cast<std::uint16_t>(i % 3));
    Finish(*w);
    EXPECT_EQ(w->StoredItems(), 250);
    TFastQuery q("SELECT page_id, inout_id, state FROM nd7 ORDER BY id", base_);
    int i = 0;
    for (q.Open(); !q.Eof(); q.Next(), ++i) {
        EXPECT_EQ(q.AsInt(0), i % 7);
        EXPECT_EQ(q.AsInt(1), 1000 + i);
        EXPECT_EQ(q.AsInt(2), i % 3);
    }
    EXPECT_EQ(i, 250);
}

TEST_F(NodesWriterTest, InMemoryWriterTouchesNoTable) {
    M().InMemoryNodeLinkRows->Append({{9, 9, 0}});
    auto w = Start(true);
    for (int i = 0; i < 150; ++i) w->AddRow(1, i, 0x08);
    Finish(*w);
    EXPECT_EQ(M().InMemoryNodeLinkRows->Count(), 150u);  // emptied when the writer started
    EXPECT_EQ(w->BufferFlushCount(), 0);
    EXPECT_EQ(Scalar("SELECT count(*) FROM nd7"), 0);
}

TEST_F(NodesWriterTest, AddQueuesTheTargetPageOfALiveLink) {
    TProjectData& lists = M();
    auto node = [&](std::uint8_t type, const std::string& path) {
        auto p = CreateURIItemByType(type, "https://example.com/" + path);
        TURIItem* raw = p.get();
        EXPECT_TRUE(lists.PageStore.Add(p));
        return lists.ProjectNodesList.AddNewNode(raw);
    };
    auto* a = static_cast<TNodeInternal*>(node(ptHTML, "a"));
    TNodeBasic* b = node(ptHTML, "b");
    auto* r = static_cast<TNodeRedirect*>(node(ptRedirect, "r"));
    r->AppendLink(b, false, false);  // r now keeps its handle once it goes
    auto w = Start(false);
    lists.ProjectNodesList.Lock();
    TNodeLinkRec toB = a->LinkTo(b, true, true, false);
    TNodeLinkRec toR = a->LinkTo(r, false, false, true);
    EXPECT_TRUE(w->Add(a->URIItem(), toB));
    EXPECT_FALSE(w->Add(nullptr, toB));
    TURIItem* gone = r->URIItem();
    lists.ProjectNodesList.RemoveLinkedNodes(std::span<TURIItem* const>(&gone, 1));
    EXPECT_FALSE(w->Add(a->URIItem(), toR));  // its target is gone: nothing to store
    lists.ProjectNodesList.Unlock();
    Finish(*w);
    EXPECT_EQ(Scalar("SELECT count(*) FROM nd7"), 1);
    EXPECT_EQ(Scalar("SELECT inout_id FROM nd7"), b->PageID());
    EXPECT_EQ(Scalar("SELECT page_id FROM nd7"), a->PageID());
    EXPECT_EQ(Scalar("SELECT state FROM nd7"), nlSkeleton | nlNoFollow);
}

TEST_F(NodesWriterTest, FailedTransactionKeepsTheLinksForTheNextTry) {
    base_.Close();
    base_.BusyTimeoutMs = 0;
    base_.Open(dir_.file("t.db3"), false);
    auto w = Start(false);
    {
        // Another connection holds a write lock on the file: the writer's commit cannot run.
        // A plain SQLite connection: a second TBase on the file is refused.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("t.db3").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        for (int i = 0; i < 120; ++i) w->AddRow(1, i, 0);
        EXPECT_TRUE(test::WaitUntil([&] { return w->FailedFlushes() != 0; }));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    Finish(*w);
    EXPECT_EQ(w->LostItems(), 0);
    EXPECT_EQ(w->StoredItems(), 120);
    EXPECT_EQ(Scalar("SELECT count(*) FROM nd7"), 120);
    EXPECT_FALSE(log_.empty());  // the failure was reported
}

TEST_F(NodesWriterTest, BatchFailingMidwayIsRolledBackWholeAndKeptForTheNextTry) {
    auto w = Start(false);
    for (int i = 0; i < 99; ++i) w->AddRow(1, i, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return w->BufferFlushCount() != 0; }));
    ASSERT_EQ(Scalar("SELECT count(*) FROM nd7"), 99);
    // The database refuses one row in the middle of the next batch (inside its first chunk).
    base_.ExecSQLChecked(
        "CREATE TRIGGER refuse BEFORE INSERT ON nd7 WHEN NEW.inout_id = 5050"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    for (int i = 0; i < 150; ++i) w->AddRow(2, 5000 + i, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return w->FailedFlushes() != 0; }));
    // Nothing of the failed batch stayed, not even the rows before the refused one; the
    // batch committed before it is whole.
    EXPECT_EQ(Scalar("SELECT count(*) FROM nd7 WHERE page_id = 2"), 0);
    EXPECT_EQ(Scalar("SELECT count(*) FROM nd7 WHERE page_id = 1"), 99);
    EXPECT_FALSE(base_.InTransaction());
    base_.ExecSQLChecked("DROP TRIGGER refuse");
    Finish(*w);
    ASSERT_FALSE(log_.empty());  // the failure was reported
    EXPECT_NE(log_.front().find("refused"), std::string::npos);
    EXPECT_EQ(w->LostItems(), 0);
    EXPECT_EQ(Scalar("SELECT count(*) FROM nd7"), 249);
    EXPECT_EQ(Scalar("SELECT count(DISTINCT inout_id) FROM nd7 WHERE page_id = 2"), 150);
}

}  // namespace
}  // namespace kes
