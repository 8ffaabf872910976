#pragma once
// The version check: reads the version file from the product site, compares its build number
// with the program's own, sends the usage log when the user allowed it and fetches the news
// banner. Runs on its own thread; the result reaches the main thread through OnDone. A check
// started at program start is silent: it reports no error.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/thread.h"

namespace kes {

class TConfig;
class TCURLHTTP;

// Largest banner picture accepted.
inline constexpr std::size_t kMaxBannerBytes = 512 * 1024;

// The build number in line 1 of the version file ("Version: 2.9.1.138" gives 138): the text
// after the first ": " (without one, after the first character), then after three dots, read
// as a number whatever the user's locale. Empty when it is no number.
std::optional<double> VersionFileBuild(const std::string& line1);
// The version shown in the new-version window: line 1 after its first ":", trimmed; "n/a"
// when there is no ":" or fewer than two characters before it.
std::string VersionFileDisplayVersion(const std::string& line1);
// The program's own build: the fourth number of its file version.
int ProgramBuild();

struct TBannerInfo {
    std::string ImageURL;   // https only
    std::string TargetURL;  // https only
    bool Show = false;
};
// Reads the banner reply; addresses that are not https are dropped.
TBannerInfo ParseBannerReply(const std::string& body);
// A PNG picture within the size limit.
bool IsAcceptableBannerPicture(const std::string& bytes);

struct TVersionCheckResult {
    bool Configured = false;  // a service address is set (nothing is asked otherwise)
    bool NewVersFound = false;
    std::string NewVersion;  // as the new-version window shows it
    std::string ErrorText;   // only for a check the user asked for
    std::string Banner;      // PNG bytes, empty for none
    std::string BannerTargetURL;
};

// Set while a check runs; the main window waits for it before it closes.
bool VersionCheckActive();

class TVersionCheckThread : public TThread {
public:
    // projectCount goes into the usage log.
    explicit TVersionCheckThread(int projectCount);
    ~TVersionCheckThread() override;

    bool ShowFoundDialog = true;                             // false for the silent start-up check
    std::function<void(const TVersionCheckResult&)> OnDone;  // main thread
    void Cancel();

protected:
    void Execute() override;

private:
    void FetchBanner(TVersionCheckResult& r);

    int projectCount_;
    int ownBuild_;
    std::string language_;
    std::shared_ptr<const TConfig> config_;
    std::unique_ptr<TCURLHTTP> client_;
};

// The change list for the new-version window: the version file's text from line 3 on, and
// the version of line 1. Text "Can't load info file..." when it cannot be fetched.
struct TUpdateInfo {
    std::string Version;  // empty when the file could not be read
    std::string ChangeList;
};
TUpdateInfo DownloadUpdateInfo(const TConfig& config);

}  // namespace kes
