// A rescan, a Delete URL or an addition of URLs that the program did not see to its end (killed
// between its pages) leaves a project that opens with the pages it holds, tells what was cut
// off, and offers the pages a rescan lost (or an addition did not bring in) for a rescan; a
// whole-site crawl cut off is still one to crawl again.
// The cut is the database as it stood between two of the work's writes: a copy of it taken
// there replaces the file before the program starts again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "foundation/projects_table.h"
#include "model/link_recount.h"
#include "model/link_targets.h"
#include "model/project_data.h"
#include "platform/main_loop.h"
#include "support/fixture_server.h"
#include "support/language_scope.h"
#include "support/path_gate.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/controller_texts.h"
#include "ui/control/custom_report_build.h"
#include "ui/control/cut_pages.h"
#include "ui/control/main_controller.h"
#include "ui/control/pages_grid_rows.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

class CutWork : public test::ControllerRestartFixture {
protected:
    CutWork() { tick_ = 10ms; }
    void TearDown() override {
        gate_.Open();
        ControllerRestartFixture::TearDown();
    }
    void Started() override { AppConfig().SetThreadCount(3); }

    // The home page links every page; each page links home and the next two, so a page has
    // links from pages a rescan of it leaves alone. With noindex each page also links a noindex
    // page, which the project keeps with the pages that link it; with images each page shows an
    // image of its own (found on it: its source).
    void Serve(int pages, bool noindex = false, bool images = false) {
        std::string home = "<html><head><title>Home</title></head><body><h1>Home</h1>";
        for (int i = 1; i <= pages; ++i) home += "<a href=\"/p" + std::to_string(i) + ".html\">page</a> ";
        Route("/", home + "</body></html>");
        for (int i = 1; i <= pages; ++i) {
            std::string body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body><h1>P" +
                               std::to_string(i) + "</h1><a href=\"/\">home</a>";
            for (int next = i + 1; next <= std::min(i + 2, pages); ++next)
                body += "<a href=\"/p" + std::to_string(next) + ".html\">next</a>";
            if (noindex) body += "<a href=\"/hidden.html\">hidden</a>";
            if (images) {
                body += "<img src=\"" + ImagePath(i) + "\">";
                srv_.route(ImagePath(i), {.contentType = "image/png", .body = "png" + std::to_string(i)});
            }
            Route("/p" + std::to_string(i) + ".html", body + "</body></html>");
        }
        if (noindex)
            Route("/hidden.html",
                  "<html><head><title>Hidden</title><meta name=\"robots\" content=\"noindex\"></head>"
                  "<body><a href=\"/\">home</a></body></html>");
    }
    void Route(const std::string& path, std::string body) {
        srv_.handler(path, [this, path, body](const test::FixtureRequest&) {
            gate_.Pass(path);
            return test::FixtureResponse{.body = body};
        });
    }
    std::string Url(const std::string& path) { return srv_.url(path); }
    static std::string ImagePath(int page) { return "/img/p" + std::to_string(page) + ".png"; }

    std::int64_t Count(const std::string& sql) {
        TBaseLock lk(GlobalBase());
        TFastQuery q(sql, GlobalBase());
        q.Open();
        return q.Eof() ? -1 : q.AsInt(0);
    }
    std::int64_t PageRows(std::int64_t id) { return Count("SELECT COUNT(*) FROM pg" + std::to_string(id)); }
    // Graph rows naming a page the pages table does not hold.
    std::int64_t DanglingGraphRows(std::int64_t id) {
        const std::string pg = "pg" + std::to_string(id), nd = "nd" + std::to_string(id);
        return Count("SELECT COUNT(*) FROM " + nd + " WHERE page_id NOT IN (SELECT id FROM " + pg +
                     ") OR inout_id NOT IN (SELECT id FROM " + pg + ")");
    }
    std::int64_t RowField(std::int64_t id, const std::string& column) {
        return Count("SELECT " + column + " FROM projects WHERE id=" + std::to_string(id));
    }
    int HTML200() { return LoadedHTML200Count(data_->PageStore); }

