#include "ui/control/crawl_start_steps.h"

#include <memory>

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/favicon_fetch.h"
#include "foundation/projects_table.h"
#include "foundation/scrap_rules.h"
#include "foundation/scraping_engine.h"
#include "ui/control/background_step.h"

namespace kes {

bool ScrapRulesAllowStart(TConfig& cfg, IScrapRuleWarnings* warnings) {
    // Rules that will not run are not checked.
    if (!cfg.UseScrapRules) return true;
    const TScrapRuleSet* set = cfg.ScrapRulesSets.ActiveRuleSet();
    return !set || set->CheckRulesValid(true, warnings);
}

void PrepareCrawlStart(TProject& project, TScanMode mode, TConfig& cfg, TBase& base,
                       const std::filesystem::path& cookiesDir, TScrapingReport& report) {
    if ((mode == smFullScan || mode == smAppendLinks) && cfg.UseScrapRules)
        if (const TScrapRuleSet* set = cfg.ScrapRulesSets.ActiveRuleSet()) {
            // Only a crawl from nothing drops the records of the pages scraped before.
            if (mode == smFullScan && !project.IsPaused())
                report.SetRulesCount(set->Count());
            else
                report.KeepRulesCount(set->Count());
        }
    if (!project.InMemory() && project.Mode() == pmRegular && cfg.CookiesMode == cookPersistent)
        RestoreProjectCookies(project, cookiesDir, base);
}

std::unique_ptr<TCURLHTTP> NewCrawlClient(const TConfig& cfg, const TProject& project) {
    std::unique_ptr<TCURLHTTP> client;
    if (cfg.UseCustomHeaders) {
        const std::vector<std::string> headers = cfg.CustomHeaders.Headers();
        client = std::make_unique<TCURLHTTP>(&headers, cookNone, "");
    } else {
        client = std::make_unique<TCURLHTTP>(nullptr, cookNone, "");
    }
    client->SetUserAgent(cfg.UserAgentForCurl(&project));
    client->SetTimeout(cfg.RequestTimeout());
    ApplyRandomProxy(*client, cfg);
    return client;
}

void FetchProjectFavicon(TBackgroundStep& step, const TProject& project, std::shared_ptr<const TConfig> cfg,
                         std::function<void(std::vector<unsigned char> icon)> done) {
    if (project.InMemory() || project.Mode() != pmRegular || project.ScanMode != smFullScan || step.Busy() ||
        !cfg)
        return;
    // The worker has its own copy: the project may go while it runs.
    auto copy = std::make_shared<TProject>();
    copy->SetURL(project.URL());
    copy->ScanMode = smFullScan;
    copy->ID = project.ID;
    step.Run(
        [copy, cfg] {
            // The icon is one more request of the crawl: it goes the crawl's way, or not at all.
            FetchSiteFavicon(*copy, [copy, cfg] { return NewCrawlClient(*cfg, *copy); });
        },
        [copy, done = std::move(done)](const std::string&) { done(std::move(copy->IconStream)); });
}

}  // namespace kes
