/*
 * Checks the lists of the page details panel against a links table in a temporary database. The
 * fixture creates the table and has helpers that insert links, describe a page as a snapshot and
 * drain a pager. A TLinkPager takes a kind of list, a snapshot and the database, counts the
 * matching links and hands them out in portions, which one test passes on to workbook sheets.
 * Project ID 7 ties the table lnk7, the inserts and the snapshots together, so it has to change in
 * all of them at once. The last tests need no database and cover texts, redirect rows and the
 * background worker.
 */
#include "ui/control/page_details.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "crawler/chains.h"
#include "foundation/base.h"
#include "foundation/config_storage.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "model/hashed_url.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/xlsx_export.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace kes {
namespace {

class PageDetailsDbTest : public test::ModelTest {
protected:
    // The order matters: the database must exist and the project must have its ID before the links
    // table is created, as the helpers write to lnk7.
    void SetUp() override {
        test::ModelTest::SetUp();
        CreateDefaultDatabase(dir_.file("Base.db3"), db_);
        project_.ID = 7;
        CreateLinksTable(&project_, db_);
    }
    // Inserts one link of the given type from page `from`. The parameter indexes of the query
    // start at 0, and the alt text is always empty.
    void Link(int type, int from, const std::string& to, const std::string& text = {}, bool noFollow = false,
              const std::string& hreflang = {}) {
        TFastQuery q(
            "INSERT INTO lnk7 (type,url_from_id,url_to,text,alt,no_follow,hreflang) VALUES (?,?,?,?,?,?,?)",
            db_);
        // Only the part before '#' is compressed; the fragment is appended as it stands. Without a
        // '#', substr(0, npos) takes the whole address.
        const std::size_t hash = to.find('#');
        std::string stored = THashedURL::CompressURL(to.substr(0, hash));
        if (hash != std::string::npos) stored += to.substr(hash);
        q.BindInt(0, type).BindInt(1, from).BindText(2, stored).BindText(3, text).BindText(4, "");
        q.BindInt(5, noFollow).BindText(6, hreflang);
        q.ExecSQL();
    }
    // Differs from Link in writing internal = 0, which the groups by external domain need, and in
    // taking the compressed address from TLink.
    void ExternalLink(int from, const std::string& to, const std::string& text) {
        TFastQuery q(
            "INSERT INTO lnk7 (type,url_from_id,url_to,text,no_follow,internal) VALUES (0,?,?,?,0,0)", db_);
        q.BindInt(0, from).BindText(1, std::string(TLink(to).CompressedURL())).BindText(2, text);
        q.ExecSQL();
    }
    // Describes a page by hand. TargetForms lists the compressed addresses under which incoming
    // links may name the page; here it is just the page's own.
    TPageSnapshot Page(const std::string& url, int id, std::uint8_t type = ptHTML) {
        TURIItem item(url);
        TPageSnapshot s;
        s.Mode = TInfoMode::Page;
        s.ID = id;
        s.ProjectID = 7;
        s.PageType = type;
        s.URL = url;
        s.TargetForms = {std::string(item.CompressedURL())};
        return s;
    }
    // Fetch appends to the rows and returns true while more remain, so the last portion arrives
    // together with false. With 25 rows and a page size of 7 the portions are 7, 7, 7 and 4: n
    // stops at 3 and `fetches` becomes 4.
    std::vector<TDetailsLinkRow> All(TLinkPager& pager, int pageSize, int* fetches = nullptr) {
        std::vector<TDetailsLinkRow> rows;
        int n = 0;
        while (pager.Fetch(rows, pageSize)) ++n;
        if (fetches) *fetches = n + 1;
        return rows;
    }

