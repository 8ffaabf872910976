// The request scrambler, its code-page tables, the client identifier and the framing of the
// service requests, checked against the loopback stand-in of the service.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "analysis/maker_service_contract.h"
#include "analysis/maker_service_cp1251.h"
#include "analysis/maker_service_requests.h"
#include "analysis/maker_service_scramble.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/text_helpers.h"
#include "support/maker_service_fake.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

// The system's converter as the reference for the code-page table.
std::u16string IconvCP1251(unsigned char b) {
    // Naming UTF-16LE outright fixes the byte order and keeps a byte-order mark out of the output,
    // so the first two bytes written are the character itself.
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    // The two failures stay apart for the caller: "?" passes its size check and then differs from
    // the table, while a byte the converter rejects gives an empty string and stops the test
    // there.
    if (cd == reinterpret_cast<iconv_t>(-1)) return u"?";
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return u"";
    // The low byte comes first: 0xCF converts to 1F 04, which joins to 0x041F. Without the casts
    // to unsigned char, a byte of 0x80 or more could be sign-extended and spoil the other half.
    return std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                   static_cast<unsigned char>(out[1]) << 8));
}

// Counts commas, which equals the count of numbers only as long as every number, the last one too,
// is followed by a comma.
std::size_t CountNumbers(const std::string& s) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), ','));
}

