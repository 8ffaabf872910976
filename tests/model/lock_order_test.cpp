// The database's, the page store's and the link graph's locks are taken in that order: a thread
// that takes them the other way round is stopped at its first such acquisition, with both names,
// also where the two threads that would deadlock never meet in the test.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "foundation/base.h"
#include "foundation/lock_rank.h"
#include "foundation/locked_object.h"
#include "model/link_graph.h"
#include "model/page_store.h"

namespace kes {
namespace {

struct TGraphHold {
    explicit TGraphHold(TNodesList& graph) : g(graph) { g.Lock(); }
    ~TGraphHold() { g.Unlock(); }
    TNodesList& g;
};

TEST(LockOrderDeathTest, ALockTakenBelowOneHeldAbortsWithBothNames) {
    if (!LockRanksChecked()) GTEST_SKIP() << "this build does not check the order of locks";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TFilteredPageList store;
    TNodesList graph;
    TBase& base = GlobalBase();
    struct Case {
        const char* name;
        std::function<void()> wrongWay;
        const char* message;
    } cases[] = {
        {"the store read under the graph",
         [&] {
             TGraphHold g(graph);
             TReadLock r(store);
         },
         "the page store's lock taken while the link graph's lock is held"},
        {"the database under the store",
         [&] {
             TWriteLock w(store);
             TBaseLock b(base);
         },
         "the database's lock taken while the page store's lock is held"},
        {"the database under the graph",
         [&] {
             TGraphHold g(graph);
             TBaseLock b(base);
         },
         "the database's lock taken while the link graph's lock is held"},
        {"a second page store under the first",
         [&] {
             TFilteredPageList other;
             TReadLock r(store);
             TReadLock o(other);
         },
         "the page store's lock taken while the page store's lock is held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.wrongWay(), c.message);
    }
}

TEST(LockOrder, TheOrderAndReentriesPass) {
    TFilteredPageList store;
    TNodesList graph;
    TBase& base = GlobalBase();
    {
        TBaseLock b(base);
        TReadLock r(store);
        TGraphHold g(graph);
        // A lock held is entered again under one taken after it.
        TBaseLock again(base);
        TReadLock storeAgain(store);
    }
    {
        // Let go in any order, then taken in order again.
        auto b = std::make_unique<TBaseLock>(base);
        TWriteLock w(store);
        b.reset();
        TGraphHold g(graph);
    }
    // A try never waits, so it may come under a lock of a later place.
    TGraphHold g(graph);
    TTryReadLock t(store);
    EXPECT_TRUE(t.Held());
}

}  // namespace
}  // namespace kes
