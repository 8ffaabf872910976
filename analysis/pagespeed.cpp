/*
 * Measures HTML pages through an outside PageSpeed service and keeps the figures for the report,
 * the page columns, sorting and the project database. The checker counts its queue and starts
 * workers; a worker builds the request URL, pauses, fetches, parses the JSON answer into metric
 * values and appends them as a report row. The page remembers that row by index, and the text and
 * sort functions later go from page to index to row to metric code. Workers share the report under
 * its monitor and the database under its own lock, the second taken inside the first.
 * PrepareProject has to run before ProcessPage, which relies on the statement or the error text it
 * leaves behind.
 */
#include "analysis/pagespeed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "analysis/job_thread.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "foundation/text_helpers.h"
#include "foundation/transfer_error_text.h"
#include "foundation/url_functions.h"
#include "model/page_values.h"
#include "model/uri_item.h"

namespace kes {

using json = nlohmann::json;

namespace {

// The order and the codes both matter. ReadPageSpeedAnswer addresses the resource rows by
// position, 7 + k for k from 0 to 4, and gives them the codes 520 + k, so "script" is entry 9 with
// code 522. The code also steers formatting: 520 is 0x208 and falls in class 0x200, printed in
// kilobytes, while 1031 is 0x407 in class 0x400, kept as a fraction. The keys are the names looked
// up in the service's JSON.
const std::array<TPageSpeedMetrica, 13> kMetrics{{
    {"performance", "Performance Score", "Score", msScore, "", 1},
    {"first-contentful-paint", "First Contentful Paint", "FCP", msAudits, "", 770},
    {"speed-index", "Speed Index", "SI", msAudits, "", 771},
    {"largest-contentful-paint", "Largest Contentful Paint", "LCP", msAudits, "", 772},
    {"interactive", "Time to Interactive", "TTI", msAudits, "", 773},
    {"total-blocking-time", "Total Blocking Time", "TBT", msAudits, "", 774},
    {"cumulative-layout-shift", "Cumulative Layout Shift", "CLS", msAudits, "", 1031},
    {"document", "HTML", "", msResources, "", 520},
    {"stylesheet", "CSS", "", msResources, "", 521},
    {"script", "JS", "", msResources, "", 522},
    {"image", "Images", "", msResources, "", 523},
    {"font", "Fonts", "", msResources, "", 524},
    {"total", "TOTAL", "", msResources, "", 525},
}};

// Casting a double outside the target range is undefined behaviour, so the limits are applied
// before the cast: 3e9 becomes 2147483647, and NaN or an infinity becomes 0. The cut is toward
// zero, so -1.9 gives -1.
std::int32_t TruncToInt32(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The returned pointer reaches into the parsed document and is good only while that document
// lives. Null stands for a missing name as well as for a value that is no object, so callers can
// walk down a chain of names with one test per step.
const json* Member(const json& o, const char* name) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(name);
    return it == o.end() ? nullptr : &*it;
}

// A member that exists with another type, such as null or a string, counts as missing here.
const json* ObjectMember(const json& o, const char* name) {
    const json* m = Member(o, name);
    return m && m->is_object() ? m : nullptr;
}

// A whole number of a JSON value, or -1.
std::int64_t ResourceSize(const json* v) {
    if (!v) return -1;
    // The unsigned test has to come first, because the library's integer test is true for unsigned
    // numbers too, and a value above INT64_MAX would then turn negative. Here it is capped
    // instead.
    if (v->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), INT64_MAX));
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // A size written as 1234.0 is accepted as 1234, while 12.5 gives -1. The 9e15 bound stays
        // below 2^53, where a double still holds each whole number exactly.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15)
            return static_cast<std::int64_t>(d);
    }
    return -1;
}

// Only A to Z are changed, independent of the locale; bytes of multi-byte characters pass through
// untouched.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A translated text, or the English one while the language files lack the key.
std::string LangOr(const char* key, const char* fallback) {
    std::string t = GetLangMsg(key);
    return t == key ? std::string(fallback) : t;
}