    // The program ends (the work goes on to its end first), and starts again over the copy.
    void RestartFromCut() {
        gate_.Open();
        RestartFromCopy();
    }
    bool Logged(const std::string& text) {
        for (const auto& m : c_->LogLines())
            if (m.Msg.find(text) != std::string::npos) return true;
        return false;
    }

    test::FixtureServer srv_;
    test::PathGate gate_;
};

// A counted line as the program fills it: the form for n, then the arguments in order.
std::string Fill(const std::string& key, std::int64_t n, const std::vector<std::string>& args) {
    std::string r = GetLangPlural(key, n);
    for (const auto& a : args) r = FillPattern(r, a);
    return r;
}

TEST_F(CutWork, ARescanCutOffOpensWithThePagesHeldAndOffersTheLostOnes) {
    Serve(8);
    Crawl(Url("/"));
    TProject* p = c_->CurrentProject();
    ASSERT_TRUE(p);
    const std::int64_t id = p->ID;
    const int all = StoredPages();
    ASSERT_EQ(all, 9);
    const std::string name = p->DisplayName();

    // p3 comes back; p4 and p5 are asked for and wait when the program is cut off.
    gate_.Close({"/p4.html", "/p5.html"});
    ASSERT_TRUE(c_->RescanPages({Page(srv_, "/p3.html"), Page(srv_, "/p4.html"), Page(srv_, "/p5.html")}));
    ASSERT_TRUE(WaitFor([&] { return srv_.inFlight() == 2 && PageRows(id) == all - 2; }));
    TakeCut();
    RestartFromCut();

    // As the cut left it: the rescan under way, the two pages gone and graph rows naming them.
    EXPECT_EQ(RowField(id, "wrt"), 1);
    EXPECT_EQ(PageRows(id), all - 2);
    EXPECT_GT(DanglingGraphRows(id), 0);
    Choose(id);
    ASSERT_EQ(c_->CurrentProject(), c_->Projects().ProjectByID(id));
    EXPECT_FALSE(Logged(FillPattern(GetLangMsg("nameProjectNotSaved"), name)));
    EXPECT_TRUE(Logged(Fill("nameCutRescan", 3, {"3", name, "2"})));
    // A warning, and titled as one.
    for (const auto& m : c_->LogLines())
        if (m.Msg == Fill("nameCutRescan", 3, {"3", name, "2"})) {
            EXPECT_EQ(m.Lvl, Lvl_Warning);
            EXPECT_EQ(m.Title, GetLangMsg("Warning") + " (" + name + ")");
        }
    EXPECT_TRUE(Logged(Fill("nameCutPagesOffered", 2, {"2", name})));
    EXPECT_EQ(StoredPages(), all - 2);
    EXPECT_EQ(PageRows(id), all - 2);
    EXPECT_TRUE(Page(srv_, "/p3.html"));
    EXPECT_EQ(DanglingGraphRows(id), 0);
    EXPECT_EQ(c_->CurrentProject()->PageCount(), HTML200());
    EXPECT_EQ(RowField(id, "pages_count"), HTML200());
    EXPECT_EQ(RowField(id, "wrt"), 2);
    EXPECT_EQ(c_->CurrentProject()->Cut.Offered,
              (std::vector<std::string>{Url("/p4.html"), Url("/p5.html")}));
    EXPECT_EQ(c_->WindowState(false, {}).projectCutPages, 2);

    // The next start lists the count held and offers the pages still.
    End();
    Start();
    TProject* again = c_->Projects().ProjectByID(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->PageCount(), RowField(id, "pages_count"));
    EXPECT_EQ(again->Cut.Offered.size(), 2u);
    Choose(id);

    // One action brings them back, and nothing is offered any more.
    ASSERT_TRUE(c_->RescanCutPages());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), all);
    EXPECT_TRUE(Page(srv_, "/p4.html"));
    EXPECT_TRUE(c_->CurrentProject()->Cut.Offered.empty());
    EXPECT_EQ(c_->WindowState(false, {}).projectCutPages, 0);
    EXPECT_EQ(Count("SELECT cut IS NULL FROM projects WHERE id=" + std::to_string(id)), 1);
    EXPECT_EQ(RowField(id, "pages_count"), HTML200());
}

