// Custom reports over a small site: every link mode from the links table and from an in-memory
// project, the exact target tests (no prefix or case slips, no LIKE wildcards), whole-host domain
// counts, cancel, filter, sort and the cell texts; a build held in its pass keeps neither the
// database's main connection nor the page store.
#include "reports/custom_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "foundation/projects_table.h"
#include "model/anchors.h"
#include "model/field_ids.h"
#include "model/filter_rules.h"
#include "model/link_rows.h"
#include "model/links_table.h"
#include "model/page_field.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace kes {
namespace {

// Loads one set of links twice, into the links table of project 7 and into a shared in-memory
// list, so that a test can build the same report from either source. The report is given the
// addresses of the page store, the base and the memory list, which the fixture has to keep alive
// while it is in use.
class CustomReportTest : public test::CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        base_.Open(dir_.file("t.db3"), true);
        // The ID is part of the links table's name, so it is set before the table is created. The
        // tests later ask for that table by the same 7.
        project_.ID = 7;
        CreateLinksTable(&project_, base_);
        home_ = AddPage(ptHTML, "https://example.com/");
        page_ = AddPage(ptHTML, "https://example.com/page");
        page2_ = AddPage(ptHTML, "https://example.com/page-2", 404);
        upper_ = AddPage(ptHTML, "https://example.com/PAGE", 500);
        img_ = AddPage(ptImage, "https://example.com/i.png");
        coded_ = AddPage(ptHTML, "https://example.com/a%2Fb", 404);
        // Read as a LIKE pattern, a%2Fb would also match this URL, since the percent sign could
        // stand for "-x-".
        wild_ = AddPage(ptHTML, "https://example.com/a-x-2Fb", 404);
        blocked_ = AddPage(ptHTML, "https://example.com/blocked", 404);
        // page_ links here, so the outgoing mode lists this page, while the client error mode has
        // to leave it out despite its 404.
        blocked_->SetOptionFlag(optRobotsBlocked, true);
        redir_ = AddPage(ptRedirect, "https://example.com/r", 301);
        static_cast<TURIRedirect*>(redir_)->AddRedirect("https://example.com/r", "https://example.com/page",
                                                        301, "Moved");
        // The host ends in the letters a.com, so a comparison of endings without a dot in front
        // would credit its links to a.com.
        ba_ = AddPage(ptHTML, "https://ba.com/x");
        a_ = AddPage(ptHTML, "https://a.com/");
        // Code 0 stands for a page that gave no response, the one target of the cstNoResponce
        // rows.
        wwwA_ = AddPage(ptHTML, "https://www.a.com/y", 0);

        Link(home_, "https://example.com/page");
        Link(home_, "https://example.com/page#frag");
        Link(home_, "https://example.com/PAGE");
        Link(home_, "https://example.com/i.png", ltImage);
        Link(home_, "https://example.com/i.png", ltImage);
        Link(home_, "https://example.com/a%2Fb");
        Link(home_, "https://a.com/");
        // No page of the store has this URL, so it yields no source and target row, yet it raises
        // the count for ba.com to 2.
        Link(home_, "https://ba.com/?u=a.com");
        Link(home_, "https://www.a.com/y");
        Link(page_, "https://example.com/page-2");
        Link(page_, "https://example.com/a-x-2Fb");
        Link(page_, "https://example.com/blocked");
        Link(page_, "https://example.com/r");
        Link(page_, "https://ba.com/x");
        Link(page_, "http://a.com/z");             // not a page of the store: counted for its domain only
        Link(page2_, "https://www.example.com/");  // the home page by another form
        Link(page2_, "https://example.com/page");

