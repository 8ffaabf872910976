/*
 * Run takes one client through the list and then the files in turn: a body is held in memory,
 * hashed, and written beside its target under a staged name. A local TStaging owns what has
 * reached the disk, so an early return or an exception clears it through the destructor, until
 * Keep lets go. Errors thrown inside a step become the Error text at the end of Run. Cancel sets
 * cancelled_ from another thread, and Run looks at it around the transfers.
 */
#include "analysis/updater_download.h"

#include <sys/stat.h>

#include "analysis/maker_service_contract.h"
#include "analysis/updater_install.h"
#include "analysis/updater_list.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/user_agents.h"
#include "platform/replacing_file.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

struct TStaging {
    std::vector<fs::path> Files;
    std::vector<fs::path> Folders;  // created by the update, innermost last
    ~TStaging() { Discard(); }
    void Discard() {
        std::error_code ec;
        for (const auto& f : Files) fs::remove(f, ec);
        // Innermost first, since a folder can go only after the ones inside it; fs::remove refuses
        // a folder that still has content.
        for (auto it = Folders.rbegin(); it != Folders.rend(); ++it) fs::remove(*it, ec);  // only when empty
        Files.clear();
        Folders.clear();
    }
    // Forgets the names without touching the disk, so the destructor finds nothing to remove.
    void Keep() {
        Files.clear();
        Folders.clear();
    }
};

void CreateFolders(const fs::path& dir, TStaging& staging) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // Walks up to the first existing ancestor. With only /opt/app present, /opt/app/a/b gives a/b,
    // then a; the loop below creates them in reverse. symlink_status does not follow links, so a
    // dangling link counts as existing.
    for (fs::path p = dir; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path())
        missing.push_back(p);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec) && ec)
            throw EUpdateError("Cannot create " + it->string() + ": " + ec.message());
        staging.Folders.push_back(*it);
    }
}

// The staged file later replaces the target by rename and brings its own mode along, so it takes
// the old file's: a 0755 program stays executable. A file that is new to the folder gets 0644.
mode_t ModeFor(const fs::path& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    return 0644;
}

}  // namespace

TUpdateDownloader::TUpdateDownloader(std::string listURL, fs::path installDir)
    : listURL_(std::move(listURL)),
      installDir_(std::move(installDir)),
      config_(ConfigSnapshot()),
      client_(std::make_unique<TCURLHTTP>(nullptr, cookNone, "")) {
    RestrictToHTTPS(*client_);
    client_->SetUserAgent(UserAgentString(0));
    client_->SetProgress(true);
    client_->SetTimeout(600);
}

TUpdateDownloader::~TUpdateDownloader() = default;

void TUpdateDownloader::Cancel() {
    // The flag goes first, so that when the aborted transfer returns, Run already sees a cancel
    // and not a failed download.
    cancelled_ = true;
    client_->AbortTransfers = true;
}

int TUpdateDownloader::DownloadPercent() const {
    return client_->CurrentDlProgress.load();
}

void TUpdateDownloader::Raise(TProcessStatus status, int fileCount) {
    if (OnProcessEvent) OnProcessEvent(status, fileCount);
}

TUpdateOutcome TUpdateDownloader::Run() {
    TUpdateOutcome out;
    TStaging staging;
    auto cancelled = [&] {
        out.Cancelled = true;
        out.Error = "Cancelled";
        return out;
    };
    try {
        Raise(psStartLoadList);
        // Caught apart from the outer handler so that the caller can tell a proxy problem from
        // other failures by ProxyError.
        try {
            ApplyRandomProxy(*client_, *config_);
        } catch (const EProxyError& e) {
            out.ProxyError = true;
            out.Error = e.what();
            return out;
        }
        if (!IsHTTPSAddress(listURL_))
            throw EUpdateError("The update server address is not an https address");
        client_->HTTPGet(listURL_);
        if (cancelled_) return cancelled();
        if (client_->PageCode() != 200)
            throw EUpdateError("The update list answered HTTP " + std::to_string(client_->PageCode()));
        const TUpdateList list = ParseUpdateList(client_->ContentStr());
        out.MainHint = list.MainHint;
        out.ChangelogURL = list.ChangelogURL;

        // Every target is checked before anything is fetched.
        std::vector<fs::path> targets;
        for (const auto& f : list.Files) {
            fs::path t = ResolveUpdateTarget(f.Key, installDir_);
            // Resolved paths are compared, not the keys as written. Two entries with one target
            // would also share one staged name, and the second would overwrite the first.
            for (const auto& seen : targets)
                if (seen == t) throw EUpdateError("The update list names a file twice: " + f.Key);
            targets.push_back(t);
        }
        // An empty list is a success with FileCount 0 and no PlanFile: there is nothing to
        // install.
        if (list.Files.empty()) {
            out.Ok = true;
            return out;
        }
        Raise(psStartFilesLoad, static_cast<int>(list.Files.size()));
        std::error_code ec;
        const fs::path base = fs::weakly_canonical(fs::absolute(installDir_, ec), ec);
        std::vector<TUpdatePlanEntry> plan;
        for (std::size_t i = 0; i < list.Files.size(); ++i) {
            if (cancelled_) return cancelled();
            const auto& f = list.Files[i];
            client_->HTTPGet(f.URL);
            if (cancelled_) return cancelled();
            if (client_->PageCode() != 200)
                throw EUpdateError(f.Key + ": the server answered HTTP " +
                                   std::to_string(client_->PageCode()));
            // Checked while the content is still in memory, so a file with the wrong hash never
            // reaches the disk.
            if (SHA256Hex(client_->ContentStr()) != f.SHA256)
                throw EUpdateError(
                    f.Key + ": the downloaded file is not the one the list describes (SHA-256 differs)");
            const fs::path& target = targets[i];
            CreateFolders(target.parent_path(), staging);
            const fs::path staged = StagedNameFor(target);
            // Recorded before the write, so a write that fails halfway is cleaned up as well.
            staging.Files.push_back(staged);
            WriteFileAtomically(staged, client_->ContentStr(), ModeFor(target));
            // The plan holds paths relative to the resolved folder: /opt/app/lib/a.so becomes
            // lib/a.so, staged as lib/_new_a.so.
            plan.push_back({fs::relative(target, base), fs::relative(staged, base)});
            Raise(psFileLoaded);
        }
        // A cancel that came after the last file still leaves the folder as it was.
        if (cancelled_) return cancelled();
        out.PlanFile = base / kUpdatePlanName;
        WriteUpdatePlan(out.PlanFile, plan);
        out.FileCount = static_cast<int>(plan.size());
        out.Ok = true;
        // Comes after the plan is written: if that write throws, staging still owns the files and
        // removes them.
        staging.Keep();
    } catch (const std::exception& e) {
        // An aborted transfer can also end up here as an exception; the flag decides that it is
        // reported as a cancel.
        if (cancelled_) return cancelled();
        out.Ok = false;
        out.Error = e.what();
    }
    return out;
}

}  // namespace kes