// "502 Bad Gateway" from the status line "HTTP/1.1 502 Bad Gateway"; the bare code without one.
std::string StatusLine(int code, std::string_view line) {
    const std::string number = std::to_string(code);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    const std::size_t at = line.find(' ');
    if (!line.starts_with("HTTP/") || at == std::string_view::npos) return number;
    const std::string_view rest = line.substr(at + 1);
    // The text is used only when it begins with the same code. With code 502 and a line "HTTP/1.1
    // 200 OK" the result is the bare "502", so a message can't show two different codes.
    return rest.starts_with(number) ? std::string(rest) : number;
}

}  // namespace

const std::array<TPageSpeedMetrica, 13>& PageSpeedMetrics() {
    return kMetrics;
}

std::string TMetricaValue::ToString(bool forDisplay) const {
    switch (Status) {
        case mvsNA:
            return "N/A";
        case mvsError:
            return "ERR";
        case mvsInt: {
            // Only class 0x200 holds byte sizes; scores and timings are printed as plain whole
            // numbers.
            if (MetricCodeClass(KeyCode) != 0x200) return std::to_string(IntValue);
            char buf[64];
            // 1536 bytes become "1.5", or "   1.5 kb" for display, where the width of 6 pads short
            // numbers on the left.
            std::snprintf(buf, sizeof buf, forDisplay ? "%6.1f kb" : "%.1f", IntValue / 1024.0);
            std::string s = buf;
            const std::string& sep = ValueDecimalSeparator();
            if (sep != ".")
                if (auto p = s.find('.'); p != std::string::npos) s.replace(p, 1, sep);
            return s;
        }
        case mvsFloat: {
            // Up to three decimals, trailing zeros dropped: 0.05 stays "0.05", 0 is "0".
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(FloatValue));
            std::string s = buf;
            // "0.100" shrinks to "0.1" and "2.000" to "2." and then "2". The separator is swapped
            // last, because the trimming looks for a dot.
            if (auto p = s.find('.'); p != std::string::npos) {
                while (s.back() == '0') s.pop_back();
                if (s.back() == '.')
                    s.pop_back();
                else
                    s.replace(p, 1, ValueDecimalSeparator());
            }
            // A tiny negative value such as -0.0001 is rounded to "-0.000" and trimmed to "-0",
            // which would show a meaningless sign.
            if (s == "-0") s = "0";
            return s;
        }
        default:
            return {};
    }
}

// A linear search that returns the first match. The pointer refers to an element of MetricaValues,
// so adding values afterwards may invalidate it.
const TMetricaValue* TURLTaskResults::GetMetrica(int keyCode) const {
    for (const auto& v : MetricaValues)
        if (v.KeyCode == keyCode) return &v;
    return nullptr;
}

// The row number is the position at the end of the list and is what a page stores as its
// PageSpeedDataIndex, so rows are only appended and never removed one by one. ProcessPage calls
// this with the report's monitor already held, which keeps the new row and the page's index in
// step for other holders of that monitor.
int TPageSpeedReport::AppendLocked(std::unique_ptr<TURLTaskInfo> task) {
    std::lock_guard g(monitor_);
    const int row = static_cast<int>(rows_.size());
    // A page measured twice gets two entries here, one for each row, so that ForgetPages can reach
    // both.
    if (task && task->Page) rowsOfPage_.emplace(task->Page, row);
    rows_.push_back(std::move(task));
    return row;
}

// Destroys the rows, so pointers obtained from Row or GetMetrica must not be used afterwards. The
// pages are not touched and keep their PageSpeedDataIndex; while the report is empty, Row answers
// null for it.
void TPageSpeedReport::Clear() {
    std::lock_guard g(monitor_);
    rows_.clear();
    rowsOfPage_.clear();
}

