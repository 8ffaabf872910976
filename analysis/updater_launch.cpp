/*
 * Decides how an update can reach this installation and starts the helper that applies it.
 * ChooseUpdateMode prefers updating in place, which needs both a list address and a writable
 * folder, then falls back to the download page. For an update in place, UpdateHelperArguments
 * builds the options that StartUpdateHelper passes on.
 */
#include "analysis/updater_launch.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "analysis/maker_service_contract.h"
#include "foundation/config.h"

extern char** environ;

namespace kes {

namespace fs = std::filesystem;

bool IsInstallFolderWritable(const fs::path& installDir) {
    std::error_code ec;
    // Links are resolved first, so a folder that is a link into /usr is judged by its real place.
    const fs::path dir = fs::weakly_canonical(fs::absolute(installDir, ec), ec);
    if (ec) return false;
    // A system package's files belong to the package manager, writable or not.
    const std::string d = dir.string() + "/";
    // The slash added above makes whole names match: /usr itself is caught, /usrdata is not.
    for (const char* sys : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/"})
        if (d.rfind(sys, 0) == 0) return false;
    // Creating and renaming entries in a folder takes both write and search permission.
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

TUpdateMode ChooseUpdateMode(const fs::path& installDir, const TServiceSettings& settings) {
    const bool canUpdate = !UpdateListURL(settings, "en").empty();
    if (canUpdate && IsInstallFolderWritable(installDir)) return TUpdateMode::SelfUpdate;
    if (IsHTTPSAddress(settings.DownloadPageURL)) return TUpdateMode::OpenDownloadPage;
    return TUpdateMode::Unavailable;
}

std::vector<std::string> UpdateHelperArguments(pid_t pid, const fs::path& installDir,
                                               const fs::path& planFile, const fs::path& program) {
    return {"--pid",  std::to_string(pid), "--dir",     installDir.string(),
            "--plan", planFile.string(),   "--restart", program.string()};
}

bool StartUpdateHelper(const fs::path& helper, const std::vector<std::string>& arguments,
                       std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(helper, ec) || ::access(helper.c_str(), X_OK) != 0) {
        error = "The update helper is missing: " + helper.string();
        return false;
    }
    std::vector<std::string> args;
    args.push_back(helper.string());
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into args, so args must be complete first; growing it later could move
    // the strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno. Success means
    // the helper was started, not that the update is installed.
    int rc = ::posix_spawn(&child, helper.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = std::strerror(rc);
        return false;
    }
    return true;
}

}  // namespace kes
