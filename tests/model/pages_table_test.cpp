/*
 * Checks that crawled pages survive being written to a project's SQLite table and read back. The
 * fixture creates the table and prepares the insert statements; tests then insert records,
 * sometimes alter rows or columns with plain SQL, and load the result. Status, content type and
 * server texts are stored as ids into vocabularies, so those have to be saved and reloaded around
 * the page rows. Further tests cover older table layouts, damaged rows, refused inserts, repeated
 * URLs and a cancelled load.
 */
#include "model/pages_table.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "model/meta_data_pusher.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/stored_vocabulary.h"
#include "model/uri_item.h"
#include "tables_fixture.h"

namespace kes {
namespace {

class PagesTableTest : public test::TablesDbTest {
protected:
    void SetUp() override {
        TablesDbTest::SetUp();
        SetVocabulariesProject(M(), &project_);
        // The table has to exist before the insert statements are prepared, because SQLite
        // compiles a statement against the tables present at that moment. The 7 selects pg7, the
        // table the raw SQL in these tests refers to.
        CreatePagesTable(&project_, base_);
        PrepareProjectInsertQueries(7, base_);
    }
    // Writes one page in its own transaction. A failed assertion leaves only this helper, before
    // Commit, and the calling test goes on.
    void Insert(TURIItem& p) {
        std::string err;
        TTransaction t(base_);
        ASSERT_TRUE(DBInsert(p, &err)) << err;
        t.Commit();
    }
    // Saves the vocabularies, forgets everything in memory and reads the pages back by ID.
    std::vector<std::unique_ptr<TURIItem>> Reload(std::vector<std::string>* log = nullptr) {
        // The rows hold status_id, content_type_id and server_id only. Without saving the
        // vocabularies first, those ids could not be turned back into text after the clearing
        // below.
        SaveProjectVocabularies(M(), base_);
        // Emptying the vocabularies proves that the texts come from the database and not from what
        // the inserts left in memory.
        for (auto* v :
             {M().StatusVocabulary.get(), M().ContentTypeVocabulary.get(), M().ServerVocabulary.get()})
            v->Clear();
        LoadProjectVocabularies(M(), base_);
        project_.Metrics.PagesCount = 0;
        std::vector<std::unique_ptr<TURIItem>> out;
        int maxSet = -1, steps = 0;
        // The loader hands over each page by reference to its owning pointer; the callback moves
        // it out and so becomes the owner.
        LoadProjectPagesInto(
            &project_, [&](std::unique_ptr<TURIItem>& p) { out.push_back(std::move(p)); },
            [&](TPBSetMode m, std::int32_t v) {
                if (m == pbSetMax)
                    maxSet = v;
                else
                    steps += v;
            },
            base_,
            [&](TMessageLvl, const std::string& m) {
                if (log) log->push_back(m);
            });
        // The reported steps must add up to the announced maximum, also when a row is skipped.
        // Since maxSet starts at -1 and steps at 0, a loader that reports nothing fails too.
        EXPECT_EQ(steps, maxSet);
        // Waits for the pusher's pending work to finish before the caller looks at the pages.
        M().MetaDataPusher->WaitIdle(std::chrono::seconds(5));
        return out;
    }
    // The result is borrowed from the vector and is valid only while the vector keeps that page;
    // an unknown id gives null.
    static TURIItem* ByID(std::vector<std::unique_ptr<TURIItem>>& v, int id) {
        for (auto& p : v)
            if (p->ID == id) return p.get();
        return nullptr;
    }
    // Fills the fields that EveryClassRoundTrips expects back from every class of record. Tests
    // that need another code, status or source overwrite it afterwards.
    static void Common(TURIItem& p, int id) {
        p.ID = id;
        p.Code = 200;
        p.SetStatus("200 OK");
        p.SetContentType("text/html; charset=utf-8");
        p.SetServer("nginx");
        p.Size = 5'000'000'000LL;  // beyond 32 bits
        p.TimeResponseMs = 123;
        // The quarter has an exact binary form, so the fraction of the date can be compared
        // without rounding trouble.
        p.LastModified = 45000.25;
        p.SetSourceID(1);
        p.RobotsMatchLine = 4;
    }
};

// Each page type writes only its own subset of the columns, all into one shared table. The video
// list is the smallest with 13, the same 13 named in the statement below; ptOther has two more.
TEST_F(PagesTableTest, NamesSchemaAndStatements) {
    EXPECT_EQ(PagesTableNameByID(0), "pg0");
    EXPECT_EQ(PagesTableNameByID(12), "pg12");
    EXPECT_EQ(GetArrayOfFieldIndexes(ptOther).size(), 15u);  // with the depth and incoming links
    EXPECT_EQ(GetArrayOfFieldIndexes(ptVideo).size(), 13u);
    EXPECT_EQ(GetArrayOfFieldIndexes(ptRedirect).size(), 17u);  // with the incoming-link count
    EXPECT_EQ(GetArrayOfFieldIndexes(ptImage).size(), 16u);
    EXPECT_EQ(GetArrayOfFieldIndexes(ptHTML).size(), 43u);
    EXPECT_EQ(
        InsertQueryFor(ptVideo)->SQL(),
        "INSERT INTO [pg7] ([id],[url],[code],[page_type],[status_id],[content_type_id],[server_id],[size],"
        "[time_response],[last_modified],[internal_link],[src_id],[rbt_ln]) VALUES "
        "(:id,:url,:code,:page_type,"
        ":status_id,:content_type_id,:server_id,:size,:time_response,:last_modified,:internal_link,:src_id,:"
        "rbt_ln)");
    EXPECT_EQ(Scalar("SELECT count(*) FROM pragma_table_info('pg7')"), kPagesColumnCount);
    // Column ids count from 0, so 51 is the 52nd column. Dropping it together with cd leaves the
    // 50 column layout used in OlderLayoutsAndBadRows.
    EXPECT_EQ(Text("SELECT name FROM pragma_table_info('pg7') WHERE cid=51"), "rbt_ln");
    EXPECT_EQ(Text("SELECT dflt_value FROM pragma_table_info('pg7') WHERE name='uniq'"), "-1");
    // Project 0 releases the statements. An insert then returns false, and the error argument may
    // be left out.
    PrepareProjectInsertQueries(0, base_);
    EXPECT_FALSE(InsertQueriesPrepared());
    TURIItem p("https://example.com/x");
    EXPECT_FALSE(DBInsert(p));
}

// Writes eight records of different classes and reads them back in one load. Each class is given
// values in its own fields, so a column bound or read at the wrong position shows up as a wrong
// value.
TEST_F(PagesTableTest, EveryClassRoundTrips) {
    TURIHTML html("https://example.com/page");
    Common(html, 2);
    html.SetCanonical("https://example.com/other");
    html.SetMetaRobotsText("noindex, follow");
    TStringWithTrigger t;
    t.SetValue("A title");
    html.SetMetaStringLocked(stIndexTitle, t);
    t.SetValue("A description");
    html.SetMetaStringLocked(stIndexDescription, t);
    t.SetValue("k1, k2");
    html.SetMetaStringLocked(stIndexKeywords, t);
    html.SetHString(0, "First heading");
    // The line break checks that two headings stored in one column stay two headings: it must not
    // be taken for a boundary between them.
    html.SetHString(0, "Second\nheading");
    html.SetHString(1, "Sub");
    // Distinct bytes reveal a swapped order in the stored digest, and the leading values below 16
    // need their zero digit when written as hex.
    std::array<std::uint8_t, 16> md5{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
    html.StoreMD5(md5);
    html.TimeLoad = 9;
    html.TimeParse = 8;
    html.WordCount = 321;
    html.InternalLinks = 10;
    html.ExternalLinks = 3;
    html.CharCount = 4000;
    html.Rare().HrefLang = "x-default";
    html.Rare().HrefLangURL = "https://example.com/en";
    html.Rare().NextURL = "https://example.com/page?p=2";
    html.Rare().AlternateMedia.SetValue("only screen");
    html.Rare().AlternateMediaURL.SetValue("https://m.example.com/page");
    html.SetOnPageErrorFlag(issue::TitleLong, true);
    html.SetIncomingIntLinks(17);
    html.AltLngCount = 2;
    html.Uniq = 55;
    html.SetMinClickDepth(3);
    // Taken after the last setter, so it holds every flag the page has when it is written, not
    // just TitleLong.
    const std::uint64_t htmlErrors = html.OnPageErrors();
    Insert(html);

    TURIRedirect redirect("https://example.com/old");
    Common(redirect, 3);
    redirect.Code = 301;
    redirect.AddRedirect("https://example.com/old", "https://example.com/mid", 301, "Moved");
    redirect.AddRedirect("https://example.com/mid", "https://example.com/new", 302, "Found");
    // Replaces the whole set of flags after the hops were added, so exactly this one is expected
    // back.
    redirect.SetOnPageErrors(issue::RedirMultiHop);
    redirect.SetMinClickDepth(2);
    Insert(redirect);

    TURIImage image("https://example.com/i.png");
    Common(image, 4);
    // The quotes would end an SQL string literal early; the value has to pass as a bound
    // parameter.
    image.ImgAlt = "alt 'text'";
    image.ImgTitle = "title";
    image.InImgSrc = true;
    Insert(image);

    TURIVideo video("https://example.com/v.mp4");
    Common(video, 5);
    video.SetOnPageErrors(issue::VideoNotFound);  // not stored by its class
    Insert(video);
    for (auto [type, id] :
         {std::pair<std::uint8_t, int>{ptStyleSheet, 6}, {ptScript, 7}, {ptDocument, 8}, {ptOther, 9}}) {
        auto p = CreateURIItemByType(type, "https://example.com/f" + std::to_string(id));
        Common(*p, id);
        Insert(*p);
        // The insert marks the record as saved. Loaded copies, checked further down, start with
        // this flag off.
        EXPECT_TRUE(p->SavedToDB());
    }
    // Reads the column directly, so a size cut to 32 bits while writing is not confused with one
    // cut while loading.
    EXPECT_EQ(Scalar("SELECT size FROM pg7 WHERE id=4"), 5'000'000'000LL);

    auto pages = Reload();
    // One HTML page, redirect, image and video, plus the four types from the loop.
    ASSERT_EQ(pages.size(), 8u);
    for (auto& p : pages) {
        SCOPED_TRACE(p->ID);
        EXPECT_EQ(p->Size, 5'000'000'000LL);
        EXPECT_EQ(p->Status(), "200 OK");
        EXPECT_EQ(p->Server(), "nginx");
        EXPECT_EQ(p->ContentType(), "text/html; charset=utf-8");
        EXPECT_GE(p->ContentTypeSimpleIndex(), 0);
        EXPECT_EQ(p->TimeResponseMs, 123);
        EXPECT_DOUBLE_EQ(p->LastModified, 45000.25);
        EXPECT_EQ(p->SourceID(), 1);
        EXPECT_EQ(p->RobotsMatchLine, 4);
        EXPECT_FALSE(p->SavedToDB());
        EXPECT_FALSE(p->WriteToDB());
    }
    auto* h = dynamic_cast<TURIHTML*>(ByID(pages, 2));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->URL(), "https://example.com/page");
    EXPECT_EQ(h->Title(), "A title");
    EXPECT_EQ(h->GetStorageStringOrEmpty(stIndexDescription), "A description");
    EXPECT_EQ(h->GetStorageStringOrEmpty(stIndexKeywords), "k1, k2");
    EXPECT_EQ(h->GetHTagCount(0), 2);
    std::string s;
    h->GetHEscapedText(0, s);
    // Compares with the original's own escaped form, so the test does not depend on how the
    // escaping looks.
    std::string orig;
    html.GetHEscapedText(0, orig);
    EXPECT_EQ(s, orig);
    EXPECT_EQ(h->GetHTagCount(1), 1);
    EXPECT_EQ(h->HashHTML(), html.HashHTML());
    EXPECT_EQ(h->Canonical(), "https://example.com/other");
    EXPECT_EQ(h->MetaRobotsText(), "noindex, follow");
    // The original page is still filed under the same digest, so the copy reads as its duplicate.
    EXPECT_EQ(h->OnPageErrors() & ~(issue::DupContent | issue::DupContentRC), htmlErrors);
    EXPECT_EQ(h->TimeLoad, 9);
    EXPECT_EQ(h->TimeParse, 8);
    EXPECT_EQ(h->WordCount, 321);
    EXPECT_EQ(h->InternalLinks, 10);
    EXPECT_EQ(h->ExternalLinks, 3);
    EXPECT_EQ(h->CharCount, 4000);
    ASSERT_NE(h->RareData(), nullptr);
    EXPECT_EQ(h->RareData()->HrefLang, "x-default");
    EXPECT_EQ(h->RareData()->HrefLangURL, "https://example.com/en");
    EXPECT_EQ(h->NextURL(), "https://example.com/page?p=2");
    EXPECT_EQ(h->RareData()->AlternateMedia.Value(), "only screen");
    EXPECT_EQ(h->AlternateMediaURL(), "https://m.example.com/page");
    EXPECT_EQ(h->IncomingIntLinks(), 17);
    EXPECT_EQ(h->AltLngCount, 2);
    EXPECT_EQ(h->Uniq, 55);
    EXPECT_EQ(h->MinClickDepth(), 3);

    auto* r = dynamic_cast<TURIRedirect*>(ByID(pages, 3));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->RedirectCount(), 2);
    EXPECT_EQ(r->LastRedirectURL(), "https://example.com/new");
    EXPECT_EQ(r->OnPageErrors(), issue::RedirMultiHop);
    EXPECT_EQ(r->MinClickDepth(), 2);
    EXPECT_EQ(r->Code, 301);

    auto* im = dynamic_cast<TURIImage*>(ByID(pages, 4));
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->ImgAlt.view(), "alt 'text'");
    EXPECT_EQ(im->ImgTitle.view(), "title");
    EXPECT_TRUE(im->InImgSrc);
    EXPECT_FALSE(im->InHEADOnly);
    EXPECT_EQ(im->OnPageErrors(), 2u);

    auto* v = dynamic_cast<TURIVideo*>(ByID(pages, 5));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetPageType(), ptVideo);
    EXPECT_EQ(v->OnPageErrors(), 0u);
    EXPECT_EQ(ByID(pages, 6)->GetPageType(), ptStyleSheet);
    EXPECT_EQ(ByID(pages, 7)->GetPageType(), ptScript);
    EXPECT_EQ(ByID(pages, 8)->GetPageType(), ptDocument);
    EXPECT_EQ(ByID(pages, 9)->GetPageType(), ptOther);
}

TEST_F(PagesTableTest, NullsCodesAndDuplicateKeys) {
    TURIHTML bare("https://example.com/bare");
    bare.ID = 1;
    bare.Code = 200;
    TURIHTML media("https://example.com/media");
    media.ID = 2;
    media.Code = 200;
    media.Rare().AlternateMedia.SetValue("print");
    media.Rare().AlternateMediaURL.SetValue("https://example.com/print");
    Insert(media);
    Insert(bare);  // after a page with values: its NULLs must not inherit them
    // Text() returns "<null>" for SQL NULL, which keeps an absent value apart from a stored empty
    // string.
    for (const char* col :
         {"title", "meta_desc", "meta_keywords", "h1", "h2", "h6", "alt_media", "alt_media_url"})
        EXPECT_EQ(Text(std::string("SELECT ") + col + " FROM pg7 WHERE id=1"), "<null>") << col;

    // A page on another host: after the reload its title and heading are expected to be gone,
    // though both were set before the insert.
    TURIHTML external("https://other.org/x");
    external.ID = 3;
    external.Code = 200;
    TStringWithTrigger t;
    t.SetValue("External title");
    external.SetMetaStringLocked(stIndexTitle, t);
    external.SetHString(0, "Ext heading");
    Insert(external);
    TURIHTML hash31("https://example.com/h31");
    hash31.ID = 4;
    hash31.Code = 777;
    Insert(hash31);
    // The hash has 16 + 15 = 31 hex digits, one short of the 32 that a 16 byte digest needs. It
    // must load as no hash at all, and so never mark the page as duplicate content.
    base_.ExecSQLChecked("UPDATE pg7 SET hash_html='0123456789abcdef0123456789abcde', code=200 WHERE id=4");
    // The code is changed behind the loader's back. An unknown code in a row loads as 0 and does
    // not cost the page.
    base_.ExecSQLChecked("UPDATE pg7 SET code=777 WHERE id=1");

    auto pages = Reload();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(ByID(pages, 1)->Code, 0);
    auto* e = dynamic_cast<TURIHTML*>(ByID(pages, 3));
    EXPECT_EQ(e->Title(), "");
    EXPECT_EQ(e->GetHTagCount(0), 0);
    auto* h = dynamic_cast<TURIHTML*>(ByID(pages, 4));
    EXPECT_EQ(h->HashHTML(), "");
    EXPECT_FALSE(h->IsSetOnPageErrorFlag(issue::DupContent));
}

TEST_F(PagesTableTest, OlderLayoutsAndBadRows) {
    TURIHTML html("https://example.com/a");
    Common(html, 1);
    html.SetMinClickDepth(5);
    html.AltLngCount = 4;
    html.Uniq = 9;
    Insert(html);
    TURIItem other("https://example.com/b");
    Common(other, 2);
    Insert(other);
    base_.ExecSQLChecked("INSERT INTO pg7 (id, url, code, page_type) VALUES (3, '', 200, 1)");
    // The NULLs are written out because leaving a column out would store its default, such as -1
    // for uniq.
    base_.ExecSQLChecked(
        "INSERT INTO pg7 (id, url, code, page_type, last_modified, internal_link, ext_state, cd, uniq, pr, "
        "meta_robots_text, canonical) VALUES (4, 'https://example.com/n', 0, 1, NULL, 1, NULL, NULL, "
        "NULL, NULL, NULL, NULL)");

    // 50 columns: no cd, no rbt_ln.
    base_.ExecSQLChecked("ALTER TABLE pg7 DROP COLUMN rbt_ln");
    base_.ExecSQLChecked("ALTER TABLE pg7 DROP COLUMN cd");
    std::vector<std::string> log;
    auto pages = Reload(&log);
    ASSERT_EQ(pages.size(), 3u);  // the row without a URL is skipped with a line
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("row 3"), std::string::npos);
    auto* h = dynamic_cast<TURIHTML*>(ByID(pages, 1));
    EXPECT_EQ(h->MinClickDepth(), -1);
    EXPECT_EQ(h->RobotsMatchLine, -1);
    EXPECT_EQ(h->AltLngCount, 4);
    EXPECT_EQ(h->Uniq, 9);
    auto* n = dynamic_cast<TURIHTML*>(ByID(pages, 4));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->OnPageErrors(), 0u);
    EXPECT_EQ(n->Uniq, 0);  // a NULL number reads as 0
    EXPECT_EQ(n->Canonical(), "");

    // 46 columns: alt_lng_lnks, uniq, score, src_id gone.
    for (const char* c : {"src_id", "score", "uniq", "alt_lng_lnks"})
        base_.ExecSQLChecked(std::string("ALTER TABLE pg7 DROP COLUMN ") + c);
    log.clear();
    // Assigning the new vector destroys the pages of the first load, so h has to be looked up
    // again before it is used.
    pages = Reload(&log);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(log.size(), 2u);  // the layout line and the bad row
    h = dynamic_cast<TURIHTML*>(ByID(pages, 1));
    EXPECT_EQ(h->AltLngCount, 0);
    // A missing column gives -1, unlike the NULL in an existing column above, which reads as 0.
    // AltLngCount falls back to 0 instead.
    EXPECT_EQ(h->Uniq, -1);
    EXPECT_EQ(h->SourceID(), -1);
    EXPECT_EQ(h->WordCount, 0);
}