TEST_F(CutWork, ADeleteCutOffOpensWithThePagesLeftAndTheirCount) {
    Serve(8, true, true);
    Crawl(Url("/"));
    const std::int64_t id = c_->CurrentProject()->ID;
    const std::string name = c_->CurrentProject()->DisplayName();
    const int all = StoredPages();
    std::vector<TURIItem*> chosen;
    for (int i = 2; i <= 6; ++i) chosen.push_back(Page(srv_, "/p" + std::to_string(i) + ".html"));
    // A page a slice: the cut comes between two of them.
    c_->PageRemoval().SliceMs = 0;
    int doneAtCut = -1;
    bool ended = false;
    ASSERT_TRUE(c_->DeletePages(
        chosen,
        [&](int done, int) {
            if (doneAtCut < 0 && done >= 2) {
                doneAtCut = done;
                TakeCut();
            }
        },
        [&](const TPageRemovalJob::TResult&) { ended = true; }));
    ASSERT_TRUE(WaitFor([&] { return ended; }));
    ASSERT_GE(doneAtCut, 2);
    ASSERT_LT(doneAtCut, 5);
    RestartFromCut();

    EXPECT_EQ(PageRows(id), all - doneAtCut);
    // The window's first idle moment opens the project the work was cut off in.
    c_->OnIdle();
    ASSERT_TRUE(WaitFor([&] { return Idle() && c_->CurrentProject(); }));
    ASSERT_EQ(c_->CurrentProject()->ID, id);
    EXPECT_TRUE(Logged(Fill("nameCutDelete", 5, {"5", name, std::to_string(5 - doneAtCut)})));
    EXPECT_EQ(StoredPages(), all - doneAtCut);
    EXPECT_EQ(DanglingGraphRows(id), 0);
    EXPECT_EQ(c_->CurrentProject()->PageCount(), HTML200());
    EXPECT_EQ(RowField(id, "pages_count"), HTML200());
    // Deleted pages are not offered for a rescan.
    EXPECT_TRUE(c_->CurrentProject()->Cut.Offered.empty());
    // Nor do the noindex lines a later rescan starts from name them as sources.
    TNoIndexPages lines;
    LoadProjectNoIndexPages(id, lines, GlobalBase());
    const auto held = lines.Snapshot();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.begin()->second.Sources.size(), static_cast<std::size_t>(8 - doneAtCut));
    for (const std::int32_t source : held.begin()->second.Sources)
        EXPECT_NE(data_->PageStore.ItemByIDLocked(source), nullptr) << source;
    // The image of a page that went names no source, in memory and in its row, as a removal run
    // to its end leaves it; the images of pages left keep theirs.
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(ImagePath(i));
        const TURIItem* image = Page(srv_, ImagePath(i));
        ASSERT_NE(image, nullptr);
        const TURIItem* page = Page(srv_, "/p" + std::to_string(i) + ".html");
        const std::int32_t source = page ? page->ID : -1;
        EXPECT_EQ(image->SourceID() > 0 ? image->SourceID() : -1, source);
        EXPECT_EQ(Count("SELECT CASE WHEN src_id > 0 THEN src_id ELSE -1 END FROM pg" + std::to_string(id) +
                        " WHERE id=" + std::to_string(image->ID)),
                  source);
    }
    End();
    Start();
    ASSERT_TRUE(c_->Projects().ProjectByID(id));
    EXPECT_EQ(c_->Projects().ProjectByID(id)->PageCount(), RowField(id, "pages_count"));
    EXPECT_EQ(Count("SELECT cut IS NULL FROM projects WHERE id=" + std::to_string(id)), 1);
}

