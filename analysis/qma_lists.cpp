/*
 * Downloads the page and search-phrase lists of one site from Yandex Webmaster, Google Search
 * Console and Yandex Metrika, turning each JSON reply into rows of display text. Each reader asks
 * for page after page through QmaRequestRetrying, checks the reply, appends rows to a
 * TQmaListResult and stops when its service has no more to give. The two Search Console lists
 * share one paging loop and differ only in their dimensions and in how a row is built. The shared
 * flag QmaCancelled is tested between pages; a cancelled run returns the rows read so far with
 * Cancelled set and Ok false.
 */
#include "analysis/qma_lists.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"

namespace kes {

using nlohmann::json;

namespace {
// Fixed(3.14159, 2) gives "3.14". snprintf bounds the write, so a huge value is cut to 63
// characters instead of overrunning the buffer.
std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Accepts a number or a number sent as a string. A missing key, another type or text that atof
// can't read counts as 0, so one odd field doesn't lose the row.
double Num(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return 0;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) return std::atof(it->get<std::string>().c_str());
    return 0;
}

// Rounds to the nearest whole number; under the default rounding mode halves go to the even
// neighbour, so 2.5 gives "2" and 3.5 gives "4".
std::string Int(double v) {
    return std::to_string(static_cast<long long>(std::nearbyint(v)));
}

// A missing or null field gives empty text. Values that aren't strings are dumped as JSON, so the
// number 15 becomes "15" and doesn't throw as get<std::string>() would.
std::string Text(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    return TrimText(it->is_string() ? it->get<std::string>() : it->dump());
}

// Parses a reply; false with the error set when it is not JSON or is the service's error.
bool ReadReply(const std::string& body, const std::string& requestError, bool google, json& js,
               TQmaListResult& r) {
    // The request error is tested first because a failed request comes with an empty body, which
    // would otherwise be reported as bad JSON.
    if (!requestError.empty()) {
        r.Error = requestError;
        return false;
    }
    // With exceptions turned off, a parse failure yields a discarded value, which is tested next.
    js = json::parse(body, nullptr, false);
    if (js.is_discarded() || !js.is_object()) {
        r.Error = "JSON is null";
        return false;
    }
    std::string msg;
    if (google ? ReadGoogleError(js, msg) : ReadYandexErrors(js, msg)) {
        r.Error = msg.empty() ? "The service answered with an error" : msg;
        return false;
    }
    return true;
}

// The site is named by its Host, not its ID, and encoded because a whole site URL has to fit into
// a single path segment.
std::string GSCQueryURL(const TQmaRequestContext& ctx, const TQmaHostRec& site) {
    return RemoveTrailingSlash(ctx.Services.GoogleAPIURL) + "/webmasters/v3/sites/" +
           URLEncodeAnsi(site.Host) + "/searchAnalytics/query";
}

// Search Console rows for the dimensions, page after page of 25,000.
template <typename Take>
TQmaListResult GSCRows(const TQmaRequestContext& ctx, const TQmaHostRec& site, json dimensions, Take&& take) {
    TQmaListResult r;
    for (long long start = 0; !QmaCancelled; start += kGSCRowLimit) {
        json body = {{"startDate", ctx.Dates.DateFromAsYYYYMMDD()},
                     {"endDate", ctx.Dates.DateToAsYYYYMMDD()},
                     {"dimensions", dimensions},
                     {"rowLimit", kGSCRowLimit},
                     {"startRow", start}};
        std::string err;
        std::string reply = QmaRequestRetrying(ctx, 1, GSCQueryURL(ctx, site), body.dump(), err);
        json js;
        if (!ReadReply(reply, err, true, js, r)) return r;
        auto rows = js.find("rows");
        if (rows == js.end() || !rows->is_array()) {
            // Only a first page without rows means that there is no data; on a later page it just
            // marks the end of the list.
            r.NoRows = start == 0;
            break;
        }
        for (const auto& row : *rows)
            if (row.is_object() && !take(row, r)) break;
        // A page that isn't full is the last one. With exactly 50,000 rows the second page is
        // full, so a third request is made and ends the loop by coming back without rows.
        if (rows->size() < static_cast<std::size_t>(kGSCRowLimit)) break;
    }
    r.Cancelled = QmaCancelled;
    r.Ok = !r.Cancelled;
    return r;
}

// Keys are positional: index i belongs to the i-th dimension of the request. Anything missing or
// not a string gives empty text.
std::string Key(const json& row, std::size_t i) {
    auto keys = row.find("keys");
    if (keys == row.end() || !keys->is_array() || keys->size() <= i || !(*keys)[i].is_string()) return {};
    return (*keys)[i].get<std::string>();
}
}  // namespace

