#pragma once
// Where a save dialog opens. A proposed bare file name goes into the folder the user last saved
// to (kept in kestrova.conf), else the Documents folder, else the home folder; never the
// program's working folder, which a user launching from a menu never chose.
#include <string>
#include <string_view>

namespace kes {

inline constexpr std::string_view kConfLastSaveFolder = "LastSaveFolder";

// proposed as it stands when it names a folder of its own; the first existing folder of
// lastFolder, documents and home otherwise (proposed alone when none exists).
std::string SaveDialogStartPath(std::string_view proposed, std::string_view lastFolder,
                                std::string_view documents, std::string_view home);
// The folder a chosen file name lies in; empty for an empty name.
std::string FolderOfChosenFile(std::string_view chosen);

}  // namespace kes
