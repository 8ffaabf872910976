/*
 * Puts a key=value settings file through writes, reads and removals, with a fresh temporary folder
 * for each test. Keys match without regard to case, the last of repeated keys wins, and text that
 * forms no key=value line is skipped. Besides reading values back, the tests look at the raw file
 * for its mode, its line count and leftovers beside it.
 */
#include "platform/conf_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/temp_dir.h"

namespace kes {
namespace {

TEST(ConfStore, MissingFileGivesDefaults) {
    test::TempDir dir;
    TConfStore conf(dir.file("kestrova.conf"));
    EXPECT_EQ(conf.Read(kConfDB, "fallback"), "fallback");
    EXPECT_TRUE(conf.ReadAll().empty());
}

TEST(ConfStore, ToleratesJunkAndReadsTheLastOfRepeatedKeys) {
    test::TempDir dir;
    auto file = dir.file("kestrova.conf");
    {
        std::ofstream out(file, std::ios::binary);
        out << "\xEF\xBB\xBF# comment\r\n"
               "no equals sign here\n"
               "=value without key\n"
               "\n"
               "   \t\n"
               "; another comment\n"
               "lng=de\n"
               "  Lng  =ru\r\n"
               "DB=/home/u/my=base.db3\n"
               "\x01\xff\xfe binary junk\n"
               "Other=x";  // no final line break
    }
    TConfStore conf(file);
    EXPECT_EQ(conf.Read(kConfLng), "ru");
    EXPECT_EQ(conf.Read("lng"), "ru");
    // Only the first equals sign splits a line, so the value keeps the one inside my=base.db3.
    EXPECT_EQ(conf.Read(kConfDB), "/home/u/my=base.db3");
    EXPECT_EQ(conf.Read("other"), "x");
    // Eleven lines leave three entries: lng and Lng share one, DB and Other are the rest.
    EXPECT_EQ(conf.ReadAll().size(), 3u);
}

TEST(ConfStore, WritesAtomicallyOwnerOnlyAndValuesRoundTrip) {
    test::TempDir dir;
    auto file = dir.file("kestrova.conf");
    TConfStore conf(file);
    // Mixes real line breaks with a literal backslash followed by n. Escaping that did not also
    // escape the backslash would turn the latter into a break when read back.
    const std::string tricky = "/odd path/with\\backslash\nand\r\nbreaks\\n=";
    conf.Write(kConfDB, tricky);
    conf.Write(kConfLng, "en");
    conf.Write("lng", "ru");  // same key, other case: replaced, not added
    EXPECT_EQ(conf.Read(kConfDB), tricky);
    EXPECT_EQ(conf.Read(kConfLng), "ru");
    EXPECT_EQ(conf.ReadAll().size(), 2u);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);  // one line per value
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    conf.Remove(kConfLng);
    EXPECT_EQ(conf.Read(kConfLng, "none"), "none");
    EXPECT_EQ(conf.Read(kConfDB), tricky);
}

TEST(ConfStore, RefusesKeysThatCannotBeStored) {
    test::TempDir dir;
    TConfStore conf(dir.file("kestrova.conf"));
    // Each key would read back as something else: blanks around a key are trimmed, a=b splits at
    // its first equals sign, a break starts a new line and #x becomes a comment.
    for (const char* key : {"", " DB", "a=b", "a\nb", "#x"})
        EXPECT_THROW(conf.Write(key, "v"), std::invalid_argument) << key;
    EXPECT_THROW(TConfStore(dir.file("no-folder") / "kestrova.conf").Write("DB", "x"), std::system_error);
}

}  // namespace
}  // namespace kes