// Cuts a timestamp to its date, "2024-03-05T10:00:00Z" to "2024-03-05". Text without dashes in
// those two places is returned unchanged.
std::string QmaShortDate(const std::string& iso) {
    if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-') return iso.substr(0, 10);
    return iso;
}

TQmaListResult GetYWMURLS(const TQmaRequestContext& ctx, const TQmaHostRec& site) {
    TQmaListResult r;
    // The step must equal the limit in the query, or samples would be skipped or repeated.
    for (long long offset = 0; !QmaCancelled; offset += 100) {
        std::string err;
        std::string body = QmaRequestRetrying(
            ctx, 0, QmaWebmasterBase(ctx.Services),
            "hosts/" + URLEncodeAnsi(site.ID) +
                "/search-urls/in-search/samples?offset=" + std::to_string(offset) + "&limit=100",
            err);
        if (!err.empty()) {
            r.Error = err;
            return r;
        }
        json js = json::parse(body, nullptr, false);
        if (js.is_discarded() || !js.is_object()) break;  // the rows so far stay
        if (js.contains("error")) {
            r.Error = Text(js, "error");
            return r;
        }
        auto count = js.find("count");
        auto samples = js.find("samples");
        if (count == js.end() || samples == js.end()) break;
        if (!count->is_number_integer()) {
            r.Error = "JSON Counter Error";
            return r;
        }
        // An empty page ends the list; count is checked for its type but not used for paging. For
        // 250 samples the offsets 0, 100 and 200 bring rows, and 300 comes back empty.
        if (!samples->is_array() || samples->empty()) break;
        for (const auto& s : *samples) {
            if (QmaCancelled) break;
            if (!s.is_object()) continue;
            r.Rows.push_back({QmaDecodePunycodeURL(Text(s, "url")), QmaShortDate(Text(s, "last_access")),
                              Text(s, "title")});
        }
    }
    r.Cancelled = QmaCancelled;
    r.Ok = !r.Cancelled;
    return r;
}

TQmaListResult GetGSCURLS(const TQmaRequestContext& ctx, const TQmaHostRec& site) {
    return GSCRows(ctx, site, json::array({"PAGE"}), [](const json& row, TQmaListResult& r) {
        if (!row.contains("keys")) return false;  // the first row without keys ends the reading
        // Columns are URL, clicks, impressions, CTR and position. The CTR stays a fraction, so
        // 0.0345 shows as "0.03", and a position of 7.6 shows as "8".
        r.Rows.push_back({QmaDecodePunycodeURL(Key(row, 0)), Int(Num(row, "clicks")),
                          Int(Num(row, "impressions")), Fixed(Num(row, "ctr"), 2),
                          Fixed(Num(row, "position"), 0)});
        return true;
    });
}

TQmaListResult GetGSCKeywords(const TQmaRequestContext& ctx, const TQmaHostRec& site) {
    return GSCRows(ctx, site, json::array({"QUERY", "PAGE"}), [](const json& row, TQmaListResult& r) {
        // Key 0 is the query and key 1 the page, following the order of the dimensions above;
        // change both together.
        r.Rows.push_back({Key(row, 0), QmaDecodePunycodeURL(Key(row, 1)), Int(Num(row, "clicks")),
                          Int(Num(row, "impressions")), Fixed(Num(row, "ctr"), 2),
                          Fixed(Num(row, "position"), 0)});
        return true;
    });
}

