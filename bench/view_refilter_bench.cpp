// The quick filter's refilter of one million pages as the window runs it: the pass over the
// page store under the read lock (a worker) and the swap into the view under the write lock
// (the main thread, the only part the user can feel). Prints both times for a narrow and a
// wide match and for switching the filter off.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/locked_object.h"
#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/page_view_rules.h"
#include "model/project_data.h"
#include "model/uri_item.h"

using namespace kes;

namespace {

constexpr int kPages = 1'000'000;

double Ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void Run(TFilteredPageList& store, TFilterRules& rules, const TPageFieldList& columns, const char* label) {
    ApplyFilterRulesToStore(rules, store, &columns);
    auto t0 = std::chrono::steady_clock::now();
    TFilteredView view;
    {
        TReadLock r(store);
        view = FilteredPages(store);
    }
    const double pass = Ms(t0);
    t0 = std::chrono::steady_clock::now();
    {
        TWriteLock w(store);
        ReplaceView(store, view);
    }
    const double swap = Ms(t0);
    std::printf("%-28s rows %8zu  worker pass %8.1f ms  main-thread swap %6.1f ms\n", label,
                view.Pages.size(), pass, swap);
}

}  // namespace

int main() {
    TPageModel::Options opt;
    opt.startMetaDataPusher = false;
    TProjectData model(opt);
    model.SetCurrentProjectDomain("example.com", false);
    TFilteredPageList store;
    store.SetCapacity(kPages);
    std::printf("building %d pages...\n", kPages);
    {
        TWriteLock w(store);
        for (int i = 0; i < kPages; ++i) {
            auto p = CreateURIItemByType(ptHTML, "https://example.com/section-" + std::to_string(i % 977) +
                                                     "/item-" + std::to_string(i) + ".html");
            p->Code = 200;
            store.Add(p);  // offers the page to the view itself
        }
    }
    TPageFieldList columns;
    columns.Add({fidURL, fidCode, fidStatus, fidTitle});
    columns.Update();
    TFilterRules rules;
    rules.SetQuickFilter("item-12345");
    Run(store, rules, columns, "quick \"item-12345\"");
    rules.SetQuickFilter("section-1");
    Run(store, rules, columns, "quick \"section-1\"");
    rules.SetQuickFilter("");
    Run(store, rules, columns, "quick filter off");
    return 0;
}
