#pragma once
// Web analytics: what the Webmaster, Metrika and Search Console features share - the services,
// the per-page analytics rows, the sites of a connected account, the report periods, the
// process-wide state of each service and the one request function every call goes through.
//
// Threads: the process-wide state is guarded by a lock and hands out copies, so a background
// job reads tokens, host lists and periods as they were when it asked. QmaRequest and the
// readers keep no shared state.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace kes {

class TURIHTML;

enum TQmaMode : std::uint8_t {
    qmaYNDWebmaster = 0,
    qmaYNDMetrika = 1,
    qmaGGLSearchConsole = 2,
    qmaGGLAnalytics = 3,
};
inline constexpr int kQmaServiceCount = 3;  // services with tokens and requests
inline bool IsQmaService(int mode) {
    return mode >= 0 && mode < kQmaServiceCount;
}

enum TQmaIndexStatus : std::uint8_t { qmaiNotChecked = 0, qmaiIndexed = 1, qmaiNotIndexed = 2 };

struct TQmaHostRec {
    std::string Host;
    std::string ID;
    TQmaHostRec() = default;
    TQmaHostRec(std::string hostValue, std::string AID) : Host(std::move(hostValue)), ID(std::move(AID)) {}
    std::string HostDomain() const;
    // The ID with its punycode labels decoded, as the log shows it.
    std::string QmaHostDisplayID() const;
};

class TQmaHosts {
public:
    void Add(TQmaHostRec rec) { items_.push_back(std::move(rec)); }
    void Clear() { items_.clear(); }
    std::size_t Count() const { return items_.size(); }
    const std::vector<TQmaHostRec>& Items() const { return items_; }
    // The first record whose Host, cut to scheme and host without a trailing slash, equals hostValue.
    bool FindHostYND(const std::string& hostValue, TQmaHostRec& FoundHost) const;
    // The first record whose Host equals hostValue, both without a trailing slash.
    bool FindHostGGLSC(const std::string& hostValue, TQmaHostRec& FoundHost) const;

private:
    std::vector<TQmaHostRec> items_;
};

class TQmaData {
public:
    virtual ~TQmaData() = default;
    std::string QueryText;
    virtual std::string GetColumnText(int Index) const = 0;
};

class TQma_YNDMetricaKW : public TQmaData {
public:
    TQma_YNDMetricaKW() = default;
    TQma_YNDMetricaKW(std::string AQText, std::int32_t visits, std::int32_t users, float bounceRate,
                      float pageDepth, float avgVisitDurationSec);
    std::int32_t Visits = 0;
    std::int32_t Users = 0;
    float BounceRate = 0;  // percent
    float PageDepth = 0;
    std::int32_t TimeOnPage = 0;  // seconds
    float AvgVisitDurationSec = 0;
    std::string GetColumnText(int Index) const override;
};

class TQma_GSCMetricaKW : public TQmaData {
public:
    std::int32_t Clicks = 0;
    std::int32_t Impressions = 0;
    float CTR = 0;  // a fraction 0..1, as the service sends it
    float AVGPosition = 0;
    std::string GetColumnText(int) const override { return {}; }
};

// URL -> title of the Webmaster in-search list; the first title of a URL stays.
class TURLYNDWebMasterDic {
public:
    bool Add(const std::string& AURL, const std::string& titleValue);
    const std::string* Find(const std::string& AURL) const;
    std::size_t Count() const { return map_.size(); }

private:
    std::unordered_map<std::string, std::string> map_;
};

// The analytics row of one crawled HTML page. It keeps a copy of what it shows of the page, not
// the record, so a row outlives a removal or rescan of its page until the rows are reloaded.
class TQmaItem {
public:
    explicit TQmaItem(const TURIHTML* page = nullptr);
    std::string Title;  // from the Webmaster in-search list
    bool IsHomePage() const { return homePage_; }

    TQmaIndexStatus Status(TQmaMode mode) const { return mode < 4 ? status_[mode] : qmaiNotChecked; }
    void SetStatus(TQmaMode mode, TQmaIndexStatus s) {
        if (mode < 4) status_[mode] = s;
    }
    // Created empty on first use.
    TQma_YNDMetricaKW& YNDMetricaData();
    TQma_GSCMetricaKW& GSCMetricaKW();
    bool HasYNDMetricaData() const { return yndMetrica_ != nullptr; }
    bool HasGSCMetricaKW() const { return gsc_ != nullptr; }

    std::string URL() const;
    // The status of the given service ("N/A", yes text, no text).
    static std::string IndexedText(TQmaIndexStatus s, const std::string& yesText, const std::string& noText);
    // Clears what belongs to the service: its status, then the Webmaster title or the row.
    void ClearData(TQmaMode mode);
    void ClearAllData();

private:
    std::string url_;
    bool homePage_ = false;
    TQmaIndexStatus status_[4] = {};
    std::unique_ptr<TQma_YNDMetricaKW> yndMetrica_;
    std::unique_ptr<TQma_GSCMetricaKW> gsc_;
};

