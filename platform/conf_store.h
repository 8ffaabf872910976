#pragma once
// kestrova.conf: the program's few machine-level choices (the database it opens, "DB", and
// the interface language, "Lng"), a key=value text file in ConfigDir().
//
// Reading is tolerant: blank lines, comments (# or ;), lines without "=" and a leading
// byte-order mark are skipped; keys compare without regard to ASCII case; the last of
// repeated keys wins. Values keep backslash, CR and LF escaped ("\\", "\r", "\n") so any text
// round-trips. Writing replaces the file atomically and leaves it readable by the owner only.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace kes {

inline constexpr std::string_view kConfDB = "DB";
inline constexpr std::string_view kConfLng = "Lng";

class TConfStore {
public:
    TConfStore();  // ConfigDir()/kestrova.conf
    explicit TConfStore(std::filesystem::path file);

    const std::filesystem::path& FileName() const { return file_; }
    // The value, or def when the key (or the file) is missing or unreadable.
    std::string Read(std::string_view key, std::string_view def = {}) const;
    // Sets one value, keeping the others. Throws std::invalid_argument for an empty key or one
    // holding "=" or a line break, std::system_error when the file cannot be written.
    void Write(std::string_view key, std::string_view value);
    void Remove(std::string_view key);

    // Keys in lower case (their comparison form) mapped to their spelling and value.
    struct Entry {
        std::string key, value;
    };
    std::map<std::string, Entry> ReadAll() const;

private:
    void save(const std::map<std::string, Entry>& entries) const;
    std::filesystem::path file_;
};

}  // namespace kes