int TPageSpeedReport::Count() const {
    std::lock_guard g(monitor_);
    return static_cast<int>(rows_.size());
}

// The lock covers only the look-up. The pointer outlives it because each row is a separate heap
// object: growing the list moves the owning pointers, not the rows. It ends with Clear. An index
// out of range, negative ones included, gives null.
const TURLTaskInfo* TPageSpeedReport::Row(int row) const {
    std::lock_guard g(monitor_);
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return rows_[static_cast<std::size_t>(row)].get();
}

const TMetricaValue* TPageSpeedReport::GetMetrica(int row, int keyCode) const {
    const TURLTaskInfo* r = Row(row);
    return r ? r->TaskResults.GetMetrica(keyCode) : nullptr;
}

// A missing row or metric gives an empty text, unlike a metric that is present with the status
// mvsNA, which reads "N/A".
std::string TPageSpeedReport::GetText(int row, int keyCode) const {
    const TMetricaValue* v = GetMetrica(row, keyCode);
    return v ? v->ToString() : std::string();
}

std::size_t TPageSpeedReport::ForgetPages(const std::vector<TURIItem*>& pages) {
    std::lock_guard g(monitor_);
    if (rowsOfPage_.empty()) return 0;
    // The given pointers serve only as look-up keys and are not dereferenced. The rows stay in
    // place with a null Page, since removing them would shift the row numbers other pages hold.
    for (const TURIItem* p : pages) {
        const auto [from, to] = rowsOfPage_.equal_range(p);
        for (auto it = from; it != to; ++it) rows_[static_cast<std::size_t>(it->second)]->Page = nullptr;
        rowsOfPage_.erase(from, to);
    }
    return pages.size();
}

// The value comes from one of two sources: the report row when the page has an index, otherwise
// the score kept on the page. value is written only when vlExists is returned.
TFieldStatus PageSpeedFieldText(const TURIHTML& page, std::int32_t fieldID, std::string& value,
                                const TPageSpeedReport* report, bool forDisplay) {
    const int code = MetricCodeOfColumn(fieldID & 0xFFFFF);  // without the display flag
    const THTMLRareData* rare = page.RareData();
    if (code < 0 || !rare) return vlNA;
    // Once a page has an index, only the report counts. Without a report, or without that metric
    // in the row, the answer is vlNA and the page's own score is not used as a substitute.
    if (rare->PageSpeedDataIndex >= 0) {
        const TMetricaValue* v = report ? report->GetMetrica(rare->PageSpeedDataIndex, code) : nullptr;
        if (!v) return vlNA;
        value = v->ToString(forDisplay);
        return vlExists;
    }
    // A reopened project keeps only the score; its other figures were measured but not kept,
    // which the cell says rather than stay blank as if nothing had been measured.
    if (rare->PageSpeedScore < 0) return vlNA;
    value = code == 1 ? std::to_string(rare->PageSpeedScore) : LangOr("namePageSpeedNotStored", "not stored");
    return vlExists;
}

// The counterpart of PageSpeedFieldText for typed values, so that sorting compares numbers rather
// than formatted text. It returns false, with out untouched, when there is nothing to compare; for
// a page without a row, only code 1, the score, can succeed.
bool PageSpeedMetricOfPage(const TURIHTML& page, int metricCode, TMetricValue& out,
                           const TPageSpeedReport* report) {
    const THTMLRareData* rare = page.RareData();
    if (metricCode < 0 || !rare) return false;
    if (rare->PageSpeedDataIndex < 0) {
        if (metricCode != 1 || rare->PageSpeedScore < 0) return false;
        out.Status = mvsInt;
        out.IntValue = rare->PageSpeedScore;
        return true;
    }
    const TMetricaValue* v = report ? report->GetMetrica(rare->PageSpeedDataIndex, metricCode) : nullptr;
    if (!v) return false;
    out.Status = v->Status;
    out.IntValue = v->IntValue;
    out.FloatValue = v->FloatValue;
    out.StrValue = v->DisplayText;
    return true;
}

