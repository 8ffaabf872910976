#pragma once
// The main window's projects: the list, the current project, loading its saved tables on a
// worker when it becomes current, and deleting projects. Part of TMainController, which owns
// it and answers for the working status, the database and the window (see TControllerContext).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/project.h"
#include "ui/control/controller_context.h"

namespace kes {

class TProjectsController : private TControllerPart {
public:
    explicit TProjectsController(const TControllerContext& context);
    TProjectsController(const TProjectsController&) = delete;
    TProjectsController& operator=(const TProjectsController&) = delete;

    TProjectList& List() { return projects_; }
    const TProjectList& List() const { return projects_; }
    TProject* Current() const { return current_; }
    void Reload();
    // Makes a project current (only while idle) and loads its saved tables on a worker.
    void SetCurrent(TProject* value);
    // The user picks another project. A URL list crawled in memory goes with the switch and
    // cannot be had back, so the user is asked first; No keeps the list. True when switched.
    bool Choose(TProject* value);
    // The current project is a URL list held in memory only.
    bool HoldsUnsavedList() const;
    // Before anything opens another project: a URL list held in memory only would be lost, so
    // the user is asked; `question` names the step that would follow (the key of its text).
    // True when the current project may be left.
    bool MayLeaveCurrent(const char* question = "nameURLListNotSaved");
    // The load's Cancel: only while a project is loading.
    void CancelLoad();
    bool Loading() const { return loading_; }
    // While loading: the pages are in and shown; the link graph follows.
    bool PagesIn() const { return pagesIn_; }
    // Runs on the worker once the page tables are read, before their counts.
    std::function<void()> AfterPagesRead;
    // Runs on the worker just before the link graph is built.
    std::function<void()> BeforeGraphLoad;
    // Set while a load is cancelled or the window goes; the completion steps watch it too.
    std::atomic<bool>& LoadCancelled() { return loadCancelled_; }
    // Asks, then deletes the projects under the busy pointer.
    void Delete(const std::vector<TProject*>& projects);
    // The projects top to bottom as the window's list shows them (groups first, the list's
    // sort); unset, the list's own order. What it gives is only compared with the list.
    std::function<std::vector<TProject*>()> ShownOrder;
    // Every project of the list: those shown, in their order, then the rest in the list's.
    std::vector<TProject*> InShownOrder() const;

    // A project for a URL typed in the URL field that matches none in the list: saved to the
    // database and added to the list, or held in memory only. Null when it could not be saved.
    TProject* AddTyped(const std::string& url, bool memory);
    // A loose set of URLs, crawled in memory and never saved.
    TProject* AddLinkSet(const std::string& firstURL);
    // Several sites at once, a line each (AddProjectsFromList), then the list again. The
    // project of the first line when that line was a valid site, else null.
    TProject* AddSites(const std::vector<std::string>& lines);
    // Sites found by a tool: those not in the list yet become projects; those listed are
    // left alone without a word.
    void AddFoundSites(const std::vector<std::string>& urls);
    // Writes the project's row (name, group, counts) under the database's lock; a project held
    // in memory has none. Throws EDatabaseError.
    void SaveRow(TProject& p);
    // The project's page count after pages were removed, kept in its row too; a failed write
    // goes to the log.
    void StorePageCount(TProject& p, int count);

    // The engine's view of the current project: its domain, tables and crawl rules.
    void ApplyState(TProject* p);
    // The window goes: a running load is told to stop, and the engine forgets the project.
    void Shutdown();

private:
    void MakeCurrent(TProject* p);
    void StartFromClearedSettings();
    void WaitForMetaDataFiling();
    void DropVolatile();
    void LoadSettings(TProject* p);
    bool NeedsTableLoad(const TProject* p) const;
    void StartTableLoad(TProject* p);
    void OnPagesLoaded(const std::string& error);
    void OnLoadFinished(const std::string& error);
    void BuildMissingLinkTargetIndex(const TProject& p);
    void StoreLoadedPageCount(TProject* p);
    void ResolveCutWork(TProject* p);
    void FinishSwitch();
    bool DeleteOne(TProject* p);

    TProjectList projects_;
    TProject* current_ = nullptr;
    std::unique_ptr<TProject> volatileProject_;  // an in-memory or links-set project, owned here
    std::atomic<bool> loadCancelled_{false};
    bool loading_ = false;
    bool pagesIn_ = false;
    // The images the pages of cut-off work lead to and it never fetched: found by the load's
    // worker, offered as the load ends.
    std::map<std::string, TCutRow> cutImages_;
};

}  // namespace kes
