#pragma once
// The application record, the program's version data, its standard file paths and a few
// facts about the machine. AppSettings and the paths are filled once at start-up, before any
// thread starts, and only read afterwards.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/memory_info.h"  // GetFreeMemory

namespace kes {

struct TEXEVersionData {
    std::string CompanyName;
    std::string FileDescription;
    std::string FileVersion;  // "major.minor.patch.build"
    std::string InternalName;
    std::string LegalCopyright;
    std::string LegalTrademarks;
    std::string OriginalFileName;
    std::string ProductName;
    std::string ProductVersion;
    std::string Comments;
    std::string PrivateBuild;
    std::string SpecialBuild;
};

struct TSettings {
    std::string ExeName;  // full path of the running program
    TEXEVersionData ExeData;
    std::string AppPath;  // the program's folder, with a trailing separator
    std::string AppFileName;
    std::string AppPID;
};

extern TSettings AppSettings;

// Font colour of the learn-more links, 0x00BBGGRR.
inline constexpr std::uint32_t LinkColor = 0x00CC6600;

// Fills AppSettings. Runs once at start-up.
void InitSettings();
// The program's version data, built in at compile time.
TEXEVersionData GetEXEVersionData();
// Major and minor part of the version: "12.3.0.1" -> "12.3"; empty without two dots or with
// a leading dot.
std::string GetShortVersion(std::string_view fileVersion);
std::string GetShortVersion();  // of AppSettings.ExeData.FileVersion

// Standard paths. AppDir is the program's folder; the database, the temporary file and the
// settings file live in the data folder, where the program may write.
void InitPaths();
const std::string& AppDir();         // with a trailing separator
const std::string& DefaultDBFile();  // DataDir()/Base.db3, or the file kestrova.conf names ("DB")
// The database file opened from now on (the settings' database choice).
void SetDefaultDBFile(const std::string& file);
const std::string& TempFile();        // DataDir()/~tmp, removed when the program ends
const std::string& ConfigJSONFile();  // DataDir()/Config.json

// The user's temporary folder with a trailing separator ($TMPDIR, else /tmp).
std::string GetTempDirectory();
// The machine's short host name, at most 15 characters.
std::string GetComputerNameText();
// The bytes of a resource file in ResourceDir(). Throws std::runtime_error when the
// resource is missing, and for names that would leave the resource folder.
std::string LoadResourceText(std::string_view name);

// The product web site's host for a language ("ru" has its own); an empty language means
// the current interface language.
std::string GetProductSiteHost(std::string_view language = {});
std::string GetProductSiteHttpURL(std::string_view language = {});
std::string GetProductSiteHttpsURL(std::string_view language = {});

}  // namespace kes
