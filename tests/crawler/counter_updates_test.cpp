// The incoming-link counts and click depths of pages already written reach their rows, however
// many change between two passes, and a pass that is rolled back loses none of them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "crawler/page_writer.h"
#include "foundation/base.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/tables_fixture.h"
#include "model/uri_item.h"

namespace kes {
namespace {

class CounterUpdatesTest : public test::TablesDbTest {};

TEST_F(CounterUpdatesTest, APassWritesEveryChangedRowAndNoOtherAndARollbackKeepsThemMarked) {
    CreatePagesTable(&project_, base_);
    const int count = 5007;
    std::vector<std::unique_ptr<TURIHTML>> pages;
    {
        TTransaction t(base_);
        TFastQuery q("INSERT INTO pg7 (id, url) VALUES (?, ?)", base_);
        for (int id = 1; id <= count; ++id) {
            q.BindInt(0, id).BindText(1, "u" + std::to_string(id));
            q.ExecNoRows();
        }
        t.Commit();
    }
    TCounterUpdates updates(M().CounterMutex);
    for (int id = 1; id <= count; ++id) {
        auto p = std::make_unique<TURIHTML>("https://example.com/p" + std::to_string(id));
        p->ID = id;
        // Every fifth page is not written yet: its row gets the values when it is.
        p->SetOptionFlag(optSavedToDB, id % 5 != 0);
        if (id % 2) p->IncIncomingIntLinks(id % 9 + 1);
        if (id % 3) p->UpdateClickDepth(id % 4);
        updates.Push(p.get());
        if (id % 7 == 0) updates.Push(p.get());  // marked twice, written once
        pages.push_back(std::move(p));
    }
    auto wrongRows = [&](bool written) {
        int wrong = 0;
        TFastQuery q("SELECT id, int_inc_lnks, cd FROM pg7 ORDER BY id", base_);
        for (q.Open(); !q.Eof(); q.Next()) {
            const int id = static_cast<int>(q.AsInt(0));
            const bool saved = written && id % 5 != 0;
            const std::int64_t incoming = saved && id % 2 ? id % 9 + 1 : 0;
            const std::int64_t depth = saved && id % 3 ? id % 4 + 1 : -1;
            if (q.AsInt(1) != incoming || q.AsInt(2) != depth) ++wrong;
        }
        return wrong;
    };

    // A pass whose transaction is rolled back: nothing reaches the rows, every page stays marked.
    {
        TTransaction t(base_);
        const auto rows = updates.Take();
        EXPECT_TRUE(updates.Empty());
        EXPECT_FALSE(pages[0]->IsSetOnPageErrorFlag(issue::IncomingChanged));
        TCounterUpdates::Write(rows, "pg7", base_);
        updates.Restore(rows);  // the transaction ends without a commit
    }
    EXPECT_EQ(wrongRows(false), 0);
    EXPECT_FALSE(updates.Empty());
    EXPECT_TRUE(pages[0]->IsSetOnPageErrorFlag(issue::IncomingChanged));

    {
        TTransaction t(base_);
        TCounterUpdates::Write(updates.Take(), "pg7", base_);
        t.Commit();
    }
    EXPECT_EQ(wrongRows(true), 0);
    // What was written is no longer marked as changed; a page not written yet keeps its mark.
    EXPECT_FALSE(pages[0]->IsSetOnPageErrorFlag(issue::IncomingChanged));
    EXPECT_TRUE(pages[4]->IsSetOnPageErrorFlag(issue::IncomingChanged));
    EXPECT_TRUE(updates.Empty());
}

}  // namespace
}  // namespace kes