TQmaListResult GetYWMKeywords(const TQmaRequestContext& ctx, const TQmaHostRec& site) {
    TQmaListResult r;
    std::string from, to;
    // The period is always the last 360 days up to today; ctx.Dates isn't used here.
    TDates::GetLastYearRangeAsYYYYMMDD(from, to);
    long long total = 0;
    for (long long offset = 0; !QmaCancelled; offset += 500) {
        std::string err;
        std::string body = QmaRequestRetrying(
            ctx, 0, QmaWebmasterBase(ctx.Services),
            "hosts/" + URLEncodeAnsi(site.ID) + "/search-queries/popular?order_by=TOTAL_SHOWS&offset=" +
                std::to_string(offset) + "&limit=500&date_from=" + from + "&date_to=" + to +
                "&query_indicator=TOTAL_SHOWS&query_indicator=TOTAL_CLICKS&query_indicator=AVG_SHOW_POSITION"
                "&query_indicator=AVG_CLICK_POSITION",
            err);
        json js;
        if (!ReadReply(body, err, false, js, r)) return r;
        auto count = js.find("count");
        if (count == js.end() || !count->is_number_integer()) {
            r.Error = "JSON Counter Error";
            return r;
        }
        total = count->get<long long>();
        auto queries = js.find("queries");
        if (queries == js.end() || !queries->is_array()) break;
        for (const auto& q : *queries) {
            if (QmaCancelled) break;
            if (!q.is_object()) continue;
            // A query without indicators gets an empty object, so it still makes a row, with blank
            // shows and clicks and "0" for both positions.
            json ind =
                q.contains("indicators") && q["indicators"].is_object() ? q["indicators"] : json::object();
            auto pos = [&](const char* key) {
                auto it = ind.find(key);
                return it != ind.end() && it->is_number() ? Fixed(it->get<double>(), 2) : std::string("0");
            };
            r.Rows.push_back({Text(q, "query_text"), Text(q, "query_id"), Text(ind, "TOTAL_SHOWS"),
                              Text(ind, "TOTAL_CLICKS"), pos("AVG_SHOW_POSITION"),
                              pos("AVG_CLICK_POSITION")});
        }
        // Stops once the next offset would reach the total: for 1,200 queries the offsets are 0,
        // 500 and 1000, as 1000 + 500 >= 1200.
        if (queries->empty() || offset + 500 >= total) break;
    }
    r.Cancelled = QmaCancelled;
    r.Ok = !r.Cancelled;
    return r;
}

TQmaListResult GetYMKeywords(const TQmaRequestContext& ctx, const TQmaHostRec& site) {
    TQmaListResult r;
    long long fetched = 0;
    // Offsets count from 1 here, not from 0 as in the other readers, so the second page starts at
    // 1 + kMetrikaRowLimit.
    for (long long offset = 1; !QmaCancelled; offset += kMetrikaRowLimit) {
        std::string err;
        std::string body = QmaRequestRetrying(
            ctx, 0,
            RemoveTrailingSlash(ctx.Services.MetrikaAPIURL) +
                "/stat/v1/data?date1=" + ctx.Dates.DateFromAsYYYYMMDD() +
                "&date2=" + ctx.Dates.DateToAsYYYYMMDD() + "&id=" + URLEncodeAnsi(site.ID) +
                "&preset=sources_search_phrases&limit=" + std::to_string(kMetrikaRowLimit) +
                "&offset=" + std::to_string(offset),
            "", err);
        json js;
        if (!ReadReply(body, err, false, js, r)) return r;
        auto totalRows = js.find("total_rows");
        if (totalRows == js.end() || !totalRows->is_number_integer()) {
            r.Error = "JSON: no \"total_rows\" in the reply";
            return r;
        }
        const long long total = totalRows->get<long long>();
        // An empty report is returned as an error, unlike in the Search Console readers, which set
        // NoRows.
        if (total == 0 && offset == 1) {
            r.Error = "No Data Rows";
            return r;
        }
        auto data = js.find("data");
        if (data == js.end() || !data->is_array() || data->empty()) break;
        for (const auto& d : *data) {
            if (QmaCancelled) break;
            // Counted before the row is checked, so skipped rows also count towards total_rows and
            // paging still ends on time.
            ++fetched;
            // The contains test has to come first: operator[] on a const json with a missing key
            // is undefined behaviour.
            if (!d.is_object() || !d.contains("dimensions") || !d["dimensions"].is_array()) continue;
            const json& dims = d["dimensions"];
            std::string phrase = !dims.empty() && dims[0].is_object() ? Text(dims[0], "name") : std::string();
            const json metrics =
                d.contains("metrics") && d["metrics"].is_array() ? d["metrics"] : json::array();
            auto m = [&](std::size_t i) {
                return i < metrics.size() && metrics[i].is_number() ? metrics[i].get<double>() : 0.0;
            };
            // The request names no metrics, so the columns rely on the order in which the preset
            // returns them. A missing or non-numeric metric shows as zero.
            r.Rows.push_back({phrase, Int(m(0)), Int(m(1)), Fixed(m(2), 2), Fixed(m(3), 2), Fixed(m(4), 2)});
        }
        if (fetched >= total) break;
    }
    r.Cancelled = QmaCancelled;
    r.Ok = !r.Cancelled;
    return r;
}

}  // namespace kes
