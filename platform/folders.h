#pragma once
// Where the program keeps things on Linux.
//  - DataDir(): everything the program writes (database, settings, scraping rules, temporary
//    files, cookies): $KESTROVA_HOME, else $XDG_DATA_HOME/kestrova, else ~/.local/share/kestrova.
//  - ConfigDir(): kestrova.conf: $KESTROVA_HOME, else $XDG_CONFIG_HOME/kestrova, else ~/.config/kestrova.
//  - RuntimeDir(): the single-instance lock and socket: $KESTROVA_HOME, else
//    $XDG_RUNTIME_DIR/kestrova, else DataDir().
//  - ResourceDir(): read-only resources: beside the executable in a build tree, else
//    ../share/kestrova relative to it when installed.
// The Data, Config and Runtime folders are created (owner-only) on first use.
#include <filesystem>
#include <string>

namespace kes {

std::filesystem::path ExecutablePath();
std::filesystem::path ExecutableDir();
std::filesystem::path DataDir();
std::filesystem::path ConfigDir();
std::filesystem::path RuntimeDir();
std::filesystem::path ResourceDir();
// The language files folder: $KESTROVA_LANG_DIR when set, else ResourceDir()/lang.
std::filesystem::path LangDirPath();

}  // namespace kes
