#include "ui/control/crawl_start_steps.h"

#include <memory>

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/favicon_fetch.h"
#include "foundation/lang_msg.h"
#include "foundation/projects_table.h"
#include "foundation/scrap_rules.h"
#include "foundation/scraping_engine.h"
#include "ui/control/background_step.h"
#include "ui/control/controller_texts.h"
#include "ui/control/detached_step.h"

namespace kes {

bool ScrapRulesAllowStart(TConfig& cfg, IScrapRuleWarnings* warnings) {
    // Rules that will not run are not checked.
    if (!cfg.UseScrapRules) return true;
    const TScrapRuleSet* set = cfg.ScrapRulesSets.ActiveRuleSet();
    return !set || set->CheckRulesValid(true, warnings);
}

namespace {

// What the check of a set's rules found: as TScrapRuleSet::CheckRulesValid, in order, the first
// empty or invalid rule with its warning. Unchecked: without mayStartJava, a rule only the
// helper can judge comes first; the rules after it are not looked at.
struct TRulesVerdict {
    enum TResult { Valid, Invalid, Unchecked } Result = Valid;
    std::string Text, Caption;
};

TRulesVerdict CheckRules(const TScrapRuleSet& set, bool mayStartJava) {
    TRulesVerdict out;
    for (int i = 0; i < set.Count(); ++i) {
        const TScrapRule& rule = set[i];
        std::string reason;
        const TScrapRuleCheck check = CheckScrapRule(rule, &reason, mayStartJava);
        if (check == TScrapRuleCheck::Unchecked) {
            out.Result = TRulesVerdict::Unchecked;
            return out;
        }
        if (check != TScrapRuleCheck::Invalid) continue;
        out.Result = TRulesVerdict::Invalid;
        const bool blank = rule.Query().find_first_not_of(" \t\r\n\f\v") == std::string::npos;
        // The engine's reason (a syntax error) follows the message.
        out.Text = GetLangMsg(blank ? "nameQueryEmpty2" : "nameInvalidQuery2");
        if (!blank && !reason.empty()) out.Text += "\n" + reason;
        out.Caption = FillPattern(GetLangMsg("nameRuleError"), rule.Name());
        return out;
    }
    return out;
}

void ShowRuleWarning(const TRulesVerdict& verdict, IScrapRuleWarnings* warnings) {
    if (IScrapRuleWarnings* box = warnings ? warnings : ScrapRuleWarnings())
        box->ShowRuleWarning(verdict.Text, verdict.Caption);
}

}  // namespace

TRulesCheck CheckScrapRulesForStart(TDetachedStep& step, TConfig& cfg, std::function<void(bool allowed)> done,
                                    IScrapRuleWarnings* warnings) {
    if (!cfg.UseScrapRules) return TRulesCheck::Allowed;
    const TScrapRuleSet* set = cfg.ScrapRulesSets.ActiveRuleSet();
    if (!set) return TRulesCheck::Allowed;
    const TRulesVerdict quick = CheckRules(*set, false);
    if (quick.Result == TRulesVerdict::Valid) return TRulesCheck::Allowed;
    if (quick.Result == TRulesVerdict::Invalid) {
        ShowRuleWarning(quick, warnings);
        return TRulesCheck::Refused;
    }
    // The worker checks a copy: the settings may change while the helper starts.
    auto rules = std::make_shared<const TScrapRuleSet>(*set);
    auto verdict = std::make_shared<TRulesVerdict>();
    const bool started =
        step.Run([rules, verdict](const std::atomic<bool>&,
                                  const TDetachedStep::TReport&) { *verdict = CheckRules(*rules, true); },
                 {},
                 [verdict, warnings, done = std::move(done)](const std::string& error) {
                     if (!error.empty()) *verdict = {TRulesVerdict::Invalid, error, GetLangMsg("Error")};
                     if (verdict->Result != TRulesVerdict::Valid) ShowRuleWarning(*verdict, warnings);
                     done(verdict->Result == TRulesVerdict::Valid);
                 });
    return started ? TRulesCheck::Checking : TRulesCheck::Refused;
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