TEST(MakerServiceCP1251, MatchesTheSystemTableBothWays) {
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. Zero has its own check below.
    for (int b = 1; b < 256; ++b) {
        // CP1251 assigns no character to 0x98, so the reference has nothing to compare with. The
        // check after the loop expects it to map to the control character of the same number.
        if (b == 0x98) continue;
        std::u16string ref = IconvCP1251(static_cast<unsigned char>(b));
        ASSERT_EQ(ref.size(), 1u) << "byte " << b;
        EXPECT_EQ(CP1251ToUnicode(static_cast<std::uint8_t>(b)), ref[0]) << "byte " << b;
        EXPECT_EQ(UnicodeToCP1251(ref[0]), b) << "byte " << b;
    }
    EXPECT_EQ(CP1251ToUnicode(0x98), u'\u0098');
    EXPECT_EQ(UnicodeToCP1251(0), 0);
    // 32 is the blank: a character outside the code page is replaced, not dropped, so the text
    // keeps its length.
    EXPECT_EQ(UnicodeToCP1251(u'\u4E2D'), 32);  // a Chinese character
    EXPECT_EQ(DecodeCP1251("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}

// Salting works on chunks of 32 bytes. Ten bytes are filled with blanks to 32 and followed by 32
// of salt, 64 in all. Seventy make two full chunks, each followed by its salt, and a tail of 6
// that gets neither padding nor salt: 32+32+32+32+6 = 134.
TEST(MakerServiceScramble, SaltingPadsShortTextsAndSaltsEachFullChunk) {
    const std::vector<std::uint8_t> ten(10, 'a');
    auto s = SaltBytes(ten);
    ASSERT_EQ(s.size(), 64u);
    EXPECT_TRUE(std::equal(ten.begin(), ten.end(), s.begin()));
    EXPECT_TRUE(std::all_of(s.begin() + 10, s.begin() + 32, [](auto c) { return c == ' '; }));
    EXPECT_TRUE(std::none_of(s.begin() + 32, s.end(), [](auto c) { return c == 0; }));

    std::vector<std::uint8_t> seventy(70);
    // With a period of 26 the second chunk starts at 'G' and the tail at 'M', so a chunk copied to
    // the wrong place would show.
    for (int i = 0; i < 70; ++i) seventy[i] = static_cast<std::uint8_t>('A' + i % 26);
    s = SaltBytes(seventy);
    ASSERT_EQ(s.size(), 134u);
    EXPECT_TRUE(std::equal(seventy.begin(), seventy.begin() + 32, s.begin()));
    EXPECT_TRUE(std::equal(seventy.begin() + 32, seventy.begin() + 64, s.begin() + 64));
    EXPECT_TRUE(std::equal(seventy.begin() + 64, seventy.end(), s.begin() + 128));
    // Padding goes by characters and not by UTF-8 bytes: the six letters take 12 bytes, yet the
    // result is still 64 characters.
    EXPECT_EQ(CharCount(SaltText("Привет")), 64u);
}

TEST(MakerServiceScramble, ScrambledTextUnscramblesWithTheKeyAndDiffersEveryTime) {
    const std::string key = test::kTestServiceKey;
    // One number is expected per byte of the salted text. The request line of 48 characters gives
    // one salted chunk and a tail, 64 + 16 = 80, and the Cyrillic text of 27 characters is padded
    // like any short one.
    struct Case {
        std::string text;
        std::size_t numbers;
    } cases[] = {
        {"0123456789", 64},
        {std::string(70, 'x'), 134},
        {"mass-check-domain|url=example.com|ru|2024-03-07_", 64 + 16},
        {"Проверка текста — «кавычки»", 64},
    };
    for (const auto& c : cases) {
        const std::string a = ScrambleText(c.text, key);
        const std::string b = ScrambleText(c.text, key);
        EXPECT_EQ(CountNumbers(a), c.numbers) << c.text;
        EXPECT_EQ(CountNumbers(b), c.numbers) << c.text;
        EXPECT_NE(a, b) << "the salt is random";
        // The blanks added to fill a short text have to be gone again: "0123456789" comes back as
        // 10 characters, not 32.
        EXPECT_EQ(test::UnscrambleText(a, key), c.text);
        EXPECT_NE(test::UnscrambleText(a, "another key of 18c"), c.text);
    }
    // A character the code page lacks travels as a blank.
    EXPECT_EQ(test::UnscrambleText(ScrambleText("a中b", key), key), "a b");
}

TEST(MakerServiceScramble, SaltDiffersBetweenThreads) {
    std::set<std::string> seen;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // The salt is drawn before the lock is taken, so the threads can be inside SaltText at
            // the same time. The mutex guards only the set.
            auto s = SaltText("x");
            std::lock_guard lock(m);
            seen.insert(s);
        });
    for (auto& t : threads) t.join();
    // The set swallows duplicates, so threads that start from the same random state would leave
    // fewer than four entries.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(MakerServiceScramble, Base64AndMD5) {
    EXPECT_EQ(MD5HexOfText(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5HexOfText("1A2B3C4DPC1").size(), 32u);
    // Lengths 0 to 6 meet each remainder of a division by 3, and so each amount of padding. The
    // last text is built with its length because a zero byte would otherwise end it early.
    for (std::string s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar",
                                                  std::string("\xFF\xFE\x00\x01", 4)}) {
        std::string back;
        ASSERT_TRUE(Base64Decode(Base64Encode(s), back));
        EXPECT_EQ(back, s);
    }
    EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    // The bits of FB FF split into 62, 63 and 60, which reach the two signs of the standard
    // alphabet that its URL variant replaces.
    EXPECT_EQ(Base64Encode("\xFB\xFF"), "+/8=");
    std::string out;
    // The length of 8 is a valid one, so it is the character outside the alphabet that must make
    // decoding fail.
    EXPECT_FALSE(Base64Decode("Zm9v!mFy", out));
}

TEST(MakerServiceRequests, ClientIdIsAKeyedHashOfTheMachineId) {
    test::TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before it is read. The line break must not become part of the id.
    std::ofstream(dir.file("machine-id")) << "0123456789abcdef0123456789abcdef\n";
    const std::string id = ReadMachineID(dir.file("machine-id"));
    EXPECT_EQ(id, "0123456789abcdef0123456789abcdef");
    const std::string client = ClientIDFromMachineID(id);
    EXPECT_EQ(client.size(), 32u);
    EXPECT_EQ(client.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(client, ClientIDFromMachineID(id)) << "the same on every start";
    EXPECT_NE(client, ClientIDFromMachineID("fedcba9876543210fedcba9876543210"));
    EXPECT_NE(client, MD5HexOfText(id)) << "the machine id is not recoverable by a plain digest";
    EXPECT_EQ(ReadMachineID(dir.file("missing")), "");
}

TEST(MakerServiceRequests, RequestDateAndText) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 12;
    // With -1, mktime works out daylight saving by itself, and at noon an hour's shift either way
    // cannot change the day. Months count from 0, so the 2 above is March.
    t.tm_isdst = -1;
    EXPECT_EQ(DomainDataDate(std::mktime(&t)), "2024-03-07_");
    EXPECT_EQ(DomainDataRequestText("mass-check-domain", "url=example.com", "en", "2024-03-07_"),
              "mass-check-domain|url=example.com|en|2024-03-07_");
}

TEST(MakerServiceContract, AddressesAreSettingsAndOnlyHttpsIsUsed) {
    TServiceSettings s;
    EXPECT_TRUE(s.SiteURL.empty());
    EXPECT_TRUE(s.UpdateURL.empty());
    EXPECT_FALSE(s.SendUsageLog) << "the usage log is opt-in";
    EXPECT_EQ(VersionFileURL(s), "");
    EXPECT_EQ(DomainDataURL(s), "");
    s.SiteURL = "http://maker.example";
    EXPECT_EQ(DomainDataURL(s), "") << "plain http is not used";
    // One address ends in a slash and the other does not; both must be joined to their paths with
    // exactly one.
    s.SiteURL = "https://maker.example/";
    s.UpdateURL = "https://updates.example";
    EXPECT_EQ(VersionFileURL(s), "https://maker.example/files/new_version_v2.txt");
    EXPECT_EQ(BannerScriptURL(s, "de"), "https://maker.example/scripts/banner/kvz_top_banner.php?lng=de");
    EXPECT_EQ(UsageLogURL(s), "https://maker.example/account/scripts/kvz_addlog.php");
    EXPECT_EQ(DomainDataURL(s), "https://maker.example/account/scripts/kvz_get_dom_data.php");
    EXPECT_EQ(UpdateListURL(s, "ru"), "https://updates.example/ru/_updater_64.txt");
    // The update list falls back to English for "de", while the banner address above passes the
    // same language on unchanged.
    EXPECT_EQ(UpdateListURL(s, "de"), "https://updates.example/en/_updater_64.txt");
}

TEST(MakerServiceContract, SettingsRoundTripThroughTheSettingsFile) {
    TConfig cfg;
    cfg.Service.SiteURL = "https://maker.example";
    cfg.Service.UpdateURL = "https://updates.example";
    cfg.Service.DownloadPageURL = "https://maker.example/download";
    cfg.Service.Key = "Another_Key_1234567";
    cfg.Service.SendUsageLog = true;
    TConfig back;
    back.LoadFromJSON(cfg.SaveToJSON(mdGeneral), mdGeneral);
    EXPECT_EQ(back.Service.SiteURL, "https://maker.example");
    EXPECT_EQ(back.Service.UpdateURL, "https://updates.example");
    EXPECT_EQ(back.Service.DownloadPageURL, "https://maker.example/download");
    EXPECT_EQ(back.Service.Key, "Another_Key_1234567");
    EXPECT_TRUE(back.Service.SendUsageLog);
    TConfig copy;
    copy.Assign(cfg);
    EXPECT_EQ(copy.Service.Key, "Another_Key_1234567");
}

TEST(MakerServiceRequests, DomainDataRequestReachesTheServiceIntact) {
    test::FakeMakerService fake;
    fake.OnDomainData = [](const test::DomainDataCall&) { return std::string(R"({"error":"","ok":1})"); };
    TCURLHTTP client(nullptr, cookNone, "");
    // In a form-encoded body a bare plus would be read as a blank, an ampersand would end the
    // field and %41 would turn into "A", so this text arrives whole only if it is encoded
    // properly.
    const std::string content = "a+b=c&d %41 «текст»";
    // The request finds the fake through the settings in the snapshot, so the fake has to exist
    // before the snapshot is read.
    auto answer =
        PostDomainDataRequest(client, ConfigSnapshot()->Service, "text-semantic", "yyy", "ru", &content);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(ReplyErrorText(answer), "");
    auto calls = fake.domainCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Command, "text-semantic");
    EXPECT_EQ(calls[0].Argument, "yyy");
    EXPECT_EQ(calls[0].Language, "ru");
    EXPECT_EQ(calls[0].Date, DomainDataDate(std::time(nullptr)));
    EXPECT_TRUE(calls[0].HasContent);
    EXPECT_EQ(calls[0].Content, content);
}

