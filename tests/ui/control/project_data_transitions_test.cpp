// The loaded project's memory across what a user does with projects: after each step no view,
// chain, graph, list, storage, report or chart holds anything of the state before it, no
// holder of page records outside the store (analytics rows, the structure tree, the analyses'
// results, the custom report) reads a page that went, and a crawl paused, ended with the
// program and resumed stores what an uninterrupted one does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "analysis/qma_data.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "model/anchors.h"
#include "model/filter_rules.h"
#include "model/hashed_storage.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "ui/control/analysis_jobs.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/custom_report_view.h"
#include "ui/control/link_graph_rebuild.h"
#include "ui/control/main_controller.h"
#include "ui/control/qma_frame_logic.h"
#include "ui/control/site_structure.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

// pages pages in a row: the home page links the first and each page the next and home, so the
// click depths run from 0 to pages. With a hold, the pages are answered through it: a crawl is
// under way until the test lets go.
void ServeRow(test::FixtureServer& srv, int pages, const test::HeldAnswer* hold = nullptr) {
    srv.route("/", {.body = "<html><head><title>Home</title></head><body><h1>Home</h1>"
                            "<a href=\"/p1.html\">first page</a></body></html>"});
    for (int i = 1; i <= pages; ++i) {
        std::string body =
            "<html><head><title>Page " + std::to_string(i) + "</title></head><body><h1>Same</h1>";
        if (i < pages) body += "<a href=\"/p" + std::to_string(i + 1) + ".html\">next page on</a>";
        body += "<a href=\"/\">home</a></body></html>";
        test::Serve(srv, "/p" + std::to_string(i) + ".html", {.body = body}, hold);
    }
}

// The site's scheme, host and port: the start of every URL of its pages.
std::string Site(test::FixtureServer& srv) {
    std::string u = srv.url("/");
    u.pop_back();
    return u;
}

// Counts the owner's announcements: every emptying tells its readers before and after.
class Watcher : public IProjectDataReader {
public:
    int going = 0, cleared = 0, removals = 0, removed = 0;
    bool storeEmptyWhenTold = false;
    TProjectData* data = nullptr;
    std::vector<const TURIItem*> told;  // the pages told going, compared by address only
    void ProjectDataGoing() override { ++going; }
    void PagesGoing(const std::vector<TURIItem*>& pages) override {
        ++removals;
        told.insert(told.end(), pages.begin(), pages.end());
    }
    void PagesRemoved() override { ++removed; }
    void ProjectDataCleared() override {
        ++cleared;
        storeEmptyWhenTold = data && data->PageStore.Count() == 0 && data->ProjectNodesList.Count() == 0;
    }
};

// What a crawl stored of a page, by path.
using TPageFacts = std::map<std::string, std::tuple<int, int, int>>;  // code, click depth, incoming

class ProjectDataTransitions : public test::ControllerRestartFixture {
protected:
    void OwnerMade() override {
        watch_.data = data_.get();
        data_->AddReader(&watch_);
    }
    void OwnerGoing() override {
        if (data_) data_->RemoveReader(&watch_);
    }

