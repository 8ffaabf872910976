// What the window shows of a project after the user changes its pages (Delete URL, Rescan URL,
// a paused crawl resumed, another project chosen) equals what the same view shows once the
// project is closed and opened again: a shown custom report's rows, the home page's incoming
// links in the page details, and every sheet of the project workbook.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crawler/scraping_hook.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "foundation/scrap_rules.h"
#include "model/filter_rules.h"
#include "model/hashed_url.h"
#include "model/page_lists.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "reports/export_progress.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/test_paths.h"
#include "ui/control/controller_restart_fixture.h"
#include "ui/control/custom_report_build.h"
#include "ui/control/custom_report_tree.h"
#include "ui/control/export_jobs.h"
#include "ui/control/export_tab_rows.h"
#include "ui/control/main_controller.h"
#include "ui/control/page_details.h"
#include "ui/control/tab_columns.h"
#include "ui/control/view_filters.h"

namespace kes {
namespace {

using namespace std::chrono_literals;

// pages pages and a home page; every page's menu links the home page as "/", and each page
// links the next one, itself (a self link) and an image. With a hold, the pages are answered
// through it: a crawl is under way until the test lets go.
void ServeMenuSite(test::FixtureServer& srv, int pages, const test::HeldAnswer* hold = nullptr) {
    auto menu = [](int self) {
        std::string m = "<a href=\"/\">Home</a> <img src=\"/logo.png\" alt=\"logo\">";
        if (self > 0) m += "<a href=\"/p" + std::to_string(self) + ".html#top\">this page</a>";
        return m;
    };
    srv.route("/", {.body = "<html><head><title>Home</title></head><body><h1>Welcome</h1>" + menu(0) +
                            "<a href=\"/p1.html\">first page</a></body></html>"});
    srv.route("/logo.png", {.contentType = "image/png", .body = "png"});
    for (int i = 1; i <= pages; ++i) {
        std::string body = "<html><head><title>Page " + std::to_string(i) +
                           "</title></head><body><h1>Heading " + std::to_string(i) + "</h1>" + menu(i);
        if (i < pages) body += "<a href=\"/p" + std::to_string(i + 1) + ".html\">next page on</a>";
        body += "</body></html>";
        test::Serve(srv, "/p" + std::to_string(i) + ".html", {.body = body}, hold);
    }
}

// What the views show, as text.
struct TViews {
    TCustomReportMode mode = cstNone;
    std::vector<std::string> report;        // the shown report's rows, every column
    std::int64_t homeCount = -1;            // the count on the "Incoming links" tab
    std::vector<std::string> homeIncoming;  // its rows: type, source, anchor
    std::map<std::string, nlohmann::json> sheets;
};

class ViewsFollowPages : public test::ControllerRestartFixture {
protected:
    void SetUp() override {
        test::StartProgramIn(home_.path());
        // Another test may have taken the crawl's scraping hook away.
        InstallScrapingHandler();
        Start();
    }
    void Started() override {
        AppConfig().UseScrapRules = true;
        TScrapRuleSet& set = AppConfig().ScrapRulesSets.AddRulesSet("site");
        set.Add(TScrapRule("heading", qtXPath, "//h1"));
        AppConfig().ScrapRulesSets.SetActiveRuleSetName("site");
        // As the settings window does once the rules are accepted.
        PublishConfigSnapshot();
    }
    void ControllerGoing() override {
        AppConfig().ScrapRulesSets.Clear();
        AppConfig().UseScrapRules = false;
    }
    bool Settled() const { return Idle() && c_->CustomReportBuild().Current(); }
    // The user chooses a report in the list, as the window does.
    void Show(TCustomReportMode mode, int limit) {
        TCustomReportBuild& b = c_->CustomReportBuild();
        if (mode == cstLotsOfOutLinks || mode == cstLackOfInLinks) {
            SetLoadedPageReportFilter(data_->PageStore, mode, limit, "");
            b.ShowPageReport(mode, limit, "");
            return;
        }
        ASSERT_TRUE(b.Start(mode));
        ASSERT_TRUE(WaitFor([&] { return Settled(); }));
    }

