#pragma once
// Logic of the scraping rule editor and tester: what a rule row shows for its query type, the
// names a rule set may take, the tester's extraction choices, fetching the page to try a rule
// on and running one rule on it.
#include <string>
#include <vector>

#include "foundation/scrap_rules.h"

namespace kes {

// A rule row's controls for the rule's type.
struct TScrapRuleRowState {
    bool ExtractVisible = true;
    bool ExtractEnabled = true;
    std::vector<std::string> ExtractEntries;  // language keys
    int ExtractIndex = 0;
    bool AttributeVisible = false;
    bool Valid = false;
    // A valid-looking rule that needs Java where there is none: kept, saved, skipped by crawls.
    bool NeedsJava = false;
    // Its check needs Java, which was not to be started here: ask again with mayStartJava on
    // a worker (the verdict is remembered, so a later ask answers at once).
    bool Checking = false;
    // What the query engine found wrong when not Valid; NeedsJavaText() or "checking…" for
    // the two states above.
    std::string Reason;
};
// mayStartJava false: a rule whose check would start Java is shown as Checking.
TScrapRuleRowState ScrapRuleRowState(const TScrapRule* rule, bool mayStartJava = true);

// Empty when the trimmed name may name a new set (or the renamed set); else the language key
// of the reason ("nameNameExists"). A blank name gives "" and *blank true: nothing happens.
std::string CheckRuleSetName(const TScrapRulesSets& sets, const std::string& name, bool* blank = nullptr);

// The tester's extraction buttons for a rule type: text, outer HTML, inner HTML, any part.
struct TTesterExtractButtons {
    bool Attribute = false;
    bool Text = false, Outer = false, Inner = false, Any = false;
};
TTesterExtractButtons TesterExtractButtons(TScrapQueryType type);
// The first enabled and checked of text, outer, inner, any part: 0..3; 4 when none.
int TesterExtractMode(const TTesterExtractButtons& enabled, const bool checked[4]);

struct TTesterFetch {
    int Code = 0;       // HTTP status; 0 when the request failed
    std::string Text;   // the page decoded to UTF-8 (only for 200)
    std::string Error;  // why the request failed
};
// One page fetched as the crawler fetches a single page, with the settings' user agent,
// headers, proxy and time-out. Any thread.
TTesterFetch FetchPageForTester(const std::string& url);

struct TTesterRun {
    std::string ErrorKey;   // a refusal shown as a warning (language key); empty when it ran
    std::string Reason;     // what the query engine found wrong with the query, with ErrorKey
    std::string ErrorText;  // what the query engine said, shown in the result
    std::vector<std::string> Lines;
    // Shown with Lines: the rule ran, and a crawl would keep only these (the rest was cut).
    std::string CutReason;
};
TTesterRun RunScrapRuleTest(const std::string& html, const TScrapRule& rule, bool unique);

}  // namespace kes
