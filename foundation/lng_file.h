#pragma once
// A parsed language file: INI text whose sections are looked up without regard to case.
// Lines are trimmed; blank lines and lines starting with ";" are dropped; lines before the
// first section are ignored. Section lines are kept in file order, unparsed, because the
// "Messages" section and the form sections split them differently.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class TLngFile {
public:
    static TLngFile Parse(std::string_view utf8Text);
    // Reads and decodes the file (BOM, UTF-16, UTF-8 or windows-1252). Nothing when the
    // file cannot be read.
    static std::optional<TLngFile> Load(const std::filesystem::path& fileName);

    // The lines of a section (empty when there is none).
    const std::vector<std::string>& Section(std::string_view name) const;
    bool HasSection(std::string_view name) const;
    // The trimmed value of the first "name=value" line of a section; nothing when absent.
    std::optional<std::string> Value(std::string_view section, std::string_view name) const;

private:
    std::map<std::string, std::vector<std::string>> sections_;  // key: section name in lower case
};

// A value as language files write it: surrounding double quotes are removed (so spaces at the
// ends survive) and a doubled quote inside stands for one; then every "\n" (either case)
// becomes a CR LF line break.
std::string DequoteLngValue(std::string_view value);

// A form section line: the path parts (split at ".", each trimmed) and the dequoted value.
// A line without "=" or with an empty path gives no parts.
struct TLngPathLine {
    std::vector<std::string> Parts;
    std::string Value;
};
TLngPathLine ParseLngLine(std::string_view line);

// Hexadecimal text to bytes, two digits per byte; nothing when a digit is not hexadecimal.
// An odd last digit is ignored.
std::optional<std::string> HexToBytes(std::string_view text);

// Parsed language files by file name; a file is parsed once, on first use, and kept. A file
// that cannot be read is kept as empty. Safe for any thread.
class TLngFilesManager {
public:
    std::shared_ptr<const TLngFile> Get(const std::filesystem::path& fileName);
    void Clear();

private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<const TLngFile>> files_;
};

TLngFilesManager& LngFilesManager();

}  // namespace kes