    // Declared before the database and therefore destroyed after it, so the folder outlives the
    // connection to the file in it.
    test::TempDir dir_;
    TBase db_;
    TProject project_;
};

TEST_F(PageDetailsDbTest, IncomingLinksComePageByPageWithoutGapsOrRepeats) {
    const std::string p = "https://example.com/p1";
    // Every fifth link is nofollow: i = 0, 5, 10 and 15, which makes the 4 expected below.
    for (int i = 0; i < 20; ++i) Link(ltLink, 100 + i, p, "to p1 " + std::to_string(i), i % 5 == 0);
    for (int i = 0; i < 5; ++i) Link(ltLink, 200 + i, p + "#part" + std::to_string(i));
    Link(ltLink, 300, "https://example.com/p10");  // another page whose address starts the same
    Link(ltLink, 301, "https://example.com/p1/x");
    Link(ltLink, 1, p);  // the page's link to itself is left out
    TLinkPager pager(TDetailsList::InLinks, Page(p, 1), db_, nullptr);
    // 20 plain links and 5 with a fragment; the two longer addresses and the link from page 1
    // itself do not count.
    EXPECT_EQ(pager.Count(), 25);
    int fetches = 0;
    const auto rows = All(pager, 7, &fetches);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(fetches, 4);
    std::set<std::string> anchors;
    int noFollow = 0;
    for (const auto& r : rows) {
        anchors.insert(r.Anchor);
        noFollow += r.NoFollow;
        // The links stored with "#part0" to "#part4" show the bare page address too: an incoming
        // list drops the fragment.
        EXPECT_EQ(r.URL, p);
    }
    EXPECT_EQ(anchors.size(), 21u);  // 20 texts and the empty one of the '#' links
    EXPECT_EQ(noFollow, 4);
    EXPECT_TRUE(pager.AtEnd());
}

// A crawl writes its links in long transactions under the database's monitor: the lists of the
// details panel read beside it, showing the links written so far, and the rest once committed.
TEST_F(PageDetailsDbTest, ListsReadBesideAnOpenWriteBatch) {
    const std::string p = "https://example.com/p1";
    for (int i = 0; i < 3; ++i) Link(ltLink, 100 + i, p, "in " + std::to_string(i));
    Link(ltLink, 1, "https://example.com/a");
    Link(ltLink, 1, "https://example.com/b");
    // Builds new pagers on each call, so the counts after the commit cannot come from an earlier
    // read.
    auto lists = [&] {
        TLinkPager in(TDetailsList::InLinks, Page(p, 1), db_, nullptr);
        TLinkPager out(TDetailsList::OutLinks, Page(p, 1), db_, nullptr);
        return std::make_pair(All(in, 2).size(), All(out, 2).size());
    };

    // `held` reports that the rows are written but not committed; `release` lets the writer
    // commit. Between the two the transaction is certain to be open.
    std::promise<void> held, release;
    std::thread writer([&] {
        TTransaction t(db_);
        Link(ltLink, 103, p, "in 3");
        Link(ltLink, 1, "https://example.com/c");
        held.set_value();
        release.get_future().wait();
        t.Commit();
    });
    held.get_future().wait();
    // The lists are read on a thread of their own, so that this one stays free to release the
    // writer even if the read blocks.
    auto during = std::async(std::launch::async, lists);
    // The limited wait turns a blocked read into a failed check instead of a test that never ends.
    const bool answered = during.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Release and join come before the assertion: ASSERT_TRUE returns from the test on failure,
    // and destroying a thread that is still joinable would end the whole program.
    release.set_value();
    writer.join();
    ASSERT_TRUE(answered) << "the lists waited for the write batch";
    // While the batch is open the lists hold only the 3 incoming and 2 outgoing links committed
    // earlier; the writer's two rows appear after its commit, giving 4 and 3.
    EXPECT_EQ(during.get(), std::make_pair(std::size_t{3}, std::size_t{2}));
    EXPECT_EQ(lists(), std::make_pair(std::size_t{4}, std::size_t{3}));
}

TEST_F(PageDetailsDbTest, HomePageGathersItsFourForms) {
    Link(ltLink, 2, "https://example.com/");
    Link(ltLink, 3, "http://www.example.com/");
    Link(ltLink, 4, "http://example.com/#top");
    Link(ltLink, 5, "https://example.com/a");
    Link(ltLink, 6, "https://www.example.com");  // the home page named without its slash
    TPageSnapshot home = Page("https://example.com/", 1);
    TURIItem item("https://example.com/");
    ASSERT_TRUE(IsHomePageForLinks(item));
    // Page() knows only one form, so the forms are taken from a real snapshot of the home page.
    home.TargetForms = TakePageSnapshot(item, 7, false, ProjectData().CanonicalChains).TargetForms;
    TLinkPager pager(TDetailsList::InLinks, home, db_, nullptr);
    EXPECT_EQ(pager.Count(), 4);
    EXPECT_EQ(All(pager, 2).size(), 4u);
}

TEST_F(PageDetailsDbTest, OutgoingImagesAndAlternatesByType) {
    Link(ltLink, 1, "https://example.com/a", "A");
    Link(ltLink, 1, "https://example.com/A#x", "again");  // the same address once
    Link(ltLink, 1, "https://example.com/b#frag", "B", true);
    Link(ltImage, 1, "https://example.com/i.png");
    // The spaces around the language code are stored on purpose: the cell below must show "de"
    // without them.
    Link(ltAlternate, 1, "https://example.com/de/", "", false, " de ");
    Link(ltLink, 2, "https://example.com/c");
    TLinkPager out(TDetailsList::OutLinks, Page("https://example.com/", 1), db_, nullptr);
    // /a and /A#x count as one address, since neither letter case nor fragment tells them apart,
    // and /b is the second. The image, the alternate and the link from page 2 belong to other
    // lists.
    EXPECT_EQ(out.Count(), 2);
    const auto rows = All(out, 1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].URL, "https://example.com/b#frag");
    EXPECT_EQ(DetailsCells(TDetailsList::OutLinks, rows[1], true),
              (std::vector<std::string>{"AHref", "https://example.com/", "https://example.com/b#frag", "B",
                                        "", "+"}));
    // The link is nofollow in both calls, yet the "+" in the last cell appears only when the third
    // argument is true.
    EXPECT_EQ(DetailsCells(TDetailsList::OutLinks, rows[1], false)[5], "");
    TLinkPager images(TDetailsList::Images, Page("https://example.com/", 1), db_, nullptr);
    EXPECT_EQ(All(images, 10).size(), 1u);
    TLinkPager alternates(TDetailsList::Alternate, Page("https://example.com/", 1), db_, nullptr);
    const auto alt = All(alternates, 10);
    ASSERT_EQ(alt.size(), 1u);
    EXPECT_EQ(DetailsCells(TDetailsList::Alternate, alt[0], false),
              (std::vector<std::string>{"https://example.com/de/", "de"}));
    // A page that is not HTML has no outgoing links or alternates; an image lists the pages
    // that show it.
    TLinkPager none(TDetailsList::OutLinks, Page("https://example.com/i.png", 9, ptImage), db_, nullptr);
    EXPECT_EQ(none.Count(), 0);
    std::vector<TDetailsLinkRow> nothing;
    // On an empty list the first Fetch already returns false and leaves the rows untouched.
    EXPECT_FALSE(none.Fetch(nothing, 10));
    EXPECT_TRUE(nothing.empty());
    Link(ltImage, 3, "https://example.com/i.png");
    TLinkPager shownOn(TDetailsList::Images, Page("https://example.com/i.png", 9, ptImage), db_, nullptr);
    // Page 1 has shown this image since the start of the test, and page 3 has just been added.
    EXPECT_EQ(shownOn.Count(), 2);
    EXPECT_EQ(All(shownOn, 10).size(), 2u);
}

