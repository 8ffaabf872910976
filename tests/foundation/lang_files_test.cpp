// The shipped language files: one line per key, and every key in both languages (merges of
// branches that add keys can leave either wrong without a build error).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "support/test_paths.h"

namespace kes {
namespace {

std::set<std::string> Keys(const std::string& file, std::vector<std::string>& duplicates) {
    std::ifstream in(file);
    std::set<std::string> keys;
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (!keys.insert(section + line.substr(0, eq)).second)
            duplicates.push_back(section + line.substr(0, eq));
    }
    return keys;
}

TEST(LanguageFiles, SameKeysOnceEach) {
    std::vector<std::string> dupEn, dupRu;
    const auto en = Keys(test::LangDir() + "/en.lng", dupEn);
    const auto ru = Keys(test::LangDir() + "/ru.lng", dupRu);
    ASSERT_GT(en.size(), 100u);
    EXPECT_TRUE(dupEn.empty()) << dupEn.front();
    EXPECT_TRUE(dupRu.empty()) << dupRu.front();
    for (const auto& k : en) EXPECT_TRUE(ru.count(k)) << "missing in ru.lng: " << k;
    for (const auto& k : ru) EXPECT_TRUE(en.count(k)) << "missing in en.lng: " << k;
}

}  // namespace
}  // namespace kes
