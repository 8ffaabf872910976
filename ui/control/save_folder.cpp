/*
 * Chooses the path a save dialog opens with and extracts the folder of the file chosen there.
 */
#include "ui/control/save_folder.h"

#include <filesystem>
#include <system_error>

namespace kes {

namespace {

bool IsFolder(std::string_view path) {
    if (path.empty()) return false;
    std::error_code ec;
    // The error_code form does not throw: a missing or unreadable folder just counts as none, and
    // the next candidate is tried.
    return std::filesystem::is_directory(std::filesystem::path(path), ec);
}

}  // namespace

std::string SaveDialogStartPath(std::string_view proposed, std::string_view lastFolder,
                                std::string_view documents, std::string_view home) {
    const std::filesystem::path name(proposed);
    // Even a relative "reports/a.csv" counts as having a folder and is returned unchanged.
    if (name.has_parent_path()) return std::string(proposed);
    for (const std::string_view folder : {lastFolder, documents, home})
        if (IsFolder(folder)) return (std::filesystem::path(folder) / name).string();
    return std::string(proposed);
}

std::string FolderOfChosenFile(std::string_view chosen) {
    if (chosen.empty()) return {};
    return std::filesystem::path(chosen).parent_path().string();
}

}  // namespace kes
