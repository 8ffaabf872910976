// Edits never leave a record naming a page that went, nor give a page's identity to another:
// a page deleted for good is nobody's source any more (a rescan of the rows it named used to
// read the freed page), an ID the project gave is never given again, also after a reopen, and a
// row rescanned is the same row (an external site root kept one row, not two).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/main_controller.h"
#include "ui/control/page_actions.h"

namespace kes {
namespace {

std::string Html(const std::string& body) {
    return "<html><head><title>t</title></head><body><h1>h</h1>" + body + "</body></html>";
}

class EditsKeepRecordsSound : public test::ControllerRestartFixture {
protected:
    // Home links p1 and p2; only p1 names the images, the other site's root and an address that
    // cannot be reached; p3 is linked from nowhere.
    void SetUp() override {
        ControllerRestartFixture::SetUp();
        other_.route("/", {.body = Html("other site")});
        const std::string p1 = "<img src=\"/i1.png\" alt=\"one\"> <img src=\"/i2.png\"> <a href=\"" +
                               other_.url("/") + "\">other</a> <a href=\"" + kUnreachable + "\">gone</a>";
        srv_.route("/", {.body = Html("<a href=\"/p1.html\">1</a> <a href=\"/p2.html\">2</a>")});
        srv_.route("/p1.html", {.body = Html(p1)});
        srv_.route("/p2.html", {.body = Html("<a href=\"/\">home</a>")});
        srv_.route("/p3.html", {.body = Html("<a href=\"/\">home</a>")});
        for (const char* image : {"/i1.png", "/i2.png"})
            srv_.route(image, {.contentType = "image/png", .body = "png"});
    }
    std::vector<std::string> RowsOfP1() {
        return {srv_.url("/i1.png"), srv_.url("/i2.png"), other_.url("/"), kUnreachable};
    }
    std::vector<TURIItem*> Pages(const std::vector<std::string>& urls) {
        std::vector<TURIItem*> out;
        for (const std::string& u : urls) {
            out.push_back(Page(u));
            EXPECT_NE(out.back(), nullptr) << u;
        }
        return out;
    }
    void Rescan(const std::vector<std::string>& urls) {
        const std::uint64_t settles = c_->Settles();
        ASSERT_TRUE(c_->RescanPages(Pages(urls)));
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }));
    }
    void Delete(const std::vector<std::string>& urls) {
        bool done = false;
        const std::uint64_t settles = c_->Settles();
        ASSERT_TRUE(c_->DeletePages(Pages(urls), {}, [&](const TPageRemovalJob::TResult& r) {
            EXPECT_TRUE(r.Error.empty()) << r.Error;
            done = true;
        }));
        ASSERT_TRUE(WaitFor([&] { return done && c_->Settles() > settles && Idle(); }));
    }
    std::int64_t StoredSourceOf(std::int32_t id) {
        TBaseLock lk(GlobalBase());
        TFastQuery q("SELECT src_id FROM " +
                         PagesTableNameByID(static_cast<std::uint32_t>(c_->CurrentProject()->ID)) +
                         " WHERE id=?",
                     GlobalBase());
        q.BindInt(0, id);
        q.Open();
        return q.Eof() ? -2 : q.AsInt(0);
    }
    std::int64_t StoredRows() {
        TBaseLock lk(GlobalBase());
        TFastQuery q("SELECT count(*) FROM " +
                         PagesTableNameByID(static_cast<std::uint32_t>(c_->CurrentProject()->ID)),
                     GlobalBase());
        q.Open();
        return q.AsInt(0);
    }

    // Nothing listens there: a fetch of it fails at once (code 0).
    const std::string kUnreachable = "http://127.0.0.1:9/outside.html";
    test::FixtureServer srv_;
    test::FixtureServer other_;
};