        // AddPage leaves these counters alone, so the three linking pages get theirs here. The
        // incoming mode is expected to list just these three, although home also links to PAGE.
        for (TURIItem* p : {home_, page_, page2_}) {
            auto* h = static_cast<TURIHTML*>(p);
            h->InternalLinks = 1;
            h->ExternalLinks = 1;
            h->SetIncomingIntLinks(1);
        }
        TLinksInserter ins(GetLinksTableName(7), base_);
        TTransaction t(base_);
        ins.WriteLinks(links_);
        // A build reads the table through a connection of its own, which sees these rows only
        // after the commit.
        t.Commit();
        for (TLink* l : links_.Items()) memory_.AddDup(*l);

        report_.PageStore = &lists_->PageStore;
        report_.Base = &base_;
        report_.MemoryLinks = &memory_;
        report_.SetProject(&project_);
    }
    void TearDown() override {
        // The rows point at pages of the store, so they are dropped before the parent fixture
        // tears down.
        report_.Clear();
        CrawlListsTest::TearDown();
    }

    TURIItem* AddPage(std::uint8_t type, const std::string& url, int code = 200) {
        auto p = CreateURIItemByType(type, url);
        p->Code = static_cast<std::uint16_t>(code);
        // The store keeps the item alive after p is gone. This plain pointer is good for as long
        // as the page stays in the store.
        TURIItem* raw = p.get();
        TWriteLock w(lists_->PageStore);
        lists_->PageStore.CheckHomepageDupe(raw);  // the home page is then known by all its forms
        EXPECT_TRUE(lists_->PageStore.Add(p));
        return raw;
    }
    void Link(TURIItem* src, const std::string& url, std::uint8_t type = ltLink) {
        TLink* l = links_.Add(url, type);
        l->SrcPage = src;
    }
    // A row without a page then shows up as text in a failed comparison instead of crashing the
    // test.
    static std::string Path(const TURIItem* p) { return p ? p->URL() : "<null>"; }
    // The view's rows as "source > target", order kept.
    std::vector<std::string> Rows(const TCustomReport& r) const {
        std::vector<std::string> out;
        for (int i = 0; i < r.Count(); ++i) {
            TSourceTargetRec rec = r.GetLinkRec(i);
            out.push_back(Path(rec.SourcePage) + " > " + Path(rec.TargetPage));
        }
        return out;
    }
    // The view's cells in the mode's columns, a row a line.
    static std::vector<std::string> Cells(const TCustomReport& r) {
        std::vector<std::string> out;
        const std::vector<std::int32_t> fields = GetCustomReportFieldIDs(r.Mode);
        for (int i = 0; i < r.Count(); ++i) {
            std::string line;
            for (std::size_t f = 1; f < fields.size(); ++f) line += r.GetText(i, fields[f]) + " | ";
            out.push_back(line);
        }
        return out;
    }
    std::set<std::string> Build(TCustomReportMode mode, bool inMemory) {
        // Rows of an earlier build stay until Clear, so without it the modes would run together.
        report_.Clear();
        project_.SetInMemory(inMemory);
        report_.SetProject(&project_);
        EXPECT_TRUE(report_.CreateReport(mode));
        auto rows = Rows(report_);
        // A set ignores order and repeated rows. Tests that care about either use Rows or Count.
        return {rows.begin(), rows.end()};
    }

    test::TempDir dir_;
    TBase base_;
    TProject project_;
    TLinkList links_;
    TSharedLinkList memory_;
    TCustomReport report_;
    TURIItem *home_, *page_, *page2_, *upper_, *img_, *coded_, *wild_, *blocked_, *redir_, *ba_, *a_, *wwwA_;
};

