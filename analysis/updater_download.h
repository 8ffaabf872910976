#pragma once
// The updater's download: fetches the update list and every file it names over https with
// verified certificates, checks each file's SHA-256, and stages it beside its target. Any
// failure, a hash that differs, a target outside the program folder or a cancel aborts the
// whole update and removes everything staged, so the folder stays as it was. On success the
// plan for the helper program is written (updater_install.h).
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kes {

class TCURLHTTP;
class TConfig;

enum TProcessStatus { psStartLoadList, psStartFilesLoad, psFileLoaded };

struct TUpdateOutcome {
    bool Ok = false;
    bool Cancelled = false;
    std::string Error;        // why it failed (a proxy error included)
    bool ProxyError = false;  // no usable proxy
    std::string MainHint;
    std::string ChangelogURL;
    int FileCount = 0;               // files staged
    std::filesystem::path PlanFile;  // set when files were staged
};

// Run() works on the calling thread (a worker); Cancel() and DownloadPercent() may come from
// any other.
class TUpdateDownloader {
public:
    TUpdateDownloader(std::string listURL, std::filesystem::path installDir);
    ~TUpdateDownloader();
    TUpdateDownloader(const TUpdateDownloader&) = delete;
    TUpdateDownloader& operator=(const TUpdateDownloader&) = delete;

    // Called on the thread of Run().
    std::function<void(TProcessStatus status, int fileCount)> OnProcessEvent;

    TUpdateOutcome Run();
    void Cancel();
    bool Cancelled() const { return cancelled_; }
    // Percentage of the current transfer (any thread).
    int DownloadPercent() const;

private:
    void Raise(TProcessStatus status, int fileCount = 0);

    std::atomic<bool> cancelled_{false};

    std::string listURL_;
    std::filesystem::path installDir_;
    std::shared_ptr<const TConfig> config_;
    std::unique_ptr<TCURLHTTP> client_;
};

}  // namespace kes
