#include "ui/control/crawl_start_steps.h"

#include <memory>

#include "foundation/config.h"
#include "foundation/projects_table.h"
#include "foundation/scrap_rules.h"
#include "foundation/scraping_engine.h"
#include "ui/control/background_step.h"

namespace kes {

bool ScrapRulesAllowStart(TConfig& cfg, IScrapRuleWarnings* warnings) {
    const TScrapRuleSet* set = cfg.ScrapRulesSets.ActiveRuleSet();
    return !set || set->CheckRulesValid(true, warnings);
}

void PrepareCrawlStart(TProject& project, TScanMode mode, TConfig& cfg, TBase& base,
                       const std::filesystem::path& cookiesDir) {
    if ((mode == smFullScan || mode == smAppendLinks) && cfg.UseScrapRules)
        if (const TScrapRuleSet* set = cfg.ScrapRulesSets.ActiveRuleSet())
            ScrapingReport().SetRulesCount(set->Count());
    if (!project.InMemory() && project.Mode() == pmRegular && cfg.CookiesMode == cookPersistent)
        RestoreProjectCookies(project, cookiesDir, base);
}

void FetchProjectFavicon(TBackgroundStep& step, const TProject& project,
                         std::function<void(std::vector<unsigned char> icon)> done) {
    if (project.InMemory() || project.Mode() != pmRegular || project.ScanMode != smFullScan || step.Busy())
        return;
    // The worker has its own copy: the project may go while it runs.
    auto copy = std::make_shared<TProject>();
    copy->SetURL(project.URL());
    copy->ScanMode = smFullScan;
    step.Run([copy] { copy->UpdateFavicon(); },
             [copy, done = std::move(done)](const std::string&) { done(std::move(copy->IconStream)); });
}

}  // namespace kes