TEST_F(EditsKeepRecordsSound, RowsWhoseSourceWasDeletedLetGoOfItAndRescanSafely) {
    Crawl(srv_.url("/"));
    const std::int32_t p1 = Page(srv_.url("/p1.html"))->ID;
    for (const std::string& u : RowsOfP1()) {
        ASSERT_NE(Page(u), nullptr) << u;
        EXPECT_EQ(Page(u)->SourceID(), p1) << u;
    }
    Delete({srv_.url("/p1.html")});
    for (const std::string& u : RowsOfP1()) {
        const TURIItem* row = Page(u);
        ASSERT_NE(row, nullptr) << u;
        EXPECT_EQ(row->SourcePage(), nullptr) << u;
        EXPECT_EQ(row->SourceID(), -1) << u;
        EXPECT_EQ(StoredSourceOf(row->ID), -1) << u;
    }
    // The rows crawled again (also those that never answered) stay without a source.
    Rescan(RowsOfP1());
    std::vector<TURIItem*> all;
    {
        TReadLock r(data_->PageStore);
        data_->PageStore.Items().ForEach([&](TURIItem* p) { all.push_back(p); });
    }
    const std::vector<TURIItem*> code0 = PickCode0Pages(all);
    ASSERT_FALSE(code0.empty());
    const std::uint64_t settles = c_->Settles();
    ASSERT_TRUE(c_->RescanPages(code0));
    ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }));
    for (const std::string& u : RowsOfP1()) {
        ASSERT_NE(Page(u), nullptr) << u;
        EXPECT_EQ(Page(u)->SourceID(), -1) << u;
    }
}

// As a crawl of the whole site would note it: the page found again names the rows again.
TEST_F(EditsKeepRecordsSound, ADeletedPageFoundAgainIsItsRowsSourceAgain) {
    Crawl(srv_.url("/"));
    Delete({srv_.url("/p1.html")});
    Rescan({srv_.url("/")});
    const TURIItem* p1 = Page(srv_.url("/p1.html"));
    ASSERT_NE(p1, nullptr);
    for (const std::string& u : RowsOfP1()) {
        ASSERT_NE(Page(u), nullptr) << u;
        EXPECT_EQ(Page(u)->SourcePage(), p1) << u;
        EXPECT_EQ(StoredSourceOf(Page(u)->ID), p1->ID) << u;
    }
}

TEST_F(EditsKeepRecordsSound, ARowAndItsSourceRescannedTogetherKeepTheSource) {
    Crawl(srv_.url("/"));
    const std::int32_t p1 = Page(srv_.url("/p1.html"))->ID;
    std::vector<std::string> both = RowsOfP1();
    both.push_back(srv_.url("/p1.html"));
    Rescan(both);
    ASSERT_EQ(Page(srv_.url("/p1.html"))->ID, p1);
    for (const std::string& u : RowsOfP1()) {
        ASSERT_NE(Page(u), nullptr) << u;
        EXPECT_EQ(Page(u)->SourcePage(), Page(srv_.url("/p1.html"))) << u;
        EXPECT_EQ(StoredSourceOf(Page(u)->ID), p1) << u;
    }
}

TEST_F(EditsKeepRecordsSound, AnExternalSiteRootRescannedStaysOneRow) {
    Crawl(srv_.url("/"));
    const std::int64_t rows = StoredRows();
    const std::int32_t id = Page(other_.url("/"))->ID;
    Rescan({other_.url("/")});
    ASSERT_NE(Page(other_.url("/")), nullptr);
    EXPECT_EQ(Page(other_.url("/"))->ID, id);
    EXPECT_EQ(StoredRows(), rows);
    EXPECT_TRUE(c_->CurrentProject()->Cut.Offered.empty());
    RestartOnTheSameProject();
    EXPECT_EQ(StoredPages(), rows);
}

TEST_F(EditsKeepRecordsSound, AnIDTheProjectGaveIsNeverGivenAgain) {
    Crawl(srv_.url("/"));
    std::int32_t highest = 0;
    std::string last;
    {
        TReadLock r(data_->PageStore);
        data_->PageStore.Items().ForEach([&](TURIItem* p) {
            if (p->ID > highest) {
                highest = p->ID;
                last = p->GetURL();
            }
        });
    }
    Delete({last});
    RestartOnTheSameProject();
    const std::uint64_t settles = c_->Settles();
    c_->StartLinksAppendToProject({srv_.url("/p3.html")});
    ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }));
    ASSERT_NE(Page(srv_.url("/p3.html")), nullptr);
    EXPECT_GT(Page(srv_.url("/p3.html"))->ID, highest);
}

}  // namespace
}  // namespace kes