// URLs added to a finished project: the pages stored before the cut join those it held, and the
// added URLs not brought in are offered as a cut rescan's are.
TEST_F(CutWork, AnAdditionCutOffOpensWithThePagesHeldAndOffersTheOthers) {
    Serve(4);
    // Pages nothing on the site links to: only an addition brings them in.
    for (int i = 1; i <= 3; ++i)
        Route("/add" + std::to_string(i) + ".html",
              "<html><head><title>Added</title></head><body><h1>Added " + std::to_string(i) +
                  "</h1><a href=\"/\">home</a></body></html>");
    Crawl(Url("/"));
    TProject* p = c_->CurrentProject();
    ASSERT_TRUE(p);
    const std::int64_t id = p->ID;
    const std::string name = p->DisplayName();
    const int all = StoredPages();
    ASSERT_EQ(all, 5);

    // add1 comes in; add2 and add3 are asked for and wait when the program is cut off.
    gate_.Close({"/add2.html", "/add3.html"});
    c_->StartLinksAppendToProject({Url("/add1.html"), Url("/add2.html"), Url("/add3.html")});
    ASSERT_TRUE(WaitFor([&] { return srv_.inFlight() == 2 && PageRows(id) == all + 1; }));
    TakeCut();
    RestartFromCut();

    EXPECT_EQ(RowField(id, "wrt"), 1);
    EXPECT_EQ(PageRows(id), all + 1);
    // The window's first idle moment opens the project the addition was cut off in.
    c_->OnIdle();
    ASSERT_TRUE(WaitFor([&] { return Idle() && c_->CurrentProject(); }));
    ASSERT_EQ(c_->CurrentProject()->ID, id);
    EXPECT_FALSE(Logged(FillPattern(GetLangMsg("nameProjectNotSaved"), name)));
    EXPECT_TRUE(Logged(Fill("nameCutAppend", 3, {"3", name, "2"})));
    EXPECT_TRUE(Logged(Fill("nameCutPagesOffered", 2, {"2", name})));
    EXPECT_EQ(StoredPages(), all + 1);
    EXPECT_TRUE(Page(srv_, "/add1.html"));
    EXPECT_TRUE(Page(srv_, "/p4.html"));
    EXPECT_EQ(DanglingGraphRows(id), 0);
    EXPECT_EQ(c_->CurrentProject()->PageCount(), HTML200());
    EXPECT_EQ(RowField(id, "pages_count"), HTML200());
    EXPECT_EQ(RowField(id, "wrt"), 2);
    EXPECT_EQ(c_->CurrentProject()->Cut.Offered,
              (std::vector<std::string>{Url("/add2.html"), Url("/add3.html")}));

    // The offer brings them in, and the record is gone.
    ASSERT_TRUE(c_->RescanCutPages());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(StoredPages(), all + 3);
    EXPECT_TRUE(Page(srv_, "/add3.html"));
    EXPECT_TRUE(c_->CurrentProject()->Cut.Offered.empty());
    EXPECT_EQ(Count("SELECT cut IS NULL FROM projects WHERE id=" + std::to_string(id)), 1);

    // An addition that runs to its end leaves no record and offers nothing.
    Route("/add4.html", "<html><head><title>Added</title></head><body><h1>Added 4</h1></body></html>");
    c_->StartLinksAppendToProject({Url("/add4.html")});
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(Page(srv_, "/add4.html"));
    EXPECT_EQ(Count("SELECT cut IS NULL FROM projects WHERE id=" + std::to_string(id)), 1);
    EXPECT_EQ(RowField(id, "wrt"), 2);
}

TEST_F(CutWork, AWholeSiteCrawlCutOffIsStillOneToCrawlAgain) {
    Serve(8);
    Crawl(Url("/"));
    TProject* p = c_->CurrentProject();
    const std::int64_t id = p->ID;
    const std::string name = p->DisplayName();
    // What an earlier cut rescan left: the record goes when the site is crawled anew.
    p->Cut.Kind = ckRescan;
    p->Cut.URLs = {Url("/p1.html")};
    p->Cut.Offered = {Url("/p2.html")};
    SaveProjectCut(*p, GlobalBase());

    gate_.Close({"/p4.html"});
    view_.url = Url("/");
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return srv_.inFlight() == 1 && PageRows(id) > 1; }));
    TakeCut();
    RestartFromCut();

    EXPECT_EQ(c_->Projects().ProjectByID(id)->PageCount(), 0);
    Choose(id);
    EXPECT_TRUE(Logged(FillPattern(GetLangMsg("nameProjectNotSaved"), name)));
    EXPECT_EQ(StoredPages(), 0);
    EXPECT_TRUE(c_->CurrentProject()->Cut.Offered.empty());
}

