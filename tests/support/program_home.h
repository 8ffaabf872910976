#pragma once
// The program's start-up for tests that drive its controllers: the data folder, the settings,
// and the crawl's page parser and scraping hooks (installed once per test process).
#include <cstdlib>
#include <filesystem>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"

namespace kes::test {

inline void StartProgramIn(const std::filesystem::path& home) {
    ::setenv("KESTROVA_HOME", home.c_str(), 1);
    InitPaths();
    InitSettings();
    static const bool hooks = [] {
        InstallPageParserHooks();
        InstallScrapingHandler();
        return true;
    }();
    (void)hooks;
}

}  // namespace kes::test