    // Nothing the owner holds, nor anything derived from it, belongs to another site or points at
    // a record that is not in the store.
    void ExpectOnly(const std::string& site, int pages) {
        TProjectData& d = *data_;
        EXPECT_EQ(watch_.going, watch_.cleared);
        TReadLock r(d.PageStore);
        EXPECT_EQ(d.PageStore.Count(), pages);
        std::set<const TURIItem*> live;
        for (int i = 0; i < d.PageStore.Items().Count(); ++i) {
            const TURIItem* p = d.PageStore.Items()[i];
            live.insert(p);
            EXPECT_TRUE(p->GetURL().starts_with(site)) << p->GetURL();
        }
        for (int i = 0; i < d.PageStore.View().Count(); ++i)
            EXPECT_TRUE(live.contains(d.PageStore.View()[i]));
        d.ProjectNodesList.Lock();
        for (int i = 0; i < d.ProjectNodesList.Count(); ++i) {
            const TURIItem* u = d.ProjectNodesList.Items(i)->URIItem();
            EXPECT_TRUE(!u || live.contains(u));
        }
        d.ProjectNodesList.Unlock();
        for (int i = 0; i < d.CanonicalChains.ChainsCount(); ++i)
            for (int k = 0; k < d.CanonicalChains.GetChain(i)->ItemsCount(); ++k)
                EXPECT_TRUE(live.contains(d.CanonicalChains.GetChain(i)->GetURIHTML(k)));
        for (int i = 0; i < d.RedirectChainList.Count(); ++i)
            EXPECT_TRUE(d.RedirectChainList[i]->URL.starts_with(site));
        EXPECT_EQ(d.NotWrittenURLs.Count(), 0);
        if (pages == 0) {
            EXPECT_EQ(d.ProjectNodesList.Count(), 0);
            EXPECT_EQ(d.ScrapingReport.Count(), 0);
            EXPECT_EQ(d.H1Storage->Count(), 0);
            EXPECT_EQ(d.TitleStorage->Count(), 0);
            EXPECT_EQ(d.ProjectAnchors->Size(), 0u);
        }
        // The anchors-by-length chart draws these groups: none without anchors.
        if (d.ProjectAnchors->Size() == 0) {
            EXPECT_TRUE(d.ProjectAnchors->AnchorsWorldCountArray.empty());
        }
        // The duplicate storages hold the store's pages only: the H1 "Same" is on every page.
        EXPECT_LE(d.H1Storage->Count(), pages);
    }

    TPageFacts Facts(const std::string& site) {
        TPageFacts f;
        TReadLock r(data_->PageStore);
        for (int i = 0; i < data_->PageStore.Items().Count(); ++i) {
            const TURIItem* p = data_->PageStore.Items()[i];
            const auto* counted = dynamic_cast<const TURIItemIncCounter*>(p);
            f[p->GetURL().substr(site.size())] =
                std::make_tuple(static_cast<int>(p->Code), counted ? counted->MinClickDepth() : -1,
                                counted ? counted->IncomingIntLinks() : -1);
        }
        return f;
    }

    Watcher watch_;
};

