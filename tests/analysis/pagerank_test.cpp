// Internal PageRank: formulas, what counts as a link, hand-overs, the save and the thread.
#include "analysis/pagerank.h"

#include <gtest/gtest.h>

#include "analysis_fixture.h"
#include "model/link_graph.h"

namespace kes {
namespace {

class PageRankTest : public test::AnalysisTest {
protected:
    TNodeInternal* Node(const std::string& path) {
        return static_cast<TNodeInternal*>(Graph().AddNewNode(Html("http://site.test/" + path)));
    }
};

TEST_F(PageRankTest, ClassicFormulaValues) {
    // a <-> b only: both stay at 1. c links to a and to d; nothing links to c.
    auto* a = Node("a");
    auto* b = Node("b");
    a->LinkTo(b, false, false);
    b->LinkTo(a, false, false);
    TPageRankCalculator pr;
    pr.NodesList = &Graph();
    pr.PageView = &Store().Items();
    pr.MaxIterations = 7;
    pr.Run();
    EXPECT_FLOAT_EQ(a->HTMLPage()->PageRank, 1.0f);
    EXPECT_FLOAT_EQ(b->PR, 1.0f);
    EXPECT_EQ(pr.IterationsDone(), 7);

    auto* c = Node("c");
    auto* d = Node("d");
    c->LinkTo(a, false, false);
    c->LinkTo(d, false, false);
    pr.Run();
    EXPECT_FLOAT_EQ(c->HTMLPage()->PageRank, 0.15f);  // nothing feeds it: the base term
    // d gets half of c: after the first iteration c still holds its start value 1.
    EXPECT_FLOAT_EQ(d->PR, static_cast<float>(0.15 + 0.85 * (0.15 / 2)));
}

TEST_F(PageRankTest, NofollowAndCanonicalLinksPassNothing) {
    auto* a = Node("a");
    auto* b = Node("b");
    auto* t = Node("t");
    a->LinkTo(b, true, false);   // nofollow
    a->LinkTo(t, false, true);   // canonical
    b->LinkTo(t, false, false);  // b's only counted link
    EXPECT_EQ(a->OutLinksCountForPR(), 0);
    TPageRankCalculator pr;
    pr.NodesList = &Graph();
    pr.MaxIterations = 1;
    pr.CheckRelCanonical = true;
    pr.Run();
    EXPECT_FLOAT_EQ(b->PR, 0.15f);
    EXPECT_FLOAT_EQ(t->PR, static_cast<float>(0.15 + 0.85 * 1.0));

    // a declares t canonical: its whole new value goes to t as well, and it keeps its own.
    a->HTMLPage()->SetOnPageErrorFlag(issue::NonCanonical, true);
    pr.Run();
    EXPECT_FLOAT_EQ(a->PR, 0.15f);
    EXPECT_FLOAT_EQ(t->PR, static_cast<float>(0.15 + 0.85 * 1.0) + 0.15f);
    pr.CheckRelCanonical = false;
    pr.Run();
    EXPECT_FLOAT_EQ(t->PR, static_cast<float>(0.15 + 0.85 * 1.0));
}

TEST_F(PageRankTest, RedirectHandsItsValueToTheTargetFromTheSecondIteration) {
    auto* a = Node("a");
    auto* t = Node("t");
    auto rp = CreateURIItemByType(ptRedirect, "http://site.test/r");
    static_cast<TURIRedirect*>(rp.get())->AddRedirect(rp->URL(), "http://site.test/t", 301, "Moved");
    TURIItem* rraw = rp.get();
    ASSERT_TRUE(Store().Add(rp));
    auto* r = static_cast<TNodeRedirect*>(Graph().AddNewNode(rraw));
    ASSERT_TRUE(r->IsFirst());
    a->LinkTo(r, false, false);  // a's one counted link
    r->LinkTo(t, false, false, false);
    TPageRankCalculator pr;
    pr.NodesList = &Graph();
    pr.PageView = &Store().Items();
    pr.MaxIterations = 1;
    pr.Run();
    EXPECT_FLOAT_EQ(t->PR, 0.15f + 0.15f);  // its own base term and the redirect's
    pr.MaxIterations = 2;
    pr.Run();
    // Second iteration: a's page holds 0.15 from the first.
    EXPECT_FLOAT_EQ(t->PR, 0.15f + static_cast<float>(0.15 + 0.85 * 0.15f));
}

TEST_F(PageRankTest, ExtendedFormulaAndEmptyGraph) {
    auto* a = Node("a");
    auto* b = Node("b");
    a->LinkTo(b, false, false);
    TPageRankCalculator pr;
    pr.NodesList = &Graph();
    pr.PRFormula = 1;
    pr.MaxIterations = 1;
    pr.Run();
    EXPECT_FLOAT_EQ(a->PR, static_cast<float>(0.15 / 2));
    EXPECT_FLOAT_EQ(b->PR, static_cast<float>(0.15 / 2 + 0.85 * 0.5));

    TNodesList empty;
    TPageRankCalculator none;
    none.NodesList = &empty;
    none.PRFormula = 1;
    none.Run();
    EXPECT_EQ(none.IterationsDone(), 0);
}

TEST_F(PageRankTest, SavesEveryHTMLPageInOneTransaction) {
    auto* a = Node("a");
    auto* b = Node("b");
    a->LinkTo(b, false, false);
    b->HTMLPage()->SetPageRankError(prerrHanging);
    InsertRows();
    TPageRankCalculator pr;
    pr.NodesList = &Graph();
    pr.PageView = &Store().Items();
    pr.Project = &project;
    pr.Base = &db;
    pr.MaxIterations = 0;  // no iteration: every page is saved with 0
    pr.Run();
    ASSERT_TRUE(pr.Saved()) << pr.LastError();
    EXPECT_DOUBLE_EQ(Column("pr", a->PageID()), 0.0);
    pr.MaxIterations = 3;
    pr.Run();
    ASSERT_TRUE(pr.Saved());
    EXPECT_NEAR(Column("pr", b->PageID()), b->HTMLPage()->PageRank, 1e-6);
    EXPECT_DOUBLE_EQ(Column("pr_state", b->PageID()), 1.0);  // prerrHanging
    EXPECT_FALSE(db.InTransaction());

    // An in-memory project keeps the values in memory only.
    TProject mem;
    mem.SetInMemory(true);
    pr.Project = &mem;
    pr.Run();
    EXPECT_FALSE(pr.Saved());
    EXPECT_FALSE(pr.DBError());

    // A missing table: the error is kept, the lock and the transaction are released.
    db.ExecSQLChecked("DROP TABLE pg7");
    pr.Project = &project;
    pr.Run();
    EXPECT_TRUE(pr.DBError());
    EXPECT_FALSE(pr.LastError().empty());
    EXPECT_FALSE(db.InTransaction());
}

TEST_F(PageRankTest, ThreadReportsEveryIterationAndEndsOnTheMainLoop) {
    auto* a = Node("a");
    auto* b = Node("b");
    a->LinkTo(b, false, false);
    b->LinkTo(a, false, false);
    InsertRows();
    auto pr = std::make_unique<TPageRankCalculator>();
    pr->NodesList = &Graph();
    pr->PageView = &Store().Items();
    pr->Project = &project;
    pr->Base = &db;
    pr->MaxIterations = 4;
    int updates = 0, done = 0;
    pr->OnUpdateCallback = [&] { ++updates; };
    pr->OnDone = [&](TPageRankCalculator* c) {
        ++done;
        EXPECT_TRUE(c->Saved());
        pr.reset();  // the done handler may free the calculator
    };
    pr->Start();
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_EQ(updates, 5);  // start values and four iterations
    EXPECT_NEAR(Column("pr", a->PageID()), 1.0, 1e-6);
}

TEST_F(PageRankTest, StopEndsAfterTheIterationAndSavesWhatItHas) {
    for (int i = 0; i < 50; ++i) Node("p" + std::to_string(i));
    InsertRows();
    TPageRankCalculator pr;
    pr.NodesList = &Graph();
    pr.Project = &project;
    pr.Base = &db;
    pr.MaxIterations = 1000000;
    int done = 0;
    pr.OnUpdateCallback = [&] {
        if (pr.IterationsDone() == 3) pr.Stop();
    };
    pr.OnDone = [&](TPageRankCalculator*) { ++done; };
    pr.Start();
    ASSERT_TRUE(WaitFor([&] { return done > 0; }));
    EXPECT_LT(pr.IterationsDone(), 1000000);
    EXPECT_TRUE(pr.Saved());
}

}  // namespace
}  // namespace kes
