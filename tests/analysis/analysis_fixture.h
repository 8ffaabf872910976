#pragma once
// A page model with a page store and link graph, a project whose pages table pg7 lives in a
// fresh database, and a main loop for the jobs' threads.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "foundation/base.h"
#include "foundation/config_storage.h"
#include "foundation/project.h"
#include "model/pages_table.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"

namespace kes::test {

class AnalysisTest : public CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        M().SetCurrentProjectDomain("site.test", false);
        CreateDefaultDatabase(dir.file("Base.db3"), db);
        project.ID = 7;
        db.ExecSQLChecked(PagesTableCreateSQL("pg7"));
    }
    void TearDown() override {
        CrawlListsTest::TearDown();
        db.Close();
    }
    TFilteredPageList& Store() { return lists_->PageStore; }
    TNodesList& Graph() { return lists_->ProjectNodesList; }

    TURIItem* AddPage(std::uint8_t type, const std::string& url, int code = 200) {
        auto p = CreateURIItemByType(type, url);
        p->Code = static_cast<std::uint16_t>(code);
        TURIItem* raw = p.get();
        EXPECT_TRUE(Store().Add(p));
        return raw;
    }
    TURIHTML* Html(const std::string& url, int code = 200) {
        return static_cast<TURIHTML*>(AddPage(ptHTML, url, code));
    }
    // A pages-table row for every page of the store.
    void InsertRows() {
        TFastQuery q("INSERT INTO pg7 (id, url, page_type) VALUES (:ID, :URL, :PT)", db);
        for (int i = 0; i < Store().Items().Count(); ++i) {
            TURIItem* p = Store().Items()[i];
            q.BindInt("ID", p->ID).BindText("URL", p->CompressedURL()).BindInt("PT", p->GetPageType());
            q.ExecSQL();
        }
    }
    double Column(const std::string& col, std::int32_t id) {
        TFastQuery q("SELECT " + col + " FROM pg7 WHERE id=" + std::to_string(id), db);
        q.Open();
        return q.AsDouble(0);
    }
    // Serves the main loop until f holds, then runs what is still queued (the posted calls
    // that free ended workers, so their connections close before the fixture server goes).
    bool WaitFor(const std::function<bool()>& f, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const bool ok = loop.loop().waitWhileProcessing(f, limit);
        for (int i = 0; i < 3; ++i) loop.loop().processEvents(std::chrono::milliseconds(5));
        return ok;
    }

    ScopedMainLoop loop;
    TempDir dir;
    TBase db;
    TProject project;
};

}  // namespace kes::test