TEST_F(CustomReportTest, LinkModesFromTheTableAndFromMemoryAgree) {
    const std::string h = "https://example.com/";
    struct Case {
        TCustomReportMode mode;
        std::set<std::string> rows;
    };
    // In the incoming mode the first page of a row is the one linked to and the second is the page
    // that links. So page-2, which links to the home page by its www form, gives "home > page-2",
    // although home has no link to page-2.
    const std::vector<Case> cases = {
        {cstAllImages, {h + " > " + h + "i.png"}},
        {cstAllExternalLinks,
         {h + " > https://a.com/", h + " > https://www.a.com/y", h + "page > https://ba.com/x"}},
        // Exact targets only: "/page-2" does not link to "/page", "/PAGE" is another page;
        // "#frag" and the www form of the home page still count.
        {cstAllIncomingLinks,
         {h + " > " + h + "page-2", h + "page > " + h, h + "page > " + h + "page-2",
          h + "page-2 > " + h + "page"}},
        {cstAllOutcomingLinks,
         {h + " > " + h + "page", h + " > " + h + "page", h + " > " + h + "PAGE", h + " > " + h + "a%2Fb",
          h + " > https://a.com/", h + " > https://www.a.com/y", h + "page > " + h + "page-2",
          h + "page > " + h + "a-x-2Fb", h + "page > " + h + "blocked", h + "page > https://ba.com/x",
          h + "page-2 > " + h, h + "page-2 > " + h + "page"}},
        {cstNoResponce, {h + " > https://www.a.com/y"}},
        {cstSuccessResponce,
         {h + " > " + h + "page", h + "page-2 > " + h + "page", h + " > " + h + "i.png",
          h + " > https://a.com/", h + "page > https://ba.com/x", h + "page-2 > " + h}},
        {cstRedirResponce, {h + "page > " + h + "r"}},
        // '%' of the encoded URL is no wildcard; the robots-blocked page never shows.
        {cstClientErrResponce,
         {h + " > " + h + "a%2Fb", h + "page > " + h + "page-2", h + "page > " + h + "a-x-2Fb"}},
        {cstServerErrResponce, {h + " > " + h + "PAGE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        std::set<std::string> db = Build(c.mode, false);
        EXPECT_EQ(db, c.rows);
        EXPECT_EQ(report_.Progress(), 100);
        // Both sources are held against the written list, not against each other, so a mistake
        // common to the two would still show.
        EXPECT_EQ(Build(c.mode, true), c.rows);
    }
}

TEST_F(CustomReportTest, DomainsCountWholeHostsFromTableAndMemory) {
    for (bool mem : {false, true}) {
        SCOPED_TRACE(mem);
        report_.Clear();
        project_.SetInMemory(mem);
        report_.SetProject(&project_);
        ASSERT_TRUE(report_.CreateReport(cstTopExternalDomains));
        report_.SortInverted = true;
        // Column 1 is the link count, so the inverted order puts a.com with 3 before ba.com with
        // 2. Inverted by name, ba.com would come first.
        report_.Sort(1);
        ASSERT_EQ(report_.Count(), 2);
        // a.com: "https://a.com/", "https://www.a.com/y" and "http://a.com/z"; the query string of the ba.com
        // link names a.com but does not make it a link to a.com.
        EXPECT_EQ(report_.GetText(0, fidDomain), "a.com");
        EXPECT_EQ(report_.GetText(0, fidLinksToDomain), "3");
        EXPECT_EQ(report_.GetTEDReportRec(1).Domain, "ba.com");
        EXPECT_EQ(report_.GetTEDReportRec(1).LinksCount, 2);
        // An index past the last row gives an empty record, not an error.
        EXPECT_EQ(report_.GetTEDReportRec(2).Domain, "");
    }
}

TEST_F(CustomReportTest, DomainClauseMatchesHostsWithBoundValues) {
    auto count = [&](const std::string& d) {
        // The clause carries placeholders for its values, so Bind has to come between preparing
        // the query and opening it.
        TBoundWhere w = TCustomReport::SQLWhereTopExtDomains(d);
        TFastQuery q("SELECT Count() FROM " + GetLinksTableName(7) + w.Clause, base_);
        w.Bind(q);
        q.Open();
        return q.AsInt(0);
    };
    EXPECT_EQ(count("a.com"), 3);
    // The www form and the bare form are one domain, so either finds all three links.
    EXPECT_EQ(count("www.a.com"), 3);
    EXPECT_EQ(count("ba.com"), 2);
    // Every host in the table ends in com, so zero shows that a bare ending does not match.
    EXPECT_EQ(count("com"), 0);
    EXPECT_EQ(count("a.com\") OR 1=1 --"), 0);
    EXPECT_EQ(count("%"), 0);
}

TEST_F(CustomReportTest, NoExternalPagesGivesNoDomainRows) {
    // These are the only pages outside example.com. Links to their hosts remain in the table, so
    // the empty result shows that the domain rows start from the external pages in the store.
    lists_->PageStore.DeleteLocked(ba_);
    lists_->PageStore.DeleteLocked(a_);
    lists_->PageStore.DeleteLocked(wwwA_);
    report_.CreateReport(cstTopExternalDomains);
    EXPECT_EQ(report_.Count(), 0);
    EXPECT_TRUE(report_.TEDReport().empty());
}

TEST_F(CustomReportTest, CancelEndsTheBuildAndStaysUntilClear) {
    // No build is running at this point. The request is remembered, and the next CreateReport
    // returns false without rows.
    report_.Cancel();
    EXPECT_FALSE(report_.CreateReport(cstSuccessResponce));
    EXPECT_EQ(report_.Count(), 0);
    EXPECT_EQ(report_.Progress(), 0);
    report_.Clear();
    report_.SetProject(&project_);
    EXPECT_TRUE(report_.CreateReport(cstSuccessResponce));
    // Eight links match but six rows come out: home's two links to page make one row, and so do
    // its two links to the image.
    EXPECT_EQ(report_.Count(), 6);

    // A job runs the build on its own thread; one cancelled while it runs ends as well.
    report_.Clear();
    report_.SetProject(&project_);
    {
        // The block ends the job before report_ is cleared below, since the job works on that same
        // report.
        TCustomReportJob done(report_, cstAllOutcomingLinks);
        EXPECT_TRUE(done.Wait());
        EXPECT_TRUE(done.Finished());
        // This mode keeps home's two links to page as separate rows, which makes 12 from 11
        // different pairs.
        EXPECT_EQ(report_.Count(), 12);
        EXPECT_EQ(done.Progress(), 100);
    }
    // A job cancelled while it runs ends; its report is then cleared by the caller.
    report_.Clear();
    report_.SetProject(&project_);
    TCustomReportJob job(report_, cstAllOutcomingLinks);
    job.Cancel();
    job.Wait();
    // The build may have been through before Cancel reached it, so neither the result of Wait nor
    // the row count is tested, only that the job ended without an error text.
    EXPECT_TRUE(job.Finished());
    EXPECT_TRUE(job.Error().empty());
}

// The window records cut-off work (Delete URL) on the main connection while a shown report is built
// again: the build reads the links through a connection of its own and a copy of the pages, so
// neither that write nor the store's write lock waits for it, and its rows are those of a build
// nobody held.
TEST_F(CustomReportTest, AHeldBuildKeepsNeitherTheMainConnectionNorTheStore) {
    // A table of two columns with the row of project 7 is enough for SaveProjectCut and for the
    // query that checks it.
    base_.ExecSQLChecked("CREATE TABLE projects (id INTEGER PRIMARY KEY, cut TEXT)");
    base_.ExecSQLChecked("INSERT INTO projects (id) VALUES (7)");
    for (TCustomReportMode mode : {cstAllOutcomingLinks, cstClientErrResponce, cstTopExternalDomains}) {
        SCOPED_TRACE(static_cast<int>(mode));
        report_.Clear();
        report_.SetProject(&project_);
        ASSERT_TRUE(report_.CreateReport(mode));
        // Kept as a list in view order, so the held build has to repeat the order of the rows as
        // well as their texts.
        const std::vector<std::string> expected = Cells(report_);
        ASSERT_FALSE(expected.empty());

        report_.Clear();
        report_.SetProject(&project_);
        std::atomic<bool> held{false}, release{false}, left{false};
        // Runs on the job's thread in the middle of the build. held tells the test that the build
        // has got there, and release lets it go on. The time limit keeps the job from waiting
        // forever if the test never sets release.
        report_.PassHook = [&] {
            held = true;
            test::WaitUntil([&] { return release.load(); }, std::chrono::seconds(10));
            left = true;
        };
        TCustomReportJob job(report_, mode);
        ASSERT_TRUE(test::WaitUntil([&] { return held.load(); }));
        // Only tries for the lock: a blocking one would stall the test if the build held the
        // store, instead of reporting a failure. The lock is given back at the end of the
        // statement.
        EXPECT_TRUE(TTryWriteLock(lists_->PageStore).Held());
        project_.Cut.Kind = ckDelete;
        project_.Cut.URLs = {"https://example.com/page-2"};
        SaveProjectCut(project_, base_);
        // Written while the build was still held.
        EXPECT_FALSE(left.load());
        {
            TFastQuery q("SELECT cut FROM projects WHERE id=7", base_);
            q.Open();
            EXPECT_NE(q.AsText(0).find("page-2"), std::string::npos);
        }
        release = true;
        EXPECT_TRUE(job.Wait());
        // The hook refers to locals of this loop pass, so it is taken off before they end, and
        // only after Wait, when the job no longer calls it.
        report_.PassHook = nullptr;
        EXPECT_EQ(Cells(report_), expected);
        project_.Cut.Kind = ckNone;
        project_.Cut.URLs.clear();
        // Saves an empty cut, so that the next mode finds page-2 in the row only if its own write
        // got through.
        SaveProjectCut(project_, base_);
    }
}

TEST_F(CustomReportTest, TwoBuildsWithoutClearKeepBothAndMissingTableEndsQuietly) {
    report_.CreateReport(cstRedirResponce);
    // Without a Clear in between, this row is added behind the one from the redirect build, so the
    // list below has both in build order.
    report_.CreateReport(cstServerErrResponce);
    EXPECT_EQ(Rows(report_), (std::vector<std::string>{"https://example.com/page > https://example.com/r",
                                                       "https://example.com/ > https://example.com/PAGE"}));
    EXPECT_EQ(report_.GetText(0, kFieldRedirectTarget), "https://example.com/page");
    // Only the first row's target is a redirect, so this cell is empty. Index 2 below is past the
    // end and gives empty text too.
    EXPECT_EQ(report_.GetText(1, kFieldRedirectTarget), "");
    EXPECT_EQ(report_.GetText(2, fidURL), "");

    base_.DropTable(GetLinksTableName(7));
    report_.Clear();
    report_.SetProject(&project_);
    // A missing table counts as a finished build with no rows, unlike a cancelled one, which
    // returns false.
    EXPECT_TRUE(report_.CreateReport(cstAllIncomingLinks));
    EXPECT_EQ(report_.Count(), 0);
}

TEST_F(CustomReportTest, FilterSortAndRefilterWorkOnTheView) {
    report_.CreateReport(cstAllOutcomingLinks);
    const std::vector<std::string> built = Rows(report_);
    ASSERT_EQ(built.size(), 12u);

    report_.Sort(2);  // target's code, ascending
    EXPECT_EQ(report_.GetText(0, fidCode), "0");
    EXPECT_EQ(report_.GetText(report_.Count() - 1, fidCode), "500");
    report_.SortInverted = true;
    report_.Sort(1);
    // Column 1 is the destination. In falling order the host starting with www comes before those
    // starting with example, ba and a.
    EXPECT_EQ(report_.GetText(0, fidDestination), "https://www.a.com/y");
    report_.Sort(7);  // no such column: unchanged
    EXPECT_EQ(report_.GetText(0, fidDestination), "https://www.a.com/y");

    TPageFieldList cols;
    cols.Add({0x20001, fidURL, fidCode, fidDestination});
    report_.PageFields = &cols;
    TFilterRules rules;
    rules.SetQuickFilter("PAGE-2");
    report_.SetFilterRules(rules);
    // The view is made anew from the built rows, which drops the sort above. Had the inverted
    // order by destination survived, the last two rows would be swapped.
    report_.Refilter();
    EXPECT_EQ(Rows(report_),
              (std::vector<std::string>{"https://example.com/page > https://example.com/page-2",
                                        "https://example.com/page-2 > https://example.com/",
                                        "https://example.com/page-2 > https://example.com/page"}));

    // No active stage (an empty quick text): every row, in the order built.
    rules.SetQuickFilter("");
    report_.SetFilterRules(rules);
    report_.Refilter();
    EXPECT_EQ(Rows(report_), built);
}

TEST_F(CustomReportTest, AnchorsAndSelfLinks) {
    TAnchors anchors;
    for (const char* a : {"home", "", "home", "more", "home", ""}) anchors.Add(a);
    report_.LinksAnchors = &anchors;
    report_.NoAnchorText = "(no anchor)";
    // Rows come by falling count: home 3 times, the empty anchor twice, more once. The empty one
    // is shown as NoAnchorText.
    report_.CreateReport(cstTopAnchors);
    ASSERT_EQ(report_.Count(), 3);
    EXPECT_EQ(report_.GetText(0, fidAnchor), "home");
    EXPECT_EQ(report_.GetText(0, fidRep), "3");
    EXPECT_EQ(report_.GetText(1, fidAnchor), "(no anchor)");
    std::pair<std::string, std::int32_t> rec;
    EXPECT_TRUE(report_.GetTopAnchordRec(2, rec));
    EXPECT_EQ(rec.first, "more");
    EXPECT_FALSE(report_.GetTopAnchordRec(3, rec));
    // Column 0 is the anchor itself, so more now comes last by the alphabet and no longer by its
    // count.
    report_.Sort(0);
    EXPECT_EQ(report_.GetText(2, fidAnchor), "more");

    TSelfLinks self;
    self.Add(static_cast<TURIHTML*>(page_), "#top", "Top", true);
    self.Add(static_cast<TURIHTML*>(home_), "#a", "A", false);
    report_.SelfLinks = &self;
    report_.Clear();
    report_.CreateReport(cstSelfLinks);
    // In this mode CreateReport leaves the view empty, and the rows appear only with Refilter.
    EXPECT_EQ(report_.Count(), 0);
    report_.Refilter();
    ASSERT_EQ(report_.Count(), 2);
    report_.Sort(2);  // by anchor; the page-pair rows are never touched
    EXPECT_EQ(report_.GetText(0, fidAnchor), "A");
    // The link is shown as the page's URL with the fragment attached. Its anchor Top sorts after
    // A, which puts it in row 1.
    EXPECT_EQ(report_.GetText(1, fidLinkTo), "https://example.com/page#top");
    EXPECT_EQ(report_.GetText(1, fidNoFollow), "+");
    EXPECT_EQ(report_.GetText(5, fidURL), "");
}

TEST(CustomReportNames, ColumnsAndFileNames) {
    EXPECT_EQ(GetCustomReportFieldIDs(cstTopExternalDomains),
              (std::vector<std::int32_t>{0x20001, 0x10042, 0x20042}));
    EXPECT_EQ(GetCustomReportFieldIDs(cstRedirResponce).size(), 4u);
    EXPECT_EQ(CustomReportFileName(cstRedirResponce), "redirection_(3xx)_inlinks");
    EXPECT_EQ(CustomReportFileName(cstSelfLinks), "self_links");
    // The www prefix, the port, the path and the query all go, leaving the bare host by which
    // links are counted.
    EXPECT_EQ(ExternalTargetDomain(THashedURL::CompressURL("https://www.x.org:8080/p?q")), "x.org");
}

}  // namespace
}  // namespace kes
