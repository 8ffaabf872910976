/*
 * Backs the scraping rule editor and its tester. ScrapRuleRowState turns a rule into the state of
 * its row, and CheckRuleSetName vets the name of a rule set. In the tester, FetchPageForTester
 * loads a page as decoded text, which RunScrapRuleTest can then take as its html; both report
 * failure in their result. The row and the test share CheckScrapRule, so they judge a rule by the
 * same check.
 */
#include "ui/control/scrap_rule_edit.h"

#include <exception>

#include "crawler/page_parser.h"
#include "crawler/parsed_links.h"
#include "foundation/config.h"
#include "foundation/include_exclude.h"
#include "foundation/lang_msg.h"
#include "foundation/scraping_engine.h"
#include "model/uri_item.h"

namespace kes {

TScrapRuleRowState ScrapRuleRowState(const TScrapRule* rule, bool mayStartJava) {
    TScrapRuleRowState st;
    const std::vector<std::string> three{"nameSimpleText", "nameExternalHTML", "nameInternalHTML"};
    st.ExtractEntries = three;
    if (!rule) return st;
    switch (rule->QueryType()) {
        case qtRegEx:
            st.ExtractEnabled = false;
            // A regular expression has a single choice, so the entry list is replaced and the
            // index points at its only item.
            st.ExtractEntries = {"nameAnyPart"};
            st.ExtractIndex = 0;
            break;
        case qtDefault:
            break;
        default:
            // A stored type outside the three entries falls back to the first, so the index always
            // fits the list.
            st.ExtractIndex = rule->ExtractType() >= 0 && rule->ExtractType() <= 2 ? rule->ExtractType() : 0;
            st.AttributeVisible = rule->QueryType() == qtCssPath;
            break;
    }
    // A blank query returns before the check, so a row still being filled in carries no reason for
    // refusal.
    if (Trim(rule->Query()).empty()) return st;
    const TScrapRuleCheck check = CheckScrapRule(*rule, &st.Reason, mayStartJava);
    st.Valid = check == TScrapRuleCheck::Valid;
    st.NeedsJava = check == TScrapRuleCheck::NeedsJava;
    st.Checking = check == TScrapRuleCheck::Unchecked;
    if (st.Valid) st.Reason.clear();
    return st;
}

std::string CheckRuleSetName(const TScrapRulesSets& sets, const std::string& name, bool* blank) {
    const std::string t = Trim(name);
    // A blank name and a free name both return an empty text; only this flag tells them apart.
    if (blank) *blank = t.empty();
    if (t.empty()) return {};
    for (int i = 0; i < sets.Count(); ++i)
        if (sets[i].Name() == t) return "nameNameExists";
    return {};
}

TTesterExtractButtons TesterExtractButtons(TScrapQueryType type) {
    TTesterExtractButtons b;
    b.Attribute = type == qtCssPath;
    const bool query = type == qtXPath || type == qtXQuery || type == qtCssPath || type == qtTemplate;
    b.Text = b.Outer = b.Inner = query;
    b.Any = type == qtRegEx;
    return b;
}

// Returns the position of the first button that is both enabled and checked, or 4 for none. A Text
// button left checked under a regular expression is skipped because it is disabled, so a checked
// Any gives 3.
int TesterExtractMode(const TTesterExtractButtons& enabled, const bool checked[4]) {
    const bool on[4] = {enabled.Text, enabled.Outer, enabled.Inner, enabled.Any};
    for (int i = 0; i < 4; ++i)
        if (on[i] && checked[i]) return i;
    return 4;
}

TTesterFetch FetchPageForTester(const std::string& url) {
    TTesterFetch out;
    try {
        auto cfg = ConfigSnapshot();
        // The agent a crawl of this page's site sends, so a site that answers by agent shows
        // the tester what the crawler gets.
        TProject site;
        site.SetURL(url);
        TPageParser parser(cookNone, "", cfg, cfg->UserAgentForCurl(&site));
        parser.SinglePageMode = true;
        parser.SetProjectURL(url, pmRegular);
        TParsedLinkList links;
        parser.Links = &links;
        auto item = parser.Parse(url);
        // No item means no answer, which becomes code 0 and leads to the parser's error message
        // below. Another code, such as 404, is returned with neither text nor error.
        out.Code = item ? item->Code : 0;
        if (out.Code == 200) {
            // A page outside the project is fetched but not parsed: take the client's body then.
            std::string_view raw = parser.RawContentOriginal();
            if (raw.empty()) raw = parser.Curl().Content();
            std::string charset = parser.Charset();
            if (charset.empty()) {
                const std::string& type = parser.PageData().ContentType;
                const auto at = type.find("charset=");
                // 8 is the length of "charset=", so "text/html; charset=utf-8" yields "utf-8".
                if (at != std::string::npos) charset = Trim(type.substr(at + 8));
            }
            out.Text = DecodeScrapText(raw, charset);
        } else if (out.Code == 0)
            out.Error = parser.PageData().LastErrorMessage;
    } catch (const std::exception& e) {
        // The exception may come after the code was set, for instance while decoding, so it is
        // reset to mark the fetch as failed.
        out.Code = 0;
        out.Error = e.what();
    }
    return out;
}

// The tests run from the cheapest to the full one and the first failure ends the run, so a result
// carries one error. ErrorKey holds a language key, ErrorText a finished text.
TTesterRun RunScrapRuleTest(const std::string& html, const TScrapRule& rule, bool unique) {
    TTesterRun run;
    if (html.empty()) {
        run.ErrorKey = "nameLoadHTML";
        return run;
    }
    if (Trim(rule.Query()).empty()) {
        run.ErrorKey = "nameQueryEmpt";
        return run;
    }
    const TScrapRuleCheck check = CheckScrapRule(rule, &run.Reason);
    if (check == TScrapRuleCheck::NeedsJava) {
        // A valid rule this machine cannot run: the result says what to install.
        run.Reason.clear();
        run.ErrorText = GetLangMsg(NeedsJavaText());
        return run;
    }
    if (check != TScrapRuleCheck::Valid) {
        run.ErrorKey = rule.QueryType() == qtTemplate ? "nameInvalidTemplateText"
                       : rule.QueryType() == qtRegEx  ? "nameInvalidRegExp"
                                                      : "nameInvalidRule";
        return run;
    }
    // A regular expression is exempt, as it offers no choice of extraction.
    if (rule.QueryType() != qtRegEx &&
        (rule.ExtractType() < etTextContent || rule.ExtractType() > etAnyPart)) {
        run.ErrorKey = "nameInvalidExtraction";
        return run;
    }
    TSRStringList results;
    std::string error;
    bool cut = false;
    if (!ApplyScrapRule(std::string_view(html), rule, results, unique, "utf-8", &error, &cut)) {
        run.ErrorText = error.empty() ? "error" : error;
        return run;
    }
    run.Lines = results.Items();
    // A run cut short still counts as a success: the lines found are kept, and error then holds
    // the reason for the cut.
    if (cut) run.CutReason = error;
    return run;
}

}  // namespace kes
