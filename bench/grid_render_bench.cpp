// The pages grid at crawl scale: one million pages in the page store, then the cost of one
// screenful (50 rows x 20 columns) of cell texts, through the row logic and through the Qt
// item model, and of an update tick that takes in new pages under a sort.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/page_model.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "tests/support/sample_pages.h"
#include "ui/control/crawl_stats_rows.h"
#include "ui/control/loaded_data.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/control/seo_stats_rows.h"
#include "ui/main/pages_grid_model.h"
#include "ui/main/stats_tree_model.h"

namespace {
using clk = std::chrono::steady_clock;
// Milliseconds since a.
double Ms(clk::time_point a) {
    return std::chrono::duration<double, std::milli>(clk::now() - a).count();
}
}  // namespace

int main(int argc, char** argv) {
    using namespace kes;
    // The last argument 0 keeps a platform the caller has already set. Qt picks its platform when
    // QApplication is constructed, so this has to come first; with offscreen no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    TProjectData model;
    model.SetCurrentProjectDomain("example.com", false);
    TProjectData& lists = model;
    auto& store = lists.PageStore;
    TPageFieldList fields;
    fields.Add({fidRowNumber,     fidURL,           fidCode,        fidStatus,
                fidContentType,   fidTitle,         fidDescription, fidH1,
                fidSize,          fidWordsCount,    fidLevel,       fidResponseTime,
                fidHTTPS,         fidInternalLink,  fidServer,      fidInternalLinks,
                fidExternalLinks, fidIncomingLinks, fidCanonical,   fidUniq});
    fields.Update();

    auto t = clk::now();
    for (int i = 1; i <= n; ++i) {
        TURIItem* p = test::AddPage(store, test::SamplePage(i));
        // AddPage can return null, so the result is checked before the page is counted in the
        // statistics that the trees at the end show.
        if (p) p->AdjustStats(1);
    }
    std::printf("filled %d pages: %.0f ms\n", n, Ms(t));

    TPagesGridRows rows(store);
    t = clk::now();
    rows.Refresh();
    std::printf("first take of the view (%d rows): %.2f ms\n", rows.Count(), Ms(t));

    std::mt19937 rng(7);
    const int screens = 200;
    // Collects the lengths of all texts read and is printed at the end, so the compiler cannot
    // drop the reads as unused.
    std::size_t chars = 0;
    t = clk::now();
    for (int s = 0; s < screens; ++s) {
        // With 1,000,000 rows top lies between 0 and 999,949, so the 50 rows from it on are all in
        // the view. Random places keep one screenful from being read again and again.
        const int top = static_cast<int>(rng() % static_cast<unsigned>(rows.Count() - 50));
        for (int r = top; r < top + 50; ++r)
            for (int c = 0; c < fields.Count(); ++c) chars += rows.CellText(r, fields[c]).size();
    }
    std::printf("screenful of texts, row logic: %.3f ms\n", Ms(t) / screens);

    // The same kind of reading as above, now through index, data and QVariant; the difference
    // between the two figures is the cost of the Qt layer.
    TPagesGridModel m{TLoadedData(model)};
    m.SetFields(&fields);
    t = clk::now();
    for (int s = 0; s < screens; ++s) {
        const int top = static_cast<int>(rng() % static_cast<unsigned>(m.rowCount() - 50));
        for (int r = top; r < top + 50; ++r)
            for (int c = 0; c < fields.Count(); ++c) chars += m.data(m.index(r, c)).toString().size();
    }
    std::printf("screenful of texts, item model: %.3f ms\n", Ms(t) / screens);
    t = clk::now();
    for (int s = 0; s < screens; ++s) {
        const int top = static_cast<int>(rng() % static_cast<unsigned>(m.rowCount() - 50));
        for (int r = top; r < top + 50; ++r)
            for (int c = 0; c < fields.Count(); ++c) {
                // Five roles for each of 50 x 20 cells make 5,000 data calls per screenful. Only
                // whether a value came back is added up, so no conversion to text is timed.
                const QModelIndex i = m.index(r, c);
                for (int role : {Qt::DisplayRole, Qt::BackgroundRole, Qt::ForegroundRole, Qt::DecorationRole,
                                 Qt::TextAlignmentRole})
                    chars += m.data(i, role).isValid();
            }
    }
    std::printf("screenful with colours, pictures, alignment: %.3f ms\n", Ms(t) / screens);

    // An update tick with a sort active: 1,000 new pages land inside the list.
    TPageField sortBy(fidResponseTime);
    // Puts the view under the sort before the clock starts, so that the tick below pays only for
    // the new pages and not for the first sort.
    rows.FetchSorted(&sortBy, false);
    rows.Commit();
    // Numbers n + 1 to n + 1000. The next fill starts at n + 3001, and the gap between them is
    // filled last, before the whole view is read again.
    test::FillSample(store, n + 1, n + 1001);
    t = clk::now();
    const auto change = rows.Fetch();
    // Taken before Commit, so the line printed below shows the whole tick and the share of Fetch
    // in it.
    const double fetchMs = Ms(t);
    rows.Commit();
    std::printf("tick under a sort (+1000 pages, %d rows): %.2f ms (%s, fetch %.2f ms)\n", rows.Count(),
                Ms(t), change == TPagesGridRows::TChange::Reordered ? "merged" : "?", fetchMs);
    test::FillSample(store, n + 3001, n + 4001);
    t = clk::now();
    rows.Refresh();
    std::printf("next tick under the sort (+1000 pages): %.2f ms\n", Ms(t));
    test::FillSample(store, n + 1001, n + 3001);
    t = clk::now();
    // FetchAll stands in for Fetch here, so this figure can be set against the ticks above, which
    // take in new pages only.
    rows.FetchAll();
    rows.Commit();
    std::printf("the same view read whole after 2,000 more (%d rows): %.2f ms\n", rows.Count(), Ms(t));

    // Both statistics trees, counts and views, as one update tick refreshes them.
    TSEOStatsTree seo;
    TCrawlStatsTree crawl;
    // Declared after the trees they refer to, so the views are destroyed first.
    TStatsTreeView seoView(seo, "lsSEOStats"), crawlView(crawl, "lsCrawlStats");
    auto typeText = [](int i) { return ProjectData().SimpleContentTypeVocabulary->GetString(i); };
    const int ticks = 100;
    t = clk::now();
    for (int k = 0; k < ticks; ++k) {
        // One tick in its order: the figures are updated first, then each tree reads CurrentStats,
        // then its view is told. Only the crawl tree reports whether its structure changed; the
        // SEO view is always told that it did not.
        UpdateMetaStats(model);
        seo.Refresh(model.CurrentStats());
        seoView.RowsRefreshed(false);
        crawlView.RowsRefreshed(crawl.Refresh(model.CurrentStats(), false, typeText).StructureChanged);
    }
    std::printf("refresh of both statistics trees: %.3f ms\n", Ms(t) / ticks);
    std::printf("(%zu characters rendered)\n", chars);
    return 0;
}