TEST_F(ProjectDataTransitions, NothingOutlivesTheStateItBelongsTo) {
    test::FixtureServer a, b;
    ServeRow(a, 8);
    ServeRow(b, 3);
    const std::string siteA = Site(a), siteB = Site(b);
    std::int64_t idA = 0, idB = 0;
    auto project = [&](std::int64_t id) { return c_->Projects().ProjectByID(id); };
    std::atomic<bool> graphMayLoad{false}, graphWaiting{false};

    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<std::string()> site;  // the site whose data must be the only one held
        int pages;
    };
    const std::vector<Step> steps = {
        {"open: a crawl of a new site",
         [&] {
             Crawl(siteA + "/");
             idA = c_->CurrentProject()->ID;
         },
         [&] { return siteA; }, 9},
        {"switch: a crawl of another site",
         [&] {
             Crawl(siteB + "/");
             idB = c_->CurrentProject()->ID;
         },
         [&] { return siteB; }, 4},
        {"switch back: the first site loads", [&] { Choose(project(idA)); }, [&] { return siteA; }, 9},
        {"new crawl of the loaded site", [&] { Crawl(siteA + "/"); }, [&] { return siteA; }, 9},
        {"rescan of chosen pages",
         [&] {
             c_->StartRescan({TInitPage{.URL = a.url("/p2.html")}, TInitPage{.URL = a.url("/p3.html")}});
             ASSERT_TRUE(WaitFor([&] { return Idle(); }));
         },
         [&] { return siteA; }, 9},
        {"cancelled graph rebuild",
         [&] {
             const std::atomic<bool> cancelled{true};
             RebuildLoadedLinkGraph(LoadedLinkGraphSources(*data_), cancelled);
             EXPECT_EQ(data_->ProjectNodesList.Count(), 0);
         },
         [&] { return siteA; }, 9},
        {"close", [&] { Choose(nullptr); }, [&] { return siteA; }, 0},
        {"cancelled load",
         [&] {
             c_->ProjectControl().BeforeGraphLoad = [&] {
                 graphWaiting = true;
                 while (!graphMayLoad) std::this_thread::sleep_for(2ms);
             };
             c_->SetCurrentProject(project(idB));
             ASSERT_TRUE(WaitFor([&] { return graphWaiting.load(); }));
             c_->CancelLoad();
             graphMayLoad = true;
             ASSERT_TRUE(WaitFor([&] { return Idle(); }));
             c_->ProjectControl().BeforeGraphLoad = nullptr;
         },
         [&] { return siteB; }, 0},
        {"open the first site again", [&] { Choose(project(idA)); }, [&] { return siteA; }, 9},
        {"delete the open project",
         [&] {
             view_.answer = true;
             c_->ProjectControl().Delete({project(idA)});
             view_.answer = false;
         },
         [&] { return siteA; }, 0},
        {"open the other site", [&] { Choose(project(idB)); }, [&] { return siteB; }, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const int goingBefore = watch_.going;
        s.act();
        if (HasFailure()) return;
        ExpectOnly(s.site(), s.pages);
        // Every step but those two replaced or emptied the data: its readers let go first and
        // were told once it was empty.
        if (std::string(s.name) != "cancelled graph rebuild" &&
            std::string(s.name) != "rescan of chosen pages") {
            EXPECT_GT(watch_.going, goingBefore);
            EXPECT_TRUE(watch_.storeEmptyWhenTold);
        }
    }
    EXPECT_EQ(project(idA), nullptr);
}