// What a stopped rescan kept of the pages it lost goes when the site is crawled anew, which gives
// IDs from the start again: kept, their IDs would name other pages, which the next work on chosen
// pages would count among those it wrote. Here the image every page shows has lost its source
// (Delete URL of the page it was found on), and an addition of a page that does not show it
// leaves it without one.
TEST_F(CutWork, WhatAStoppedRescanKeptGoesWithTheSiteCrawledAnew) {
    std::string home = "<html><head><title>Home</title></head><body>";
    std::vector<std::string> pages;
    for (int i = 1; i <= 6; ++i) {
        pages.push_back("/p" + std::to_string(i) + ".html");
        home += "<a href=\"" + pages.back() + "\">page</a> ";
        Route(pages.back(),
              "<html><head><title>Page " + std::to_string(i) +
                  "</title></head><body><img src=\"/i.png\"><a href=\"/\">home</a></body></html>");
    }
    Route("/", home + "</body></html>");
    srv_.route("/i.png", {.contentType = "image/png", .body = "png"});
    Route("/alone.html", "<html><head><title>Alone</title></head><body><a href=\"/\">home</a></body></html>");
    Crawl(Url("/"));

    // Every page's rescan stopped while they are asked for: all are lost, and kept.
    std::vector<TURIItem*> chosen;
    for (const std::string& path : pages) chosen.push_back(Page(srv_, path));
    gate_.Close({pages.begin(), pages.end()});
    ASSERT_TRUE(c_->RescanPages(chosen));
    ASSERT_TRUE(WaitFor([&] { return srv_.inFlight() >= 1; }));
    c_->ActionStop();
    gate_.Open();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_EQ(c_->CurrentProject()->Cut.Offered.size(), pages.size());
    const std::unordered_set<std::int32_t> lostIDs = c_->CurrentProject()->Cut.KeptIDs();
    ASSERT_EQ(lostIDs.size(), pages.size());

    Crawl(Url("/"));
    EXPECT_TRUE(c_->CurrentProject()->Cut.Offered.empty());
    EXPECT_TRUE(c_->CurrentProject()->Cut.Rows().empty());
    const TURIItem* image = Page(srv_, "/i.png");
    ASSERT_TRUE(image && image->SourcePage());
    const std::string source = image->SourcePage()->GetURL();
    // The IDs the lost pages had name pages again, pages that show the image.
    int named = 0;
    for (const std::int32_t id : lostIDs)
        if (const TURIItem* page = data_->PageStore.ItemByIDLocked(id))
            named += page->GetPageType() == ptHTML && page->GetURL() != source;
    ASSERT_GT(named, 0);

    bool deleted = false;
    ASSERT_TRUE(
        c_->DeletePages({Page(source)}, {}, [&](const TPageRemovalJob::TResult&) { deleted = true; }));
    ASSERT_TRUE(WaitFor([&] { return deleted && Idle(); }));
    ASSERT_LE(Page(srv_, "/i.png")->SourceID(), 0);

    c_->StartLinksAppendToProject({Url("/alone.html")});
    ASSERT_TRUE(WaitFor([&] { return Page(srv_, "/alone.html") && Idle(); }));
    const TURIItem* after = Page(srv_, "/i.png");
    ASSERT_NE(after, nullptr);
    EXPECT_LE(after->SourceID(), 0) << "the image took the source " << after->SourceID();
    EXPECT_EQ(Count("SELECT CASE WHEN src_id > 0 THEN src_id ELSE -1 END FROM pg" +
                    std::to_string(c_->CurrentProject()->ID) + " WHERE id=" + std::to_string(after->ID)),
              -1);
}

