/*
 * Moves a project's crawl data between its database tables and memory, and finishes a crawl by
 * computing what depends on the whole set of pages. Loading runs in stages that record their
 * errors and let the next stage go on, whereas saving is one transaction that succeeds or fails as
 * a whole. The after-crawl steps work on the pages in memory and must run before the save for
 * their results to be stored. The page store is shared with other threads, so direct access to its
 * items here goes through its read or write lock, while the database is held for the length of a
 * load or a save.
 */
#include "ui/control/project_tables.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "crawler/chains.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "foundation/projects_table.h"
#include "model/anchors.h"
#include "model/extracted_table.h"
#include "model/link_targets.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_counts.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/stats.h"
#include "model/stored_vocabulary.h"
#include "model/uri_item.h"
#include "ui/control/chain_counters.h"
#include "ui/control/link_graph_rebuild.h"

namespace kes {

namespace {

// Runs one load stage: a database error is kept and the load goes on; anything else too, so
// no failure ends the load unreported.
template <class F>
void Stage(TLoadResult& r, F f) {
    // An empty message is replaced by a fixed text, so a failed stage always leaves a non-empty
    // error. Each of the two fields holds the last failure of its kind, since a later stage
    // overwrites an earlier one.
    try {
        f();
    } catch (const EDatabaseError& e) {
        r.DBError = *e.what() ? e.what() : "Unknown DB Error";
    } catch (const std::exception& e) {
        r.OtherError = *e.what() ? e.what() : "Unknown error";
    }
}

// The IDs the project gave to pages it no longer holds (deleted, or lost by a cut and kept in
// its record) are not given to new pages.
void ReserveGivenIDs(TProject& project, TFilteredPageList& store) {
    // The highest of three sources wins: with LastPageID 120, FirstNewID 101 and a kept ID of 130,
    // the IDs through 130 are reserved. FirstNewID itself is still free, hence the - 1.
    std::int32_t given = std::max(project.Metrics.LastPageID.load(), project.Cut.Start.FirstNewID - 1);
    for (const std::int32_t id : project.Cut.KeptIDs()) given = std::max(given, id);
    TWriteLock w(store);
    store.Items().ReserveIDsThrough(given);
    project.Metrics.LastPageID = store.Items().LastPageID();
}

}  // namespace

// Both conditions are needed: a project marked as never scanned that still counts pages is loaded
// in full.
bool HasNoCrawlToLoad(const TProject& project) {
    return project.IsNeverScanned() && project.PageCount() == 0;
}

int Internal200PageCount(TFilteredPageList& store) {
    TReadLock r(store);
    return store.Items().HTMLInternal200Count();
}

std::optional<int> TryInternal200PageCount(TFilteredPageList& store) {
    TTryReadLock r(store);
    // No value means the lock was not to be had at once, which a caller must keep apart from a
    // count of 0.
    if (!r.Held()) return std::nullopt;
    return store.Items().HTMLInternal200Count();
}

TLoadResult LoadProjectTables(TProjectData& data, TProject& project, TBase& base,
                              const std::atomic<bool>& cancelled, TProgress2Model& progress) {
    TLoadResult r;
    progress.StepIt1();
    progress.CaptionSync("nameLoadingProject");
    // Held until the function returns, so the stages see the database without another holder of
    // this lock changing it between them.
    TBaseLock lock(base);
    Stage(r, [&] {
        TTransaction t(base);
        CreatePagesTable(&project, base);
        t.Commit();
    });
    // The pages table has been created by now even for a project without a crawl; only the reading
    // of tables is skipped.
    if (HasNoCrawlToLoad(project)) return r;
    TPageModel& model = data;
    Stage(r, [&] {
        progress.StepIt2();
        LoadProjectVocabularies(model, base);
    });
    TFilteredPageList& store = data.PageStore;
    if (!cancelled) {
        progress.StepIt1();
        progress.CaptionSync("nameLoadPages");
        Stage(r, [&] {
            auto sortByID = [&store] {
                TWriteLock w(store);
                store.Items().SortByID();
            };
            // The pages are sorted by ID on both paths, so those read before a failure are in
            // order too. The exception is then passed on for Stage to record. LoadProjectPages
            // runs without the write lock being held here.
            try {
                LoadProjectPages(&project, store, progress.Event(), base);
            } catch (...) {
                sortByID();
                throw;
            }
            sortByID();
            ReserveGivenIDs(project, store);
        });
    }
    // A page's source is found by its ID when asked for: nothing to link here.
    if (!cancelled) progress.StepIt1();
    if (!cancelled && model.ProjectAnchors) {
        progress.StepIt1();
        progress.CaptionSync("nameLoadingTopAnch");
        Stage(r, [&] { model.ProjectAnchors->DBLoad(progress.Event()); });
    }
    if (!cancelled && model.ProjectSelfLinks) {
        progress.StepIt1();
        progress.CaptionSync("nameLoadingSelfLinks");
        Stage(r, [&] {
            // Self links find their pages in the store by ID, so this stage has to come after the
            // pages are loaded.
            TPageLookup lookup{&store, [&store](std::int32_t id) { return store.ItemByID(id); }};
            model.ProjectSelfLinks->DBLoad(progress.Event(), lookup);
        });
    }
    if (!cancelled) Stage(r, [&] { LoadExtracted(project, store, data.ScrapingReport, base, &cancelled); });
    // Read at the very end, so a cancel that arrives during the last stage is reported too. Stages
    // already finished keep what they loaded.
    r.Cancelled = cancelled;
    return r;
}

void SaveProjectToDB(TProjectData& data, TProject& project, TBase& base, TProgress2Model* progress) {
    // A project held in memory has no tables to write, so it simply counts as saved.
    if (project.InMemory()) {
        project.TablesStatus = ptsAllSaved;
        return;
    }
    TPageModel& model = data;
    const TProgressBarEvent event = progress ? progress->Event() : TProgressBarEvent{};
    TBaseLock lock(base);
    {
        // Everything up to the commit belongs together: if a step throws, neither the tables nor
        // the project record are changed, and the saved status below is not reached.
        TTransaction t(base);
        if (progress) {
            progress->StepIt1();
            progress->CaptionSync("nameSavingProject");
        }
        SaveProjectVocabularies(model, base);
        if (AppConfig().CookiesMode == cookPersistent && !project.CookiesFile().empty())
            SaveProjectCookies(project, base);
        if (model.ProjectAnchors) {
            if (progress) progress->CaptionSync("nameSavingTopAnch");
            CreateKeywordsTable(&project, &base);
            model.ProjectAnchors->DBSave(event);
            // The counts are set before SaveProject runs further down, so that the project is
            // saved with the numbers of the tables just written.
            project.Metrics.AnchorsCount = static_cast<std::int32_t>(model.ProjectAnchors->Size());
        }
        if (model.ProjectSelfLinks) {
            if (progress) progress->CaptionSync("nameSavingSelfLinks");
            model.ProjectSelfLinks->ResetTable();
            model.ProjectSelfLinks->DBWrite(event);
            project.Metrics.SelfLinksCount = model.ProjectSelfLinks->Count();
        }
        CountGraphRows(project, base);
        SaveProject(project, base);
        // The work on chosen pages is over with this save (what it lost stays offered).
        SaveProjectCut(project, base);
        t.Commit();
    }
    // Set only after the commit, so a failed save leaves the previous status standing.
    project.TablesStatus = ptsAllSaved;
    SetProjectWrt(&project, base);
}

void CompleteCrawlAtOnce(
    TProjectData& data, TProject& project, TBase& base, TProgress2Model& progress,
    const std::function<void(const std::string& step, const std::string& error)>& onError,
    const std::function<void()>& onSaved) {
    // The anchors and self links are written to the project's own tables, in this database.
    TPageModel& m = data;
    TProject* stored = project.InMemory() ? nullptr : &project;
    // Puts the two Base pointers back on every way out, including an exception from the steps, the
    // save or the index check. The old values are captured before the pointers are changed below.
    struct TUseBase {
        TPageModel& m;
        TBase* anchors;
        TBase* selfLinks;
        ~TUseBase() {
            if (m.ProjectAnchors) m.ProjectAnchors->Base = anchors;
            if (m.ProjectSelfLinks) m.ProjectSelfLinks->Base = selfLinks;
        }
    } restore{m, m.ProjectAnchors ? m.ProjectAnchors->Base : nullptr,
              m.ProjectSelfLinks ? m.ProjectSelfLinks->Base : nullptr};
    if (m.ProjectAnchors) {
        m.ProjectAnchors->Project = stored;
        m.ProjectAnchors->Base = &base;
    }
    if (m.ProjectSelfLinks) {
        m.ProjectSelfLinks->Project = stored;
        m.ProjectSelfLinks->Base = &base;
    }
    // Never set: this path runs to its end and cannot be cancelled.
    const std::atomic<bool> cancelled{false};
    RunAfterCrawlSteps(data, &project, false, cancelled, progress, onError);
    // The count is taken after the steps and before the save, so the stored project carries it.
    project.SetPageCount(Internal200PageCount(data.PageStore));
    SaveProjectToDB(data, project, base, &progress);
    if (onSaved) onSaved();
    // An in-memory project ends here, after onSaved has been called, because it has no stored
    // links to index.
    if (!stored || !base.Ready()) return;
    if (HasCrawlIndexes(project.ID, base)) return;
    // Once everything above is written: a build running meanwhile gives way to each write and
    // starts over. (A crawl's end that marked the project saved itself may have started one.)
    StartLinkTargetIndexBuild(base, project.ID);
    WaitLinkTargetIndexBuild();
    // The wait gives no result that is looked at, so the indexes themselves are checked to tell a
    // finished build from a failed one.
    if (!HasCrawlIndexes(project.ID, base))
        throw std::runtime_error("the indexes of the project's links were not built");
}

void RunAfterCrawlSteps(
    TProjectData& data, const TProject* project, bool reloadNodes, const std::atomic<bool>& cancelled,
    TProgress2Model& progress,
    const std::function<void(const std::string& step, const std::string& error)>& onError) {
    // A failing step is reported under its caption, or as "nameUpdatingStats" when it has none,
    // and the following steps still run. onError is called without a check, so it must hold a
    // function.
    auto step = [&](const char* caption, auto f) {
        if (caption) progress.CaptionSync(caption);
        progress.StepIt1();
        try {
            f();
        } catch (const std::exception& e) {
            onError(caption ? caption : "nameUpdatingStats", e.what());
        }
    };
    TFilteredPageList& store = data.PageStore;
    step(nullptr, [&] {
        // Recomputing the limit flags writes the pages: the write lock, not a read lock.
        {
            TWriteLock w(store);
            store.ReCalculateStats();
        }
        CountMissingRobots(data, project);
        RecountDupH1(data, true);
    });
    step("nameFindCanonChains", [&] { UpdateChainCounters(data); });
    step("nameUpdIncominLinks", [&] {
        TReadLock r(store);
        const int total = store.Items().HTMLInternal200Count();
        progress.SetMax2(total);
        int orphans = 0;
        // Counts the orphans: internal HTML pages answering 200 that no internal link leads to.
        // The page type is tested first because the cast to TURIHTML is valid only for such pages.
        // The total is read under the same lock as the walk, so the progress maximum fits the
        // pages visited.
        store.Items().ForEach([&](TURIItem* p) {
            if (p->GetPageType() != ptHTML || !p->IsInternal200()) return;
            progress.StepIt2();
            if (static_cast<TURIHTML*>(p)->IncomingIntLinks() == 0) ++orphans;
        });
        TPageModel& m = data;
        if (m.PlainStats) m.PlainStats->Links().SetValue(1, orphans);
        if (m.CanonicalStats) m.CanonicalStats->Links().SetValue(1, orphans);
    });
    step("nameUpdNodes", [&] {
        TNodesList& graph = data.ProjectNodesList;
        // Either the link graph is rebuilt from scratch or only the depths of the existing one are
        // settled. The rebuild is the one step that is given the cancel flag; the others run
        // whatever it says.
        if (reloadNodes) {
            RebuildLinkGraph(store, graph, cancelled, &progress);
        } else {
            SettleGraphDepths(store, graph);
        }
    });
}

}  // namespace kes