TEST_F(PageDetailsDbTest, GroupsOfLinksByAnchorOrExternalDomain) {
    // Source pages must be in the store: rows of vanished pages are left out.
    TFilteredPageList store;
    std::vector<std::int32_t> ids;
    {
        // The inner block ends the write lock before the store is handed to the pagers.
        TWriteLock g(store);
        for (const char* u : {"https://example.com/s1", "https://example.com/s2"}) {
            std::unique_ptr<TURIItem> page = std::make_unique<TURIHTML>(u);
            // The IDs become 1 and 2, the source pages of the links below; 99 stays without a
            // page.
            page->ID = static_cast<std::int32_t>(ids.size()) + 1;
            ids.push_back(page->ID);
            ASSERT_TRUE(store.Add(page));
        }
    }
    Link(ltLink, 1, "https://example.com/a", "Read more");
    Link(ltLink, 2, "https://example.com/b", "Read more", true);
    Link(ltLink, 99, "https://example.com/c", "Read more");  // no such source page
    Link(ltLink, 1, "https://example.com/d", "read more");   // another text
    ExternalLink(1, "https://www.other.example/x", "Other");
    ExternalLink(2, "https://other.example:8080/", "");
    ExternalLink(2, "https://other.example.net/", "");  // another host
    ExternalLink(2, "https://example.org/?u=other.example", "");
    // The anchor text must match exactly, including its case. Of the four similar links the one
    // from page 99 and the one in lower case drop out, which leaves two.
    TLinkPager anchor(TDetailsList::InLinks, GroupSnapshot(TInfoMode::Anchor, "Read more", 7, false), db_,
                      &store);
    const auto rows = All(anchor, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Source, "https://example.com/s1");
    EXPECT_EQ(rows[1].Anchor, "Read more");
    EXPECT_TRUE(rows[1].NoFollow);
    TLinkPager none(TDetailsList::OutLinks, GroupSnapshot(TInfoMode::Anchor, "Read more", 7, false), db_,
                    &store);
    EXPECT_EQ(none.Count(), 0);

    TLinkPager domain(TDetailsList::InLinks,
                      GroupSnapshot(TInfoMode::ExtDomain, "www.other.example", 7, false), db_, &store);
    EXPECT_EQ(domain.Count(), 2);
    const auto ext = All(domain, 10);
    ASSERT_EQ(ext.size(), 2u);
    EXPECT_EQ(ext[0].Anchor, "Other");
    EXPECT_EQ(ext[0].URL, "https://www.other.example/x");
}

