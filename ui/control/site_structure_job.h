#pragma once
// The site structure tree of the open project, built on a worker so a site of many thousand
// pages never holds the window. The pages' paths are copied under the store's lock, the tree is
// built without it, and the result reaches the main thread as a posted call, dropped when a newer
// build, a removal of pages or another project made it stale. A tree that was built is built
// again from the pages left once a removal (Delete URL, a rescan) has ended and the owner says the
// pages have settled, so it never lists pages the project no longer holds for longer than that.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/project_data.h"
#include "ui/control/background_step.h"
#include "ui/control/site_structure.h"

namespace kes {

class TProject;

class TSiteStructureJob : private IProjectDataReader {
public:
    explicit TSiteStructureJob(TProjectData& data);
    ~TSiteStructureJob() override;
    TSiteStructureJob(const TSiteStructureJob&) = delete;
    TSiteStructureJob& operator=(const TSiteStructureJob&) = delete;

    // Main thread. Builds the tree of the project's pages, in caption order; a build still running
    // is dropped.
    void Start(const TProject& project);
    // Main thread. Orders the tree by a column (TSiteStructure::Sort; the view is told by its
    // caller, rows moved rather than built anew); a tree built again after a removal keeps that
    // order.
    void Sort(int column, bool descending);
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return descending_; }
    // Main thread. Drops the tree and any build (another project, none).
    void Clear();
    // Main thread, the owner's notice that the pages have settled: starts the build a finished
    // removal asked for (project: the loaded one, null for none).
    void PagesSettled(const TProject* project);

    bool Running() const { return step_.Busy(); }
    // A removal ended since the tree was built: it is built again once the pages have settled.
    bool RebuildDue() const { return due_; }
    const TSiteStructure& Tree() const { return tree_; }
    // Main thread: the tree changed (built, built again, emptied).
    std::function<void()> OnChanged;

private:
    void Build(const TProject& project);
    void ProjectDataGoing() override;
    void ProjectDataCleared() override {}
    void PagesGoing(const std::vector<TURIItem*>& pages) override;
    void PagesRemoved() override;
    void Changed() {
        if (OnChanged) OnChanged();
    }

    TProjectData& data_;
    TSiteStructure tree_;
    TBackgroundStep step_;
    bool wanted_ = false;  // a tree is shown or being built: a removal builds it again
    bool due_ = false;
    int sortColumn_ = 0;
    bool descending_ = false;
};

}  // namespace kes
