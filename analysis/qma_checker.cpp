/*
 * Asks the service in ctx_.Mode about the rows and hands the results one by one to OnRowResult.
 * Run picks the routine for the mode and calls OnDone after it, also when the check was cancelled
 * or an exception was caught. Metrika and Search Console are asked row by row, whereas Webmaster's
 * whole list is loaded page by page first and the rows are then matched against it without further
 * requests. The requests go through QmaRequestRetrying, which waits out 429 answers. The progress
 * and the two counters are atomic, so another thread can read them while the check runs.
 */
#include "analysis/qma_checker.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"

namespace kes {

using nlohmann::json;

std::atomic<bool> QmaCancelled{false};

void ApplyQmaRowResult(TQmaItem& item, TQmaMode mode, const TQmaRowResult& r) {
    item.SetStatus(mode, r.Status);
    // Only a Webmaster result carries a title. Copying it in the other modes would wipe the title
    // an earlier Webmaster check found.
    if (mode == qmaYNDWebmaster) item.Title = r.Title;
    if (r.Metrika) item.YNDMetricaData() = *r.Metrika;
    if (r.GSC) item.GSCMetricaKW() = *r.GSC;
}

// The result ends in a slash because QmaRequestEx appends the user id to it directly. Removing the
// slash of the configured address first gives the same base whether or not the setting ends in
// one.
std::string QmaWebmasterBase(const TAnalyticsServices& s) {
    return RemoveTrailingSlash(s.WebmasterAPIURL) + "/v4/user/";
}

// MaxRetries counts the repeats, not the requests: with 3, up to four requests go out, with pauses
// of 1, 2 and 4 seconds at the default RetryPause. A final 429 gives an empty body and a non-empty
// ErrorMsg, so callers need to test ErrorMsg only. QmaRequestEx clears ErrorMsg on each try, so a
// message from an earlier try does not survive a later success.
std::string QmaRequestRetrying(const TQmaRequestContext& ctx, int Method, const std::string& URL,
                               const std::string& Data, std::string& ErrorMsg) {
    auto pause = ctx.RetryPause;
    for (int attempt = 0;; ++attempt) {
        long status = 0;
        std::string body = QmaRequestEx(ctx.Mode, Method, ctx.Token, URL, Data, ErrorMsg, status);
        if (status != 429 || attempt >= ctx.MaxRetries || QmaCancelled) {
            if (status == 429 && ErrorMsg.empty()) ErrorMsg = "Too many requests (429)";
            return status == 429 ? std::string() : body;
        }
        // Sleep in small steps so Stop is not held up by a long pause.
        const auto until = std::chrono::steady_clock::now() + pause;
        while (std::chrono::steady_clock::now() < until && !QmaCancelled)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Doubling stops at MaxRetryPause: from 16 seconds the next pause would be 32, which the
        // default limit cuts to 30.
        pause = std::min(pause * 2, ctx.MaxRetryPause);
    }
}

// A quote or backslash inside the URL would end or change the quoted text of the filter, so each
// gets a backslash before it: it's becomes it\'s. The result is not percent-encoded yet;
// CheckMetrikaURL does that for the whole filter.
std::string QmaMetrikaURLFilter(const std::string& url) {
    std::string quoted;
    for (char c : url) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "EXISTS(ym:pv:URL=*'" + quoted + "')";
}

TQmaChecker::TQmaChecker(TQmaRequestContext ctx, std::vector<TQmaCheckRow> rows)
    : ctx_(std::move(ctx)), rows_(std::move(rows)) {}

// Waits for the checker thread to end but does not ask it to stop, so set QmaCancelled first for a
// quick end. The object must not be destroyed from one of its own callbacks, as the thread would
// then join itself.
TQmaChecker::~TQmaChecker() {
    if (thread_.joinable()) thread_.join();
}

// Call it once per checker: assigning a new thread while thread_ is still joinable terminates the
// program. Set the callbacks before it, since the new thread reads them without a lock.
void TQmaChecker::Start() {
    thread_ = std::thread([this] { Run(); });
}

// The counters are loaded one after the other, so during a run the pair is not an exact snapshot.
// HasData becomes 1 once a row has got a definite answer.
TQmaCheckStats TQmaChecker::Stats() const {
    TQmaCheckStats s;
    s.IndexedCount = indexed_.load();
    s.NotIndexedCount = notIndexed_.load();
    s.HasData = (s.IndexedCount + s.NotIndexedCount) > 0 ? 1 : 0;
    return s;
}

void TQmaChecker::Run() {
    try {
        switch (ctx_.Mode) {
            case qmaYNDWebmaster:
                CheckWebmaster();
                break;
            case qmaYNDMetrika:
                CheckMetrika();
                break;
            case qmaGGLSearchConsole:
                CheckGSC();
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        LogError(e.what());
    }
    if (OnDone) OnDone();
}

// A row whose request failed keeps qmaiNotChecked and enters neither counter, so the two may add
// up to less than the number of rows.
void TQmaChecker::Count(TQmaIndexStatus s) {
    if (s == qmaiIndexed) ++indexed_;
    if (s == qmaiNotIndexed) ++notIndexed_;
}

// done is the number of rows finished, this one included: the third of four rows gives 0.75. The
// callback runs before progress_ is stored, so a progress of 1.0 means that the last row's result
// has been handed over.
void TQmaChecker::Finish(TQmaRowResult& r, std::size_t done) {
    Count(r.Status);
    if (OnRowResult) OnRowResult(r);
    progress_ = rows_.empty() ? 1.0 : static_cast<double>(done) / static_cast<double>(rows_.size());
}

namespace {
std::optional<double> Number(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        try {
            std::size_t used = 0;
            double d = std::stod(v.get<std::string>(), &used);
            // stod stops at the first character it cannot use, so the used length must equal the
            // whole text: "12.5" counts, "12abc" does not.
            if (used == v.get<std::string>().size()) return d;
        } catch (const std::exception&) {
            // Text that is no number is no value: the cell stays empty.
        }
    }
    return std::nullopt;
}

// The URL with its trailing '/' removed, or with one added.
std::string OtherSlashForm(const std::string& url) {
    return !url.empty() && url.back() == '/' ? RemoveTrailingSlash(url) : url + "/";
}

// A missing member or one that is not text gives an empty string, so one odd sample does not throw
// and end the check.
std::string TrimmedText(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? TrimText(it->get<std::string>()) : std::string();
}
}  // namespace

// ---------------------------------------------------------------- Metrika

bool TQmaChecker::CheckMetrikaURL(const std::string& url, TQmaRowResult& r) {
    // The order of the names in metrics fixes the indexes read from totals below: 0 visits, 1
    // users, 2 bounce rate, 3 page depth, 4 visit duration.
    const std::string request =
        RemoveTrailingSlash(ctx_.Services.MetrikaAPIURL) +
        "/stat/v1/data/bytime?date1=" + ctx_.Dates.DateFromAsYYYYMMDD() +
        "&date2=" + ctx_.Dates.DateToAsYYYYMMDD() + "&ids=" + URLEncodeAnsi(ctx_.SiteID) +
        "&metrics=ym:s:visits,ym:s:users,ym:s:bounceRate,ym:s:pageDepth,ym:s:avgVisitDurationSeconds" +
        "&filters=" + URLEncodeAnsi(QmaMetrikaURLFilter(url));
    std::string err;
    std::string body = QmaRequestRetrying(ctx_, 0, request, "", err);
    // Returning false leaves r.Status as it was. On a first try that is qmaiNotChecked, so a
    // failed request is not taken for a page without visits.
    if (!err.empty()) {
        LogError(err + ": " + url);
        return false;
    }
    // With false as the last argument a malformed body gives a discarded value instead of an
    // exception, so only this row fails.
    json js = json::parse(body, nullptr, false);
    if (js.is_discarded()) {
        LogError("JSON is null");
        return false;
    }
    std::string msg;
    if (ReadYandexErrors(js, msg)) {
        LogError(msg);
        return false;
    }
    auto rows = js.is_object() ? js.find("total_rows") : js.end();
    if (rows == js.end() || !rows->is_number_integer()) return false;
    if (rows->get<long long>() == 0) {
        r.Status = qmaiNotIndexed;
        return true;
    }
    auto totals = js.find("totals");
    if (totals == js.end() || !totals->is_array()) return false;
    TQma_YNDMetricaKW m = r.Metrika.value_or(TQma_YNDMetricaKW{});
    // Accepts both shapes of totals, a flat list and a list of lists, taking the first number of
    // an inner list: [12, 7] and [[12, 3], [7, 1]] both give 12 visits and 7 users. A missing
    // index or a value that is no number leaves the field as it was.
    auto first = [&](std::size_t i) -> std::optional<double> {
        if (i >= totals->size()) return std::nullopt;
        const json& a = (*totals)[i];
        if (a.is_array() && !a.empty()) return Number(a[0]);
        return Number(a);
    };
    if (auto v = first(0)) m.Visits = static_cast<std::int32_t>(std::nearbyint(*v));
    if (auto v = first(1)) m.Users = static_cast<std::int32_t>(std::nearbyint(*v));
    if (auto v = first(2)) m.BounceRate = static_cast<float>(*v);
    if (auto v = first(3)) m.PageDepth = static_cast<float>(*v);
    if (auto v = first(4)) m.TimeOnPage = static_cast<std::int32_t>(std::nearbyint(*v));
    r.Metrika = m;
    r.Status = qmaiIndexed;
    LogInfo("Checked: " + url);
    return true;
}

void TQmaChecker::CheckMetrika() {
    LogInfo("Start of Yandex Metrica Check");
    bool homeRetried = false;
    for (std::size_t i = 0; i < rows_.size() && !QmaCancelled; ++i) {
        TQmaRowResult r;
        r.Row = i;
        // The record is set before the request, so ApplyQmaRowResult replaces the row's old
        // figures with default ones even when the request fails or finds nothing.
        r.Metrika = TQma_YNDMetricaKW{};
        CheckMetrikaURL(rows_[i].URL, r);
        // The service may know the home page with or without its final slash, so the first home
        // row is asked again in the other form. This happens only after a definite "not indexed",
        // not after an error, and once per run.
        if (rows_[i].IsHomePage && !homeRetried) {
            homeRetried = true;
            if (r.Status == qmaiNotIndexed) CheckMetrikaURL(OtherSlashForm(rows_[i].URL), r);
        }
        Finish(r, i + 1);
    }
    LogInfo("End of Yandex Metrica Check");
}

// ---------------------------------------------------------------- Search Console

bool TQmaChecker::CheckGSCURL(const std::string& url, TQmaRowResult& r) {
    // The token travels in the Authorization header only, never in the address.
    const std::string request = RemoveTrailingSlash(ctx_.Services.GoogleAPIURL) + "/webmasters/v3/sites/" +
                                URLEncodeAnsi(ctx_.GoogleSite) + "/searchAnalytics/query";
    // The depth of the braces matters: a list made up of pairs that start with a text becomes a
    // JSON object, another list becomes an array. Here dimensionFilterGroups is an array with one
    // object, whose filters is again an array with one object.
    json body = {{"startDate", ctx_.Dates.DateFromAsYYYYMMDD()},
                 {"endDate", ctx_.Dates.DateToAsYYYYMMDD()},
                 {"dimensions", {"QUERY"}},
                 {"dimensionFilterGroups",
                  {{{"filters", {{{"dimension", "PAGE"}, {"expression", url}, {"operator", "EQUALS"}}}}}}}};
    std::string err;
    // A URL may hold bytes that are not valid UTF-8. The replace handler substitutes them, where
    // the default would throw and end the check for the remaining rows through the catch in Run.
    std::string reply =
        QmaRequestRetrying(ctx_, 1, request, body.dump(-1, ' ', false, json::error_handler_t::replace), err);
    if (!err.empty()) {
        LogError(err + ": " + url);
        return false;
    }
    json js = json::parse(reply, nullptr, false);
    if (js.is_discarded() || !js.is_object()) {
        LogError("JSON is null");
        return false;
    }
    std::string msg;
    if (ReadGoogleError(js, msg)) {
        LogError(msg);
        return false;
    }
    auto rows = js.find("rows");
    if (rows == js.end() || !rows->is_array()) {
        r.Status = qmaiNotIndexed;
        return true;
    }
    TQma_GSCMetricaKW g = r.GSC.value_or(TQma_GSCMetricaKW{});
    // Clicks and impressions are summed over the query rows, so they must start at zero: rows with
    // 3 and 2 clicks give 5. CTR and position are not sums and come from the first row that is an
    // object.
    g.Clicks = g.Impressions = 0;
    bool first = true;
    for (const auto& row : *rows) {
        if (!row.is_object()) continue;
        if (auto v = row.find("clicks"); v != row.end() && v->is_number()) g.Clicks += v->get<std::int32_t>();
        if (auto v = row.find("impressions"); v != row.end() && v->is_number())
            g.Impressions += v->get<std::int32_t>();
        if (first) {
            if (auto v = row.find("ctr"); v != row.end() && v->is_number()) g.CTR = v->get<float>();
            if (auto v = row.find("position"); v != row.end() && v->is_number())
                g.AVGPosition = v->get<float>();
            first = false;
        }
    }
    r.GSC = g;
    r.Status = qmaiIndexed;
    return true;
}

void TQmaChecker::CheckGSC() {
    LogInfo("Start Google Search Console Check");
    bool homeRetried = false;
    for (std::size_t i = 0; i < rows_.size() && !QmaCancelled; ++i) {
        TQmaRowResult r;
        r.Row = i;
        r.GSC = TQma_GSCMetricaKW{};
        CheckGSCURL(rows_[i].URL, r);
        if (rows_[i].IsHomePage && !homeRetried) {
            homeRetried = true;
            if (r.Status == qmaiNotIndexed) CheckGSCURL(OtherSlashForm(rows_[i].URL), r);
        }
        Finish(r, i + 1);
    }
    LogInfo("End Google Search Console Check");
}

// ---------------------------------------------------------------- Webmaster

void TQmaChecker::CheckWebmaster() {
    LogInfo("Start of Yandex Webmaster Check");
    LogInfo("Loading URLs from JSON");
    TURLYNDWebMasterDic dic;
    std::optional<std::pair<std::string, std::string>> root;
    long long total = 0;
    bool ok = true;
    // Offsets run 0, 100, 200 and so on, in step with limit=100, until a reply brings no samples.
    for (long long offset = 0; !QmaCancelled; offset += 100) {
        std::string err;
        // The address comes in two parts because QmaRequestEx looks up the user id and puts it
        // between the base and this path.
        std::string body = QmaRequestRetrying(
            ctx_, 0, QmaWebmasterBase(ctx_.Services),
            "hosts/" + URLEncodeAnsi(ctx_.SiteID) +
                "/search-urls/in-search/samples?offset=" + std::to_string(offset) + "&limit=100",
            err);
        if (!err.empty()) {
            LogError(err);
            ok = false;
            break;
        }
        json js = json::parse(body, nullptr, false);
        if (js.is_discarded() || !js.is_object()) {
            LogError("JSON is null");
            ok = false;
            break;
        }
        // The count is read from the first reply only. A count below 1 ends the check, which also
        // keeps the division for progress_ away from zero.
        if (offset == 0) {
            auto c = js.find("count");
            total = c != js.end() && c->is_number_integer() ? c->get<long long>() : 0;
            if (total < 1) {
                LogError("Count Error");
                ok = false;
                break;
            }
        }
        auto samples = js.find("samples");
        if (samples == js.end() || !samples->is_array()) {
            LogError("JSON: no \"samples\" in the reply");
            ok = false;
            break;
        }
        for (const auto& s : *samples) {
            if (!s.is_object()) continue;
            // The dictionary is searched by exact text, so host names are decoded before they are
            // stored. For a repeated URL the first title stays.
            std::string url = QmaDecodePunycodeURL(TrimmedText(s, "url"));
            std::string title = TrimmedText(s, "title");
            if (!root && IsRootURL(url)) root = {url, title};
            dic.Add(url, title);
        }
        progress_ = std::min(1.0, static_cast<double>(dic.Count()) / static_cast<double>(total));
        if (samples->empty()) break;
    }
    // Rows are judged only against a complete list: after an error or a stop, pages not loaded yet
    // would be reported as not indexed. In that case no row gets a result.
    if (ok && !QmaCancelled) {
        const std::string rootURL = root ? RemoveTrailingSlash(root->first) : std::string();
        bool homeSeen = false;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            TQmaRowResult r;
            r.Row = i;
            // The first home row is compared with the first root URL of the list, both without a
            // final slash, so the two spellings match. Without a root in the list the row falls
            // through to the ordinary lookup.
            if (rows_[i].IsHomePage && !homeSeen && root) {
                homeSeen = true;
                if (RemoveTrailingSlash(rows_[i].URL) == rootURL) {
                    r.Title = root->second;
                    r.Status = qmaiIndexed;
                } else {
                    r.Status = qmaiNotIndexed;
                }
            } else if (const std::string* t = dic.Find(rows_[i].URL)) {
                r.Title = *t;
                r.Status = qmaiIndexed;
            } else {
                r.Status = qmaiNotIndexed;
            }
            // Finish is not used here, because it would set progress_ back to the share of rows
            // done after the loading has already raised it.
            Count(r.Status);
            if (OnRowResult) OnRowResult(r);
        }
        progress_ = 1.0;
    }
    LogInfo("End of Yandex Webmaster Check");
}

}  // namespace kes