// The report pointer is captured, not the report, so it must stay valid for as long as this source
// is installed. A null report is allowed and leaves only the scores kept on the pages.
void InstallPageSpeedSortSources(const TPageSpeedReport* report) {
    auto& s = SortSources();
    s.MetricCodeOfColumn = [](std::uint32_t id) { return MetricCodeOfColumn(static_cast<std::int32_t>(id)); };
    s.PageMetric = [report](const TURIHTML& p, int code, TMetricValue& v) {
        return PageSpeedMetricOfPage(p, code, v, report);
    };
}

std::string StrategyString(TMetricaStrategy s) {
    return s == msMobile ? "mobile" : "desktop";
}

std::string BuildPageSpeedRequestURL(const std::string& endpoint, TMetricaStrategy strategy,
                                     const std::string& pageURL, const std::string& apiKey) {
    std::string url = endpoint;
    // An endpoint that already carries a query is continued with '&'. With "?x=1" at its end the
    // next piece is "&strategy=mobile"; without a query it is "?strategy=mobile".
    bool first = endpoint.find('?') == std::string::npos;
    auto param = [&](const char* name, const std::string& value) {
        url += first ? '?' : '&';
        first = false;
        url += URLEncodeAnsi(name);
        url += '=';
        url += URLEncodeAnsi(value);
    };
    param("strategy", StrategyString(strategy));
    param("category", "PERFORMANCE");
    // The page's URL is first brought into request form and then escaped as a value by param, so
    // its own '?' and '&' don't split the outer query.
    param("url", EncodeURLForRequest(pageURL));
    if (!apiKey.empty()) param("key", apiKey);
    return EncodeURLForRequest(url);
}