TEST_F(PageDetailsDbTest, WorkbookHasSixSheetsReadByOpenpyxl) {
    for (int i = 0; i < 30; ++i) Link(ltLink, 10 + i, "https://example.com/p", "t" + std::to_string(i));
    const std::string credit = "Generated with Kestrova";
    const auto file = dir_.file("details.xlsx");
    {
        TXLSXExport x(file);
        x.Open();
        TPageSnapshot page = Page("https://example.com/p", 1);
        page.Redirects = {{"https://example.com/q", "301"}, {"https://example.com/r", ""}};
        for (TDetailsList list : {TDetailsList::InLinks, TDetailsList::OutLinks, TDetailsList::Canonical,
                                  TDetailsList::Redirects, TDetailsList::Images, TDetailsList::Alternate}) {
            std::vector<TDetailsLinkRow> rows;
            std::unique_ptr<TLinkPager> pager;
            std::int64_t total = 0;
            // Redirect rows come straight from the snapshot, the canonical sheet stays empty, and
            // the other four lists read their links through a pager.
            if (list == TDetailsList::Redirects) {
                for (const auto& [dest, code] : page.Redirects) rows.push_back({.URL = dest, .Anchor = code});
            } else if (list != TDetailsList::Canonical) {
                pager = std::make_unique<TLinkPager>(list, page, db_, nullptr);
                // The total is taken while the pager is still held here, because it is moved into
                // the sheet below.
                total = pager->Count();
            }
            TDetailsSheetRows sheet(list, DetailsColumnKeys(list), std::move(rows), std::move(pager), total);
            WriteDetailsSheet(x, "Sheet " + std::to_string(static_cast<int>(list)), page.URL, sheet, credit);
        }
        // The workbook has to be closed before the script reads it from disk.
        x.Close();
    }
    std::string out;
    FILE* f = ::popen(
        ("/usr/bin/python3 " + test::TestDataDir() + "/reports/read_xlsx.py " + file.string()).c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    // pclose returns the exit status of the script; if that is not 0, the output collected so far
    // is shown with the failure.
    ASSERT_EQ(::pclose(f), 0) << out;
    const auto wb = nlohmann::json::parse(out);
    ASSERT_EQ(wb["sheets"].size(), 6u);
    const auto& in = wb["sheets"][0]["cells"];
    EXPECT_EQ(in["A1"]["v"], "URL: https://example.com/p");
    EXPECT_EQ(in["B3"]["v"], "Source");
    EXPECT_TRUE(in["B3"]["b"].get<bool>());
    EXPECT_EQ(in["A4"]["v"], "AHref");
    // Data starts in row 4, so t0 is in row 4 and t29 in row 33. Row 34 separates the data from
    // the credit line in row 35.
    EXPECT_EQ(in["D33"]["v"], "t29");
    EXPECT_EQ(in["A35"]["v"], credit);
    const auto& redirects = wb["sheets"][3]["cells"];
    EXPECT_EQ(redirects["A4"]["v"], "https://example.com/q");
    EXPECT_EQ(redirects["B4"]["v"], "301");
    // The second redirect has no response code, and its cell is left out rather than written as an
    // empty text.
    EXPECT_FALSE(redirects.contains("B5"));
}

TEST(PageDetails, TextsSnippetAndSnapshot) {
    EXPECT_EQ(LinkTypeName(0), "AHref");
    EXPECT_EQ(LinkTypeName(6), "AHref");
    EXPECT_EQ(LinkTypeName(1), "JS");
    EXPECT_EQ(LinkTypeName(5), "Redirect");
    EXPECT_EQ(LinkTypeName(4), "");
    // A count of 0 gives the plain caption without brackets; from a thousand up the digits are
    // grouped.
    EXPECT_EQ(DetailsTabCaption("Incoming links", 0), "Incoming links");
    EXPECT_EQ(DetailsTabCaption("Incoming links", 12), "Incoming links (12)");
    EXPECT_EQ(DetailsTabCaption("Incoming links", 19839), "Incoming links (19,839)");
    // The é takes two bytes in UTF-8 but becomes one numeric reference for the whole character.
    EXPECT_EQ(SnippetEscape("a<b>&\"é"), "a&lt;b&gt;&amp;&quot;&#233;");

    TPageSnapshot page;
    page.PageType = ptHTML;
    page.Host = "example.com";
    page.Title = std::string(71, 'T');
    page.Description = "<script>alert(1)</script>";
    const std::string html = BuildSnippetHTML(page, {});
    // Markup in a description must reach the snippet as text, so no script tag may be left in the
    // result.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("71 characters"), std::string::npos);
    EXPECT_NE(html.find("#bf0000"), std::string::npos);
    page.PageType = ptImage;
    EXPECT_NE(BuildSnippetHTML(page, {}).find("HTML pages only"), std::string::npos);

    // Three hops: three rows, the last without a response code.
    TURIRedirect r("https://example.com/a");
    r.AddRedirect("https://example.com/a", "https://example.com/b", 301, "Moved");
    r.AddRedirect("https://example.com/b", "https://example.com/c", 302, "Found");
    r.AddRedirect("https://example.com/c", "https://example.com/d", 301, "Moved");
    TCanonicalChains chains;
    const TPageSnapshot s = TakePageSnapshot(r, 1, false, chains);
    ASSERT_EQ(s.Redirects.size(), 3u);
    // Each row pairs a hop's target with the code which that target itself answered: b replied 302
    // when it led on to c. The 301 of the first hop belongs to the page and is not listed, and d
    // has no answer recorded.
    EXPECT_EQ(s.Redirects[0], (std::pair<std::string, std::string>{"https://example.com/b", "302"}));
    EXPECT_EQ(s.Redirects[2], (std::pair<std::string, std::string>{"https://example.com/d", ""}));
}

TEST(PageDetails, WorkerCancelsEarlierLoads) {
    TDetailsWorker worker;
    std::atomic<int> ran{0}, cancelledSeen{0};
    std::atomic<bool> release{false}, started{false};
    // This job ends only through its cancel flag, because `release` is never set. It is therefore
    // still running when the next two are handed in.
    worker.Run(
        [&](const std::atomic<bool>& cancelled) {
            started = true;
            while (!release && !cancelled) std::this_thread::yield();
            cancelledSeen += cancelled.load();
            ++ran;
        },
        false);
    while (!started) std::this_thread::yield();
    worker.Run([&](const std::atomic<bool>&) { ++ran; }, false);  // queued, then cancelled
    // Passing true cancels both the running job and the queued one before this job gets its turn.
    worker.Run([&](const std::atomic<bool>&) { ran += 10; }, true);
    while (!worker.Idle()) std::this_thread::yield();
    EXPECT_EQ(cancelledSeen, 1);
    // 1 from the cancelled first job and 10 from the last; 12 would mean that the queued job had
    // run as well.
    EXPECT_EQ(ran, 11);
}

}  // namespace
}  // namespace kes
