#include "model/page_removal.h"

#include <gtest/gtest.h>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/link_graph.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_store.h"
#include "model/pages_table.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

class PageRemovalTest : public test::CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        GlobalBase().Open(dir_.file("r.db3"), true);
        project_.ID = 9;
        CreatePagesTable(&project_, GlobalBase());
        CreateLinksTable(&project_, GlobalBase());
        CreateNodesTable(&project_, GlobalBase());
        lists_->ProjectNodesList.SetProject(&project_);
        RescanPages().clear();
    }
    void TearDown() override {
        RescanPages().clear();
        GlobalBase().Close();
        CrawlListsTest::TearDown();
    }
    TPageRemovalContext Ctx() { return {&project_, &lists_->PageStore, &lists_->ProjectNodesList, nullptr}; }

    // An internal HTML page with a title, one stored row, two outgoing links and graph rows.
    TURIHTML* Page(const std::string& path, const std::string& title) {
        auto p = CreateURIItemByType(ptHTML, "https://example.com/" + path);
        p->Code = 200;
        auto* h = static_cast<TURIHTML*>(p.get());
        TStringWithTrigger t;
        t.SetValue(title);
        h->SetMetaStringLocked(stIndexTitle, t);
        EXPECT_TRUE(lists_->PageStore.Add(p));
        h->AdjustStats(1);
        lists_->ProjectNodesList.AddNewNode(h);
        project_.Metrics.PagesDone++;
        project_.Metrics.PagesTotalPushed++;
        project_.Metrics.NodesListCount++;
        Exec("INSERT INTO pg9 (id, url) VALUES (" + std::to_string(h->ID) + ", '" + h->GetURL() + "')");
        for (int i = 0; i < 2; ++i)
            Exec("INSERT INTO lnk9 (type, url_from_id, url_to) VALUES (0, " + std::to_string(h->ID) +
                 ", 'x')");
        Exec("INSERT INTO nd9 (page_id, inout_id) VALUES (" + std::to_string(h->ID) + ", 0)");
        return h;
    }
    void Exec(const std::string& sql) { ASSERT_TRUE(GlobalBase().ExecuteSQL(sql)) << sql; }
    std::int64_t Count(const std::string& table, const std::string& where = "1") {
        TFastQuery q("SELECT count(*) FROM " + table + " WHERE " + where);
        q.Open();
        return q.AsInt(0);
    }

    test::TempDir dir_;
    TProject project_;
};

TEST_F(PageRemovalTest, RemovesThePageEverywhereInOneStep) {
    TURIHTML* a = Page("a", "Same");
    TURIHTML* b = Page("b", "Same");
    const auto aID = a->ID;
    ASSERT_EQ(M().TitleStorage->TotalDupes(), 2);

    DeletePage(Ctx(), a, true);

    EXPECT_EQ(lists_->PageStore.Count(), 1);
    EXPECT_EQ(lists_->PageStore.ItemByID(aID), nullptr);
    EXPECT_EQ(Count("pg9"), 1);
    EXPECT_EQ(Count("pg9", "id=" + std::to_string(aID)), 0);
    EXPECT_EQ(Count("lnk9", "url_from_id=" + std::to_string(aID)), 0);
    EXPECT_EQ(Count("lnk9"), 2);
    EXPECT_EQ(Count("nd9", "page_id=" + std::to_string(aID)), 0);
    EXPECT_EQ(lists_->ProjectNodesList.Count(), 1);
    EXPECT_EQ(lists_->ProjectNodesList.FindNode(aID), nullptr);
    EXPECT_EQ(lists_->ProjectNodesList.Items(0)->IntIndex, 0);
    EXPECT_EQ(M().TitleStorage->TotalDupes(), 0);  // b's title is no longer a duplicate
    EXPECT_EQ(project_.Metrics.PagesDone.load(), 1);
    EXPECT_EQ(project_.Metrics.PagesTotalPushed.load(), 1);
    EXPECT_EQ(project_.Metrics.NodesListCount.load(), 1);
    EXPECT_EQ(project_.Metrics.PagesCount.load(), 1);
    EXPECT_EQ(project_.PageCount(), 1);
    EXPECT_FALSE(GlobalBase().InTransaction());
    (void)b;
}

TEST_F(PageRemovalTest, LinksSetPageLeavesTheDatabaseAlone) {
    TURIHTML* a = Page("a", "Same");
    Page("b", "Same");
    project_.SetMode(pmLinksSet);
    DeletePage(Ctx(), a, false);
    EXPECT_EQ(lists_->PageStore.Count(), 1);
    EXPECT_EQ(Count("pg9"), 2);
    EXPECT_EQ(Count("lnk9"), 4);
    EXPECT_EQ(Count("nd9"), 2);
    EXPECT_EQ(M().TitleStorage->TotalDupes(), 0);
}

TEST_F(PageRemovalTest, RescanListIsRemovedAndEmptied) {
    TURIHTML* a = Page("a", "A");
    TURIHTML* b = Page("b", "B");
    Page("c", "C");
    RescanPages() = {a, b, a};  // a page chosen twice is removed once
    EXPECT_EQ(RemoveRescanPages(Ctx()), 2);
    EXPECT_TRUE(RescanPages().empty());
    EXPECT_EQ(lists_->PageStore.Count(), 1);
    EXPECT_EQ(Count("pg9"), 1);
    EXPECT_EQ(lists_->ProjectNodesList.Count(), 1);
    EXPECT_EQ(RemoveRescanPages(Ctx()), 0);
}

TEST_F(PageRemovalTest, DatabaseErrorKeepsThePageAndCommits) {
    TURIHTML* a = Page("a", "A");
    Exec("DROP TABLE pg9");
    EXPECT_THROW(DeletePage(Ctx(), a, true), std::exception);
    EXPECT_EQ(lists_->PageStore.Count(), 1);
    EXPECT_FALSE(GlobalBase().InTransaction());
    EXPECT_EQ(Count("nd9"), 0);  // the steps before the failure stay done
}

}  // namespace
}  // namespace kes
