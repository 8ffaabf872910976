#include "ui/control/projects_controller.h"

#include <chrono>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "crawler/chains.h"
#include "crawler/robots.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/projects_table.h"
#include "foundation/scraping_engine.h"
#include "foundation/url_functions.h"
#include "model/anchors.h"
#include "model/extracted_table.h"
#include "model/free_apart.h"
#include "model/image_element_rows.h"
#include "model/link_graph.h"
#include "model/link_recount.h"
#include "model/link_rows.h"
#include "model/link_targets.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/meta_data_pusher.h"
#include "model/node_link_rows.h"
#include "model/nodes_writer.h"
#include "model/page_anchors.h"
#include "model/page_model.h"
#include "model/page_removal.h"
#include "model/pages_table.h"
#include "model/project_counts.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/stored_vocabulary.h"
#include "model/target_marks.h"
#include "platform/main_loop.h"
#include "ui/control/add_sites.h"
#include "ui/control/chain_counters.h"
#include "ui/control/controller_texts.h"
#include "ui/control/cut_pages.h"
#include "ui/control/link_graph_rebuild.h"
#include "ui/control/main_controller.h"
#include "ui/control/project_tables.h"

namespace kes {

TProjectsController::TProjectsController(const TControllerContext& context) : TControllerPart(context) {
    projects_.SortField = psfName;
}

void TProjectsController::Shutdown() {
    loadCancelled_ = true;
    data_.ProjectLoadCancelled = true;
}

// ---- the list ------------------------------------------------------------------------------

void TProjectsController::Reload() {
    TProject* keep = current_;
    const std::int64_t keepID = keep && !keep->InMemory() ? keep->ID : 0;
    if (keep && !keep->InMemory()) current_ = nullptr;
    projects_.Clear();
    if (status_.DatabaseOpen()) {
        try {
            TLoadProjectsResult r = LoadProjects(projects_, AppConfig(), base_);
            if (r.Dropped > 0) log_.Add(Lvl_Warning, r.Message);
        } catch (const std::exception& e) {
            log_.Add(Lvl_Error, "DB Error", e.what());
        }
    }
    if (keepID) current_ = projects_.ProjectByID(keepID);
    view_.ProjectsChanged();
}

TProject* TProjectsController::AddSites(const std::vector<std::string>& lines) {
    std::string firstSite;
    try {
        if (status_.DatabaseOpen()) firstSite = AddProjectsFromList(lines, projects_, base_, log_.Handler());
    } catch (const std::exception& e) {
        log_.Add(Lvl_Error, GetLangMsg("Project adding"), e.what());
    }
    Reload();
    if (firstSite.empty()) return nullptr;
    for (const auto& p : projects_.Items())
        if (p->SiteKey() == firstSite) return p.get();
    return nullptr;
}

void TProjectsController::AddFoundSites(const std::vector<std::string>& urls) {
    // Sites already in the list are left out quietly: the tool found them, the user did not ask.
    std::vector<std::string> fresh;
    for (const std::string& url : urls)
        if (!projects_.FindByURL(url)) fresh.push_back(url);
    AddSites(fresh);
}

void TProjectsController::SaveRow(TProject& p) {
    if (p.InMemory()) return;
    TBaseLock lk(base_);
    SaveProject(p, base_);
}

void TProjectsController::StorePageCount(TProject& p, int count) {
    p.SetPageCount(count);
    if (p.InMemory() || !status_.DatabaseOpen()) return;
    try {
        SaveRow(p);
    } catch (const std::exception& e) {
        log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
    }
}

TProject* TProjectsController::AddTyped(const std::string& url, bool memory) {
    if (current_) SetCurrent(nullptr);
    TProject* p = nullptr;
    if (memory) {
        volatileProject_ = std::make_unique<TProject>();
        volatileProject_->SetURL(url);
        volatileProject_->SetInMemory(true);
        p = volatileProject_.get();
    } else {
        std::int64_t id = 0;
        try {
            TProject probe;
            probe.SetURL(url);
            TBaseLock lk(base_);
            SaveProject(probe, base_);
            id = probe.ID;
        } catch (const std::exception& e) {
            log_.Add(Lvl_Error, "Project not added: " + std::string(e.what()));
            return nullptr;
        }
        auto added = std::make_unique<TProject>();
        added->SetURL(url);
        added->ID = id;
        p = projects_.Add(std::move(added));
        log_.Add(Lvl_Project_Add, FillPattern(GetLangMsg("Project \"%s\" has been added"), p->DisplayName()));
        view_.ProjectsChanged();
    }
    StartFromClearedSettings();
    MakeCurrent(p);
    // The field shows the new project's address, as choosing a project does.
    view_.SetUrlText(p->URL());
    return p;
}

TProject* TProjectsController::AddLinkSet(const std::string& firstURL) {
    auto p = std::make_unique<TProject>();
    p->SetMode(pmLinksSet);
    p->SetURL(firstURL);
    SetCurrent(nullptr);
    volatileProject_ = std::move(p);
    StartFromClearedSettings();
    MakeCurrent(volatileProject_.get());
    return current_;
}

// A new project has no settings of its own yet: none of the last project's rules (its include
// folder, login, user agent) carry over into it.
void TProjectsController::StartFromClearedSettings() {
    AppConfig().ClearProject();
    PublishConfigSnapshot();
}

void TProjectsController::MakeCurrent(TProject* p) {
    current_ = p;
    // The grid's robots.txt line column reads the lines of the project it shows.
    BuildNumberedRobotsLines(p ? p->Robots : std::vector<std::string>());
    AppConfig().LastProjectID = p && !p->InMemory() ? p->ID : 0;
    ApplyState(p);
    view_.CurrentProjectChanged();
}

void TProjectsController::DropVolatile() {
    if (current_ && current_ == volatileProject_.get()) {
        current_ = nullptr;
        volatileProject_.reset();
    }
}

// ---- the engine's view of the current project ----------------------------------------------

void TProjectsController::ApplyState(TProject* p) {
    TPageModel& m = data_;
    if (p) {
        const TConfig& cfg = AppConfig();
        m.SetCurrentProjectDomain(p->SiteKey(), cfg.SubdomainsAsInternal);
        m.ProjectRootURL = GetSiteRootURL(p->URL());
        m.PagesTableName =
            p->InMemory() ? std::string() : PagesTableNameByID(static_cast<std::uint32_t>(p->ID));
        m.Settings.CheckRelCanonical = cfg.CheckRelCanonical;
        SetCurrentProjectMode(p->Mode());
        data_.PageStore.RespectCanonical =
            p->Mode() == pmRegular && (p->ScanMode == smFullScan || p->ScanMode == smAppendLinks);
    } else {
        SetCurrentProjectMode(pmNone);
    }
    TProject* stored = p && !p->InMemory() ? p : nullptr;
    SetVocabulariesProject(m, stored);
    data_.ProjectNodesList.SetProject(p);
    if (m.ProjectAnchors) m.ProjectAnchors->Project = stored;
    if (m.ProjectSelfLinks) m.ProjectSelfLinks->Project = stored;
}

// ---- switching and loading -----------------------------------------------------------------

void TProjectsController::SetCurrent(TProject* value) {
    if (!status_.PagesSettled() || value == current_) return;
    status_.RefreshStatus(true);
    status_.SetWorkingStatus(wsLoadingDB);
    data_.CloseProject();
    DropVolatile();
    MakeCurrent(value);
    if (!value) {
        view_.SetUrlText({});  // a deleted or closed project's address goes with it
        FinishSwitch();
        return;
    }
    LoadSettings(value);
    loadCancelled_ = false;
    cutImages_.clear();
    data_.ProjectLoadCancelled = false;
    // A rescan or Delete URL cut off left the pages it had not reached: those open (below).
    if (value->TablesStatus == ptsNotSaved && value->Cut.Kind == ckNone)
        log_.Add(Lvl_Error, GetLangMsg("Error"),
                 FillPattern(GetLangMsg("nameProjectNotSaved"), value->DisplayName()));
    view_.SetUrlText(value->Mode() == pmRegular ? value->URL() : std::string());
    if (!NeedsTableLoad(value)) {
        FinishSwitch();
        return;
    }
    StartTableLoad(value);
}

bool TProjectsController::HoldsUnsavedList() const {
    return current_ && current_ == volatileProject_.get() && current_->Mode() == pmLinksSet;
}

bool TProjectsController::MayLeaveCurrent(const char* question) {
    return !HoldsUnsavedList() ||
           view_.AskYesNoDefaultNo(GetLangMsg("nameURLListNotSavedCaption"), GetLangMsg(question));
}

bool TProjectsController::Choose(TProject* value) {
    if (value == current_) return true;
    if (!status_.PagesSettled()) return false;
    if (!MayLeaveCurrent()) return false;
    SetCurrent(value);
    return current_ == value;
}

void TProjectsController::LoadSettings(TProject* p) {
    if (p->InMemory() || !status_.DatabaseOpen()) return;
    try {
        AppConfig().LoadProjectSettings(p->ID, base_);
        PublishConfigSnapshot();
    } catch (const std::exception& e) {
        log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
    }
}

bool TProjectsController::NeedsTableLoad(const TProject* p) const {
    return !p->InMemory() && (p->TablesStatus != ptsNotSaved || p->Cut.Kind != ckNone) &&
           p->Mode() == pmRegular && p->ScanMode == smNone && status_.DatabaseOpen();
}

void TProjectsController::StartTableLoad(TProject* project) {
    TProgress2Model& progress = progressModel_;
    progress.Clear();
    progress.SetMax1(8);
    progress.CaptionSync("nameLoadPages");
    view_.ShowProgress(true);
    project->DBLoadError = false;
    project->LastDBError.clear();
    loading_ = true;
    pagesIn_ = false;
    auto result = std::make_shared<TLoadResult>();
    TBase& base = base_;
    const bool started = step_.Run(
        [this, project, result, &base, &progress, cut = project->Cut.Kind != ckNone] {
            // Work on chosen pages cut off between its pages: the graph rows naming a page
            // that went are dropped before the graph is made from them.
            if (cut) {
                try {
                    DropRowsOfMissingPages(*project, base);
                    // The count saved before the work is not the rows it left.
                    CountGraphRows(*project, base);
                } catch (const std::exception& e) {
                    result->DBError = e.what();
                }
            }
            const std::string repairError = result->DBError;
            *result = LoadProjectTables(data_, *project, base, loadCancelled_, progress);
            if (result->DBError.empty()) result->DBError = repairError;
            if (AfterPagesRead) AfterPagesRead();
            WaitForMetaDataFiling();
            if (loadCancelled_ || HasNoCrawlToLoad(*project)) return;
            // Quick beside the tables, and the rows and counts then agree from the start.
            {
                TWriteLock w(data_.PageStore);
                data_.PageStore.ReCalculateStats();
            }
            CountMissingRobots(data_, project);
            RecountDupH1(data_, true);
            UpdateChainCounters(data_);
        },
        [this, project, result](const std::string& error) {
            if (project != current_) return;
            if (!result->DBError.empty()) {
                project->LastDBError = result->DBError;
                project->DBLoadError = true;
            }
            if (!result->OtherError.empty()) log_.Add(Lvl_Error, GetLangMsg("Error"), result->OtherError);
            OnPagesLoaded(error);
        });
    if (!started) {
        loading_ = false;
        FinishSwitch();
    }
}

// The loaded pages' titles, descriptions and H1 texts are filed on the meta-data feed's thread:
// the duplicate counts wait for them, and a cancelled load drops the rest.
void TProjectsController::WaitForMetaDataFiling() {
    TMetaDataPusher* pusher = data_.MetaDataPusher.get();
    if (!pusher || !pusher->Started()) return;
    while (!pusher->WaitIdle(std::chrono::milliseconds(300)))
        if (loadCancelled_) pusher->Clear();
    if (loadCancelled_) pusher->Clear();
}

// The pages and their statistics are in: the grid shows them while the link graph is built on
// a worker. The project stays loading (its commands off) until the graph is in.
void TProjectsController::OnPagesLoaded(const std::string& error) {
    TProject* project = current_;
    if (!error.empty() || loadCancelled_ || HasNoCrawlToLoad(*project)) {
        OnLoadFinished(error);
        return;
    }
    pagesIn_ = true;
    view_.HideProgress();
    view_.PagesChanged();
    view_.StateChanged();
    TProgress2Model& progress = progressModel_;
    const TConfig& cfg = AppConfig();
    const TLinkRecountRules rules{.CheckXRobots = cfg.CheckXRobots,
                                  .CheckMetaRobots = cfg.CheckMetaRobots,
                                  .CheckRelNoFollow = cfg.CheckRelNoFollow,
                                  .StartURL = project->URL()};
    const TCutKind cut = project->Cut.Kind;
    const bool finishCut = (cut == ckRescan || cut == ckAppend) && !project->DBLoadError;
    const bool anyCut = cut != ckNone && !project->DBLoadError;
    const bool finishDelete = cut == ckDelete && !project->DBLoadError;
    const bool includeExternal = cfg.IncludeExternal;
    const bool started = step_.Run(
        [this, &progress, project, rules, finishCut, anyCut, finishDelete, includeExternal] {
            if (BeforeGraphLoad) BeforeGraphLoad();
            if (loadCancelled_) return;
            try {
                RebuildLinkGraph(data_.PageStore, data_.ProjectNodesList, loadCancelled_, &progress);
            } catch (const std::exception& e) {
                // The graph stays empty rather than half built, and the failure is reported.
                TNodesList& g = data_.ProjectNodesList;
                g.Lock();
                g.Clear();
                g.Unlock();
                throw std::runtime_error(std::string("Link graph: ") + e.what());
            }
            // Work cut off after it had stored pages ends here as it would have ended then.
            if (finishCut && !loadCancelled_) {
                try {
                    FinishCutWork(*project, data_.PageStore, data_.ProjectNodesList, base_, rules);
                    CountGraphRows(*project, base_);
                    cutImages_ = ImagesLeftByCutWork(*project, data_.PageStore, base_);
                    DropImageElementRows(project->ID, base_);
                } catch (const std::exception& e) {
                    throw std::runtime_error(std::string("Cut-off work: ") + e.what());
                }
            }
            // A Delete URL cut off let go of none of its pages in the noindex lines: none of the
            // pages the project lost may stay a source there. Nor may a row keep one as the page
            // it was found on, as the removal's end leaves them (pages a rescan lost and that are
            // offered still come back under their IDs, and stay the rows' sources).
            if (finishDelete && !loadCancelled_) {
                try {
                    DropNoIndexSources(
                        project->ID, [this](std::int32_t id) { return !data_.PageStore.ItemByID(id); },
                        base_);
                    const std::unordered_set<std::int32_t> gone =
                        SourcesNotHeld(data_.PageStore, project->Cut.KeptIDs());
                    WriteReleasedSources(*project, gone, ReleaseRemovedSources(data_.PageStore, gone), base_);
                } catch (const std::exception& e) {
                    throw std::runtime_error(std::string("Cut-off work: ") + e.what());
                }
            }
            // Work cut off may have written a canonical or x-default target anew, or taken it
            // out, before the pages naming it followed.
            if (anyCut && !loadCancelled_) {
                try {
                    FollowTargetMarks(data_.PageStore, includeExternal, project->DBPagesTableName(),
                                      project->InMemory() ? nullptr : &base_);
                } catch (const std::exception& e) {
                    throw std::runtime_error(std::string("Cut-off work: ") + e.what());
                }
            }
            // The anchor statistics were saved before the cut-off work changed the pages' rows.
            if (anyCut && !loadCancelled_ && data_.ProjectAnchors) {
                try {
                    if (RecountAnchorsFromRows(*project, *data_.ProjectAnchors, base_))
                        project->Metrics.AnchorsCount =
                            static_cast<std::int32_t>(data_.ProjectAnchors->Size());
                } catch (const std::exception& e) {
                    throw std::runtime_error(std::string("Anchor statistics: ") + e.what());
                }
            }
        },
        [this, project](const std::string& derivedError) {
            if (project != current_) return;
            OnLoadFinished(derivedError);
        });
    if (!started) OnLoadFinished({});
}

// A crawl that was killed before its end left the links and graph tables without the indexes
// it builds at its end; without them, every list of links to a page reads the whole table.
void TProjectsController::BuildMissingLinkTargetIndex(const TProject& p) {
    TBase& base = base_;
    if (!base.Ready() || p.DBLoadError) return;
    try {
        if (!HasCrawlIndexes(p.ID, base)) StartLinkTargetIndexBuild(base, p.ID);
    } catch (const std::exception& e) {
        log_.Add(Lvl_Warning, GetLangMsg("Error") + " (" + p.SiteKey() + ")", e.what());
    }
}

void TProjectsController::OnLoadFinished(const std::string& error) {
    loading_ = false;
    pagesIn_ = false;
    TProject* p = current_;
    if (!error.empty()) log_.Add(Lvl_Error, GetLangMsg("Error") + " (" + p->SiteKey() + ")", error);
    if (loadCancelled_) {
        // Cancel drops what was read; the project keeps its paused state and saved queue.
        data_.ClearProjectData();
    } else if (!HasNoCrawlToLoad(*p)) {
        if (p->Cut.Kind != ckNone && error.empty() && !p->DBLoadError) ResolveCutWork(p);
        StoreLoadedPageCount(p);
        BuildMissingLinkTargetIndex(*p);
    }
    if (!loadCancelled_) {
        const std::string offer = CutPagesOfferLine(*p);
        if (!offer.empty()) log_.Add(Lvl_Warning, GetLangMsg("URL scanning"), offer);
    }
    if (p->DBLoadError && (p->TablesStatus != ptsNotSaved || p->Cut.Kind != ckNone))
        log_.Add(Lvl_Error, GetLangMsg("Error") + " (" + p->SiteKey() + ")",
                 GetLangMsg("nameDBRescan") + (p->LastDBError.empty() ? "" : ": " + p->LastDBError));
    view_.PagesChanged();
    FinishSwitch();
}

// The project holds what the cut-off work left: that is said, what a rescan lost is kept for a
// rescan, and the project is stored as saved with the pages it holds.
void TProjectsController::ResolveCutWork(TProject* p) {
    const std::string line = kes::ResolveCutWork(*p, data_.PageStore, cutImages_);
    cutImages_.clear();
    if (!line.empty()) log_.Add(Lvl_Warning, GetLangMsg("Warning") + " (" + p->DisplayName() + ")", line);
    p->TablesStatus = ptsAllSaved;
    p->SetPageCount(Internal200PageCount(data_.PageStore));
    CountHeldPages(*p, data_.PageStore);
    try {
        TBaseLock lk(base_);
        TTransaction t(base_);
        SaveProject(*p, base_);
        SaveProjectCut(*p, base_);
        SetProjectWrt(p, base_);
        t.Commit();
    } catch (const std::exception& e) {
        log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
    }
}

// The loaded pages are the truth: a count the list shows wrong, or the project keeps, is
// corrected and saved.
void TProjectsController::StoreLoadedPageCount(TProject* p) {
    const int count = Internal200PageCount(data_.PageStore);
    const std::int32_t kept = p->Metrics.PagesCount.load();
    CountHeldPages(*p, data_.PageStore);
    if ((count == p->PageCount() && kept == p->Metrics.PagesCount.load()) || !status_.DatabaseOpen()) return;
    // A list that names pages the tables do not hold is told, not shown as an empty project.
    if (count == 0 && count != p->PageCount())
        log_.Add(Lvl_Warning, GetLangMsg("Error") + " (" + p->DisplayName() + ")",
                 FillPattern(GetLangMsg("nameProjectNoPages"), std::to_string(p->PageCount())));
    p->SetPageCount(count);
    try {
        TBaseLock lk(base_);
        SaveProject(*p, base_);
    } catch (const std::exception& e) {
        log_.Add(Lvl_Error, GetLangMsg("Error"), e.what());
    }
}

void TProjectsController::FinishSwitch() {
    view_.HideProgress();
    status_.SetWorkingStatus(wsIdle);
    view_.CurrentProjectChanged();
    status_.RefreshStatus(true);
}

void TProjectsController::CancelLoad() {
    if (status_.WorkingStatus() != wsLoadingDB) return;
    loadCancelled_ = true;
    data_.ProjectLoadCancelled = true;
}

// ---- deleting ------------------------------------------------------------------------------

void TProjectsController::Delete(const std::vector<TProject*>& projects) {
    if (!status_.PagesSettled() || projects.empty() || !status_.DatabaseOpen()) return;
    const std::string question =
        projects.size() == 1
            ? FillPattern(GetLangMsg("Do you want to delete the project?"), projects.front()->DisplayName())
            : FillPattern(GetLangMsg("Do you want to delete selected projects (%d)?"),
                          std::to_string(projects.size()));
    if (!view_.AskOkCancel(GetLangMsg("Project deleting"), question)) return;
    log_.Add(Lvl_Warning, GetLangMsg("Project deleting"), GetLangMsg("Deleting selected projects"));
    view_.BusyWhile([&] {
        int deleted = 0;
        for (TProject* p : projects) {
            if (!p) continue;
            if (!DeleteOne(p)) break;
            ++deleted;
        }
        if (deleted) Reload();
    });
}

std::vector<TProject*> TProjectsController::InShownOrder() const {
    std::vector<TProject*> r;
    std::set<const TProject*> taken;
    if (ShownOrder)
        for (TProject* shown : ShownOrder())
            for (const auto& p : projects_.Items())
                if (p.get() == shown && taken.insert(shown).second) r.push_back(p.get());
    for (const auto& p : projects_.Items())
        if (!taken.contains(p.get())) r.push_back(p.get());
    return r;
}

// The project's row and every table of it; false (and logged) when the database refused.
bool TProjectsController::DeleteOne(TProject* p) {
    const std::string name = p->DisplayName();
    try {
        if (p == current_) SetCurrent(nullptr);
        TBase& base = base_;
        TBaseLock lk(base);
        DeleteProject(*p, base);
        SetVocabulariesProject(data_, p);
        DropProjectVocabularies(data_, base);
        SetVocabulariesProject(data_, nullptr);
        TSelfLinks sl;
        sl.Project = p;
        sl.DeleteDBTable();
        DropKeywordsTable(p, &base);
        DropExtractedTable(*p, base);
        DropPageAnchorsTable(*p, base);
        DropImageElementRows(p->ID, base);
    } catch (const std::exception& e) {
        log_.Add(Lvl_Error, GetLangMsg("Project deleting"), name + ": " + e.what());
        return false;
    }
    log_.Add(Lvl_Info, GetLangMsg("Project deleting"),
             FillPattern(GetLangMsg("The project \"%s\" was deleted"), name));
    projects_.Delete(p);
    return true;
}

}  // namespace kes