TEST(MakerServiceRequests, NothingIsSentWithoutAddressOrKey) {
    test::FakeMakerService fake;
    TServiceSettings s = ConfigSnapshot()->Service;
    TCURLHTTP client(nullptr, cookNone, "");
    // The address stays usable here, so the missing key alone must stop the request.
    s.Key.clear();
    EXPECT_THROW(PostDomainDataRequest(client, s, "mass-check-domain", "url=x.com", "en"),
                 EServiceNotConfigured);
    s = TServiceSettings();
    EXPECT_THROW(PostDomainDataRequest(client, s, "mass-check-domain", "url=x.com", "en"),
                 EServiceNotConfigured);
    // An address that is set but cannot be used is named, not taken for a missing one.
    s.SiteURL = "http://127.0.0.1:9/";
    s.Key = "k";
    SetLanguage("en");  // the message as the user reads it
    try {
        PostDomainDataRequest(client, s, "mass-check-domain", "url=x.com", "en");
        // Reached only when the call does not throw; without it the test would pass silently.
        ADD_FAILURE() << "sent over http";
    } catch (const EServiceNotConfigured& e) {
        EXPECT_NE(std::string(e.what()).find("http://127.0.0.1:9/"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("https"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fake.server().totalHits(), 0);
    EXPECT_EQ(ServiceAddressProblem("https://maker.example/"), "");
    EXPECT_EQ(ServiceAddressProblem(" "), GetLangMsg("The web service address is not set"));
    ResetLanguageState();
}

TEST(MakerServiceRequests, UsageLogIsSentOnlyWhenAllowed) {
    test::FakeMakerService fake;
    TServiceSettings s = ConfigSnapshot()->Service;
    EXPECT_FALSE(SendUsageLog(s, "en", 5));
    EXPECT_TRUE(fake.usageLogs().empty());
    s.SendUsageLog = true;
    EXPECT_TRUE(SendUsageLog(s, "en", 5));
    auto logs = fake.usageLogs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], ClientID() + "|en|5");
    // If the machine id cannot be read, searching for the empty text would succeed at position 0.
    // A byte that the log line does not contain is searched for instead.
    EXPECT_EQ(logs[0].find(ReadMachineID().empty() ? "\x01" : ReadMachineID()), std::string::npos);
}

}  // namespace
}  // namespace kes