// The four presses that take pages out of a project or add to it, each recorded first.
enum class TPress { Delete, Rescan, RescanCutOff, Addition };
const char* PressName(TPress press) {
    switch (press) {
        case TPress::Delete:
            return "Delete URL";
        case TPress::Rescan:
            return "Rescan URL";
        case TPress::RescanCutOff:
            return "Rescan cut-off pages";
        case TPress::Addition:
            return "Add URLs";
    }
    return "";
}
constexpr TPress kPresses[] = {TPress::Delete, TPress::Rescan, TPress::RescanCutOff, TPress::Addition};

class CutWorkPress : public CutWork {
protected:
    // Six pages, and two nothing links to: one offered as lost by an earlier rescan, one to add.
    void SetUpSite() {
        Serve(6);
        Route("/lost.html",
              "<html><head><title>Lost</title></head><body><a href=\"/\">home</a></body></html>");
        Route("/added.html",
              "<html><head><title>Added</title></head><body><a href=\"/\">home</a></body></html>");
        Crawl(Url("/"));
        ASSERT_TRUE(c_->CurrentProject());
        c_->CurrentProject()->Cut.Offered = {Url("/lost.html")};
    }
    // False when the press started nothing; ended is set when a deletion ends.
    bool Press(TPress press, const std::vector<std::string>& paths, bool& ended,
               TPageRemovalJob::TResult* result = nullptr) {
        std::vector<TURIItem*> pages;
        for (const std::string& path : paths) pages.push_back(Page(srv_, path));
        switch (press) {
            case TPress::Delete:
                return c_->DeletePages(pages, {}, [&ended, result](const TPageRemovalJob::TResult& r) {
                    if (result) *result = r;
                    ended = true;
                });
            case TPress::Rescan:
                return c_->RescanPages(pages);
            case TPress::RescanCutOff:
                return c_->RescanCutPages();
            case TPress::Addition:
                c_->StartLinksAppendToProject({Url("/added.html")});
                return true;
        }
        return false;
    }
    int LoggedTimes(const std::string& text) {
        int n = 0;
        for (const auto& m : c_->LogLines()) n += m.Msg.find(text) != std::string::npos;
        return n;
    }
};

// No press waits for the database: another thread holds it (a build of an index after a project
// opens can for seconds) and the press returns; its record is stored before the first page goes
// or comes.
TEST_F(CutWorkPress, StoresItsRecordOffTheWindowThreadFirst) {
    SetUpSite();
    const std::int64_t id = c_->CurrentProject()->ID;
    const int all = StoredPages();
    for (const TPress press : kPresses) {
        SCOPED_TRACE(PressName(press));
        const std::int64_t rows = PageRows(id);
        std::promise<void> held, pressed;
        bool pressedWhileHeld = false;
        std::thread holder([&] {
            TBaseLock lk(GlobalBase());
            held.set_value();
            // Bounded only for a press that waits for the lock: it would never return.
            pressedWhileHeld = pressed.get_future().wait_for(10s) == std::future_status::ready;
        });
        held.get_future().wait();
        bool ended = false;
        const bool started = Press(press, {press == TPress::Rescan ? "/p4.html" : "/p2.html"}, ended);
        pressed.set_value();
        holder.join();
        ASSERT_TRUE(started);
        EXPECT_TRUE(pressedWhileHeld);
        // Nothing changed before the record could be written.
        EXPECT_EQ(PageRows(id), rows);
        ASSERT_TRUE(WaitFor([&] { return (press != TPress::Delete || ended) && Idle(); }));
    }
    // p2 deleted, p4 back, the lost page and the added one in.
    EXPECT_EQ(StoredPages(), all + 1);
    for (const char* path : {"/p4.html", "/lost.html", "/added.html"}) EXPECT_TRUE(Page(srv_, path)) << path;
    EXPECT_TRUE(c_->CurrentProject()->Cut.Offered.empty());
    EXPECT_EQ(Count("SELECT cut IS NULL FROM projects WHERE id=" + std::to_string(id)), 1);
}

