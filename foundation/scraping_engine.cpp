/*
 * Runs a set of scraping rules against one page and gathers what the rules found over a crawl. Raw
 * bytes are decoded to UTF-8 and parsed into a page once, each rule then runs on it through the
 * regex or query layer, and its values pass a per-page bound before they land in a list. A rule
 * that fails or is cut leaves its reason beside its values. The finished task goes into the
 * report, which keeps, under one mutex, the tasks, the column width of each rule and the failure
 * tallies that the log lines at the end are made from.
 */
#include "foundation/scraping_engine.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "foundation/lang_msg.h"
#include "foundation/number_format.h"
#include "foundation/query_reasons.h"
#include "foundation/scrap_regex.h"
#include "html/xquery_engine.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace kes {

namespace {

// Whole numbers lose their fraction: 3.0 gives "3", while 2.5 gives the shortest text that reads
// back as the same double. The 1e18 limit keeps the cast inside the range of long long; larger
// values go through to_chars.
std::string NumberText(double v) {
    if (std::floor(v) == v && std::fabs(v) < 1e18) return std::to_string(static_cast<long long>(v));
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The result columns one rule's entry on a page needs: a failed rule has one for its reason.
int ColumnsOf(const TScrapRuleResult& r) {
    // A failed rule with no values gives 1, a cut rule with five values and a reason gives 5, and
    // a rule that ran and found nothing gives 0.
    return std::max(r.RuleResult.Count(), r.Error.empty() ? 0 : 1);
}

// etAnyPart and etUnknown both end in AnyPart, so a rule loaded with an unrecognised number still
// extracts something.
TExtractKind ExtractKindOf(TScrapExtractType e) {
    switch (e) {
        case etTextContent:
            return TExtractKind::TextContent;
        case etOuterHTML:
            return TExtractKind::OuterHTML;
        case etInnerHTML:
            return TExtractKind::InnerHTML;
        default:
            return TExtractKind::AnyPart;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void TSRStringList::AddResult(std::string_view sResult, bool bChkUnique) {
    // The value is trimmed before it is tested, so blanks are dropped and values that differ only
    // in what is trimmed count as repeats.
    std::string_view t = TrimControls(sResult);
    if (t.empty()) return;
    std::string s(t);
    if (bChkUnique && set_.count(s)) return;
    // Filled even when uniqueness is not asked for, so a later call that does ask also sees the
    // values added before it. The copy into the set must come before the move into the list.
    set_.insert(s);
    items_.push_back(std::move(s));
}

const TSRStringList* TScrapRulesResult::GetByRuleNum(int aRuleNum) const {
    // Searched by number because a rule skipped for Java has no entry, so position and rule number
    // can differ. The pointer refers into this object and lasts no longer than the entry does.
    for (const auto& r : items_)
        if (r->RuleNum == aRuleNum) return &r->RuleResult;
    return nullptr;
}

int TScrapRulesResult::CountForRuleNum(int aRuleNum) const {
    const TSRStringList* l = GetByRuleNum(aRuleNum);
    return l ? l->Count() : 0;
}

std::string TScrapRulesResult::ErrorForRuleNum(int aRuleNum) const {
    // Not empty for a cut rule either; CutForRuleNum tells the two cases apart.
    for (const auto& r : items_)
        if (r->RuleNum == aRuleNum) return r->Error;
    return {};
}

bool TScrapRulesResult::CutForRuleNum(int aRuleNum) const {
    for (const auto& r : items_)
        if (r->RuleNum == aRuleNum) return r->Cut;
    return false;
}

std::string ScrapRuleErrorCellText(const std::string& reason) {
    return GetLangMsg("Error") + ": " + QueryReasonText(reason);
}

std::string ScrapRuleCutCellText(std::string_view value) {
    // A value can be up to the rule's whole byte bound: its start is enough to know it by.
    constexpr size_t kShown = 200;
    std::string out;
    if (value.size() > kShown) {
        // value[n] is the first byte left out. If a two-byte character fills bytes 199 and 200,
        // value[200] is a continuation byte and n drops to 199, so the whole character is left out
        // instead of half of it being shown. The size test above keeps this index in range.
        size_t n = kShown;
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
        out.assign(value.substr(0, n));
        out += "…";
    } else {
        out.assign(value);
    }
    if (!out.empty()) out += ' ';
    return out + "[" + ScrapRuleCutReason() + "]";
}

std::string TURLScrapingTaskInfo::GetResultText(int aRuleNum, int resultIndex) const {
    const TSRStringList* l = RulesResult.GetByRuleNum(aRuleNum);
    // Rules differ in how many values they have on a page, so asking past the end is normal and
    // gives an empty cell.
    if (!l || resultIndex < 0 || resultIndex >= l->Count()) return {};
    return (*l)[resultIndex];
}

std::string TURLScrapingTaskInfo::GetResultText(int aRuleNum) const {
    const TSRStringList* l = RulesResult.GetByRuleNum(aRuleNum);
    // The values are joined with nothing between them: "a" and "b" give "ab".
    std::string out;
    if (l)
        for (const auto& s : l->Items()) out += s;
    return out;
}

// ---------------------------------------------------------------------------------------------
void TScrapingReport::SetRulesCount(int aCount) {
    // Starts an empty report: indices handed out by Add before this no longer refer to their
    // tasks. A negative count is taken as 0.
    std::lock_guard lock(mutex_);
    tasks_.clear();
    failures_.clear();
    maxRuleResults_.assign(static_cast<size_t>(std::max(aCount, 0)), 0);
}

void TScrapingReport::KeepRulesCount(int aCount) {
    std::lock_guard lock(mutex_);
    // Only widens, and keeps the tasks and the widths known so far; a smaller count changes
    // nothing. Inside the branch aCount is positive, so the cast holds.
    if (static_cast<size_t>(std::max(aCount, 0)) > maxRuleResults_.size())
        maxRuleResults_.resize(static_cast<size_t>(aCount), 0);
}

void TScrapingReport::StartFailureCount() {
    std::lock_guard lock(mutex_);
    // Tasks and widths stay, so Failures afterwards covers just the pages added from here on.
    failures_.clear();
}

void TScrapingReport::Clear() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
    failures_.clear();
    maxRuleResults_.clear();
}

int TScrapingReport::Add(std::unique_ptr<TURLScrapingTaskInfo> sti) {
    // From here on the task is const and shared, which lets readers use it outside the lock. The
    // pointer must not be null, as it is read right below.
    std::shared_ptr<const TURLScrapingTaskInfo> task(std::move(sti));
    std::lock_guard lock(mutex_);
    for (int i = 0; i < task->RulesResult.Count(); ++i) {
        const auto& r = task->RulesResult[i];
        if (r.RuleNum >= 0 && static_cast<size_t>(r.RuleNum) < maxRuleResults_.size()) {
            int& m = maxRuleResults_[static_cast<size_t>(r.RuleNum)];
            // The width of a rule is its widest page: pages with 3, 5 and 2 values give 5. Rule
            // numbers beyond the current width list are left out of it.
            m = std::max(m, ColumnsOf(r));
        }
        // The upper limit bounds the resize below, which grows the list to whatever rule number
        // the task carries. Failures are counted even for rules the width list does not cover.
        if (!r.Error.empty() && r.RuleNum >= 0 && r.RuleNum < 100000) {
            if (failures_.size() <= static_cast<size_t>(r.RuleNum))
                failures_.resize(static_cast<size_t>(r.RuleNum) + 1);
            TRuleFailures& f = failures_[static_cast<size_t>(r.RuleNum)];
            f.RuleNum = r.RuleNum;
            if (r.Cut) {
                // The old value of the counter is 0 only on the first such page, so the first
                // reason is kept and later ones just raise the count. Cut pages are tallied apart
                // from failed ones.
                if (f.CutPages++ == 0) f.CutReason = r.Error;
            } else if (f.Pages++ == 0) {
                f.FirstReason = r.Error;
            }
        }
    }
    tasks_.push_back(std::move(task));
    // The index stays good for Get until the report is cleared or its rules are set anew.
    return static_cast<int>(tasks_.size()) - 1;
}

// Works out the widths afresh from the chosen tasks alone, so they can shrink as well as grow.
// Unknown indices are skipped and repeated ones do no harm, since only maxima are taken. The
// result is true only when the widths changed, which lets a caller leave its columns alone
// otherwise.
bool TScrapingReport::CountRuleResultsOf(const std::vector<std::int32_t>& indices) {
    std::lock_guard lock(mutex_);
    std::vector<int> counts;
    for (const std::int32_t index : indices) {
        if (index < 0 || static_cast<size_t>(index) >= tasks_.size()) continue;
        const TScrapRulesResult& rules = tasks_[static_cast<size_t>(index)]->RulesResult;
        for (int i = 0; i < rules.Count(); ++i) {
            const TScrapRuleResult& r = rules[i];
            if (r.RuleNum < 0) continue;
            const size_t rule = static_cast<size_t>(r.RuleNum);
            // Grows to hold this rule but never shrinks: after rule 4 the size is 5, and rule 1
            // leaves it at 5. Rules from kMaxCountedRules on get no slot, which the next test
            // catches.
            counts.resize(std::max(counts.size(), std::min(rule + 1, static_cast<size_t>(kMaxCountedRules))),
                          0);
            if (rule < counts.size()) counts[rule] = std::max(counts[rule], ColumnsOf(r));
        }
    }
    if (counts == maxRuleResults_) return false;
    // The new list ends at the highest rule number found, so it can be shorter than the count set
    // before; KeepRulesCount widens it again.
    maxRuleResults_ = std::move(counts);
    return true;
}

int TScrapingReport::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(tasks_.size());
}

std::shared_ptr<const TURLScrapingTaskInfo> TScrapingReport::Get(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= tasks_.size()) return nullptr;
    // The caller shares ownership, so the task stays alive even if the report is cleared
    // meanwhile.
    return tasks_[static_cast<size_t>(index)];
}

std::vector<int> TScrapingReport::MaxRuleResults() const {
    std::lock_guard lock(mutex_);
    return maxRuleResults_;
}

int TScrapingReport::MaxRuleResult(int ruleNum) const {
    std::lock_guard lock(mutex_);
    if (ruleNum < 0 || static_cast<size_t>(ruleNum) >= maxRuleResults_.size()) return 0;
    return maxRuleResults_[static_cast<size_t>(ruleNum)];
}

std::vector<TScrapingReport::TRuleFailures> TScrapingReport::Failures() const {
    std::lock_guard lock(mutex_);
    std::vector<TRuleFailures> out;
    for (const auto& f : failures_)
        if (f.Pages > 0 || f.CutPages > 0) out.push_back(f);
    return out;
}

std::string TScrapingReport::GetResultText(int index, int ruleNum, int resultIndex) const {
    // The lock is held only while the pointer is fetched; the text is then read from the const
    // task.
    auto task = Get(index);
    return task ? task->GetResultText(ruleNum, resultIndex) : std::string();
}

// ---------------------------------------------------------------------------------------------
std::string RemoveEscapedQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both the backslash and the quote go: say \"hi\" becomes say hi. A backslash before
        // anything else, or at the very end, is kept.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string MultiByteToUnicode(std::string_view text, int codePage) {
    if (text.empty()) return {};
    // Conversion descriptors per thread and code page: iconv_t is not thread-safe.
    struct Descriptors : std::unordered_map<int, iconv_t> {
        ~Descriptors() {
            for (auto& [cp, cd] : *this)
                if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    };
    thread_local Descriptors descriptors;
    auto it = descriptors.find(codePage);
    if (it == descriptors.end()) {
        std::string from = "CP" + std::to_string(codePage);
        // A failed open is stored too, so an unsupported code page is tried once per thread and
        // falls back to repairing the text as UTF-8 each time.
        it = descriptors.emplace(codePage, iconv_open("UTF-8", from.c_str())).first;
    }
    iconv_t cd = it->second;
    if (cd == reinterpret_cast<iconv_t>(-1)) return RepairUtf8(text);
    // The descriptor is reused, so any state left by the previous conversion is reset first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // Three output bytes for each input byte plus a little spare, 46 for 10 bytes of input; the
    // loop doubles the buffer if that is not enough.
    out.resize(text.size() * 3 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // iconv moves both pointers and both counters as it goes, so after an error the loop
        // resumes exactly where conversion stopped.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            // Resizing can move the buffer, so the write position is kept as an offset and turned
            // back into a pointer afterwards.
            size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // A byte the code page does not define.
        if (outLeft < 3) {
            size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            outLeft = out.size() - used;
        }
        // Writes U+FFFD in UTF-8 for the offending byte and steps over it. Every pass through here
        // uses up one input byte, so the loop ends even on input that is bad throughout.
        std::memcpy(dst, "\xEF\xBF\xBD", 3);
        dst += 3;
        outLeft -= 3;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
}

std::string DecodeScrapText(std::string_view raw, std::string_view charset) {
    std::string cs = UpperAscii(charset);
    // Names are looked for inside the text, so a whole header value such as "text/html;
    // charset=windows-1251" works. Declared UTF-8 is repaired rather than rejected.
    if (cs.find("UTF8") != std::string::npos || cs.find("UTF-8") != std::string::npos) return RepairUtf8(raw);
    if (cs.find("WINDOWS-1251") != std::string::npos) return MultiByteToUnicode(raw, 1251);
    if (cs.find("WINDOWS-1252") != std::string::npos) return MultiByteToUnicode(raw, 1252);
    // With no charset, or one not matched above, the bytes decide: valid UTF-8 is taken as it is
    // and the rest is read as 1252.
    if (IsValidUtf8(raw)) return std::string(raw);
    return MultiByteToUnicode(raw, 1252);
}

// ---------------------------------------------------------------------------------------------
TScrapPage::TScrapPage(std::string_view rawBody, std::string_view charset)
    : doc_(std::make_unique<THtmlQueryDocument>(DecodeScrapText(rawBody, charset))) {}

std::unique_ptr<TScrapPage> TScrapPage::FromUtf8(std::string text) {
    std::unique_ptr<TScrapPage> p(new TScrapPage());
    // No charset is guessed here; the text is taken as UTF-8 and only repaired.
    p->doc_ = std::make_unique<THtmlQueryDocument>(RepairUtf8(text));
    return p;
}

// ---------------------------------------------------------------------------------------------
std::unique_ptr<TSRStringList> ParseQueryResultJSON(const std::string& text, bool checkUnique,
                                                    std::string* error) {
    auto list = std::make_unique<TSRStringList>();
    // No answer is an empty list, not an error; null is returned only for text that does not parse
    // or is not an array.
    if (text.empty() || text == "null") return list;
    nlohmann::json js;
    try {
        js = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = GetLangMsg("ОШИБКА разбора JSON ответа: ") + e.what();
        return nullptr;
    }
    if (!js.is_array()) {
        if (error) *error = GetLangMsg("ОШИБКА JSON ответа: не массив");
        return nullptr;
    }
    // For example [true, 3, 2.50, null] gives "True", "3" and "2.5". Nulls, objects and nested
    // arrays are passed over without an error.
    for (const auto& el : js) {
        if (el.is_boolean())
            list->AddResult(el.get<bool>() ? "True" : "False", checkUnique);
        else if (el.is_number_integer())
            list->AddResult(el.dump(), checkUnique);
        else if (el.is_number_float())
            list->AddResult(NumberText(el.get<double>()), checkUnique);
        else if (el.is_string())
            list->AddResult(el.get_ref<const std::string&>(), checkUnique);
    }
    return list;
}

namespace {

// The query layer's reason in the user's language, where it gives one to translate.
std::string QueryReason(const TQueryAnswer& a) {
    if (a.ErrorPattern.empty()) return QueryReasonText(a.Error);
    // The pattern is translated before the arguments are filled in, since the translation is
    // looked up by the bare pattern. Arguments after the second are not used.
    const std::string pattern = GetLangMsg(a.ErrorPattern);
    const auto& v = a.ErrorArgs;
    switch (v.size()) {
        case 0:
            return FormatLangText(pattern, {});
        case 1:
            return FormatLangText(pattern, {v[0]});
        default:
            return FormatLangText(pattern, {v[0], v[1]});
    }
}

// Adds a rule's results up to what one rule keeps for one page; a value that crosses the
// byte bound is kept up to it (whole characters), and everything after it is cut.
class TBoundedResults {
public:
    TBoundedResults(TSRStringList& list, bool checkUnique) : list_(list), unique_(checkUnique) {
        // Values already in the list count towards the bound, so it holds for the list as a whole
        // and not for this call alone.
        for (const auto& v : list_.Items()) bytes_ += v.size();
    }
    void Add(std::string_view v) {
        // Once cut, even a short value that would fit is refused, so what is kept is an unbroken
        // run from the start of the results.
        if (cut_) return;
        const int before = list_.Count();
        if (before >= kMaxRuleValuesPerPage) {
            // Only a value the list keeps counts: blanks and repeats are dropped anyway.
            TSRStringList probe;
            // The probe puts the value through the same trimming as the real list, so a blank
            // gives no entry and a repeat can be compared in its stored form. Only a value that
            // would have been added marks the rule as cut.
            probe.AddResult(v, false);
            if (probe.Count() && !(unique_ && list_.Contains(probe[0]))) cut_ = true;
            return;
        }
        // Trimming cannot make a value longer, so one that fits untrimmed needs no closer look.
        // Only when it seems too big is it trimmed and measured again.
        if (bytes_ + v.size() > kMaxRuleBytesPerPage) {
            std::string_view part = TrimControls(v);
            if (bytes_ + part.size() > kMaxRuleBytesPerPage) {
                size_t room = kMaxRuleBytesPerPage - bytes_;
                // Back to the start of a character.
                while (room > 0 && room < part.size() &&
                       (static_cast<unsigned char>(part[room]) & 0xC0) == 0x80)
                    --room;
                list_.AddResult(part.substr(0, room), unique_);
                cut_ = true;
                return;
            }
            v = part;
        }
        list_.AddResult(v, unique_);
        // The list may have dropped the value as blank or repeated, so bytes are counted only when
        // it grew, and by the stored length.
        if (list_.Count() > before) bytes_ += list_.Items().back().size();
    }
    bool Cut() const { return cut_; }
    // The query layer cut its answer short: what came after was left out as well.
    void SetCut() { cut_ = true; }

private:
    TSRStringList& list_;
    bool unique_;
    size_t bytes_ = 0;
    bool cut_ = false;
};

}  // namespace

std::string ScrapRuleCutReason() {
    return FormatLangText(
        GetLangMsg("cut: a rule keeps at most %s values and %s MB for one page; the rest of this page's were "
                   "left out"),
        {FormatCount(kMaxRuleValuesPerPage), std::to_string(kMaxRuleBytesPerPage >> 20)});
}

// Gives true for a cut rule as well, with the reason in error and cut set. After a run with
// nothing cut neither is written, so callers must start them off empty and false. After a failure
// results may hold part of the values, and it is for the caller to drop them.
bool ApplyScrapRule(TScrapPage& page, const TScrapRule& rule, TSRStringList& results, bool checkUnique,
                    std::string* error, bool* cut) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    TBoundedResults kept(results, checkUnique);
    auto ran = [&] {
        if (kept.Cut()) {
            if (error) *error = ScrapRuleCutReason();
            if (cut) *cut = true;
        }
        return true;
    };
    switch (rule.QueryType()) {
        case qtRegEx: {
            auto re = TScrapRegex::Cached(rule.Query());
            if (!re->Ok()) return fail(QueryReasonText("invalid regular expression: " + re->Error()));
            std::string why;
            // Matches are stored as they are found, so a search that stops halfway leaves the
            // earlier ones in results.
            bool ok = re->ForEachMatch(
                page.Text(), [&](std::string_view m) { kept.Add(m); }, &why);
            return ok ? ran() : fail(QueryReasonText("the regular expression search stopped: " + why));
        }
        case qtXPath:
        case qtXQuery:
        case qtCssPath:
        case qtTemplate: {
            TQueryAnswer ans;
            if (rule.QueryType() == qtTemplate) {
                // A template takes no attribute, so the rule's attribute has no effect here.
                ans = ProcessTemplate(page.Document(), rule.Query(), ExtractKindOf(rule.ExtractType()));
            } else {
                TQueryKind kind = rule.QueryType() == qtXPath    ? TQueryKind::XPath
                                  : rule.QueryType() == qtXQuery ? TQueryKind::XQuery
                                                                 : TQueryKind::CssPath;
                ans = ProcessQuery(page.Document(), rule.Query(), rule.Attribute(), kind,
                                   ExtractKindOf(rule.ExtractType()));
            }
            if (!ans.Ok) return fail(QueryReason(ans));
            std::string why;
            auto list = ParseQueryResultJSON(ans.Json, checkUnique, &why);
            if (!list) return fail(why);
            // The parsed list is unique only within itself; adding through kept also checks
            // against values results already held and applies the bounds.
            for (const auto& s : list->Items()) kept.Add(s);
            // Must follow the loop: once the cut mark is set Add ignores everything, and the
            // values that did arrive would be lost.
            if (ans.Cut) kept.SetCut();
            return ran();
        }
        default:
            // Reached for qtDefault, which is also what a saved rule with an unrecognised type
            // number loads as.
            return fail("the rule has no query type");
    }
}

bool ApplyScrapRule(std::string_view pageText, const TScrapRule& rule, TSRStringList& results,
                    bool checkUnique, std::string_view charset, std::string* error, bool* cut) {
    // The page is decoded and parsed anew on each call; to run several rules on one page, build a
    // TScrapPage once and use the overload above.
    TScrapPage page(pageText, charset);
    return ApplyScrapRule(page, rule, results, checkUnique, error, cut);
}

// ---------------------------------------------------------------------------------------------
std::string SkippedRulesLogLine(const TScrapRuleSet& set) {
    std::string names;
    int count = 0;
    for (int i = 0; i < set.Count(); ++i) {
        if (!ScrapRuleSkippedForJava(set[i])) continue;
        // The old count picks the separator, so two names come out as "a", "b", with the quotes
        // included.
        names += (count++ ? ", \"" : "\"") + set[i].Name() + "\"";
    }
    if (!count) return {};
    std::string why;
    // Called only for the reason it writes; the skipped rules found above already show that the
    // engine is not available.
    XQueryEngineAvailable(&why);
    return FormatLangText(
        GetLangMsg(count == 1 ? "Scraping rule %s is skipped in this crawl (XPath 3.1/XQuery): %s"
                              : "Scraping rules %s are skipped in this crawl (XPath 3.1/XQuery): %s"),
        {names, GetLangMsg(why)});
}

std::vector<std::string> RuleFailureLogLines(const TScrapingReport& report,
                                             const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (const auto& f : report.Failures()) {
        // A rule number with no name is shown counted from one: number 4 becomes "#5".
        const std::string name = f.RuleNum >= 0 && static_cast<size_t>(f.RuleNum) < names.size()
                                     ? names[static_cast<size_t>(f.RuleNum)]
                                     : "#" + std::to_string(f.RuleNum + 1);
        // "on 3 pages" takes its own case in some languages: a counted word of its own.
        const auto onPages = [](int n) {
            std::string pages = GetLangPlural("failed on pages", n);
            // Getting the key itself back means the language has no such word, so English is used:
            // "1 page", "3 pages".
            if (pages == "failed on pages") pages = n == 1 ? "page" : "pages";
            return std::to_string(n) + " " + pages;
        };
        if (f.Pages > 0)
            lines.push_back(
                FormatLangText(GetLangMsg("Scraping rule \"%s\" failed on %s; the first reason: %s"),
                               {name, onPages(f.Pages), QueryReasonText(f.FirstReason)}));
        // Not an else: a rule that failed on some pages and was cut on others gets two lines.
        if (f.CutPages > 0)
            lines.push_back(FormatLangText(GetLangMsg("Scraping rule \"%s\" was cut on %s: %s"),
                                           {name, onPages(f.CutPages), f.CutReason}));
    }
    return lines;
}

std::unique_ptr<TURLScrapingTaskInfo> TScrapingEngine::ScrapPage(TScrapPage& page, const TScrapRuleSet& set,
                                                                 bool checkUnique, const std::string& url) {
    auto info = std::make_unique<TURLScrapingTaskInfo>();
    for (int i = 0; i < set.Count(); ++i) {
        // Kept for a machine with Java; the crawl's start said so once.
        if (ScrapRuleSkippedForJava(set[i])) continue;
        auto r = std::make_unique<TScrapRuleResult>();
        // The rule's place in the set, which survives skipping: of rules 0, 1 and 2 with 1
        // skipped, the entries carry 0 and 2. Each entry has a list of its own, so uniqueness and
        // the bounds apply per rule and page.
        r->RuleNum = i;
        std::string why;
        bool cut = false;
        if (!ApplyScrapRule(page, set[i], r->RuleResult, checkUnique, &why, &cut)) {
            // An empty reason would make the failure look like a rule that ran and found nothing,
            // so some text is put in.
            if (why.empty()) why = "the rule could not run";
            r->RuleResult.Clear();  // a half-run rule shows its reason, not part of its values
            r->Error = why;
            // The task keeps the first failure only; later ones stay with their own rules. A cut
            // rule sets no message here and so does not make the page fail.
            if (info->ErrorMessage.empty()) info->ErrorMessage = why;
            std::string where = url.empty() ? std::string() : " (" + url + ")";
            LogMessage(Lvl_Warning, "Scraping rule \"" + set[i].Name() + "\" failed" + where + ": " + why);
        } else if (cut) {
            // It ran: its values up to the bound stay, and its reason says they were cut.
            r->Error = why;
            r->Cut = true;
        }
        // Counted after a failed rule's list is cleared, so the total covers only values that are
        // kept.
        info->RulesResult.TotalCount += r->RuleResult.Count();
        info->RulesResult.Add(std::move(r));
    }
    const bool failed = !info->ErrorMessage.empty();
    info->ErrorCode = failed ? -1 : 0;
    info->TaskResult = failed ? trSearchError : trOk;
    return info;
}

std::unique_ptr<TURLScrapingTaskInfo> TScrapingEngine::ScrapPage(std::string_view rawBody,
                                                                 std::string_view charset,
                                                                 const TScrapRuleSet& set, bool checkUnique,
                                                                 const std::string& url) {
    TScrapPage page(rawBody, charset);
    return ScrapPage(page, set, checkUnique, url);
}

}  // namespace kes
