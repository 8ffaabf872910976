#pragma once
// Putting a staged update in place. The download leaves each new file beside its target
// ("_new_" + name) and a plan naming them; once the program has exited, the helper program
// renames each old file to "_old_" + name and the new one onto the target. When any step
// fails, everything done so far is undone, so the folder is either wholly updated or as it
// was. The old files are removed only after every file is in place.
#include <filesystem>
#include <string>
#include <vector>

namespace kes {

inline constexpr const char* kUpdatePlanName = "update.plan";

struct TUpdatePlanEntry {
    std::filesystem::path Target;  // relative to the installation folder
    std::filesystem::path Staged;
};

std::filesystem::path StagedNameFor(const std::filesystem::path& target);
std::filesystem::path BackupNameFor(const std::filesystem::path& target);

// The plan file (JSON) in the installation folder; written owner-only and atomically.
void WriteUpdatePlan(const std::filesystem::path& planFile, const std::vector<TUpdatePlanEntry>& entries);
// Raises EUpdateError when the plan cannot be read or names a path outside the folder.
std::vector<TUpdatePlanEntry> ReadUpdatePlan(const std::filesystem::path& planFile,
                                             const std::filesystem::path& installDir);

// Installs the plan; false with the reason in error when the folder was left as it was.
// The plan file is removed either way (the staged files too when it failed).
bool InstallStagedUpdate(const std::filesystem::path& installDir, const std::filesystem::path& planFile,
                         std::string& error);
// Removes the staged files of a plan and the plan itself.
void DiscardStagedUpdate(const std::filesystem::path& installDir, const std::filesystem::path& planFile);

}  // namespace kes
