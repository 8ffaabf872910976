/*
 * Scrapes one page with the rule set it names, or else the configuration's active one, and passes
 * the result to the page's report. Without a report or rules it returns -1.
 */
#include "crawler/scraping_hook.h"

#include "crawler/page_text.h"
#include "foundation/config.h"
#include "foundation/scraping_engine.h"

namespace kes {

namespace {
int ScrapWithEngine(const TScrapPageInput& page) {
    if (!page.Report) return -1;
    // Holds the clone in the fallback case, so set stays valid after sets goes out of scope.
    std::unique_ptr<TScrapRuleSet> own;
    const TScrapRuleSet* set = page.RuleSet;
    if (!set) {
        TScrapRulesSets sets = ConfigSnapshot()->ScrapRulesSets;
        if (TScrapRuleSet* active = sets.ActiveRuleSet()) own = active->Clone();
        set = own.get();
    }
    if (!set || set->Count() == 0) return -1;
    TScrapingEngine engine;
    std::unique_ptr<TURLScrapingTaskInfo> info =
        engine.ScrapPage(page.RawContentOriginal, page.Charset, *set, false, std::string(page.URL));
    return page.Report->Add(std::move(info));
}
}  // namespace

void InstallScrapingHandler() {
    SetScrapDataHandler(ScrapWithEngine);
}

}  // namespace kes