TEST_F(PagesTableTest, FailedInsertKeepsTheFetchResultAndTheNextInsertRuns) {
    TURIItem a("https://example.com/a");
    Common(a, 1);
    Insert(a);
    TURIItem dup("https://example.com/dup");
    Common(dup, 1);  // same id: the primary key refuses it
    dup.Code = 404;
    dup.SetStatus("404 Not Found");
    std::string err;
    {
        TTransaction t(base_);
        // SQLite undoes only the refused statement and keeps the transaction open, so the next
        // insert can use the same prepared statement and still be committed.
        EXPECT_FALSE(DBInsert(dup, &err));
        EXPECT_FALSE(err.empty());
        // A refused write must not cost the crawl its data: code and status stay as fetched, and
        // the record is not marked as saved.
        EXPECT_EQ(dup.Code, 404);
        EXPECT_EQ(dup.Status(), "404 Not Found");
        EXPECT_FALSE(dup.SavedToDB());
        TURIItem b("https://example.com/b");
        Common(b, 2);
        EXPECT_TRUE(DBInsert(b, &err)) << err;
        t.Commit();
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM pg7"), 2);
    DeletePageRow(&project_, 2, base_);
    // No row has id 0, so this deletes nothing: of the two rows only id 1 remains.
    DeletePageRow(&project_, 0, base_);
    EXPECT_EQ(Scalar("SELECT count(*) FROM pg7"), 1);
    DropPagesTable(&project_, base_);
    EXPECT_FALSE(TableExists("pg7", base_));
    // Without a project there is no table to name, and the call has to return quietly.
    DropPagesTable(nullptr, base_);
}

TEST_F(PagesTableTest, LoadIntoStoreKeepsTheFirstCopyOfAURL) {
    struct Row {
        int id;
        const char* url;
        int source;
    };
    // Rows 2 and 4 share a URL but name different sources, 1 and 3, so the source tells which of
    // them was kept.
    for (Row r : {Row{1, "https://example.com/", -1}, Row{2, "https://example.com/a", 1},
                  Row{3, "https://example.com/b", -1}, Row{4, "https://example.com/a", 3}}) {
        TURIHTML p(r.url);
        Common(p, r.id);
        p.SetSourceID(r.source);
        Insert(p);
    }
    TFilteredPageList store;
    project_.Metrics.PagesCount = 0;
    std::int64_t added;
    int maxSet = -1;
    added = LoadProjectPages(
        &project_, store,
        [&](TPBSetMode m, std::int32_t v) {
            if (m == pbSetMax) maxSet = v;
        },
        base_);
    // The maximum counts rows read, the return value pages accepted: 4 rows, one of them a repeat,
    // give 3.
    EXPECT_EQ(maxSet, 4);
    // The second row of /a is refused and freed.
    EXPECT_EQ(added, 3);
    EXPECT_EQ(store.Count(), 3);
    TURIItem* a = store.ItemByID(2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->URL(), "https://example.com/a");
    EXPECT_EQ(a->SourceID(), 1);

    TProject empty;
    empty.ID = 8;
    CreatePagesTable(&empty, base_);
    TFilteredPageList store2;
    // An empty table loads as 0 pages, and the progress callback may be left empty.
    EXPECT_EQ(LoadProjectPages(&empty, store2, {}, base_), 0);
    // Both stores are locals, so the pending work is waited for while their pages still exist.
    M().MetaDataPusher->WaitIdle(std::chrono::seconds(5));
}

TEST_F(PagesTableTest, CancelledLoadKeepsWhatWasRead) {
    for (int i = 1; i <= 5; ++i) {
        TURIItem p("https://example.com/p" + std::to_string(i));
        Common(p, i);
        Insert(p);
    }
    int seen = 0;
    LoadProjectPagesInto(
        &project_,
        [&](std::unique_ptr<TURIItem>& p) {
            p.reset();
            // Raised from within the second callback, the flag has to stop the load before a third
            // page is delivered, although five rows are stored.
            if (++seen == 2) M().ProjectLoadCancelled = true;
        },
        {}, base_);
    // The flag belongs to the model and not to this load, so it is lowered again; left raised, it
    // would stop later loads as well.
    M().ProjectLoadCancelled = false;
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace kes
