#pragma once
// The steps around a crawl's start that are not the session's own: the scraping rules are
// checked before anything changes, the scraping report counts the rules the crawl applies,
// the project's stored cookies become the crawl's cookie jar, and the site's icon is fetched
// for the projects panel.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/project.h"

namespace kes {

class TBase;
class TBackgroundStep;
class TDetachedStep;
class TConfig;
class TCURLHTTP;
class IScrapRuleWarnings;
class TScrapingReport;

// False when the crawl scrapes and the active rule set has an invalid rule: its check has shown
// why. Rules that only need Java do not stop the start (the crawl skips them and says so).
bool ScrapRulesAllowStart(TConfig& cfg, IScrapRuleWarnings* warnings = nullptr);

// The same check for a start from the window, which must not wait for the XPath 3.1/XQuery
// helper to start (seconds, the first time). What can be judged at once is; a rule only the
// helper can judge, and has not judged before, is checked on step's worker, and done runs on
// the main thread with the verdict once the warning of a rule that stops the start has been
// shown. A run of step the window walks away from leaves the helper to start on its own.
enum class TRulesCheck { Allowed, Refused, Checking };
TRulesCheck CheckScrapRulesForStart(TDetachedStep& step, TConfig& cfg, std::function<void(bool allowed)> done,
                                    IScrapRuleWarnings* warnings = nullptr);

// Just before the pool starts: a whole-site or appending crawl that scrapes counts the active
// set's rules in the scraping report; with the "project's stored cookies" mode a stored
// project's saved jar is written out for the crawl (a project without one starts with an
// empty jar, saved when the project is).
void PrepareCrawlStart(TProject& project, TScanMode mode, TConfig& cfg, TBase& base,
                       const std::filesystem::path& cookiesDir, TScrapingReport& report);

// A client that asks the site as the crawl does: through the crawl's proxy, with its user
// agent, custom headers and time-out. Raises EProxyError when proxies are on and none is usable.
std::unique_ptr<TCURLHTTP> NewCrawlClient(const TConfig& cfg, const TProject& project);

// A fresh whole-site crawl of a stored project fetches the site's icon on a worker, with the
// crawl's settings cfg; done runs on the main thread with the icon's bytes (empty when there
// is none).
void FetchProjectFavicon(TBackgroundStep& step, const TProject& project, std::shared_ptr<const TConfig> cfg,
                         std::function<void(std::vector<unsigned char> icon)> done);

}  // namespace kes
