/*
 * Gathers facts about the running program and works out where its files are: version data,
 * executable location, database, configuration and temporary paths, resource texts and site
 * addresses. The path getters share one static record, which InitPaths fills when called directly
 * or through the first getter. AppSettings is separate: InitSettings fills it, and no getter does
 * so on demand.
 */
#include "foundation/app_settings.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "foundation/language.h"
#include "kestrova_version.h"
#include "platform/conf_store.h"
#include "platform/folders.h"

namespace kes {

TSettings AppSettings;

namespace {

struct Paths {
    std::string appDir, dbFile, tempFile, configJSON;
};

Paths& paths() {
    static Paths p;
    return p;
}

bool pathsReady = false;

// An empty folder becomes "/" and "/opt/app" becomes "/opt/app/", so a file name can be appended
// directly.
std::string withSeparator(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

const Paths& readyPaths() {
    if (!pathsReady) InitPaths();
    return paths();
}

}  // namespace

TEXEVersionData GetEXEVersionData() {
    TEXEVersionData d;
    d.CompanyName = "Kestrova";
    d.FileDescription = "Kestrova site crawler and SEO audit";
    d.FileVersion = std::to_string(KESTROVA_VERSION_MAJOR) + "." + std::to_string(KESTROVA_VERSION_MINOR) +
                    "." + std::to_string(KESTROVA_VERSION_PATCH) + "." +
                    std::to_string(KESTROVA_VERSION_BUILD);
    d.InternalName = "kestrova";
    d.LegalCopyright = "Kestrova developers";
    d.OriginalFileName = "kestrova";
    d.ProductName = "Kestrova";
    d.ProductVersion = KESTROVA_VERSION_STRING;
    return d;
}

void InitSettings() {
    auto exe = ExecutablePath();
    AppSettings.ExeName = exe.string();
    AppSettings.ExeData = GetEXEVersionData();
    AppSettings.AppPath = withSeparator(exe.parent_path().string());
    AppSettings.AppFileName = exe.filename().string();
    AppSettings.AppPID = std::to_string(::getpid());
}

std::string GetShortVersion(std::string_view v) {
    auto first = v.find('.');
    if (first == std::string_view::npos || first == 0) return {};
    auto second = v.find('.', first + 1);
    if (second == std::string_view::npos) return {};
    return std::string(v.substr(0, second));
}

std::string GetShortVersion() {
    // A program that never read its own data (the headless driver, a tool) still has a version.
    const std::string& read = AppSettings.ExeData.FileVersion;
    return GetShortVersion(read.empty() ? GetEXEVersionData().FileVersion : read);
}

void InitPaths() {
    Paths& p = paths();
    p.appDir = withSeparator(ExecutableDir().string());
    const auto data = DataDir();
    p.dbFile = (data / "Base.db3").string();
    // A database the user chose in the settings.
    const std::string chosen = TConfStore().Read(kConfDB);
    if (!chosen.empty()) p.dbFile = chosen;
    p.tempFile = (data / "~tmp").string();
    p.configJSON = (data / "Config.json").string();
    pathsReady = true;
}

const std::string& AppDir() {
    return readyPaths().appDir;
}
const std::string& DefaultDBFile() {
    return readyPaths().dbFile;
}
// Call it after InitPaths: it does not mark the paths as ready, so a file set earlier is replaced
// when they are first filled. An empty name keeps the present file.
void SetDefaultDBFile(const std::string& file) {
    if (!file.empty()) paths().dbFile = file;
}
const std::string& TempFile() {
    return readyPaths().tempFile;
}
const std::string& ConfigJSONFile() {
    return readyPaths().configJSON;
}

std::string GetTempDirectory() {
    std::error_code ec;
    // The error_code overload reports an unusable temporary folder without throwing, which lets
    // /tmp/ stand in.
    auto dir = std::filesystem::temp_directory_path(ec);
    return withSeparator(ec ? std::string("/tmp") : dir.string());
}

std::string GetComputerNameText() {
    char buf[256] = {};
    // One byte is held back because gethostname may leave a truncated name unterminated; the
    // zeroed buffer then ends it.
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string name(buf);
    if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    // For example, "build-server-frankfurt" becomes "build-server-fr".
    if (name.size() > 15) name.resize(15);
    return name;
}

std::string LoadResourceText(std::string_view name) {
    std::filesystem::path rel = std::filesystem::path(name).lexically_normal();
    // Normalising first exposes climbs in the middle of a name: "a/../../x" becomes "../x" and is
    // refused, while "a/../b" becomes "b". The emptiness test must come before *rel.begin().
    if (name.empty() || rel.is_absolute() || rel.empty() || *rel.begin() == "..")
        throw std::runtime_error("resource not found: " + std::string(name));
    const auto file = ResourceDir() / rel;
    std::error_code ec;
    std::ifstream in(file, std::ios::binary);
    // Opening a folder for reading can succeed on Linux, so the stream state alone would not
    // refuse one.
    if (!std::filesystem::is_regular_file(file, ec) || !in)
        throw std::runtime_error("resource not found: " + std::string(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string GetProductSiteHost(std::string_view language) {
    std::string lang(language);
    if (lang.empty()) lang = CurrentLanguage();
    // Only the exact code "ru" selects the first host; "ru-RU" gets the second.
    return lang == "ru" ? "kestrova.ru" : "kestrova.app";
}

std::string GetProductSiteHttpURL(std::string_view language) {
    return "http://" + GetProductSiteHost(language);
}

std::string GetProductSiteHttpsURL(std::string_view language) {
    return "https://" + GetProductSiteHost(language);
}

}  // namespace kes