// A record the database refuses takes back the work: no page goes or comes, none is fetched,
// and the error is told.
TEST_F(CutWorkPress, WhoseRecordIsRefusedChangesNothing) {
    SetUpSite();
    const std::int64_t id = c_->CurrentProject()->ID;
    const int all = StoredPages();
    {
        TBaseLock lk(GlobalBase());
        GlobalBase().ExecSQLChecked(
            "CREATE TRIGGER refuse_cut BEFORE UPDATE OF cut ON projects WHEN NEW.cut IS NOT NULL "
            "BEGIN SELECT RAISE(ABORT, 'the cut is refused'); END");
    }
    auto hits = [&] {
        int n = 0;
        for (const char* path : {"/p2.html", "/p3.html", "/lost.html", "/added.html"}) n += srv_.hits(path);
        return n;
    };
    // No removal is told: a shown report is not built again for pages that never went.
    struct TToldRemovals : IProjectDataReader {
        explicit TToldRemovals(TProjectData& d) : data(d) { data.AddReader(this); }
        ~TToldRemovals() override { data.RemoveReader(this); }
        void ProjectDataGoing() override {}
        void ProjectDataCleared() override {}
        void PagesGoing(const std::vector<TURIItem*>&) override { ++going; }
        void PagesRemoved() override { ++removed; }
        TProjectData& data;
        int going = 0, removed = 0;
    } told(*data_);
    const int fetched = hits();
    int refusals = 0;
    for (const TPress press : kPresses) {
        SCOPED_TRACE(PressName(press));
        bool ended = false;
        TPageRemovalJob::TResult result;
        ASSERT_TRUE(Press(press, {"/p2.html", "/p3.html"}, ended, &result));
        ASSERT_TRUE(WaitFor([&] { return (press != TPress::Delete || ended) && Idle(); }));
        EXPECT_TRUE(press != TPress::Delete || result.Refused);
        EXPECT_EQ(StoredPages(), all);
        EXPECT_EQ(PageRows(id), all);
        EXPECT_EQ(c_->CurrentProject()->Cut.Kind, ckNone);
        EXPECT_EQ(c_->CurrentProject()->Cut.Offered, std::vector<std::string>{Url("/lost.html")});
        EXPECT_EQ(LoggedTimes("the cut is refused"), ++refusals);
    }
    EXPECT_EQ(told.going, 0);
    EXPECT_EQ(told.removed, 0);
    EXPECT_EQ(hits(), fetched);
}

// Rescan URL shows its crawl running from the press: the status turns once from there, to idle as
// the crawl ends (or to stopping and then idle after a Stop while its pages go), never idle while
// the removal hands over to the crawl. One whose record is refused turns back to idle, and a
// report shown stays as it was built: no page changed.
TEST_F(CutWorkPress, RescanURLTurnsTheStatusOnceFromThePress) {
    SetUpSite();
    TCustomReportBuild& report = c_->CustomReportBuild();
    ASSERT_TRUE(report.Start(cstAllOutcomingLinks));
    ASSERT_TRUE(WaitFor([&] { return Idle() && report.Current(); }));
    // Both outlive the test's body: the controller's end still tells them.
    auto builds = std::make_shared<int>(0);
    report.AddListener(
        [builds](TCustomReportBuild::TEvent e) { *builds += e == TCustomReportBuild::TEvent::Started; });
    auto statuses = std::make_shared<std::vector<TWorkingStatus>>();
    view_.onStatusPanels = [this, statuses] {
        if (statuses->empty() || statuses->back() != c_->WorkingStatus())
            statuses->push_back(c_->WorkingStatus());
    };
    // Stop pressed as the first of the pages goes (a page a slice).
    struct TStopAtFirstSlice : IProjectDataReader {
        explicit TStopAtFirstSlice(TProjectData& d) : data(d) { data.AddReader(this); }
        ~TStopAtFirstSlice() override {
            data.RemoveReader(this);
            MainLoop::instance().removePosted(this);
        }
        void ProjectDataGoing() override {}
        void ProjectDataCleared() override {}
        void PagesGoing(const std::vector<TURIItem*>&) override {
            if (std::exchange(armed, false)) MainLoop::instance().post(stop, this);
        }
        TProjectData& data;
        bool armed = false;
        std::function<void()> stop;
    } stopper(*data_);
    stopper.stop = [this] { c_->ActionStop(); };
    c_->PageRemoval().SliceMs = 0;

    enum class TEnd { Crawled, Stopped, Refused };
    const struct {
        const char* name;
        TEnd end;
        std::vector<TWorkingStatus> statuses;
        bool rebuilt;
    } cases[] = {
        {"crawled again", TEnd::Crawled, {wsScaning, wsIdle}, true},
        {"stopped as its pages go", TEnd::Stopped, {wsScaning, wsAborting, wsIdle}, true},
        {"its record refused", TEnd::Refused, {wsScaning, wsIdle}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.end == TEnd::Refused) {
            TBaseLock lk(GlobalBase());
            GlobalBase().ExecSQLChecked(
                "CREATE TRIGGER refuse_cut BEFORE UPDATE OF cut ON projects WHEN NEW.cut IS NOT NULL "
                "BEGIN SELECT RAISE(ABORT, 'the cut is refused'); END");
        }
        stopper.armed = c.end == TEnd::Stopped;
        statuses->clear();
        *builds = 0;
        const std::uint64_t settles = c_->Settles();
        bool ended = false;
        ASSERT_TRUE(Press(TPress::Rescan, {"/p2.html", "/p3.html", "/p4.html"}, ended));
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle() && report.Current(); }));
        EXPECT_EQ(*statuses, c.statuses);
        EXPECT_EQ(*builds > 0, c.rebuilt);
        EXPECT_EQ(report.Report().Mode, cstAllOutcomingLinks);
    }
}

