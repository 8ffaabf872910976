/*
 * Answers the window's questions from the one TProjectData it refers to, without copies of its
 * own, so that data must outlive this object and the references handed out. The methods are const,
 * yet some change the data behind them: anchor arrays, statistics and translated texts are
 * refreshed in place.
 */
#include "ui/control/loaded_data.h"

#include "foundation/lang_msg.h"
#include "model/anchors.h"
#include "model/project_data.h"
#include "ui/control/seo_stats_rows.h"

namespace kes {

TFilteredPageList& TLoadedData::Pages() const {
    return data_.PageStore;
}

const TCanonicalChains& TLoadedData::CanonicalChains() const {
    return data_.CanonicalChains;
}

const TSimpleRedirectList& TLoadedData::RedirectChains() const {
    return data_.RedirectChainList;
}

const TSharedLinkList* TLoadedData::InMemoryLinks() const {
    // A bare pointer: the project data keeps ownership.
    return data_.InMemoryLinkList.get();
}

std::vector<int> TLoadedData::ScrapingRuleMaxima() const {
    return data_.ScrapingReport.MaxRuleResults();
}

bool TLoadedData::HasScrapingResults() const {
    return data_.ScrapingReport.Count() > 0;
}

std::vector<std::pair<std::string, std::int32_t>> TLoadedData::AnchorCounts(bool byLength) const {
    if (!data_.ProjectAnchors) return {};
    TAnchors& a = *data_.ProjectAnchors;
    // Both arrays are brought up to date before either is read. The word-count one is returned as
    // the update left it; the by-use one is sorted first.
    a.UpdateAnchorsArrays();
    if (byLength) return a.AnchorsWorldCountArray;
    a.SortAnchorsArrayDesc();
    return a.AnchorsCountArray;
}

TStats& TLoadedData::RefreshedStats() const {
    UpdateMetaStats(data_);
    return data_.CurrentStats();
}

std::string TLoadedData::ContentTypeText(int index) const {
    return data_.SimpleContentTypeVocabulary ? data_.SimpleContentTypeVocabulary->GetString(index)
                                             : std::string();
}

void TLoadedData::TranslateEngineTexts() const {
    const std::string no = GetLangMsg("nameNo");
    // Kept by position: 0 yes, 1 x-robots, 2 robots, 3 both. Reordering would change which text an
    // index gives.
    data_.IndexabilityTexts = {GetLangMsg("nameYes"), no + " (x-robots)", no + " (robots)",
                               no + " (robots, x-robots)"};
    data_.PRStatusNoLinks = GetLangMsg("nameNoLinks");
    data_.PRStatusHanging = GetLangMsg("nameHanging");
    data_.StatusTimeOut = GetLangMsg("nameTimeOut");
}

}  // namespace kes
