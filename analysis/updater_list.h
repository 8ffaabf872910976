#pragma once
// The update list: INI text from the update server.
//
//   [main]    MainHint=text shown while files load
//   [update]  $path/lang/English.lng=https://host/file   (target path = URL, in file order)
//   [sha256]  $path/lang/English.lng=<64 hexadecimal digits>   (one per [update] line)
//   [action]  changelog=https://host/changes
//
// "$path" stands for the program folder. Every file must have its SHA-256; the update is
// refused as a whole otherwise.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kes {

class EUpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TUpdateFileEntry {
    std::string Key;  // the target path as the list gives it
    std::string URL;
    std::string SHA256;  // lower-case hex
};

struct TUpdateList {
    std::string MainHint;
    std::vector<TUpdateFileEntry> Files;
    std::string ChangelogURL;
};

// Parses the list; raises EUpdateError when a file has no valid SHA-256 or a URL is not https.
TUpdateList ParseUpdateList(const std::string& text);

// The target of a list key inside the installation folder. "$path" (with "\" or "/" after
// it) stands for the folder; any other key is taken relative to it. Raises EUpdateError for
// an absolute path, a ".." step, an empty or odd name, or a path that passes through a
// symbolic link or ends at something other than a regular file.
std::filesystem::path ResolveUpdateTarget(const std::string& key, const std::filesystem::path& installDir);

// SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string SHA256Hex(const std::string& bytes);

}  // namespace kes
