/*
 * Covers the path of interface text from file bytes to a shown message: decoding, parsing into
 * sections and values, listing the language files, choosing a language and looking up keys. The
 * language list and the current language are process-wide, so the tests that switch languages
 * share a fixture that clears them before and puts the shipped list back after. Most of those
 * tests write small .lng files into a temporary folder, scan it, and only then call SetLanguage,
 * because a language without a listed file gets an empty table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/lng_file.h"
#include "foundation/text_decoding.h"
#include "foundation/text_messages.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace kes {
namespace {

// Binary mode keeps the bytes as given, so line ends, byte order marks and UTF-16 text reach the
// reader unchanged. The temporary stream closes at the end of the statement, so the file is
// complete on return.
void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Writes the mark FF FE and then each 16-bit unit low byte first. Units are not paired up, so an
// emoji becomes its two surrogates, and a lone surrogate can be produced on purpose.
std::string utf16le(const std::u16string& s) {
    std::string out = "\xFF\xFE";
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The same with the mark FE FF and the high byte first: U+0424 gives 04 24.
std::string utf16be(const std::u16string& s) {
    std::string out = "\xFE\xFF";
    for (char16_t c : s) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

// Text without a mark is taken as UTF-8 if it is valid, otherwise as Windows-1252, where E9 is é
// and 80 is €. What has no character, such as byte 81 or half a surrogate pair, becomes U+FFFD (EF
// BF BD) and the text after it survives. Some literals are split because a hex escape would
// otherwise swallow a following letter such as b.
TEST(TextDecoding, ByteOrderMarksAndFallback) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"utf-8 with BOM",
         "\xEF\xBB\xBF"
         "Файл",
         "Файл"},
        {"utf-8 without BOM", "Файл", "Файл"},
        {"utf-16le", utf16le(u"Файл 😀"), "Файл 😀"},
        {"utf-16be", utf16be(u"Файл"), "Файл"},
        {"windows-1252", "caf\xE9 \x80", "café €"},
        {"undefined 1252 byte",
         "a\x81"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"lone surrogate", utf16le(std::u16string(1, char16_t(0xD800)) + u"x"),
         "\xEF\xBF\xBD"
         "x"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeTextFile(c.bytes), c.text) << c.what;
}

// Case mapping must work on characters and not on bytes, since these letters take two bytes each
// in UTF-8.
TEST(TextDecoding, UpperCaseCoversCyrillicAndLatin) {
    EXPECT_EQ(UpperCaseUtf8("name Ёжик café"), "NAME ЁЖИК CAFÉ");
    EXPECT_TRUE(EqualsIgnoreCase("Russian (Русский)", "RUSSIAN (русский)"));
}

TEST(LngFile, SectionsLinesAndValues) {
    auto f = TLngFile::Parse(
        "stray=ignored\r\n"
        "[Lang]\r\n LCID = 1049 \r\n"
        "; a comment\r\n\r\n"
        "[messages]\r\n  Key = Text \r\nnoequals\r\n"
        "[TForm1]\r\nbtnOk.Caption=OK\r\n");
    EXPECT_EQ(f.Value("LANG", "lcid"), "1049");
    // A section hands out its lines trimmed, in file order and without comments or blanks; a line
    // with no equals sign is kept, and it is up to the caller to skip it.
    EXPECT_EQ(f.Section("Messages"), (std::vector<std::string>{"Key = Text", "noequals"}));
    EXPECT_EQ(f.Section("tform1").size(), 1u);
    EXPECT_TRUE(f.Section("Nope").empty());
    // A line before the first section header belongs to no section, so it must not turn up in the
    // one that follows.
    EXPECT_FALSE(f.Value("Lang", "stray"));
}

TEST(LngFile, ValuesAndPathLines) {
    struct Case {
        const char* raw;
        std::string value;
    } cases[] = {
        {R"(plain)", "plain"},
        {R"("  spaced  ")", "  spaced  "},
        {R"("say ""hi""")", "say \"hi\""},
        {R"(one\ntwo\Nthree)", "one\r\ntwo\r\nthree"},
        {R"(")", "\""},
        {R"("")", ""},
    };
    // Outer quotes protect spaces and a doubled quote inside them stands for one. A single quote
    // character has no partner and stays as it is, while two make an empty value. The
    // two-character sequence \n, in either case, becomes CR LF.
    for (const auto& c : cases) EXPECT_EQ(DequoteLngValue(c.raw), c.value) << c.raw;

    // Spaces around the dots and the equals sign are dropped before the value is unquoted, which
    // is why those inside the quotes remain.
    auto line = ParseLngLine(" Panel1 . btnOk . Caption = \" OK \"");
    EXPECT_EQ(line.Parts, (std::vector<std::string>{"Panel1", "btnOk", "Caption"}));
    EXPECT_EQ(line.Value, " OK ");
    // No parts is the sign of a line that cannot be used, including one with a value but no path.
    EXPECT_TRUE(ParseLngLine("").Parts.empty());
    EXPECT_TRUE(ParseLngLine("no equals").Parts.empty());
    EXPECT_TRUE(ParseLngLine("=value").Parts.empty());
}

TEST(LngFile, HexToBytes) {
    // The length is given because the first byte is zero and would end a plain C string.
    EXPECT_EQ(HexToBytes("00FF7a"), std::string("\x00\xFF\x7A", 3));
    EXPECT_EQ(HexToBytes(""), "");
    // A bad digit yields no value at all, which differs from the empty string that empty input
    // gives.
    EXPECT_FALSE(HexToBytes("0G"));
}

TEST(FastMessageList, AddReplaceAndIndexErrors) {
    TFastMessageList l;
    EXPECT_EQ(l.IndexOfKey("A"), -1);
    EXPECT_EQ(l.Add("A", "1"), 0u);
    EXPECT_EQ(l.Add("B", "2"), 1u);
    // Adding a known key replaces its value in place and returns the old index, so indexes handed
    // out earlier stay valid.
    EXPECT_EQ(l.Add("A", "3"), 0u);
    EXPECT_EQ(l.Count(), 2u);
    EXPECT_EQ(l.GetValueByKey("A"), "3");
    EXPECT_EQ(l.GetKeyByIndex(1), "B");
    EXPECT_THROW(l.GetValueByIndex(2), std::out_of_range);
    // Two entries are stored, so a capacity of one is refused and the old capacity stays.
    EXPECT_THROW(l.SetCapacity(1), std::invalid_argument);
    EXPECT_EQ(l.Capacity(), 50u);
    for (int i = 0; i < 60; ++i) l.Add("K" + std::to_string(i), "v");
    // 2 + 60 entries exceed 50, and 50 + 50 / 3 = 66 holds all 62, so one growth is enough.
    EXPECT_EQ(l.Capacity(), 66u);  // grows by a third once at 50
}

// Gives each test an empty language list and no current language, plus a temporary folder for its
// own files.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLanguageState();
        LngFilesManager().Clear();
        LanguageList().Clear();
    }
    void TearDown() override {
        ResetLanguageState();
        LanguageList().Clear();
        // Later tests in the same process may expect the shipped languages, so the list is filled
        // again and not just emptied.
        LanguageList().ScanDir(LangDirForTests());
    }
    static std::filesystem::path LangDirForTests() { return test::LangDir(); }
    test::TempDir dir;
};

TEST_F(LanguageTest, MessagesLookupIgnoresCaseAndSpaces) {
    writeFile(dir.file("en.lng"),
              "[Lang]\nLCID=1033\n[Messages]\nnameStart=Start\nQuoted=\"  two \"\"words\"\"  \"\n"
              "Lines=first\\nsecond\nnameStart=Start later\n=empty key\nnameЁж=Ёжик\n");
    LanguageList().ScanDir(dir.path());
    // False is the ordinary result of a switch; true means the language was already loaded.
    EXPECT_FALSE(SetLanguage("en"));
    // The file has this key twice and the later line wins.
    EXPECT_EQ(GetLangMsg("namestart"), "Start later");
    EXPECT_EQ(GetLangMsg("  NAMESTART "), "Start later");
    EXPECT_EQ(GetLangMsg("Quoted"), "  two \"words\"  ");
    EXPECT_EQ(GetLangMsg("Lines"), "first\r\nsecond");
    EXPECT_EQ(GetLangMsg("nameёЖ"), "Ёжик");
    EXPECT_EQ(GetLangMsg("missing key"), "missing key");
    EXPECT_EQ(GetLangMsgDots("nameStart"), "Start later...");
    EXPECT_EQ(GetLangMsgSpaced("nameStart"), " Start later ");
}

TEST_F(LanguageTest, NoLanguageShowsKeys) {
    // Nothing was selected after SetUp, so the key stands in for its text, and the punctuation
    // helpers still add their part.
    EXPECT_EQ(GetLangMsg("nameStart"), "nameStart");
    EXPECT_EQ(GetLangMsgColon("nameStart"), "nameStart:");
    EXPECT_EQ(GetLangMsgColonSpace("x"), "x: ");
    EXPECT_EQ(GetLangMsgSpace("x"), "x ");
}

// Of the eight files and one folder only three entries remain: duplicates of an LCID, unknown or
// malformed LCIDs, other extensions and folders drop out.
TEST_F(LanguageTest, ScanDirFiltersAndSortsWhateverTheDirectoryOrder) {
    writeFile(dir.file("b_english.lng"), "[Lang]\nLCID=1033\n");
    writeFile(dir.file("a_english.lng"), "[LANG]\nlcid=1033\n");  // first by name wins
    writeFile(dir.file("romanian.lng"), "[Lang]\nLCID=1048\n");   // not a preset
    writeFile(dir.file("nolcid.lng"), "[Messages]\nx=y\n");
    writeFile(dir.file("bad.lng"), "[Lang]\nLCID=10x\n");
    writeFile(dir.file("ru.lng"), "\xEF\xBB\xBF[Lang]\r\nLCID=1049\r\n");
    writeFile(dir.file("de.lng"), utf16le(u"[Lang]\r\nLCID=1031\r\n"));
    writeFile(dir.file("readme.txt"), "[Lang]\nLCID=1036\n");
    std::filesystem::create_directory(dir.file("dir.lng"));
    TLanguageList l;
    l.ScanDir(dir.path());
    ASSERT_EQ(l.Count(), 3u);
    // The order follows the display names, English, German, Russian, and not the short codes,
    // where de would come first.
    EXPECT_EQ(l.GetItem(0)->ShortName, "en");
    EXPECT_EQ(std::filesystem::path(l.GetItem(0)->FileName).filename(), "a_english.lng");
    EXPECT_EQ(l.GetItem(1)->ShortName, "de");
    EXPECT_EQ(l.GetItem(2)->ShortName, "ru");
    EXPECT_EQ(l.GetItem(3), nullptr);
    EXPECT_EQ(l.GetItem(-1), nullptr);
    EXPECT_EQ(l.IndexByLCID(1049), 2);
    EXPECT_EQ(l.IndexByLCID(1048), -1);
    EXPECT_EQ(l.IndexByName("RUSSIAN (русский)"), 2);
    EXPECT_EQ(l.IndexByName("DE"), 1);
    EXPECT_EQ(l.ItemByName("fr"), nullptr);

    TLanguageList missing;
    missing.ScanDir(dir.file("no such folder"));
    EXPECT_EQ(missing.Count(), 0u);
}

// Names compare without case, so "Same" and "same" tie, and b stays ahead of a although both its
// code and its LCID are larger.
TEST_F(LanguageTest, AddKeepsEqualNamesInInsertionOrder) {
    TLanguageList l;
    l.Add({"b", "Same", 2, ""});
    l.Add({"a", "same", 1, ""});
    l.Add({"c", "Alpha", 3, ""});
    EXPECT_EQ(l.GetItem(0)->ShortName, "c");
    EXPECT_EQ(l.GetItem(1)->ShortName, "b");
    EXPECT_EQ(l.GetItem(2)->ShortName, "a");
}

TEST_F(LanguageTest, SetLanguageStoresShortCodeAndSwitches) {
    writeFile(dir.file("en.lng"), "[Lang]\nLCID=1033\n[Messages]\nGb=GB\n");
    writeFile(dir.file("ru.lng"), "[Lang]\nLCID=1049\n[Messages]\nGb=Гб\n");
    LanguageList().ScanDir(dir.path());

    // The full display name is accepted in place of the code, but the code is what gets stored.
    EXPECT_FALSE(SetLanguage("Russian (Русский)"));
    EXPECT_EQ(CurrentLanguage(), "ru");
    EXPECT_TRUE(IsRussianLanguage());
    EXPECT_EQ(GetLangMsg("Gb"), "Гб");
    EXPECT_TRUE(SetLanguage("russian (русский)"));  // already loaded: nothing changes

    EXPECT_FALSE(SetLanguage("en"));
    EXPECT_EQ(CurrentLanguage(), "en");
    EXPECT_EQ(GetLangMsg("Gb"), "GB");
    ASSERT_TRUE(CurrentLanguagePreset());
    EXPECT_EQ(CurrentLanguagePreset()->LCID, 1033);

    // A preset without a file: the table empties, every key shows as itself.
    EXPECT_FALSE(SetLanguage("German (Deutsch)"));
    EXPECT_EQ(CurrentLanguage(), "de");
    EXPECT_FALSE(CurrentLanguagePreset());
    EXPECT_EQ(GetLangMsg("Gb"), "Gb");
}

// There is no fallback to another language: the English text loaded before must be gone after the
// switch.
TEST_F(LanguageTest, RussianWithOnlyEnglishFileShowsKeys) {
    writeFile(dir.file("en.lng"), "[Lang]\nLCID=1033\n[Messages]\nGb=GB\n");
    LanguageList().ScanDir(dir.path());
    SetLanguage("en");
    EXPECT_EQ(GetLangMsg("Gb"), "GB");
    SetLanguage("ru");
    EXPECT_EQ(CurrentLanguage(), "ru");
    EXPECT_EQ(GetLangMsg("Gb"), "Gb");
}

// The list still holds the entry from the scan, so the missing file shows only when SetLanguage
// loads it, and must not leave stale text.
TEST_F(LanguageTest, FileGoneAfterScanIsEmpty) {
    writeFile(dir.file("en.lng"), "[Lang]\nLCID=1033\n[Messages]\nGb=GB\n");
    LanguageList().ScanDir(dir.path());
    std::filesystem::remove(dir.file("en.lng"));
    SetLanguage("en");
    EXPECT_EQ(GetLangMsg("Gb"), "Gb");
}

// A saved choice comes first, then the locale from the environment, then English. The list is
// empty here, so the choice does not depend on a language file being present.
TEST_F(LanguageTest, InitCurrentLanguageOrder) {
    SetSavedLanguage("de");
    InitCurrentLanguage();
    EXPECT_EQ(CurrentLanguage(), "de");
    SetSavedLanguage("");
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    InitCurrentLanguage();
    EXPECT_EQ(CurrentLanguage(), "ru");
    setenv("LC_ALL", "C.UTF-8", 1);
    InitCurrentLanguage();
    EXPECT_EQ(CurrentLanguage(), "en");
    unsetenv("LC_ALL");
}

TEST_F(LanguageTest, LookupsRaceWithLanguageChanges) {
    writeFile(dir.file("en.lng"), "[Lang]\nLCID=1033\n[Messages]\nGb=GB\n");
    writeFile(dir.file("ru.lng"), "[Lang]\nLCID=1049\n[Messages]\nGb=Гб\n");
    LanguageList().ScanDir(dir.path());
    // A language must be loaded before the readers start; with an empty table they would get the
    // key "Gb" back and count it as an error.
    SetLanguage("ru");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            // Readers only count mismatches in an atomic; the check waits until they have been
            // joined.
            while (!stop) {
                auto t = GetLangMsg("Gb");
                // Either language, never a half-loaded table.
                if (t != "GB" && t != "Гб") ++bad;
                (void)CurrentLanguage();
            }
        });
    // The first round asks for ru, which is already loaded, so 199 of the 200 calls really switch.
    for (int i = 0; i < 200; ++i) SetLanguage(i % 2 ? "en" : "ru");
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// Counted words take the form their number asks for in the shipped files (Russian: one, few, many),
// with the count grouped as the language writes it; a key without forms keeps its one text.
TEST_F(LanguageTest, CountedWordsTakeTheFormOfTheirNumber) {
    LanguageList().ScanDir(LangDirForTests());
    struct Case {
        const char* lang;
        std::int64_t n;
        const char* key;
        const char* shown;
    };
    // Russian goes by the last digit, 1 for one and 2 to 4 for few, except that 11 to 14 take
    // many: 21 is one, 111 is many, and 19824 ends in 24, so few. English only sets 1 apart.
    const Case cases[] = {
        {"ru", 1, "Pages", "1 Страница"},
        {"ru", 2, "Pages", "2 Страницы"},
        {"ru", 5, "Pages", "5 Страниц"},
        {"ru", 11, "Pages", "11 Страниц"},
        {"ru", 12, "Pages", "12 Страниц"},
        {"ru", 14, "Pages", "14 Страниц"},
        {"ru", 21, "Pages", "21 Страница"},
        {"ru", 22, "Pages", "22 Страницы"},
        {"ru", 111, "Pages", "111 Страниц"},
        {"ru", 0, "Pages", "0 Страниц"},
        {"ru", 19824, "Pages", "19 824 Страницы"},
        {"ru", 101, "nameLinks2", "101 ссылка"},
        {"ru", 25, "URLs", "25 URL-адресов"},
        {"ru", 3, "URLs", "3 URL-адреса"},
        {"en", 1, "URLs", "1 URL"},
        {"en", 129940, "URLs", "129,940 URLs"},
        {"en", 1, "Pages", "1 Page"},
        {"en", 21, "nameLinks2", "21 links"},
        {"en", 7, "Words count", "7 Words count"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.lang);
        EXPECT_EQ(FormatCountOf(c.n, c.key), c.shown) << c.lang << " " << c.n << " " << c.key;
    }
}

TEST(LangFormat, PercentSIsFilledNeverInterpreted) {
    EXPECT_EQ(FormatLangText("File %s exists", {"/tmp/a%n.csv"}), "File /tmp/a%n.csv exists");
    // %d is not a placeholder here and stays, %% becomes one percent sign, the first %s takes x
    // and the second, with no argument left, becomes empty.
    EXPECT_EQ(FormatLangText("%d%% %s %s", {"x"}), "%d% x ");
}

TEST(ShippedLanguageFiles, BothListedWithTheSameMessageKeys) {
    const std::string d = test::LangDir();
    TLanguageList l;
    l.ScanDir(d);
    // ItemByName returns null for a language not in the list and the lambda below dereferences it,
    // so both must be confirmed first.
    ASSERT_GE(l.IndexByName("en"), 0);
    ASSERT_GE(l.IndexByName("ru"), 0);
    auto keys = [&](const char* lang) {
        std::vector<std::string> k;
        auto f = TLngFile::Load(l.ItemByName(lang)->FileName);
        for (const auto& line : f->Section("Messages"))
            k.push_back(NormalizeMessageKey(line.substr(0, line.find('='))));
        // Sorting makes the order of lines in the files irrelevant. Duplicates are kept, so a key
        // doubled in just one file also fails the comparison.
        std::sort(k.begin(), k.end());
        return k;
    };
    EXPECT_EQ(keys("en"), keys("ru"));
    EXPECT_EQ(TLngFile::Load(l.ItemByName("ru")->FileName)->Value("Lang", "LCID"), "1049");
}

}  // namespace
}  // namespace kes
