// The incoming-link counts and click depths of pages already written reach their rows, however
// many change between two passes.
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

class InLinksUpdaterTest : public test::TablesDbTest {};

TEST_F(InLinksUpdaterTest, APassOfManyPagesWritesEveryChangedRowAndNoOther) {
    CreatePagesTable(&project_, base_);
    // More pages than one of the pass's transactions takes, plus a part one.
    const int count = static_cast<int>(TInLinksUpdater::kRowsPerTransaction) * 2 + 7;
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
    TInLinksUpdater updater(base_, "pg7");
    updater.Start();
    for (int id = 1; id <= count; ++id) {
        auto p = std::make_unique<TURIHTML>("https://example.com/p" + std::to_string(id));
        p->ID = id;
        // Every fifth page is not written yet: its row gets the values when it is.
        p->SetOptionFlag(optSavedToDB, id % 5 != 0);
        if (id % 2) p->IncIncomingIntLinks(id % 9 + 1);
        if (id % 3) p->UpdateClickDepth(id % 4);
        updater.Push(p.get());
        pages.push_back(std::move(p));
    }
    updater.Stop();
    updater.WaitFor();

    int wrong = 0;
    TFastQuery q("SELECT id, int_inc_lnks, cd FROM pg7 ORDER BY id", base_);
    for (q.Open(); !q.Eof(); q.Next()) {
        const int id = static_cast<int>(q.AsInt(0));
        const bool saved = id % 5 != 0;
        const std::int64_t incoming = saved && id % 2 ? id % 9 + 1 : 0;
        const std::int64_t depth = saved && id % 3 ? id % 4 + 1 : -1;
        if (q.AsInt(1) != incoming || q.AsInt(2) != depth) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // What was written is no longer marked as changed; a page not written yet keeps its mark.
    EXPECT_FALSE(pages[0]->IsSetOnPageErrorFlag(issue::IncomingChanged));
    EXPECT_TRUE(pages[4]->IsSetOnPageErrorFlag(issue::IncomingChanged));
}

}  // namespace
}  // namespace kes
