/*
 * Fetches the service's version file, compares the build in its first line with the program's own
 * and gathers the outcome, an error text and a banner into one result. The constructor stores the
 * build, language and configuration, and Execute works from those on the thread, using one client
 * for the version file and then the banner. The result is queued for OnDone unless the check was
 * cancelled. DownloadUpdateInfo is a separate path: it blocks its caller and uses a client of its
 * own to get the change list.
 */
#include "analysis/version_check.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "analysis/maker_service_contract.h"
#include "analysis/maker_service_requests.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/text_helpers.h"
#include "foundation/user_agents.h"

namespace kes {

namespace {

// A count rather than a flag: when two checks overlap, the end of the first must not report both
// as finished.
std::atomic<int> g_activeChecks{0};

constexpr int kCheckTimeout = 10;

// The size limit covers the version file, the banner reply and the picture alike; the picture must
// also fit in kMaxBannerBytes, half as much.
std::unique_ptr<TCURLHTTP> NewServiceClient() {
    auto c = std::make_unique<TCURLHTTP>(nullptr, cookNone, "");
    // The program asks for itself, under its own name.
    c->SetUserAgent(UserAgentString(0));
    RestrictToHTTPS(*c);
    LimitAnswerSize(*c, 1024 * 1024);
    c->SetTimeout(kCheckTimeout);
    return c;
}

// Counts in the destructor so that an early return or an exception in Execute still lowers the
// number.
struct TActiveCheck {
    TActiveCheck() { ++g_activeChecks; }
    ~TActiveCheck() { --g_activeChecks; }
};

std::string FirstLine(const std::string& text) {
    auto lines = SplitLines(text);
    return lines.empty() ? std::string() : lines.front();
}

}  // namespace

bool VersionCheckActive() {
    return g_activeChecks.load() > 0;
}

// A missing dot is no error: "Version: 2.138" loses only "2." and gives 138. A fifth part is read
// as a fraction, so "Version: 2.9.1.138.5" gives 138.5.
std::optional<double> VersionFileBuild(const std::string& line1) {
    // Also keeps remove_prefix(1) below within the text.
    if (line1.empty()) return std::nullopt;
    std::string_view rest(line1);
    if (auto p = rest.find(": "); p != std::string_view::npos)
        rest.remove_prefix(p + 2);
    else
        rest.remove_prefix(1);
    for (int i = 0; i < 3; ++i)
        if (auto p = rest.find('.'); p != std::string_view::npos) rest.remove_prefix(p + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    // from_chars stops at the first character that does not fit, so the end must be reached: "138
    // beta" is no build rather than 138.
    if (ec != std::errc() || ptr != rest.data() + rest.size()) return std::nullopt;
    return v;
}

std::string VersionFileDisplayVersion(const std::string& line1) {
    auto colon = line1.find(':');
    if (colon == std::string::npos || colon < 2) return "n/a";
    return TrimText(line1.substr(colon + 1));
}

int ProgramBuild() {
    const std::string v = GetEXEVersionData().FileVersion;
    std::size_t p = 0;
    for (int i = 0; i < 3 && p != std::string::npos; ++i) {
        p = v.find('.', p);
        if (p != std::string::npos) ++p;
    }
    if (p == std::string::npos || p >= v.size()) return 0;
    int build = 0;
    std::from_chars(v.data() + p, v.data() + v.size(), build);
    return build;
}

TBannerInfo ParseBannerReply(const std::string& body) {
    TBannerInfo b;
    // With exceptions off, bad JSON gives a discarded value, which is no object, so the caller
    // gets empty addresses and Show false.
    auto js = nlohmann::json::parse(body, nullptr, false);
    if (!js.is_object()) return b;
    auto text = [&](std::string_view k) {
        auto it = js.find(k);
        return it != js.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    b.ImageURL = text(service::kBannerImage);
    b.TargetURL = text(service::kBannerTarget);
    if (!IsHTTPSAddress(b.ImageURL)) b.ImageURL.clear();
    if (!IsHTTPSAddress(b.TargetURL)) b.TargetURL.clear();
    auto show = js.find(service::kBannerShow);
    // The integer 1 and the string "1" both count; true and 1.0 do not.
    b.Show = show != js.end() && ((show->is_number_integer() && show->get<long long>() == 1) ||
                                  (show->is_string() && show->get<std::string>() == "1"));
    return b;
}

bool IsAcceptableBannerPicture(const std::string& bytes) {
    static constexpr std::string_view kPNG("\x89PNG\r\n\x1a\n", 8);
    // The signature alone, 8 bytes, is not enough. Nothing after it is decoded here.
    return bytes.size() > kPNG.size() && bytes.size() <= kMaxBannerBytes &&
           bytes.compare(0, kPNG.size(), kPNG) == 0;
}

TVersionCheckThread::TVersionCheckThread(int projectCount)
    : projectCount_(projectCount),
      ownBuild_(ProgramBuild()),
      language_(CurrentLanguage()),
      config_(ConfigSnapshot()),
      client_(NewServiceClient()) {}

// The wait must come before the members go, since Execute uses client_ and config_; cancelling
// first keeps it short.
TVersionCheckThread::~TVersionCheckThread() {
    Cancel();
    WaitFor();
}

// Execute tests Terminated() only before it queues the result, so the flag alone would not
// interrupt a request; AbortTransfers is meant for the one under way.
void TVersionCheckThread::Cancel() {
    Terminate();
    client_->AbortTransfers = true;
}

void TVersionCheckThread::Execute() {
    TActiveCheck active;
    TVersionCheckResult r;
    const std::string versionURL = VersionFileURL(config_->Service);
    r.Configured = !versionURL.empty();
    if (r.Configured) {
        try {
            ApplyRandomProxy(*client_, *config_);
            client_->HTTPGet(versionURL);
            if (client_->PageCode() != 200)
                throw std::runtime_error("HTTP " + std::to_string(client_->PageCode()));
            // Copied out now, because the banner requests reuse client_ and replace its content.
            const std::string line1 = FirstLine(client_->ContentStr());
            SendUsageLog(config_->Service, language_, projectCount_);
            try {
                FetchBanner(r);
            } catch (const std::exception&) {
                // The banner is decoration: its failure does not hide a new version.
                r.Banner.clear();
                r.BannerTargetURL.clear();
            }
            // Strictly greater: with own build 138, 138 is not new and 139 is. An unreadable build
            // counts as no new version, without an error.
            if (auto build = VersionFileBuild(line1); build && *build > ownBuild_) {
                r.NewVersFound = true;
                r.NewVersion = VersionFileDisplayVersion(line1);
            }
        } catch (const std::exception& e) {
            r.NewVersFound = false;
            // The start-up check stays silent; only a check the user asked for reports.
            if (ShowFoundDialog) r.ErrorText = GetLangMsg("Error while update downloading") + "\r" + e.what();
        }
    }
    if (Terminated()) return;
    Queue([this, r = std::move(r)] {
        if (OnDone) OnDone(r);
    });
}

void TVersionCheckThread::FetchBanner(TVersionCheckResult& r) {
    const std::string url = BannerScriptURL(config_->Service, language_);
    if (url.empty()) return;
    client_->HTTPGet(url);
    if (client_->PageCode() != 200 || client_->ContentStr().empty()) return;
    const TBannerInfo info = ParseBannerReply(client_->ContentStr());
    // Set before the picture is fetched, because a picture answered with a status other than 200
    // keeps the link. The other failures below clear it, or throw to Execute, which does.
    r.BannerTargetURL = info.TargetURL;
    if (info.ImageURL.empty() || !info.Show) {
        r.Banner.clear();
        r.BannerTargetURL.clear();
        return;
    }
    try {
        client_->HTTPGet(info.ImageURL);
    } catch (const ECurlError&) {
        r.Banner.clear();
        r.BannerTargetURL.clear();
        return;
    }
    if (client_->PageCode() != 200) return;  // no picture; the target stays
    if (IsAcceptableBannerPicture(client_->ContentStr())) {
        r.Banner = client_->ContentStr();
    } else {
        r.Banner.clear();
        r.BannerTargetURL.clear();
    }
}

TUpdateInfo DownloadUpdateInfo(const TConfig& config) {
    TUpdateInfo info;
    const std::string url = VersionFileURL(config.Service);
    std::string text;
    try {
        // Thrown only to reach the catch below, so each failure gives the same text and an empty
        // Version.
        if (url.empty()) throw std::runtime_error("no address");
        auto c = NewServiceClient();
        ApplyRandomProxy(*c, config);
        c->HTTPGet(url);
        if (c->PageCode() != 200) throw std::runtime_error("HTTP status");
        text = ServiceAnswerText(c->ContentStr());
    } catch (...) {
        info.ChangeList = "Can't load info file...";
        return info;
    }
    auto lines = SplitLines(text);
    if (lines.size() > 2) {
        info.Version = VersionFileDisplayVersion(lines[0]);
        lines.erase(lines.begin(), lines.begin() + 2);
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    info.ChangeList = out;
    return info;
}

}  // namespace kes
