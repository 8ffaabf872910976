// Shingle sets: the hash, the windows, what normalisation makes equal, and the similarity.
#include "analysis/shingles.h"

#include <gtest/gtest.h>

#include <string>

namespace kes {
namespace {

TEST(Crc64Test, CatalogueCheckValueAndUtf16Form) {
    EXPECT_EQ(Crc64WE("123456789", 9), 0x62EC59E3F1A4F00Aull);
    const char utf16[] = {'a', 0, 'b', 0, '\x10', '\x04'};  // "ab" and Cyrillic capital A
    EXPECT_EQ(Crc64WEOfUtf16("ab\xD0\x90"), Crc64WE(utf16, sizeof utf16));
    // A character outside the basic plane is a surrogate pair.
    const char pair[] = {'\x3D', '\xD8', '\x00', '\xDE'};  // U+1F600
    EXPECT_EQ(Crc64WEOfUtf16("\xF0\x9F\x98\x80"), Crc64WE(pair, sizeof pair));
}

TEST(ShingleTest, WindowsOfFiveWordsCoverEveryWord) {
    EXPECT_EQ(BuildShingleSet("one two three four").Count(), 0);
    // Five words make one window, six make two: the last word counts too.
    EXPECT_EQ(BuildShingleSet("one two three four five").Count(), 1);
    EXPECT_EQ(BuildShingleSet("one two three four five six").Count(), 2);
    EXPECT_EQ(BuildShingleSet("one two three four five")[0], Crc64WEOfUtf16("one two three four five"));
    // A repeated window counts once; the set is sorted descending.
    auto rep = BuildShingleSet("a b c d e a b c d e a b c d e");
    EXPECT_EQ(rep.Count(), 5);
    for (int i = 1; i < rep.Count(); ++i) EXPECT_GT(rep[i - 1], rep[i]);
}

TEST(ShingleTest, CaseBreaksSpacesAndPunctuationDoNotMatter) {
    const std::string base = "the quick brown fox jumps over the lazy dog again";
    const auto ref = BuildShingleSet(NormalizeUniqText(base));
    for (const std::string& text : {
             std::string("The QUICK brown Fox jumps over the lazy dog again"),
             std::string("the quick\r\nbrown fox\njumps over\r\n\r\nthe lazy dog again"),
             std::string("  the   quick brown\tfox jumps over the lazy   dog again  "),
             std::string("the quick-brown fox: jumps over, the lazy dog again!"),
             std::string("\xC2\xABthe quick\xC2\xBB brown fox \xE2\x80\x94 jumps (over) the lazy dog again?"),
         }) {
        SCOPED_TRACE(text);
        auto set = BuildShingleSet(NormalizeUniqText(text));
        ASSERT_EQ(set.Count(), ref.Count());
        EXPECT_EQ(set.Items(), ref.Items());
    }
    EXPECT_EQ(NormalizeUniqText("  a\xC2\xA0\xC2\xA0 b|c  "), "a b c");
}

TEST(ShingleTest, Similarity) {
    const auto a = BuildShingleSet("w1 w2 w3 w4 w5 w6 w7 w8");  // 4 windows
    const auto b = BuildShingleSet("w1 w2 w3 w4 w5 w6 x y");    // 2 shared of 4
    EXPECT_DOUBLE_EQ(ShingleSimilarity(a, a), 100.0);
    EXPECT_DOUBLE_EQ(ShingleSimilarity(a, b), 2.0 * 2 / 8 * 100);
    EXPECT_DOUBLE_EQ(ShingleSimilarity(b, a), ShingleSimilarity(a, b));
    const TShingleHashTable empty;
    EXPECT_DOUBLE_EQ(ShingleSimilarity(empty, empty), 100.0);
    EXPECT_DOUBLE_EQ(ShingleSimilarity(empty, a), 0.0);
    EXPECT_TRUE(a.Contains(a[2]));
    EXPECT_FALSE(a.Contains(b[0] ^ 1));
}

}  // namespace
}  // namespace kes