// Every holder of page records outside the store, filled over a crawled site, then a step that
// removes or frees pages: what each holds afterwards names only pages the store still has, and
// reading all of it (as its paint or export would) touches no freed record.
TEST_F(ProjectDataTransitions, HoldersOfPageRecordsLetGoOfThePagesThatGo) {
    test::FixtureServer a, b, google;
    ServeRow(a, 6);
    ServeRow(b, 2);
    google.route("/ps", {.contentType = "application/json", .body = "{}"});
    AppConfig().APIKey = "KEY";
    AppConfig().PageSpeedAPIURL = google.url("/ps");
    const std::string siteA = Site(a), siteB = Site(b);
    Crawl(siteB + "/");
    const std::int64_t idB = c_->CurrentProject()->ID;
    Crawl(siteA + "/");
    const std::int64_t idA = c_->CurrentProject()->ID;
    auto page = [&](const std::string& path) { return Page(a, path); };

    test::QuietAnalysisWindow window(*c_);
    std::unique_ptr<TAnalysisJobs> jobs = c_->NewAnalysisJobs(window);
    jobs->PageSpeedPauseMs = 0;
    jobs->PageSpeedPauseRandomMs = 0;
    jobs->FirstThreadLead = 1ms;
    auto jobDone = [&] { return WaitFor([&] { return jobs->Running() == TAnalysisJobs::jNone; }); };
    TQmaItemsList analytics;
    TSiteStructure structure;
    TCustomReport& report = c_->CustomReport();
    TCustomReportView reportView(report);

    // The Analytics tab shown, the structure built, uniqueness checked, PageSpeed run, the
    // incoming links report shown and quick-filtered.
    auto fill = [&] {
        if (!c_->CurrentProject() || c_->CurrentProject()->ID != idA) Choose(c_->Projects().ProjectByID(idA));
        analytics.Clear();
        for (const TURIHTML* p : LoadedAnalyticsPages(data_->PageStore)) analytics.AddItem(p);
        ASSERT_GT(analytics.Count(), 2u);
        structure.Build(data_->PageStore, c_->CurrentProject()->SiteKey(), c_->CurrentProject()->URL());
        ASSERT_GT(structure.Count(), 2);
        ASSERT_TRUE(jobs->StartUniqCheck());
        ASSERT_TRUE(jobDone());
        ASSERT_GT(jobs->UniqResults().Count(), 2);
        ASSERT_TRUE(jobs->StartPageSpeed(false));
        ASSERT_TRUE(jobDone());
        ASSERT_GT(jobs->PageSpeedReport().Count(), 2);
        report.Clear();
        report.SetProject(c_->CurrentProject());
        ASSERT_TRUE(report.CreateReport(cstAllIncomingLinks));
        report.FilterRules().SetQuickFilter(".html");
        reportView.Built(-1, false);
        ASSERT_GT(report.Count(), 2);
    };

    // Reads everything each holder keeps, as the views and exports do.
    auto expectNothingGone = [&] {
        std::set<const TURIItem*> live;
        {
            TReadLock r(data_->PageStore);
            for (int i = 0; i < data_->PageStore.Items().Count(); ++i)
                live.insert(data_->PageStore.Items()[i]);
        }
        std::size_t urls = 0;
        for (std::size_t i = 0; i < analytics.Count(); ++i) urls += analytics[i].URL().size();
        EXPECT_GT(urls, 0u);
        const std::string text = structure.ExportLoadedText(
            ";", [](const std::string& s) { return s; }, "end");
        EXPECT_TRUE(structure.Count() <= 1 || text.ends_with("end\r\n"));
        const TUniqResultList& uniq = jobs->UniqResults();
        for (int i = 0; i < uniq.Count(); ++i) {
            EXPECT_TRUE(live.contains(uniq[i]->Page)) << "a uniqueness result of a page that went";
            // The similarity window's rows.
            for (const TURLSimilRec& rec : uniq.SimilarityRows(*uniq[i])) {
                if (const TUniqResult* other = uniq.FindByNum(rec.Num); other && other->Page) {
                    EXPECT_FALSE(other->Page->GetURL().empty());
                }
            }
        }
        const TPageSpeedReport& speed = jobs->PageSpeedReport();
        for (int i = 0; i < speed.Count(); ++i)
            EXPECT_TRUE(!speed.Row(i)->Page || live.contains(speed.Row(i)->Page))
                << "a PageSpeed row of a page that went";
        for (const TSourceTargetRec& row : report.LinksReport())
            EXPECT_TRUE(live.contains(row.SourcePage) && live.contains(row.TargetPage))
                << "a report row of a page that went";
        reportView.Refilter();
        const std::vector<std::int32_t> fields = GetCustomReportFieldIDs(report.Mode);
        TReadLock r(data_->PageStore);
        for (int row = 0; row < report.Count(); ++row)
            for (std::int32_t f : fields) (void)report.GetText(row, f);
    };

    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"Delete URL",
         [&] {
             int progressCalls = 0;
             bool done = false;
             ASSERT_NE(page("/p2.html"), nullptr);
             ASSERT_TRUE(Idle());
             ASSERT_TRUE(c_->DeletePages(
                 {page("/p2.html"), page("/p4.html")}, [&](int, int) { ++progressCalls; },
                 [&](const TPageRemovalJob::TResult& r) {
                     EXPECT_EQ(r.Removed, 2);
                     done = true;
                 }));
             ASSERT_TRUE(WaitFor([&] { return done; }));
             EXPECT_GT(progressCalls, 0);
             EXPECT_EQ(page("/p2.html"), nullptr);
         }},
        {"Rescan URL",
         [&] {
             ASSERT_TRUE(c_->RescanPages({page("/p3.html"), page("/p5.html")}));
             ASSERT_TRUE(WaitFor([&] { return Idle(); }));
             EXPECT_NE(page("/p3.html"), nullptr);
         }},
        {"new crawl", [&] { Crawl(siteA + "/"); }},
        {"switch", [&] { Choose(c_->Projects().ProjectByID(idB)); }},
        {"close", [&] { Choose(nullptr); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        fill();
        if (HasFailure()) return;
        const int goingBefore = watch_.going;
        s.act();
        if (HasFailure()) return;
        // A shown report is built again after the pages changed: its rows are read once built.
        ASSERT_TRUE(WaitFor([&] { return c_->CustomReportBuild().Current(); }));
        expectNothingGone();
        if (std::string(s.name) == "Delete URL" || std::string(s.name) == "Rescan URL") {
            // Each page once, slice by slice, just before it goes, and not as if the whole data
            // went.
            EXPECT_EQ(watch_.going, goingBefore);
            EXPECT_EQ(watch_.told.size(), 2u);
        }
        watch_.removals = 0;
        watch_.told.clear();
    }
    jobs.reset();
}

