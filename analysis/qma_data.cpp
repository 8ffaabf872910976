/*
 * Keeps the data of the analytics tab and talks to Yandex Webmaster, Yandex Metrika and Google
 * Search Console. A reply fetched by QmaRequestEx goes to one of the site-list parsers, which fill
 * a TQmaHosts that the Find methods search for the project's host. Tokens, connection states,
 * statistics, hosts and periods sit in one process-wide state behind a single lock, and the
 * accessors pass copies in and out. The rows hold their figures per service and create them on
 * first use. TDates turns a range code into the two days a request asks for.
 */
#include "analysis/qma_data.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "model/uri_item.h"
#include "platform/ascii.h"

namespace kes {

using nlohmann::json;

// ---------------------------------------------------------------- hosts

std::string TQmaHostRec::HostDomain() const {
    return ExtractHost(Host);
}

std::string TQmaHostRec::QmaHostDisplayID() const {
    return DecodePunycodeHost(ID);
}

// Each stored host is reduced to scheme and host before the comparison, but hostValue is taken as
// it is, so pass it with its scheme and without a final slash. The first match wins; without one
// FoundHost is emptied, so no earlier result stays in it.
bool TQmaHosts::FindHostYND(const std::string& hostValue, TQmaHostRec& FoundHost) const {
    for (const auto& r : items_)
        if (RemoveTrailingSlash(ExtractSchemeAndHost(r.Host)) == hostValue) {
            FoundHost = r;
            return true;
        }
    FoundHost = {};
    return false;
}

// Unlike FindHostYND this compares the whole stored value, path included, since a Search Console
// property may cover only a part of a site. The final slash is dropped on both sides.
bool TQmaHosts::FindHostGGLSC(const std::string& hostValue, TQmaHostRec& FoundHost) const {
    const std::string want = RemoveTrailingSlash(hostValue);
    for (const auto& r : items_)
        if (RemoveTrailingSlash(r.Host) == want) {
            FoundHost = r;
            return true;
        }
    FoundHost = {};
    return false;
}

// ---------------------------------------------------------------- rows and items

namespace {
std::string Fixed(double v, int decimals) {
    char buf[64];
    // snprintf cuts the text to the buffer, so even a huge value cannot write past it; at most 63
    // characters are returned.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}
}  // namespace

TQma_YNDMetricaKW::TQma_YNDMetricaKW(std::string AQText, std::int32_t visits, std::int32_t users,
                                     float bounceRate, float pageDepth, float avgVisitDurationSec)
    : Visits(visits),
      Users(users),
      BounceRate(bounceRate),
      PageDepth(pageDepth),
      AvgVisitDurationSec(avgVisitDurationSec) {
    QueryText = std::move(AQText);
}

// Index is the column number, 0 for the query text and 1 to 5 for the figures; another index gives
// an empty text. Rates and depth show two decimals, 23.456 as "23.46", and the duration is rounded
// to whole seconds.
std::string TQma_YNDMetricaKW::GetColumnText(int Index) const {
    switch (Index) {
        case 0:
            return QueryText;
        case 1:
            return std::to_string(Visits);
        case 2:
            return std::to_string(Users);
        case 3:
            return Fixed(BounceRate, 2);
        case 4:
            return Fixed(PageDepth, 2);
        case 5:
            return Fixed(AvgVisitDurationSec, 0);
        default:
            return {};
    }
}

// A URL already present keeps its first title, and the call returns false.
bool TURLYNDWebMasterDic::Add(const std::string& AURL, const std::string& title) {
    return map_.emplace(AURL, title).second;
}

// Returns a pointer into the map, not a copy, so it must not be used after the dictionary is gone.
// nullptr means the URL is not listed, which differs from a listed page with an empty title.
const std::string* TURLYNDWebMasterDic::Find(const std::string& AURL) const {
    auto it = map_.find(AURL);
    return it == map_.end() ? nullptr : &it->second;
}

// Creates the record when it is missing, so even a call that only reads allocates one. ClearData
// and ClearAllData destroy it, so a reference from here must not be kept across them.
TQma_YNDMetricaKW& TQmaItem::YNDMetricaData() {
    if (!yndMetrica_) yndMetrica_ = std::make_unique<TQma_YNDMetricaKW>();
    return *yndMetrica_;
}

TQma_GSCMetricaKW& TQmaItem::GSCMetricaKW() {
    if (!gsc_) gsc_ = std::make_unique<TQma_GSCMetricaKW>();
    return *gsc_;
}

// Takes copies of the URL and the home-page flag, so neither is looked up in the page later. A
// null page gives an empty URL and no home flag.
TQmaItem::TQmaItem(const TURIHTML* page)
    : url_(page ? page->URL() : std::string()), homePage_(page && page->IsHomePage()) {}

std::string TQmaItem::URL() const {
    return url_;
}

std::string TQmaItem::IndexedText(TQmaIndexStatus s, const std::string& yesText, const std::string& noText) {
    switch (s) {
        case qmaiIndexed:
            return yesText;
        case qmaiNotIndexed:
            return noText;
        default:
            return "N/A";
    }
}

// Clears what one service supplied and leaves the answers of the other two in place.
void TQmaItem::ClearData(TQmaMode mode) {
    SetStatus(mode, qmaiNotChecked);
    switch (mode) {
        case qmaYNDWebmaster:
            Title.clear();
            break;
        case qmaYNDMetrika:
            yndMetrica_.reset();
            break;
        case qmaGGLSearchConsole:
            gsc_.reset();
            break;
        default:
            break;
    }
}

void TQmaItem::ClearAllData() {
    for (auto& s : status_) s = qmaiNotChecked;
    Title.clear();
    yndMetrica_.reset();
    gsc_.reset();
}

TQmaItem& TQmaItemsList::AddItem(const TURIHTML* page) {
    // Each item has its own allocation, so the returned reference stays valid when the list grows
    // and its vector moves the pointers.
    items_.push_back(std::make_unique<TQmaItem>(page));
    return *items_.back();
}

// ---------------------------------------------------------------- periods

const TDateRangeItem kQmaDateRanges[10] = {
    {1, "nameDtRangeMonth"},     {2, "nameDtRangeYear"},      {10, "nameDtRange7D"},
    {11, "nameDtRangeLast30D"},  {12, "nameDtRangeLast90D"},  {13, "nameDtRangeLast180D"},
    {14, "nameDtRangeLast365D"}, {20, "nameDtRangePrevWeek"}, {21, "nameDtRangePrevMonth"},
    {22, "nameDtRangeCustom"},
};

// Builds the moment from the local calendar fields as if they were UTC, so that cutting it to
// whole days gives the user's own date. At 01:30 on 5 March in a zone three hours ahead, UTC still
// says 4 March, while this says 5 March.
TDates::Moment TDates::LocalNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    using namespace std::chrono;
    // tm counts years from 1900 and months from 0, hence the two corrections.
    auto day = sys_days{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                        std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
    return Moment{day} + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

void TDates::SetRange(std::uint8_t range) {
    SetRange(range, LocalNow());
}

// Works from the given moment alone, so the same now and code give the same period. The codes are
// those of kQmaDateRanges.
void TDates::SetRange(std::uint8_t range, Moment now) {
    using namespace std::chrono;
    RangeCode = range;
    const Day today = floor<days>(now);
    const year_month_day ymd{today};
    // These ranges start at midnight of day d and end at the present moment with its time of day.
    // With now on 15 March 2024, code 1 starts on 1 March and code 10 on 8 March.
    auto from = [&](Day d) {
        DateFrom = d;
        DateTo = now;
    };
    switch (range) {
        case 1:
            from(sys_days{ymd.year() / ymd.month() / 1});
            break;
        case 2:
            from(sys_days{ymd.year() / January / 1});
            break;
        case 10:
            from(today - days{7});
            break;
        case 11:
            from(today - days{30});
            break;
        case 12:
            from(today - days{90});
            break;
        case 13:
            from(today - days{180});
            break;
        case 14:
            from(today - days{365});
            break;
        case 20:
            // Both past ranges are counted in days back from today, not in calendar weeks or
            // months. On 15 March 2024, code 20 gives 1 to 8 March and code 21 gives 15 January to
            // 14 February.
            DateFrom = today - days{14};
            DateTo = Moment{today - days{7}};
            break;
        case 21:
            DateFrom = today - days{60};
            DateTo = Moment{today - days{30}};
            break;
        default:
            break;  // 22 (custom) and unknown codes keep the dates
    }
}

// Month and day are padded to two digits, so 5 March 2024 becomes 2024-03-05, the form the
// services' date parameters take here.
std::string FormatDayYYYYMMDD(TDates::Day d) {
    const std::chrono::year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

std::string TDates::DateFromAsYYYYMMDD() const {
    return FormatDayYYYYMMDD(DateFrom);
}

std::string TDates::DateToAsYYYYMMDD() const {
    // DateTo may carry a time of day, which floor removes without changing the date.
    return FormatDayYYYYMMDD(std::chrono::floor<std::chrono::days>(DateTo));
}

void TDates::GetLastYearRangeAsYYYYMMDD(std::string& DateFrom, std::string& DateTo) {
    GetLastYearRangeAsYYYYMMDD(LocalNow(), DateFrom, DateTo);
}

// The span is 360 days, not a calendar year: 15 March 2024 gives 2023-03-21 to 2024-03-15. The
// parameters hide the members of the same names, so the object's own period is not changed.
void TDates::GetLastYearRangeAsYYYYMMDD(Moment now, std::string& DateFrom, std::string& DateTo) {
    const Day today = std::chrono::floor<std::chrono::days>(now);
    DateFrom = FormatDayYYYYMMDD(today - std::chrono::days{360});
    DateTo = FormatDayYYYYMMDD(today);
}

// ---------------------------------------------------------------- process-wide state

namespace {
// The arrays are indexed by TQmaMode, so a mode must pass IsQmaService before it is used as an
// index. After construction, the members are reached through Locked only.
struct TQmaState {
    std::mutex lock;
    TQmaMode active = qmaYNDWebmaster;
    std::string tokens[kQmaServiceCount];
    std::string tokenNames[kQmaServiceCount];
    std::uint8_t connected[kQmaServiceCount] = {};
    TQmaCheckStats stats[kQmaServiceCount];
    TQmaHosts hosts[kQmaServiceCount];
    TDates metrikaDates, gscDates;
    std::string foundHostID, googleSite;
    TQmaState() { Reset(); }
    // Takes no lock itself: the constructor runs before the object is shared, and ResetQmaState
    // calls it with the lock held.
    void Reset() {
        active = qmaYNDWebmaster;
        for (int i = 0; i < kQmaServiceCount; ++i) {
            tokens[i].clear();
            tokenNames[i].clear();
            connected[i] = 0;
            stats[i].Clear();
            hosts[i].Clear();
        }
        metrikaDates = {};
        gscDates = {};
        metrikaDates.Init();
        gscDates.Init();
        foundHostID.clear();
        googleSite.clear();
    }
};

TQmaState& State() {
    // A local static is built on first use and only once even if threads race for it, so the
    // accessors also work during the start-up of other static objects.
    static TQmaState s;
    return s;
}

// Runs f under the lock and returns its result by value, so the copy is complete before the lock
// is released. The mutex is not recursive: f must not call any of the accessors below, or the
// thread would block on itself.
template <typename F>
auto Locked(F&& f) {
    auto& s = State();
    std::lock_guard g(s.lock);
    return f(s);
}
}  // namespace

std::string GetQmaTokenPrefix(TQmaMode Mode) {
    switch (Mode) {
        case qmaYNDWebmaster:
            return "YWM_Token";
        case qmaYNDMetrika:
            return "YM_Token";
        case qmaGGLSearchConsole:
            return "GSC_Token";
        default:
            return {};
    }
}

// In this and the other accessors that take a mode and index an array, a mode that is no service
// is ignored when setting and gives an empty or zero value when reading.
void SetQmaToken(TQmaMode Mode, const std::string& Token) {
    if (IsQmaService(Mode)) Locked([&](TQmaState& s) { s.tokens[Mode] = Token; });
}
std::string GetQmaToken(TQmaMode Mode) {
    return IsQmaService(Mode) ? Locked([&](TQmaState& s) { return s.tokens[Mode]; }) : std::string();
}
void SetQmaTokenName(TQmaMode Mode, const std::string& Name) {
    if (IsQmaService(Mode)) Locked([&](TQmaState& s) { s.tokenNames[Mode] = Name; });
}
std::string GetQmaTokenName(TQmaMode Mode) {
    return IsQmaService(Mode) ? Locked([&](TQmaState& s) { return s.tokenNames[Mode]; }) : std::string();
}
void SetQmaConnected(TQmaMode Mode, std::uint8_t St) {
    if (IsQmaService(Mode)) Locked([&](TQmaState& s) { s.connected[Mode] = St; });
}
std::uint8_t IsQmaConnected(TQmaMode Mode) {
    return IsQmaService(Mode) ? Locked([&](TQmaState& s) { return s.connected[Mode]; }) : std::uint8_t{0};
}
TQmaCheckStats GetQmaCheckStats(TQmaMode Mode) {
    return IsQmaService(Mode) ? Locked([&](TQmaState& s) { return s.stats[Mode]; }) : TQmaCheckStats{};
}
void SetQmaCheckStats(TQmaMode Mode, const TQmaCheckStats& st) {
    if (IsQmaService(Mode)) Locked([&](TQmaState& s) { s.stats[Mode] = st; });
}
// Returns a copy of the list, so a search can go on without the lock while another thread replaces
// it. Changes to the copy take effect only through SetQmaHosts.
TQmaHosts GetQmaHosts(TQmaMode Mode) {
    return IsQmaService(Mode) ? Locked([&](TQmaState& s) { return s.hosts[Mode]; }) : TQmaHosts{};
}
void SetQmaHosts(TQmaMode Mode, TQmaHosts hosts) {
    if (IsQmaService(Mode)) Locked([&](TQmaState& s) { s.hosts[Mode] = std::move(hosts); });
}
TQmaMode ActiveQmaMode() {
    return Locked([](TQmaState& s) { return s.active; });
}
// The mode is stored unchecked, as it is not used as an index here; the functions that do index by
// a mode check it themselves.
void SetActiveQmaMode(TQmaMode Mode) {
    Locked([&](TQmaState& s) { s.active = Mode; });
}
// The period is handed out as a copy: to change it, read it, alter it and store it with
// SetQmaMetrikaDates. The Search Console period is kept apart and works the same way.
TDates QmaMetrikaDates() {
    return Locked([](TQmaState& s) { return s.metrikaDates; });
}
void SetQmaMetrikaDates(const TDates& d) {
    Locked([&](TQmaState& s) { s.metrikaDates = d; });
}
TDates QmaGSCDates() {
    return Locked([](TQmaState& s) { return s.gscDates; });
}
void SetQmaGSCDates(const TDates& d) {
    Locked([&](TQmaState& s) { s.gscDates = d; });
}
std::string QmaFoundHostID() {
    return Locked([](TQmaState& s) { return s.foundHostID; });
}
void SetQmaFoundHostID(const std::string& id) {
    Locked([&](TQmaState& s) { s.foundHostID = id; });
}
std::string QmaGoogleSite() {
    return Locked([](TQmaState& s) { return s.googleSite; });
}
void SetQmaGoogleSite(const std::string& site) {
    Locked([&](TQmaState& s) { s.googleSite = site; });
}
// Everything is reset under one lock, so no reader sees, say, a cleared token beside an old
// connection state.
void ResetQmaState() {
    Locked([](TQmaState& s) { s.Reset(); });
}

// ---------------------------------------------------------------- text between markers

std::string TextBetweenMarkersEx(const std::string& Source, const std::string& StartMarker,
                                 const std::string& EndMarker, bool IgnoreCase, int& StartPos, int& EndPos) {
    // The search runs on upper-case copies while the result is cut from Source, so the text
    // returned keeps its own case. This works because changing the case of ASCII letters leaves
    // the positions as they are.
    std::string src = IgnoreCase ? UpperAscii(Source) : Source;
    std::string sm = IgnoreCase ? UpperAscii(StartMarker) : StartMarker;
    std::string em = IgnoreCase ? UpperAscii(EndMarker) : EndMarker;
    if (StartPos < 1) StartPos = 1;
    const int len = static_cast<int>(src.size());
    // from may be len + 1, the place just after the last character, which is reached when the
    // start marker ends the text.
    auto find = [&](const std::string& what, int from) -> int {  // 1-based, 0 when absent
        if (from < 1 || from > len + 1) return 0;
        auto p = src.find(what, static_cast<std::size_t>(from - 1));
        return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
    };
    // Positions count from 1, and 0 means not found. An empty start marker begins right at
    // StartPos; an empty end marker takes the text up to its end.
    int b = sm.empty() ? StartPos : find(sm, StartPos);
    int e = 0;
    if (b > 0) e = em.empty() ? len + 1 : find(em, b + static_cast<int>(sm.size()));
    // A positive EndPos on entry is a limit: the text ends before it even when the end marker
    // comes later. The end marker must still be found somewhere after the start.
    if (EndPos > 0 && EndPos < e) e = EndPos;
    if (b == 0 || e == 0) return {};
    // For "x[ab]y" with the markers "[" and "]", b is 2 and e is 5, so the result is "ab",
    // StartPos becomes 2 and EndPos 6. To search on, pass that EndPos as the next StartPos and set
    // EndPos to 0, or it would act as the limit.
    StartPos = b;
    EndPos = e + static_cast<int>(em.size());
    const int from = b + static_cast<int>(sm.size());
    // Adjacent markers give an empty text too, but by now the positions have moved, which tells
    // this case from a marker that was not found.
    if (e <= from) return {};
    return Source.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(e - from));
}

std::string TextBetweenMarkers(const std::string& Source, const std::string& StartMarker,
                               const std::string& EndMarker, bool IgnoreCase) {
    // Zeros mean a search from the first character with no limit at the end.
    int s = 0, e = 0;
    return TextBetweenMarkersEx(Source, StartMarker, EndMarker, IgnoreCase, s, e);
}

// ---------------------------------------------------------------- requests

namespace {
const char* const kQmaUserAgent = "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";

// Yandex services take their "OAuth" scheme and their own content type; Google takes a
// standard bearer token and JSON.
std::vector<std::string> RequestHeaders(TQmaMode kind, const std::string& token) {
    if (kind == qmaGGLSearchConsole)
        return {"Authorization: Bearer " + token, "Content-Type: application/json"};
    return {"Authorization: OAuth " + token, "Content-Type: application/x-yametrika+json"};
}

std::string Get(TCURLHTTP& http, const std::string& url, long& status) {
    http.HTTPGet(url);
    // The code belongs to the request just made, so when a caller makes two, status ends up with
    // that of the second.
    status = http.GetResponseCode();
    return http.Content();
}

// The Webmaster user id: a number (or a text) in the reply's "user_id" member.
std::string WebmasterUserID(const std::string& body) {
    json js = json::parse(body, nullptr, false);
    if (js.is_discarded() || !js.is_object()) return {};
    auto it = js.find("user_id");
    if (it == js.end()) return {};
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_string()) return it->get<std::string>();
    return {};
}
}  // namespace

std::string QmaRequest(TQmaMode Kind, int Method, const std::string& Token, const std::string& URL,
                       const std::string& Data, std::string& ErrorMsg) {
    long status = 0;
    return QmaRequestEx(Kind, Method, Token, URL, Data, ErrorMsg, status);
}

// What URL and Data mean depends on Kind. For Webmaster, URL is the base address and Data the path
// after the user id; for Google, Data is the body of a POST. Method counts for Google only, 0 for
// GET and 1 for POST. An HTTP error code does not set ErrorMsg here, so the caller has to look at
// HttpStatus or at the error members of the body.
std::string QmaRequestEx(TQmaMode Kind, int Method, const std::string& Token, const std::string& URL,
                         const std::string& Data, std::string& ErrorMsg, long& HttpStatus) {
    ErrorMsg.clear();
    HttpStatus = 0;
    if (!IsQmaService(Kind)) return {};
    try {
        // The client gets the address of this list, so it is a named object declared before http
        // and therefore destroyed after it.
        const auto headers = RequestHeaders(Kind, Token);
        TCURLHTTP http(&headers, cookNone);
        http.SetUserAgent(kQmaUserAgent);
        // Outside the site, like every other outside request: through the user's proxy.
        const auto proxy = ApplyRandomProxy(http);
        switch (Kind) {
            case qmaYNDWebmaster: {
                // Webmaster addresses contain the user id, so each call makes two requests: the
                // first asks the base address for the id, the second fetches the data.
                const std::string userID = WebmasterUserID(Get(http, URL, HttpStatus));
                std::string body = Get(http, URL + userID + "/" + Data, HttpStatus);
                json js = json::parse(body, nullptr, false);
                if (js.is_discarded()) {
                    ErrorMsg = "JSON is null";
                    return {};
                }
                if (!js.is_object()) {
                    ErrorMsg = "Unexpected JSON Structure";
                    return {};
                }
                // Webmaster reports its errors in this member, unlike the "errors" list that
                // ReadYandexErrors reads. A message that is not text is passed on as JSON.
                if (auto it = js.find("error_message"); it != js.end()) {
                    ErrorMsg = it->is_string() ? it->get<std::string>() : it->dump();
                    return {};
                }
                return body;
            }
            case qmaYNDMetrika:
                return Get(http, URL, HttpStatus);
            case qmaGGLSearchConsole:
                if (Method == 0) return Get(http, URL, HttpStatus);
                if (Method == 1) {
                    http.POST(URL, Data);
                    HttpStatus = http.GetResponseCode();
                    return http.Content();
                }
                return {};
            default:
                return {};
        }
    } catch (const std::exception& e) {
        ErrorMsg = e.what();
    }
    return {};
}

// True means that the reply has an "errors" array, even one without a readable message. Msg may
// then be empty, so test the result and not the text.
bool ReadYandexErrors(const json& JSON, std::string& Msg) {
    Msg.clear();
    if (!JSON.is_object()) return false;
    auto it = JSON.find("errors");
    if (it == JSON.end() || !it->is_array()) return false;
    if (!it->empty() && (*it)[0].is_object()) {
        auto m = (*it)[0].find("message");
        if (m != (*it)[0].end() && m->is_string()) Msg = m->get<std::string>();
    }
    return true;
}

// Google sends a single "error" object instead of a list. As in ReadYandexErrors, the result
// decides and Msg may stay empty.
bool ReadGoogleError(const json& JSON, std::string& Msg) {
    Msg.clear();
    if (!JSON.is_object()) return false;
    auto it = JSON.find("error");
    if (it == JSON.end() || !it->is_object()) return false;
    auto m = it->find("message");
    if (m != it->end() && m->is_string()) Msg = m->get<std::string>();
    return true;
}

namespace {
// Numbers and booleans become their JSON text, 123 as "123" and true as "true", so callers can
// compare a member without minding its type. A missing or null member gives an empty text.
std::string MemberText(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_null()) return {};
    return it->dump();
}

// The common steps of the three site-list readers. take(entry) appends or skips an entry.
template <typename Take>
bool ReadSiteList(const std::string& AJSON, const char* arrayName, bool yandex, std::string& error,
                  Take&& take) {
    error.clear();
    // An empty reply fails without a message, so a caller sees false together with an empty error.
    if (AJSON.empty()) return false;
    json js = json::parse(AJSON, nullptr, false);
    if (js.is_discarded()) {
        error = "JSON is null";
        return false;
    }
    // The service's own error is looked for before the array, so its message is reported rather
    // than the general one about a missing list.
    if (yandex ? ReadYandexErrors(js, error) : ReadGoogleError(js, error)) return false;
    auto arr = js.is_object() ? js.find(arrayName) : js.end();
    if (!js.is_object() || arr == js.end()) {
        error = std::string("JSON: no \"") + arrayName + "\" in the reply";
        return false;
    }
    if (!arr->is_array()) {
        error = "Unexpected JSON Structure";
        return false;
    }
    // An empty array still counts as success: the account is reachable but has no sites. Entries
    // are added to what the caller's list already holds.
    for (const auto& e : *arr)
        if (e.is_object()) take(e);
    return true;
}
}  // namespace

bool ParseYWMHosts(const std::string& AJSON, TQmaHosts& hostsValue, std::string& error) {
    return ReadSiteList(AJSON, "hosts", true, error, [&](const json& e) {
        // Hosts whose ownership is not confirmed are left out. MemberText makes the boolean true
        // and the text "true" pass alike.
        if (MemberText(e, "verified") != "true") return;
        hostsValue.Add({TrimText(MemberText(e, "unicode_host_url")), TrimText(MemberText(e, "host_id"))});
    });
}

// Counters in a status other than "Active" are skipped. The id usually comes as a number, and
// MemberText turns it into the text that the request parameter needs.
bool ParseYMCounters(const std::string& AJSON, TQmaHosts& hostsValue, std::string& error) {
    return ReadSiteList(AJSON, "counters", true, error, [&](const json& e) {
        if (MemberText(e, "status") != "Active") return;
        hostsValue.Add({TrimText(MemberText(e, "site")), MemberText(e, "id")});
    });
}

// Only the host part is decoded; the scheme before it and the path after it are copied unchanged.
// For example, the label xn--p1ai becomes рф. A text in which no host is found is decoded as a
// whole.
std::string QmaDecodePunycodeURL(const std::string& url) {
    if (url.find("xn--") == std::string::npos) return url;
    std::string host = ExtractHost(url);
    if (host.empty()) return DecodePunycodeHost(url);
    auto at = url.find(host);
    return url.substr(0, at) + DecodePunycodeHost(host) + url.substr(at + host.size());
}

// A domain property starts with "sc-domain:", ten characters that are cut off so that only the
// domain stays. The second field is left empty, as these entries are read without an id.
bool ParseGSCSites(const std::string& AJSON, TQmaHosts& hostsValue, std::string& error) {
    return ReadSiteList(AJSON, "siteEntry", false, error, [&](const json& e) {
        std::string site = QmaDecodePunycodeURL(TrimText(MemberText(e, "siteUrl")));
        if (site.rfind("sc-domain:", 0) == 0) site.erase(0, 10);
        hostsValue.Add({site, ""});
    });
}

std::string QmaConnectErrorText(const std::string& ServiceName) {
    return FormatLangText(GetLangMsg("nameQmaConnectError"), {ServiceName});
}
std::string QmaNotConnectedText(const std::string& ServiceName) {
    return GetLangMsg("nameNotConnected") + " \"" + ServiceName + "\"";
}
std::string QmaNoProjectHostText(const std::string& ServiceName, const std::string& Host) {
    return FormatLangText(GetLangMsg("nameQmaConnectedNoProject"), {ServiceName, Host});
}
std::string QmaConnectedOkText(const std::string& ServiceName) {
    return FormatLangText(GetLangMsg("nameQmaConnectedOk"), {ServiceName});
}

}  // namespace kes