// The counts of the lines are grouped as the program's other counts in the user's language, and
// their words take the form the count asks for ("1 page", "21 страницы").
TEST(CutWorkLines, GroupTheirCountsAndAgreeWithThem) {
    TFilteredPageList store;  // holds none of the URLs
    auto urls = [](int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back("https://site.test/p" + std::to_string(i));
        return out;
    };
    TProject p;
    const std::string name = "\"" + p.DisplayName() + "\"";
    auto resolve = [&](TCutKind kind, int n) {
        p.Cut.Kind = kind;
        p.Cut.URLs = urls(n);
        p.Cut.Offered.clear();
        return ResolveCutWork(p, store);
    };
    std::optional<test::LanguageForScope> english(std::in_place, "en");
    EXPECT_EQ(resolve(ckDelete, 32491),
              "Deleting 32,491 pages was cut off before its end; still in the project " + name + ": 0");
    EXPECT_EQ(resolve(ckRescan, 1),
              "A rescan of 1 page was cut off before its end; missing from the project " + name + ": 1");
    EXPECT_EQ(CutPagesOfferLine(p),
              "1 page is missing since a rescan or an addition of URLs was cut off or "
              "stopped; Project > Rescan cut-off pages crawls it (project " +
                  name + ")");
    EXPECT_EQ(resolve(ckAppend, 2),
              "Adding 2 URLs was cut off before its end; not in the project " + name + ": 2");
    EXPECT_TRUE(CutPagesOfferLine(p).starts_with("2 pages are missing since"));

    english.reset();
    test::RussianForScope russian;
    const struct {
        int n;
        const char* count;
        const char* pages;
    } cases[] = {{1, "1", "страницы"},   {2, "2", "страниц"},        {5, "5", "страниц"},
                 {21, "21", "страницы"}, {1200, "1 200", "страниц"}, {11, "11", "страниц"}};
    for (const auto& c : cases) {
        EXPECT_EQ(resolve(ckRescan, c.n), std::string("Повторное сканирование ") + c.count + " " + c.pages +
                                              " прервано до конца; из них нет в проекте " + name + ": " +
                                              c.count);
        EXPECT_TRUE(CutPagesOfferLine(p).starts_with(std::string(c.count) + " " + c.pages + " нет после"))
            << CutPagesOfferLine(p);
        EXPECT_EQ(resolve(ckDelete, c.n), std::string("Удаление ") + c.count + " " + c.pages +
                                              " прервано до конца; из них остались в проекте " + name +
                                              ": 0");
    }
    EXPECT_NE(resolve(ckAppend, 1500).find("1 500"), std::string::npos);
}

}  // namespace
}  // namespace kes
