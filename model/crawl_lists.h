#pragma once
// Process-wide ways into the loaded project's data, for code that is not handed the owner
// (TProjectData) by reference: each reaches the one owner.
#include "model/project_data.h"

namespace kes {

inline TFilteredPageList& PageStore() {
    return ProjectData().PageStore;
}
inline TLockedHashedStringList& NotWrittenURLs() {
    return ProjectData().NotWrittenURLs;
}
inline TPendingSourcePages& PendingSourcePages() {
    return ProjectData().PendingSourcePages;
}
inline TNodesList& ProjectNodesList() {
    return ProjectData().ProjectNodesList;
}
inline TCanonicalChains& CanonicalChains() {
    return ProjectData().CanonicalChains;
}
inline TSimpleRedirectList& RedirectChainList() {
    return ProjectData().RedirectChainList;
}
inline TScrapingReport& ScrapingReport() {
    return ProjectData().ScrapingReport;
}

}  // namespace kes