// Fills results step by step and never throws for a malformed body. TaskResult becomes trOk only
// at the end of a walk through "lighthouseResult"; unparsable text, an error object or a missing
// result leave it as it was. Even trOk doesn't promise a score, which is why ProcessPage looks at
// the score itself.
void ReadPageSpeedAnswer(const std::string& body, TURLTaskResults& results) {
    std::int64_t sums[5] = {0, 0, 0, 0, 0};
    // With exceptions turned off, a syntax error yields a discarded value, which the next line
    // tests.
    const json js = json::parse(body, nullptr, false);
    if (js.is_discarded() || !js.is_object()) return;
    try {
        if (const json* err = ObjectMember(js, "error")) {
            const json* code = Member(*err, "code");
            // 999 remains when the code is missing or unreadable.
            int c = 999;
            if (code && code->is_number_integer()) {
                c = static_cast<int>(
                    std::clamp<std::int64_t>(code->get<std::int64_t>(), INT32_MIN, INT32_MAX));
            } else if (code && code->is_string()) {
                try {
                    std::size_t used = 0;
                    const std::string t = code->get<std::string>();
                    const int v = std::stoi(t, &used);
                    // The whole string must be used up: "403" gives 403, while "403x" parses as
                    // 403 with one character left over and keeps 999.
                    if (used == t.size()) c = v;
                } catch (...) {
                    // Not a number: the error keeps the code for an unknown failure.
                }
            }
            results.ErrorCode = c;
            if (const json* m = Member(*err, "message"); m && m->is_string())
                results.JSONErrorMessage = m->get<std::string>();
            return;
        }
        const json* lh = ObjectMember(js, "lighthouseResult");
        if (!lh) return;
        if (const json* cats = ObjectMember(*lh, "categories")) {
            if (const json* perf = ObjectMember(*cats, "performance")) {
                TMetricaValue v(1);
                // Scores come as two-decimal fractions: 0.57 x 100 is 56.99999... in binary, so
                // a hair is added before cutting the fraction off.
                if (const json* s = Member(*perf, "score"); s && s->is_number())
                    v.SetInt(TruncToInt32(s->get<double>() * 100.0 + 1e-7));
                // The value is added even when no score was read; it then keeps its initial
                // status, and ProcessPage treats anything but mvsInt as a failure.
                results.MetricaValues.push_back(v);
            }
        }
        if (const json* audits = ObjectMember(*lh, "audits")) {
            for (const auto& m : kMetrics) {
                if (m.Score != msAudits) continue;
                TMetricaValue v(m.Code);
                if (const json* a = ObjectMember(*audits, m.Key))
                    if (const json* n = Member(*a, "numericValue"); n && n->is_number()) {
                        // The layout shift is a small fraction (0.1 is already "needs work"),
                        // so it keeps its decimals; the timings are whole milliseconds.
                        const double d = n->get<double>();
                        if (MetricCodeClass(m.Code) == 0x400)
                            v.SetFloat(std::isfinite(d) ? static_cast<float>(d) : 0.0f);
                        else
                            v.SetInt(TruncToInt32(d));
                    }
                // One value is added for each audit metric, found or not, so a metric absent from
                // the answer still has an entry in its initial status.
                results.MetricaValues.push_back(v);
            }
            const json* nr = ObjectMember(*audits, "network-requests");
            const json* details = nr ? ObjectMember(*nr, "details") : nullptr;
            const json* items = details ? Member(*details, "items") : nullptr;
            // The resource figures exist only if this list does. An empty list gives sizes of 0,
            // whereas a missing one adds no values, so "nothing loaded" and "not reported" stay
            // distinct.
            if (items && items->is_array()) {
                for (const json& item : *items) {
                    const json* type = Member(item, "resourceType");
                    if (!type || !type->is_string()) continue;
                    const std::string t = LowerAscii(TrimText(type->get<std::string>()));
                    for (int k = 0; k < 5; ++k) {
                        // Types other than the five compared here are skipped, and they don't
                        // enter the total either.
                        if (t != kMetrics[static_cast<std::size_t>(7 + k)].Key) continue;
                        const std::int64_t size = ResourceSize(Member(item, "resourceSize"));
                        if (size >= 0) sums[k] += size;
                        break;
                    }
                }
                std::int64_t total = 0;
                for (int k = 0; k < 5; ++k) {
                    TMetricaValue v(520 + k);
                    // The sums are 64-bit and capped only here. The total is built from the
                    // uncapped sums, so it isn't distorted by a single type reaching the limit.
                    v.SetInt(static_cast<std::int32_t>(std::min<std::int64_t>(sums[k], INT32_MAX)));
                    results.MetricaValues.push_back(v);
                    total += sums[k];
                }
                TMetricaValue v(525);
                v.SetInt(static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX)));
                results.MetricaValues.push_back(v);
            }
        }
        results.TaskResult = trOk;
    } catch (...) {
        // An answer of an unexpected shape: what was read stays, the task is not complete.
    }
}

// ---------------------------------------------------------------- checker

TGooglePageSpeedChecker::TGooglePageSpeedChecker(TPageSpeedReport& report, TBase* base)
    : TPageProcessor(ProcessingThreadClassOf<TGooglePageSpeedThread>()),
      Report(report),
      Base(base ? *base : GlobalBase()) {
    // The address is taken once at construction; a later configuration change doesn't reach this
    // checker.
    Endpoint = ConfigSnapshot()->PageSpeedAPIURL;
}

TGooglePageSpeedChecker::~TGooglePageSpeedChecker() {
    // The workers use this class's fields and the report, so they must have ended before those
    // fields are destroyed. Waiting in the base destructor would be too late.
    JoinWorkers();
}

TProcessingThread* TGooglePageSpeedChecker::AddThread() {
    auto* t = TPageProcessor::AddThread();
    // The cast relies on the thread class passed to the base constructor. The text is fixed when
    // the thread is added, so Strategy should be set before that.
    static_cast<TGooglePageSpeedThread*>(t)->StrategyText = StrategyString(Strategy);
    return t;
}

