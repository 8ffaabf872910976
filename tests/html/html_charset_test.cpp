/*
 * Checks how the bytes of a page become UTF-8 text. A charset label is taken from the Content-Type
 * header or a meta tag, resolved to an encoding, and used to convert the body, with U+FFFD in
 * place of bytes that do not fit. The tests take these steps one by one, then the choice between
 * the competing sources, and last DecodeHtmlBody, which joins them. Tables of cases carry most of
 * the rules, so a changed rule shows up as a changed row.
 */
#include "html/html_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text_decoding.h"

namespace kes {
namespace {

// Labels match without regard to case or surrounding blanks, and several labels share one
// encoding: latin1 and us-ascii both mean windows-1252, as browsers read them. An unknown or empty
// label gives an empty name, which callers can test for.
TEST(HtmlCharset, LabelsAndAliases) {
    const std::pair<const char*, const char*> cases[] = {
        {"utf-8", "UTF-8"},
        {" UTF8 ", "UTF-8"},
        {"latin1", "windows-1252"},
        {"ISO-8859-1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"cp1251", "windows-1251"},
        {"Windows-1251", "windows-1251"},
        {"x-sjis", "Shift_JIS"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"gb2312", "GBK"},
        {"utf-16", "UTF-16LE"},
        {"iso-2022-kr", "replacement"},
        {"koi8-r", "KOI8-R"},
        {"bogus", ""},
        {"", ""},
    };
    for (const auto& [label, name] : cases) EXPECT_EQ(EncodingForLabel(label), name) << label;
}

// The label comes back as written, without its quotes but with its case kept; resolving it is left
// to EncodingForLabel. A longer parameter name such as charsetx does not count and the search goes
// on behind it, while a quote that is never closed gives no label at all.
TEST(HtmlCharset, ContentTypeCharsetParameter) {
    const std::pair<const char*, const char*> cases[] = {
        {"text/html; charset=UTF-8", "UTF-8"},
        {"text/html;charset=\"windows-1251\"", "windows-1251"},
        {"text/html; CHARSET = koi8-r ; q=1", "koi8-r"},
        {"text/html; charset='x'", "x"},
        {"text/html", ""},
        {"text/html; charset", ""},
        {"text/html; charset=\"unclosed", ""},
        {"text/html; charsetx; charset=latin1", "latin1"},
    };
    for (const auto& [ct, cs] : cases) EXPECT_EQ(ContentTypeCharset(ct), cs) << ct;
}

// Here the label is trimmed and put in lower case. A content attribute counts only next to
// http-equiv=content-type, so the refresh row skips its "charset=x" and takes latin1 from the next
// tag. A content-type without a charset does not end the search, but the end of the head does.
TEST(HtmlCharset, FirstMetaCharsetBeforeHeadEnd) {
    const std::pair<const char*, const char*> cases[] = {
        {"<head><meta charset=\" Windows-1251 \"></head>", "windows-1251"},
        {"<META HTTP-EQUIV='content-type' CONTENT='text/html; charset=KOI8-R'/>", "koi8-r"},
        {"<meta name=x><meta http-equiv=refresh content=\"charset=x\"><meta charset=latin1>", "latin1"},
        {"<meta http-equiv=Content-Type content=\"text/html\"><meta charset=gbk>", "gbk"},
        {"<head></head><meta charset=latin1>", ""},
        {"<meta charset=\"\">", ""},
        {"<p>nothing", ""},
    };
    for (const auto& [html, cs] : cases) EXPECT_EQ(FindMetaCharset(html), cs) << html;
}

// A byte order mark beats the header, and a known header name beats the meta tag. When neither
// header nor meta gives a charset, the bytes decide: valid UTF-8 sequences give UTF-8, anything
// else windows-1252.
TEST(HtmlCharset, ChoiceOrder) {
    const std::string meta1251 = "<meta charset=windows-1251><p>\xCF\xF0\xE8";
    // Name is the label as found and Encoding the one used for reading. They part in the last row:
    // a meta tag that can be read as ASCII cannot stand in a UTF-16 page, so utf-16 is read as
    // UTF-8.
    struct TCase {
        const char* ContentType;
        std::string Body;
        const char* Name;
        const char* Encoding;
        TCharsetSource Source;
    } cases[] = {
        {"text/html; charset=koi8-r", meta1251, "koi8-r", "KOI8-R", TCharsetSource::csHeader},
        // A header name no reader knows falls back to the meta charset.
        {"text/html; charset=x-nonsense", meta1251, "windows-1251", "windows-1251", TCharsetSource::csMeta},
        {"text/html", "<p>\xD0\x9F\xD1\x80", "utf-8", "UTF-8", TCharsetSource::csUtf8Detected},
        {"", "<p>caf\xE9", "windows-1252", "windows-1252", TCharsetSource::csDefault},
        {"text/html; charset=latin1", "\xEF\xBB\xBF<p>", "utf-8", "UTF-8", TCharsetSource::csBOM},
        {"", "<meta charset=utf-16>", "utf-16", "UTF-8", TCharsetSource::csMeta},
    };
    for (const TCase& c : cases) {
        const TPageCharset r = DetectPageCharset(c.ContentType, c.Body);
        EXPECT_EQ(r.Name, c.Name) << c.Body;
        EXPECT_EQ(r.Encoding, c.Encoding) << c.Body;
        EXPECT_EQ(r.Source, c.Source) << c.Body;
    }
}

TEST(HtmlCharset, ConvertsToUtf8AndReplacesBadBytes) {
    // Some literals are split because a hex escape takes every hex digit after it: "\xFFb" would
    // be one escape. Those with a NUL are built with their length, or they would end there. In the
    // utf-16le row FF FE is the byte order mark and is dropped, 41 00 is A, and 1F 04 is U+041F.
    // The surrogate row gives three replacements, one for each byte.
    const struct {
        std::string Bytes;
        const char* Encoding;
        std::string Utf8;
    } cases[] = {
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251", "Привет"},
        {"\xF0\xD2\xC9\xD7\xC5\xD4", "koi8-r", "Привет"},
        {"\x80\x81\xE9", "windows-1252", "€\xC2\x81é"},
        {"a\xFF"
         "b\xC3",
         "utf-8",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {std::string("\xFF\xFE"
                     "A\0\x1F\x04",
                     6),
         "utf-16le", "AП"},
        {std::string("\0A\0", 3), "utf-16be", "A\xEF\xBF\xBD"},  // odd byte at the end
        {"\x93\xFA\x96\x7B", "shift_jis", "日本"},
        {"a\xA4", "euc-jp", "a\xEF\xBF\xBD"},  // cut-off sequence
        {"<p>x", "iso-2022-kr", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out;
        // True tells that the encoding name is known, not that all bytes were valid; rows with
        // replacements return it too.
        EXPECT_TRUE(ConvertToUtf8(c.Bytes, c.Encoding, out)) << c.Encoding;
        EXPECT_EQ(out, c.Utf8) << c.Encoding;
    }
    std::string out;
    // An unknown name returns false but still fills out, replacing the bad byte as a UTF-8 reading
    // does, so out holds valid text either way.
    EXPECT_FALSE(ConvertToUtf8("a\xFF", "no-such", out));
    EXPECT_EQ(out, "a\xEF\xBF\xBD");
}

TEST(HtmlCharset, EveryAsciiCompatibleEncodingConverts) {
    // A wrong converter name would fall back to windows-1252 unnoticed: check each one
    // with a character outside ASCII.
    const std::pair<const char*, std::string> cases[] = {
        {"IBM866", "\x8F"},         {"ISO-8859-2", "\xA3"},
        {"ISO-8859-3", "\xA1"},     {"ISO-8859-4", "\xA2"},
        {"ISO-8859-5", "\xBF"},     {"ISO-8859-6", "\xC7"},
        {"ISO-8859-7", "\xC1"},     {"ISO-8859-8", "\xE0"},
        {"ISO-8859-8-I", "\xE0"},   {"ISO-8859-10", "\xA1"},
        {"ISO-8859-13", "\xA1"},    {"ISO-8859-14", "\xA1"},
        {"ISO-8859-15", "\xA4"},    {"ISO-8859-16", "\xA1"},
        {"KOI8-R", "\xF0"},         {"KOI8-U", "\xA4"},
        {"macintosh", "\x80"},      {"windows-874", "\xA1"},
        {"windows-1250", "\x8C"},   {"windows-1251", "\xC0"},
        {"windows-1253", "\xC1"},   {"windows-1254", "\xD0"},
        {"windows-1255", "\xE0"},   {"windows-1256", "\xC7"},
        {"windows-1257", "\xC0"},   {"windows-1258", "\xC3"},
        {"x-mac-cyrillic", "\x80"}, {"GBK", "\xC4\xE3"},
        {"gb18030", "\xC4\xE3"},    {"Big5", "\xA4\xA4"},
        {"EUC-JP", "\xC6\xFC"},     {"ISO-2022-JP", "\x1B$BF|\x1B(B"},
        {"Shift_JIS", "\x93\xFA"},  {"EUC-KR", "\xC7\xD1"},
    };
    for (const auto& [name, bytes] : cases) {
        std::string out;
        ASSERT_TRUE(ConvertToUtf8("a" + bytes, name, out)) << name;
        EXPECT_EQ(out.substr(0, 1), "a") << name;
        // One byte for the "a" and at least two more, since a character outside ASCII takes two or
        // more bytes in UTF-8.
        EXPECT_GT(out.size(), 2u) << name;
        EXPECT_TRUE(IsValidUtf8(out)) << name;
        EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << name << " gave a replacement";
        std::string as1252;
        ConvertToUtf8("a" + bytes, "windows-1252", as1252);
        // The sample bytes have to read differently in windows-1252 for this to prove anything:
        // 0xC0 is U+0410 in windows-1251 but U+00C0 in windows-1252.
        if (bytes.size() == 1 && std::string_view(name) != "ISO-8859-15") {
            EXPECT_NE(out, as1252) << name << " read as windows-1252";
        }
    }
}

TEST(HtmlCharset, DecodeBodyKeepsValidUtf8InPlace) {
    const std::string body = "<p>\xD0\x9F";
    std::string storage;
    TPageCharset used;
    const std::string_view text = DecodeHtmlBody("text/html; charset=utf-8", body, storage, &used);
    // Equal pointers prove that nothing was copied. The view then lives only as long as the body,
    // while a converted page lives in storage, which the next call overwrites.
    EXPECT_EQ(text.data(), body.data());
    EXPECT_EQ(used.Source, TCharsetSource::csHeader);

    const std::string cp1251 = "<meta charset=cp1251><title>\xCF</title>";
    // Only the encoding changes: the meta tag in the result still says cp1251, so the text must
    // not be run through charset detection again.
    EXPECT_EQ(DecodeHtmlBody("text/html", cp1251, storage, &used), "<meta charset=cp1251><title>П</title>");
    EXPECT_EQ(used.Name, "cp1251");

    // C3 announces a two-byte sequence, but "(" cannot continue it. Only C3 is replaced and "(" is
    // kept; the header's utf-8 stands in spite of the bad byte.
    const std::string bad = "<p>a\xC3(";
    EXPECT_EQ(DecodeHtmlBody("text/html; charset=utf-8", bad, storage), "<p>a\xEF\xBF\xBD(");
    // UTF-8 detection refuses code points above U+10FFFF and overlong forms.
    EXPECT_EQ(DetectPageCharset("", "plain ascii text longer than eight \xC3\xA9").Source,
              TCharsetSource::csUtf8Detected);
    // These four bytes would encode U+110000, one above the limit; C0 AF below is a two-byte form
    // of "/", which needs only one.
    EXPECT_EQ(DetectPageCharset("", "\xF4\x90\x80\x80").Source, TCharsetSource::csDefault);
    EXPECT_EQ(DetectPageCharset("", "\xC0\xAF").Source, TCharsetSource::csDefault);
}

// The check skips ASCII in blocks: a fault or a valid sequence at any offset is judged alike.
TEST(Utf8Check, JudgesSequencesAtEveryOffset) {
    // Forty offsets move the sequence over the edges of blocks of 8, 16 or 32 bytes. The tail is
    // pad % 7 long, so at 0, 7, 14 and so on the sequence ends exactly with the buffer, where a
    // reader could run past it.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        const std::string before(pad, 'a'), after(pad % 7, 'b');
        for (const char* good : {"\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
            EXPECT_TRUE(IsValidUtf8(before + good + after)) << pad;
        for (const char* bad : {"\xC3", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
            EXPECT_FALSE(IsValidUtf8(before + bad + after)) << pad;
    }
}

}  // namespace
}  // namespace kes