class TQmaItemsList {
public:
    TQmaItem& AddItem(const TURIHTML* page);
    std::size_t Count() const { return items_.size(); }
    TQmaItem& operator[](std::size_t i) { return *items_[i]; }
    const TQmaItem& operator[](std::size_t i) const { return *items_[i]; }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TQmaItem>> items_;
};

struct TQmaCheckStats {
    std::uint8_t HasData = 0;
    std::int32_t IndexedCount = 0;
    std::int32_t NotIndexedCount = 0;
    void Clear() { *this = {}; }
};

// A report period. Dates are local calendar dates; DateTo carries a time of day.
struct TDates {
    using Day = std::chrono::sys_days;                                                        // local date
    using Moment = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;  // local time

    std::uint8_t RangeCode = 0;
    Day DateFrom{};
    Moment DateTo{};

    void Init() { SetRange(1); }
    void SetRange(std::uint8_t range);
    // The same, with "now" given (local wall-clock time), for a fixed calendar.
    void SetRange(std::uint8_t range, Moment now);
    std::string DateFromAsYYYYMMDD() const;
    std::string DateToAsYYYYMMDD() const;
    // today - 360 days and today, "yyyy-mm-dd".
    static void GetLastYearRangeAsYYYYMMDD(std::string& DateFrom, std::string& DateTo);
    static void GetLastYearRangeAsYYYYMMDD(Moment now, std::string& DateFrom, std::string& DateTo);
    // Local wall-clock time now.
    static Moment LocalNow();
};
// Range codes and the language keys of their captions, in the order a period box lists them.
struct TDateRangeItem {
    std::uint8_t Code;
    const char* NameKey;
};
extern const TDateRangeItem kQmaDateRanges[10];

std::string FormatDayYYYYMMDD(TDates::Day d);

// The process-wide state of the analytics features. All accessors lock and copy.
std::string GetQmaTokenPrefix(TQmaMode Mode);
void SetQmaToken(TQmaMode Mode, const std::string& Token);
std::string GetQmaToken(TQmaMode Mode);
void SetQmaTokenName(TQmaMode Mode, const std::string& Name);
std::string GetQmaTokenName(TQmaMode Mode);
// 0 not connected, 1 connected, 2 the last attempt failed.
void SetQmaConnected(TQmaMode Mode, std::uint8_t State);
std::uint8_t IsQmaConnected(TQmaMode Mode);
TQmaCheckStats GetQmaCheckStats(TQmaMode Mode);
void SetQmaCheckStats(TQmaMode Mode, const TQmaCheckStats& stats);
TQmaHosts GetQmaHosts(TQmaMode Mode);
void SetQmaHosts(TQmaMode Mode, TQmaHosts hosts);
TQmaMode ActiveQmaMode();
void SetActiveQmaMode(TQmaMode Mode);
TDates QmaMetrikaDates();
void SetQmaMetrikaDates(const TDates& d);
TDates QmaGSCDates();
void SetQmaGSCDates(const TDates& d);
std::string QmaFoundHostID();
void SetQmaFoundHostID(const std::string& id);
std::string QmaGoogleSite();
void SetQmaGoogleSite(const std::string& site);
// Back to the start-up state (tests, a new database).
void ResetQmaState();

// Text between two markers; positions count from 1 and are updated to the span found.
std::string TextBetweenMarkersEx(const std::string& Source, const std::string& StartMarker,
                                 const std::string& EndMarker, bool IgnoreCase, int& StartPos, int& EndPos);
std::string TextBetweenMarkers(const std::string& Source, const std::string& StartMarker,
                               const std::string& EndMarker, bool IgnoreCase);

// One request to an analytics service; never raises. Kind is the service; Method 0 GET, 1 POST
// (Search Console only). Webmaster calls are two-step: URL gives the user id, then
// URL + id + "/" + Data is asked. Empty result and ErrorMsg set on any failure.
std::string QmaRequest(TQmaMode Kind, int Method, const std::string& Token, const std::string& URL,
                       const std::string& Data, std::string& ErrorMsg);
// The same, telling the HTTP status of the last answer (0 when none came).
std::string QmaRequestEx(TQmaMode Kind, int Method, const std::string& Token, const std::string& URL,
                         const std::string& Data, std::string& ErrorMsg, long& HttpStatus);
// A site URL with every "xn--" label of its host decoded.
std::string QmaDecodePunycodeURL(const std::string& url);

bool ReadYandexErrors(const nlohmann::json& JSON, std::string& Msg);
bool ReadGoogleError(const nlohmann::json& JSON, std::string& Msg);

// Site-list readers: append to hostsValue; false with a message in error on failure.
bool ParseYWMHosts(const std::string& AJSON, TQmaHosts& hostsValue, std::string& error);
bool ParseYMCounters(const std::string& AJSON, TQmaHosts& hostsValue, std::string& error);
bool ParseGSCSites(const std::string& AJSON, TQmaHosts& hostsValue, std::string& error);

std::string QmaConnectErrorText(const std::string& ServiceName);
std::string QmaNotConnectedText(const std::string& ServiceName);
std::string QmaNoProjectHostText(const std::string& ServiceName, const std::string& Host);
std::string QmaConnectedOkText(const std::string& ServiceName);

}  // namespace kes
