#include "ui/control/site_structure_job.h"

#include "foundation/project.h"

namespace kes {

TSiteStructureJob::TSiteStructureJob(TProjectData& data) : data_(data) {
    data_.AddReader(this);
}

TSiteStructureJob::~TSiteStructureJob() {
    data_.RemoveReader(this);
    step_.Cancel();
    step_.Join();
}

void TSiteStructureJob::Start(const TProject& project) {
    sortColumn_ = 0;
    descending_ = false;
    Build(project);
}

void TSiteStructureJob::Sort(int column, bool descending) {
    sortColumn_ = column;
    descending_ = descending;
    tree_.Sort(column, descending);
}

void TSiteStructureJob::Build(const TProject& project) {
    step_.Cancel();
    wanted_ = true;
    due_ = false;
    auto built = std::make_shared<TSiteStructure>();
    TFilteredPageList* store = &data_.PageStore;
    const std::string domain = project.SiteKey(), rootURL = project.URL();
    step_.Run(
        [built, store, domain, rootURL](const std::atomic<bool>& stop) {
            const std::vector<TSiteStructure::TPagePath> pages = TSiteStructure::Collect(*store, &stop);
            if (stop.load()) return;
            built->BuildFrom(pages, domain, rootURL, store, &stop);
        },
        [this, built](const std::string& error) {
            // A failed build leaves the tree as it was.
            if (!error.empty()) return;
            tree_ = std::move(*built);
            if (sortColumn_ != 0 || descending_) tree_.Sort(sortColumn_, descending_);
            Changed();
        });
}

void TSiteStructureJob::Clear() {
    step_.Cancel();
    wanted_ = false;
    due_ = false;
    tree_.Clear();
    Changed();
}

void TSiteStructureJob::PagesSettled(const TProject* project) {
    if (!due_ || step_.Busy()) return;
    if (!project) {
        Clear();
        return;
    }
    Build(*project);
}

void TSiteStructureJob::ProjectDataGoing() {
    // The tree and a build under way belong to the data that goes.
    Clear();
}

void TSiteStructureJob::PagesGoing(const std::vector<TURIItem*>&) {
    // A build would read the store while pages leave it: it is dropped and made again afterwards.
    // The tree on show names pages by ID only and stays until then.
    if (step_.Busy()) step_.Cancel();
}

void TSiteStructureJob::PagesRemoved() {
    if (wanted_) due_ = true;
}

}  // namespace kes