void TGooglePageSpeedChecker::Start(int threadCount) {
    // The total is counted before any worker starts, while the queue is still complete. Null
    // entries and pages that aren't HTML are left out.
    total_ = 0;
    for (int i = 0; i < Queue().Count(); ++i)
        if (Queue()[i] && Queue()[i]->GetPageType() == ptHTML) ++total_;
    TPageProcessor::Start(std::clamp(threadCount, 1, 100));
}

double TGooglePageSpeedChecker::Progress() const {
    // With 8 HTML pages and 2 items processed this is 0.25. The cap covers a processed count above
    // the number of HTML pages, and an empty run reports 0 instead of dividing by zero.
    return total_ > 0 ? std::min(1.0, static_cast<double>(ItemsProcessed()) / total_) : 0.0;
}

// ---------------------------------------------------------------- worker

TGooglePageSpeedThread::TGooglePageSpeedThread() = default;
TGooglePageSpeedThread::~TGooglePageSpeedThread() = default;

// Prepares one statement for the thread to reuse on each page. Without a project, for one held in
// memory or without a table name, updateScore_ stays null and scores aren't saved. A failure is
// only recorded here; ProcessPage reports it and stops the run.
void TGooglePageSpeedThread::PrepareProject() {
    updateScore_.reset();
    prepareError_.clear();
    if (!Project || Project->InMemory()) return;
    const std::string table = Project->DBPagesTableName();
    if (table.empty()) return;
    try {
        updateScore_ =
            std::make_unique<TFastQuery>("UPDATE " + table + " SET score=:SC WHERE (id=:ID)", Checker().Base);
    } catch (const std::exception& e) {
        prepareError_ = e.what();
    }
}

// Returns true when a body arrived and was handed to the parser, even if it held an error. False
// means no body, a proxy failure or a stop; why is empty for a stop during the pause.
bool TGooglePageSpeedThread::RequestAndRead(const std::string& pageURL, TURLTaskResults& results,
                                            std::string& why) {
    auto& ck = Checker();
    why.clear();
    // The client is made on the first request and kept for the thread, together with its proxy
    // choice.
    if (!client_) {
        client_ = std::make_unique<TCURLHTTP>(nullptr, cookNone);
        client_->FollowRedirects = false;
        client_->SetTimeout(std::clamp(ck.RequestTimeout, 1, 3600));
        client_->ContentMode = ccmAlwaysLoad;
        client_->AbortCheck = [this] { return Terminated(); };
        try {
            // The service is outside: it is asked through the user's proxy like the rest.
            viaProxy_ = ApplyRandomProxy(*client_) != nullptr;
        } catch (const EProxyError& e) {
            // Dropping the client makes the next page try to set up a proxy again; keeping it
            // would send later requests without one.
            client_.reset();
            why = e.what();
            return false;
        }
    }
    if (!ck.UserAgent.empty()) client_->SetUserAgent(ck.UserAgent);
    const std::string url = BuildPageSpeedRequestURL(ck.Endpoint, ck.Strategy, pageURL, ck.APIKey);
    const auto stop = [this] { return Terminated(); };
    for (int tries = 1;; ++tries) {
        // A PauseRandomMs of 500 adds 0 to 499 ms. The pause also precedes the first try, so it
        // spaces out pages as well as repeats.
        const int jitter =
            ck.PauseRandomMs > 0 ? static_cast<int>(rng_() % static_cast<unsigned>(ck.PauseRandomMs)) : 0;
        if (!InterruptibleSleep(ck.PauseMs + jitter, stop)) return false;
        try {
            client_->HTTPGet(url);
        } catch (const std::exception& e) {
            // A failed transfer leaves no body; the page is reported without an answer, and why.
            why = client_->FailureReason();
            if (why.empty()) why = e.what();
        }
        if (Terminated()) return false;
        // Only status 429, too many requests, is repeated, and MaxTries counts the first request
        // too: 3 means at most three requests. Other failures go straight to the evaluation below.
        if (client_->PageCode() == 429 && tries < ck.MaxTries) continue;
        break;
    }
    if (client_->Content().empty()) {
        if (why.empty()) why = "HTTP " + std::to_string(client_->PageCode()) + ", no body";
        return false;
    }
    ReadPageSpeedAnswer(client_->Content(), results);
    // A failure status whose body the service did not write (a proxy's or a gateway's error
    // page) is told by its status, and by who answered it, not as an unreadable answer.
    const int code = client_->PageCode();
    if (results.TaskResult != trOk && results.JSONErrorMessage.empty() && (code < 200 || code > 299))
        why = FormatLangText(GetLangMsg(viaProxy_ ? "the proxy answered %s" : "the server answered %s"),
                             {StatusLine(code, client_->PageStatus())});
    return true;
}

