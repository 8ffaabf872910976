#pragma once
// Starting an installed update: the helper program (kestrova-update, beside the program) is
// started with an argument list, no shell. It waits for this process to exit, installs the
// staged files by rename (updater_install.h) and starts the program again.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kes {

struct TServiceSettings;

enum class TUpdateMode {
    SelfUpdate,        // the program folder is ours to write: download and install
    OpenDownloadPage,  // installed read-only (a system package): open the download page
    Unavailable,       // neither: no update server or download page is set
};

// How "update" works for a program in installDir.
TUpdateMode ChooseUpdateMode(const std::filesystem::path& installDir, const TServiceSettings& settings);
// The program folder may be written by this user (and is not a system folder).
bool IsInstallFolderWritable(const std::filesystem::path& installDir);

inline constexpr const char* kUpdateHelperName = "kestrova-update";

// The helper's arguments: --pid, --dir, --plan, then --restart and the program's own path.
std::vector<std::string> UpdateHelperArguments(pid_t pid, const std::filesystem::path& installDir,
                                               const std::filesystem::path& planFile,
                                               const std::filesystem::path& program);
// Starts the helper; false with the reason when it cannot be started.
bool StartUpdateHelper(const std::filesystem::path& helper, const std::vector<std::string>& arguments,
                       std::string& error);

}  // namespace kes