    TViews Collect(const std::string& name) {
        TViews v;
        TCustomReport& r = c_->CustomReport();
        v.mode = r.Mode;
        const std::vector<std::int32_t> fields = GetCustomReportFieldIDs(r.Mode);
        {
            TReadLock lock(data_->PageStore);
            if (!ReportRowsArePages(r.Mode))
                for (int row = 0; row < r.Count(); ++row) {
                    std::string line;
                    for (std::size_t k = 1; k < fields.size(); ++k) line += r.GetText(row, fields[k]) + "|";
                    v.report.push_back(line);
                }
        }
        // The home page's incoming links, as the page details load them.
        if (TProject* p = c_->CurrentProject()) {
            TURIItem* home = nullptr;
            {
                TReadLock lock(data_->PageStore);
                for (int i = 0; i < data_->PageStore.Items().Count() && !home; ++i)
                    if (data_->PageStore.Items()[i]->IsHome() && data_->PageStore.Items()[i]->IsHTML())
                        home = data_->PageStore.Items()[i];
            }
            EXPECT_NE(home, nullptr);
            if (home) {
                TPageSnapshot s = TakePageSnapshot(*home, p->ID, p->InMemory(), data_->CanonicalChains);
                TLinkPager pager(TDetailsList::InLinks, s, c_->Base(), &data_->PageStore);
                v.homeCount = pager.Count();
                std::vector<TDetailsLinkRow> rows;
                while (pager.Fetch(rows, 7)) {
                }
                for (const TDetailsLinkRow& row : rows)
                    v.homeIncoming.push_back(std::to_string(row.Type) + "|" + row.Source + "|" + row.Anchor);
                std::sort(v.homeIncoming.begin(), v.homeIncoming.end());
            }
            // Every sheet of the workbook.
            const std::string file = (home_.path() / (name + ".xlsx")).string();
            std::vector<int> tabs;
            for (int t = tabAllLinks; t <= tabDashboard; ++t) tabs.push_back(t);
            TLoadedExports exports = c_->Exports();
            const TReportMeterData meter = CollectReportMeterData(*p, exports.ShownSEOStats(), "today");
            TExportProgressState progress;
            exports.ExportLoadedProjectWorkbook(file, tabs, false, meter, "credit", progress);
            std::string out;
            FILE* f = ::popen(
                ("/usr/bin/python3 " + test::TestDataDir() + "/reports/read_xlsx.py " + file).c_str(), "r");
            char buf[4096];
            for (std::size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
            EXPECT_EQ(f ? ::pclose(f) : -1, 0) << out;
            const auto wb = nlohmann::json::parse(out, nullptr, false);
            if (wb.is_object())
                for (const auto& sheet : wb["sheets"]) {
                    nlohmann::json cells = nlohmann::json::object();
                    for (const auto& [at, cell] : sheet["cells"].items()) cells[at] = cell["v"];
                    v.sheets[sheet["title"].get<std::string>()] = cells;
                }
        }
        return v;
    }

    // The data rows of a pages sheet: after the title, the blank row and the header, before the
    // blank row and the credit.
    static int SheetRows(const nlohmann::json& cells) {
        int rows = 0;
        for (int r = 4;; ++r) {
            if (!cells.contains("A" + std::to_string(r))) break;
            if (cells["A" + std::to_string(r)] == "credit") break;
            ++rows;
        }
        return rows;
    }

    void ExpectSame(const TViews& now, const TViews& fresh) {
        EXPECT_EQ(now.mode, fresh.mode);
        EXPECT_EQ(now.report.size(), fresh.report.size()) << "the shown report's rows";
        EXPECT_EQ(now.report, fresh.report);
        EXPECT_EQ(now.homeCount, fresh.homeCount);
        EXPECT_EQ(now.homeIncoming, fresh.homeIncoming);
        EXPECT_EQ(now.sheets.size(), fresh.sheets.size());
        for (const auto& [title, cells] : fresh.sheets) {
            SCOPED_TRACE("sheet " + title);
            ASSERT_TRUE(now.sheets.contains(title));
            EXPECT_EQ(now.sheets.at(title), cells);
        }
    }

    // What the user sees without any earlier view: the HTML pages that answered, as the store
    // holds them.
    int HTMLPages() {
        TReadLock r(data_->PageStore);
        int n = 0;
        for (int i = 0; i < data_->PageStore.Items().Count(); ++i) {
            const TURIItem* p = data_->PageStore.Items()[i];
            if (p->IsHTML() && p->Code == 200) ++n;
        }
        return n;
    }
};

TEST_F(ViewsFollowPages, ReportDetailsAndWorkbookEqualAFreshLoadAfterEachEdit) {
    test::FixtureServer a, b;
    test::HeldAnswer bHold(10);  // b's crawl is under way until its pause
    ServeMenuSite(a, 8);
    ServeMenuSite(b, 30, &bHold);
    Crawl(a.url("/"));
    if (HasFailure()) return;
    const std::int64_t idA = c_->CurrentProject()->ID;
    std::int64_t idB = 0;

    auto remove = [&](std::vector<TURIItem*> pages) {
        bool done = false;
        for (TURIItem* p : pages) ASSERT_NE(p, nullptr);
        ASSERT_TRUE(
            c_->DeletePages(std::move(pages), {}, [&](const TPageRemovalJob::TResult&) { done = true; }));
        ASSERT_TRUE(WaitFor([&] { return done; }));
    };
    struct Step {
        const char* name;
        TCustomReportMode mode;
        int limit;
        std::function<void()> act;
        bool chooseAgain;  // the edit replaced the project: the user chooses the report again
    };
    const std::vector<Step> steps = {
        {"Delete URL under top anchors", cstTopAnchors, 0, [&] { remove({Page(a, "/p3.html")}); }, false},
        {"Delete URL under self links", cstSelfLinks, 0, [&] { remove({Page(a, "/p7.html")}); }, false},
        {"Rescan URL", cstAllIncomingLinks, 0,
         [&] {
             ASSERT_TRUE(c_->RescanPages({Page(a, "/p2.html"), Page(a, "/p4.html")}));
             ASSERT_TRUE(WaitFor([&] { return Idle(); }));
         },
         false},
        {"Delete URL of a page of the shown rows", cstAllOutcomingLinks, 0,
         [&] { remove({Page(a, "/p5.html")}); }, false},
        {"Pause and Resume", cstAllIncomingLinks, 0,
         [&] {
             ASSERT_NO_FATAL_FAILURE(CrawlAndPause(
                 b.url("/"), [&] { return HTMLPages() > 5; }, &bHold));
             idB = c_->CurrentProject()->ID;
             // The report is built from the pages the paused crawl has so far.
             Show(cstAllIncomingLinks, 0);
             ASSERT_FALSE(c_->CustomReport().LinksReport().empty());
             c_->ActionStart();
             ASSERT_TRUE(WaitFor([&] { return Idle(); }));
             ASSERT_FALSE(c_->CurrentProject()->IsPaused());
         },
         false},
        {"relinking drill-down shown", cstLackOfInLinks, 3, [] {}, false},
        {"lots of outgoing links shown", cstLotsOfOutLinks, 0, [] {}, false},
        {"project switch", cstAllImages, 0, [&] { Choose(c_->Projects().ProjectByID(idA)); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Show(s.mode, s.limit);
        if (HasFailure()) return;
        s.act();
        if (HasFailure()) return;
        if (s.chooseAgain) Show(s.mode, s.limit);
        // The shown report follows the pages without being chosen again, whichever tab is shown.
        ASSERT_TRUE(WaitFor([&] { return Settled(); }));
        EXPECT_EQ(c_->CustomReport().Mode, s.mode);
        const TViews now = Collect(std::string("now") + std::to_string(&s - steps.data()));

        // Independent answers: every other HTML page links the home page; the custom filters
        // sheet holds the shown report; the scraping sheet has the rule's column and values.
        const int html = HTMLPages();
        EXPECT_EQ(now.homeCount, html - 1) << "the home page's incoming links";
        EXPECT_EQ(now.homeIncoming.size(), static_cast<std::size_t>(html - 1));
        const nlohmann::json& custom = now.sheets.at(ResultTabName(tabCustomFilters));
        if (ReportRowsArePages(s.mode)) {
            TSortedSimplePagesList pages;
            TShownReportSpec spec;
            spec.Mode = s.mode;
            spec.Limit = s.limit;
            {
                TReadLock lock(data_->PageStore);
                CollectPageReportPages(data_->PageStore, spec, pages);
            }
            EXPECT_EQ(SheetRows(custom), pages.Count()) << "the page report's sheet";
            if (s.mode == cstLackOfInLinks) {
                EXPECT_GT(pages.Count(), 0);
            }
        } else {
            EXPECT_EQ(SheetRows(custom), static_cast<int>(now.report.size())) << "the custom report's sheet";
        }
        const nlohmann::json& scraping = now.sheets.at(ResultTabName(tabScraping));
        // (Its rows are the pages the grid shows: a page report shown narrows them too.)
        bool ruleColumn = false;
        int values = 0;
        for (const auto& [at, value] : scraping.items()) {
            ruleColumn = ruleColumn || value == "heading #1";
            if (value.is_string() && (value == "Welcome" || value.get<std::string>().starts_with("Heading ")))
                ++values;
        }
        EXPECT_TRUE(ruleColumn) << scraping.dump();
        EXPECT_EQ(values, SheetRows(scraping)) << "a rule value on every page's row";

        // The same views after the project is closed and opened again.
        const std::int64_t id = c_->CurrentProject()->ID;
        Choose(nullptr);
        Choose(c_->Projects().ProjectByID(id));
        if (HasFailure()) return;
        Show(s.mode, s.limit);
        if (HasFailure()) return;
        ExpectSame(now, Collect(std::string("fresh") + std::to_string(&s - steps.data())));
    }
    EXPECT_NE(idB, 0);
}

// The report's rows are filtered and sorted on the build's worker against the filter as the build
// began; a quick filter typed (or cleared) while it runs still decides the rows shown.
TEST_F(ViewsFollowPages, TheQuickFilterTypedWhileAReportIsBuiltDecidesItsRows) {
    test::FixtureServer site;
    ServeMenuSite(site, 8);
    Crawl(site.url("/"));
    if (HasFailure()) return;
    TCustomReportBuild& b = c_->CustomReportBuild();
    TCustomReport& r = c_->CustomReport();
    TFilterRules pageRules;
    TViewFilters filters(pageRules, r.FilterRules());
    auto shown = [&] {
        std::vector<std::string> rows;
        TReadLock lock(data_->PageStore);
        for (int row = 0; row < r.Count(); ++row)
            rows.push_back(r.GetText(row, fidURL) + "|" + r.GetText(row, fidDestination));
        return rows;
    };
    // What the window shows when it filters and sorts the rows itself.
    auto refiltered = [&] {
        b.View().Refilter();
        return shown();
    };
    Show(cstAllOutcomingLinks, 0);
    if (HasFailure()) return;
    const std::size_t all = shown().size();
    ASSERT_GT(all, 8u);

    struct Case {
        const char* name;
        const char* before;  // the quick filter as the build starts
        const char* during;  // and as it runs
        bool narrowed;
    };
    for (const Case& k : {Case{"typed", "", "p3.html", true}, Case{"kept", "p3.html", "p3.html", true},
                          Case{"cleared", "p3.html", "", false}}) {
        SCOPED_TRACE(k.name);
        filters.ApplyQuickFilter(true, k.before);
        // Start begins the build before it returns; the rows land on a later turn of the loop.
        ASSERT_TRUE(b.Start(cstAllOutcomingLinks));
        filters.ApplyQuickFilter(true, k.during);
        ASSERT_TRUE(WaitFor([&] { return Settled(); }));
        const std::vector<std::string> rows = shown();
        if (k.narrowed) {
            EXPECT_GT(rows.size(), 0u);
            EXPECT_LT(rows.size(), all);
            for (const std::string& row : rows) EXPECT_NE(row.find("p3.html"), std::string::npos) << row;
        } else {
            EXPECT_EQ(rows.size(), all);
        }
        EXPECT_EQ(rows, refiltered());
    }

    // A rebuild after the pages changed keeps the user's order.
    filters.ApplyQuickFilter(true, "");
    ASSERT_TRUE(b.View().SortByColumn(3));  // by the linked page
    ASSERT_TRUE(b.View().SortByColumn(3));  // descending
    const std::vector<std::string> sorted = shown();
    b.PagesChanged();
    ASSERT_TRUE(b.RebuildPending());
    // Nothing ran, so no settle comes: the build hears the one the controller would send.
    b.PagesSettled();
    ASSERT_TRUE(WaitFor([&] { return Settled(); }));
    EXPECT_EQ(b.View().SortColumn(), 1);
    EXPECT_TRUE(r.SortInverted);
    EXPECT_EQ(shown(), sorted);
    EXPECT_EQ(shown(), refiltered());
}

// The report shown when the data goes (another project opened) opens again once the next data
// has settled: a built report in the order the user gave it, a page report as the list's own,
// whatever limit a chart's bar gave the one shown. Without a project it waits for one.
TEST_F(ViewsFollowPages, TheReportShownBeforeTheDataWentOpensAgain) {
    test::FixtureServer site;
    ServeMenuSite(site, 8);
    Crawl(site.url("/"));
    if (HasFailure()) return;
    TCustomReportBuild& b = c_->CustomReportBuild();
    TCustomReport& r = c_->CustomReport();
    auto shown = [&] {
        std::vector<std::string> rows;
        TReadLock lock(data_->PageStore);
        for (int row = 0; row < r.Count(); ++row)
            rows.push_back(r.GetText(row, fidURL) + "|" + r.GetText(row, fidDestination));
        return rows;
    };
    const std::int64_t id = c_->CurrentProject()->ID;
    Show(cstAllOutcomingLinks, 0);
    if (HasFailure()) return;
    ASSERT_TRUE(b.View().SortByColumn(3));  // by the linked page
    ASSERT_TRUE(b.View().SortByColumn(3));  // descending
    const std::vector<std::string> sorted = shown();
    ASSERT_GT(sorted.size(), 8u);
    Choose(nullptr);
    EXPECT_EQ(r.Mode, cstNone);
    EXPECT_EQ(b.ReportToReopen(), cstAllOutcomingLinks);
    Choose(id);
    ASSERT_TRUE(WaitFor([&] { return r.Mode == cstAllOutcomingLinks && Settled(); }));
    EXPECT_EQ(b.ReportToReopen(), cstNone);
    EXPECT_EQ(shown(), sorted);

    Show(cstLackOfInLinks, 2);
    Choose(nullptr);
    Choose(id);
    ASSERT_TRUE(WaitFor([&] { return r.Mode == cstLackOfInLinks && Settled(); }));
    EXPECT_EQ(b.PageReportLimit(), kLackOfInLinksLimit);
}

}  // namespace
}  // namespace kes
