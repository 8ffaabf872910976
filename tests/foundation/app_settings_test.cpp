/*
 * Checks what the program finds out about itself and its machine: its own path, version, data
 * files, resource files and product site address. Tests that read the global settings or paths
 * first call InitSettings or InitPaths, which fill them. The last test changes the process-wide
 * language and resets it at the end, so that later tests do not inherit it.
 */
#include "foundation/app_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "foundation/language.h"
#include "kestrova_version.h"
#include "platform/folders.h"

namespace kes {
namespace {

TEST(AppSettings, InitFillsRecordFromTheRunningProgram) {
    InitSettings();
    EXPECT_EQ(AppSettings.ExeName, ExecutablePath().string());
    // Tied to the name of the test binary: renaming that build target breaks this line.
    EXPECT_EQ(AppSettings.AppFileName, "test_foundation");
    EXPECT_EQ(AppSettings.AppPath.back(), '/');
    EXPECT_EQ(AppSettings.AppPath + AppSettings.AppFileName, AppSettings.ExeName);
    EXPECT_EQ(AppSettings.AppPID, std::to_string(::getpid()));
    EXPECT_EQ(AppSettings.ExeData.ProductVersion, KESTROVA_VERSION_STRING);
    // rfind from position 0 is a prefix test, so the file version may carry more after the product
    // version.
    EXPECT_EQ(AppSettings.ExeData.FileVersion.rfind(KESTROVA_VERSION_STRING, 0), 0u);
    EXPECT_EQ(GetShortVersion(),
              std::to_string(KESTROVA_VERSION_MAJOR) + "." + std::to_string(KESTROVA_VERSION_MINOR));
}

TEST(AppSettings, ShortVersion) {
    struct Case {
        const char* version;
        const char* expected;
    };
    // The second dot ends the short version: "12.3." gives "12.3", but "12.3" gives nothing, as
    // does an empty first part.
    for (auto c : {Case{"4.0.0.529", "4.0"}, Case{"12.3.0.1", "12.3"}, Case{"12.3.", "12.3"}, Case{"12", ""},
                   Case{"12.3", ""}, Case{".1.2", ""}, Case{"", ""}})
        EXPECT_EQ(GetShortVersion(c.version), c.expected) << c.version;
}

TEST(AppSettings, PathsLiveInTheDataFolderAndAppDirIsTheProgramFolder) {
    InitPaths();
    EXPECT_EQ(AppDir(), ExecutableDir().string() + "/");
    EXPECT_EQ(DefaultDBFile(), (DataDir() / "Base.db3").string());
    EXPECT_EQ(TempFile(), (DataDir() / "~tmp").string());
    EXPECT_EQ(ConfigJSONFile(), (DataDir() / "Config.json").string());
    EXPECT_EQ(GetTempDirectory().back(), '/');
}

TEST(AppSettings, MachineFacts) {
    auto name = GetComputerNameText();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find('.'), std::string::npos);
    EXPECT_GT(GetFreeMemory(), 0u);
}

TEST(AppSettings, LoadResourceTextReadsRawBytes) {
    const auto file = ResourceDir() / ("test-resource-" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream out(file, std::ios::binary);
        // The explicit length keeps the embedded NUL: 3 + 4 + 2 + 1 + 3 = 13 bytes.
        out << std::string("\xEF\xBB\xBFline\r\n\0end", 13);
    }
    std::string text;
    EXPECT_NO_THROW(text = LoadResourceText(file.filename().string()));
    // EXPECT_NO_THROW lets the test go on after a throw, so the file is removed either way.
    std::filesystem::remove(file);
    EXPECT_EQ(text, std::string("\xEF\xBB\xBFline\r\n\0end", 13));
}

TEST(AppSettings, ResourcesOutsideTheResourceFolderAreNotFound) {
    for (const char* name : {"", "no-such-resource.txt", "../CMakeCache.txt", "/etc/passwd", "lang/../../x"})
        EXPECT_THROW(LoadResourceText(name), std::runtime_error) << name;
}

TEST(AppSettings, ProductSiteHostByLanguage) {
    EXPECT_NE(GetProductSiteHost("ru"), GetProductSiteHost("en"));
    EXPECT_EQ(GetProductSiteHost("de"), GetProductSiteHost("en"));
    SetLanguage("ru");
    EXPECT_EQ(GetProductSiteHost(), GetProductSiteHost("ru"));
    EXPECT_EQ(GetProductSiteHttpsURL(), "https://" + GetProductSiteHost("ru"));
    EXPECT_EQ(GetProductSiteHttpURL("en"), "http://" + GetProductSiteHost("en"));
    SetLanguage("en");
    EXPECT_EQ(GetProductSiteHost(), GetProductSiteHost("en"));
    ResetLanguageState();
}

}  // namespace
}  // namespace kes
