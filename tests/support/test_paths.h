#pragma once
// Folders of test data and language files: from the environment CTest sets, else the
// source tree's, so a test program also runs on its own.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kes::test {

inline std::string TestDataDir() {
    const char* d = std::getenv("KESTROVA_TEST_DATA");
    return d && *d ? d : KESTROVA_TEST_DATA_DEFAULT;
}

inline std::string LangDir() {
    const char* d = std::getenv("KESTROVA_LANG_DIR");
    return d && *d ? d : KESTROVA_LANG_DIR_DEFAULT;
}

// Points the whole process at the source tree's test data, language files and issue
// descriptions (each unless the environment already names one), so every test reads the same
// files whichever ran first. Call before any test runs: the program loads them once.
inline void UseSourceDataPaths() {
    ::setenv("KESTROVA_TEST_DATA", TestDataDir().c_str(), 0);
    ::setenv("KESTROVA_LANG_DIR", LangDir().c_str(), 0);
    ::setenv("KESTROVA_ERRORS_DIR", (std::filesystem::path(LangDir()).parent_path() / "errors").c_str(), 0);
}

}  // namespace kes::test
