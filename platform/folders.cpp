/*
 * Works out the program's folders from environment variables, with fallbacks below the home folder
 * or beside the executable. Paths are computed anew on each call, so a changed variable takes
 * effect at the next one. An empty variable counts as unset. The data, config and runtime lookups
 * also create their folder, while the resource and language lookups only return a path.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kes {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::filesystem::path home() {
    std::string h = env("HOME");
    return h.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(h);
}

// Only the last folder gets mode 0700; parents created on the way follow the umask, and a folder
// that already exists keeps its permissions. Errors are not reported here, so they show up when a
// file in the folder is used.
std::filesystem::path ensureOwnerOnly(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        ::chmod(dir.c_str(), 0700);
    }
    return dir;
}

}  // namespace

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

std::filesystem::path ExecutableDir() {
    return ExecutablePath().parent_path();
}

std::filesystem::path DataDir() {
    std::string k = env("KESTROVA_HOME");
    if (!k.empty()) return ensureOwnerOnly(k);
    std::string x = env("XDG_DATA_HOME");
    return ensureOwnerOnly((x.empty() ? home() / ".local" / "share" : std::filesystem::path(x)) / "kestrova");
}

std::filesystem::path ConfigDir() {
    std::string k = env("KESTROVA_HOME");
    if (!k.empty()) return ensureOwnerOnly(k);
    std::string x = env("XDG_CONFIG_HOME");
    return ensureOwnerOnly((x.empty() ? home() / ".config" : std::filesystem::path(x)) / "kestrova");
}

std::filesystem::path RuntimeDir() {
    std::string k = env("KESTROVA_HOME");
    if (!k.empty()) return ensureOwnerOnly(k);
    std::string x = env("XDG_RUNTIME_DIR");
    if (!x.empty()) return ensureOwnerOnly(std::filesystem::path(x) / "kestrova");
    return DataDir();
}

std::filesystem::path ResourceDir() {
    auto exe = ExecutableDir();
    std::error_code ec;
    // A "lang" folder beside the executable marks a build tree. Otherwise /usr/bin/x leads to
    // /usr/share/kestrova, if that exists.
    if (std::filesystem::exists(exe / "lang", ec)) return exe;
    auto installed = exe.parent_path() / "share" / "kestrova";
    if (std::filesystem::exists(installed, ec)) return installed;
    return exe;
}

std::filesystem::path LangDirPath() {
    std::string e = env("KESTROVA_LANG_DIR");
    if (!e.empty()) return e;
    return ResourceDir() / "lang";
}

}  // namespace kes