// A deletion stopped part way: the pages not yet removed stay, the graph keeps no node of a page
// that went, and the readers hear only of the pages that went, each before it went, and once
// after: what a holder keeps of the others (a uniqueness result) stays.
TEST_F(ProjectDataTransitions, AStoppedDeletionKeepsTheRestAndTellsOnlyThePagesThatWent) {
    test::FixtureServer a;
    ServeRow(a, 6);
    view_.url = a.url("/");
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    std::vector<TURIItem*> pages;
    {
        TReadLock r(data_->PageStore);
        for (int i = 0; i < data_->PageStore.Items().Count(); ++i)
            if (data_->PageStore.Items()[i]->GetURL().ends_with(".html"))
                pages.push_back(data_->PageStore.Items()[i]);
    }
    ASSERT_EQ(pages.size(), 6u);
    c_->PageRemoval().SliceMs = 0;  // a page a slice
    TPageRemovalJob::TResult result;
    bool done = false;
    ASSERT_TRUE(c_->DeletePages(
        pages,
        [&](int removed, int) {
            if (removed == 2) c_->PageRemoval().Cancel();
        },
        [&](const TPageRemovalJob::TResult& r) {
            result = r;
            done = true;
        }));
    EXPECT_FALSE(c_->DeletePages(pages, {}, {}));  // one removal at a time
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_TRUE(result.Cancelled);
    EXPECT_EQ(result.Removed, 2);
    EXPECT_EQ(watch_.told, (std::vector<const TURIItem*>{pages[0], pages[1]}));
    EXPECT_EQ(watch_.removals, 2);  // a page a slice
    EXPECT_EQ(watch_.removed, 1);
    EXPECT_EQ(StoredPages(), 7 - 2);
    data_->ProjectNodesList.Lock();
    EXPECT_EQ(data_->ProjectNodesList.Count(), 7 - 2);
    data_->ProjectNodesList.Unlock();
}

TEST_F(ProjectDataTransitions, APauseAcrossARestartEndsAsAnUninterruptedCrawl) {
    constexpr int kPages = 40;
    test::FixtureServer whole, paused;
    test::HeldAnswer hold(10);  // until the pause
    ServeRow(whole, kPages);
    ServeRow(paused, kPages, &hold);
    view_.url = whole.url("/");
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    const TPageFacts expected = Facts(Site(whole));
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kPages + 1));

    ASSERT_NO_FATAL_FAILURE(CrawlAndPause(
        paused.url("/"), [&] { return StoredPages() > 5; }, &hold));
    ASSERT_LT(StoredPages(), kPages + 1);
    const std::int64_t id = c_->CurrentProject()->ID;

    End();
    Start();
    c_->SetCurrentProject(c_->Projects().ProjectByID(id));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_TRUE(c_->CurrentProject()->IsPaused());
    c_->ActionStart();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_FALSE(c_->CurrentProject()->IsPaused());
    EXPECT_EQ(Facts(Site(paused)), expected);
    ExpectOnly(Site(paused), kPages + 1);
}

}  // namespace
}  // namespace kes
