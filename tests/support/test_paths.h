#pragma once
// Folders of test data and language files: from the environment CTest sets, else the
// source tree's, so a test program also runs on its own.
#include <cstdlib>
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

}  // namespace kes::test
