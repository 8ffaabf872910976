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

// Issue descriptions come from the source tree's errors folder beside the language files,
// unless the environment names another.
inline void UseSourceErrorsDir() {
    if (!std::getenv("KESTROVA_ERRORS_DIR"))
        ::setenv("KESTROVA_ERRORS_DIR", (std::filesystem::path(LangDir()).parent_path() / "errors").c_str(),
                 1);
}

}  // namespace kes::test