void TGooglePageSpeedThread::ProcessPage(TURIItem* pageValue, int numberValue) {
    if (!pageValue || pageValue->GetPageType() != ptHTML) return;
    auto& ck = Checker();
    auto* page = static_cast<TURIHTML*>(pageValue);
    // Without a usable statement no score could be saved, so the run is ended before a request is
    // spent on this page.
    if (!prepareError_.empty()) {
        ck.SetDBError();
        LastError = prepareError_;
        ck.Stop();
        return;
    }
    auto task = std::make_unique<TURLTaskInfo>(pageValue, numberValue);
    const std::string url = pageValue->URL();
    std::string why;
    const bool answered = RequestAndRead(url, task->TaskResults, why);
    // Stopped while waiting or in the middle of a request: the page stays as it was.
    if (Terminated() && !answered) return;
    const std::string s = TruncateText(url, 50);
    // The transfer's own account is in English; the lines are in the window's language.
    why = ShownTransferError(why);
    if (!answered)
        LogMessage(Lvl_Error,
                   FormatLangText(GetLangMsg("Unable to get a response from Google: %s - %s"), {s, why}));

    // Held to the end of the method, so the row, the page's index and its score change together.
    // The database lock is taken while this one is held; code needing both must use the same order
    // or risk a deadlock.
    std::lock_guard g(ck.Report.Monitor());
    // This reference and the score pointer stay valid after the move below, because only ownership
    // passes to the report and the task object stays where it is.
    const TURLTaskResults& res = task->TaskResults;
    const TMetricaValue* score = res.GetMetrica(1);
    const std::string message = !res.JSONErrorMessage.empty() ? res.JSONErrorMessage : why;
    const int row = ck.Report.AppendLocked(std::move(task));
    page->Rare().PageSpeedDataIndex = row;
    // Only a score that was read counts: a missing one leaves the page's score alone.
    const bool failed = !score || score->Status != mvsInt;
    if (!failed) page->Rare().PageSpeedScore = score->IntValue;
    if (failed)
        LogMessage(Lvl_Error, FormatLangText(LangOr("nameURLDataError", "No PageSpeed data for %s"), {s}) +
                                  " " + (message.empty() ? std::string("JSON Error") : message));
    else
        LogMessage(Lvl_Info, FormatLangText(LangOr("nameURLDataOk", "PageSpeed data received for %s"), {s}));
    if (!updateScore_) return;
    try {
        // The score now on the page is written, not the one just read: after a failed measurement
        // the earlier score is stored again.
        const int sc = page->RareData() ? page->RareData()->PageSpeedScore : -1;
        TBaseLock lock(ck.Base);
        updateScore_->BindInt("SC", sc).BindInt("ID", page->ID);
        updateScore_->ExecSQL();
    } catch (const std::exception& e) {
        ck.SetDBError();
        LastError = e.what();
        // A failed write ends the whole run, not just this page. The row and the score in memory
        // remain.
        ck.Stop();
    }
}

}  // namespace kes
