#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/lang_msg.h"
#include "foundation/number_format.h"

namespace kes {
namespace {

struct TextCase {
    std::string got, expected;
};

TEST(TextHelpers, TextCases) {
    const TextCase cases[] = {
        // Truncation counts characters, not bytes; exactly n is unchanged, n + 1 is cut and trimmed.
        {TruncateText("abcde", 5), "abcde"},
        {TruncateText("abcdef", 5), "abcde..."},
        {TruncateText("abc  def", 5), "abc..."},
        {TruncateText("привет", 6), "привет"},
        {TruncateText("привет", 3), "при..."},
        {TruncateText("", 0), ""},
        {TruncateText("a", 0), "..."},
        {StripDoubledQuotes("  no such column \"\"url\"\" "), "no such column url"},
        {StripDoubledQuotes("a\"b"), "a\"b"},
        {StripDoubledQuotes("\"\"\""), "\""},
        {RemoveEllipsis("Export..."), "Export"},
        {RemoveEllipsis("a...b....c"), "ab.c"},
        {JoinDelimited("a", "b", ", "), "a, b"},
        {JoinDelimited("a", "", ", "), ""},
        {JoinDelimited("", "b", ", "), "b"},
        {JoinWithSpace("a", "b"), "a b"},
        {JoinWithSpace("a", ""), "a"},
        {JoinWithSpace("", "b"), "b"},
        {JoinWithSpace("", ""), ""},
        {AddDelimited("", ";", "x"), "x"},
        {AddDelimited("a", ";", "x"), "a;x"},
        {AddDelimited("a", ";", ""), "a;"},
        {InParentheses("x"), "(x)"},
        {IntInParentheses(-12), "(-12)"},
        {PercentInParentheses(45), "(45%)"},
        {SecondsToText(0), "0m 0s"},
        {SecondsToText(59), "0m 59s"},
        {SecondsToText(3599), "59m 59s"},
        {SecondsToText(3600), "1h 0m 0s"},
        {SecondsToText(86400), "1d 0h 0m 0s"},
        {SecondsToText(90061), "1d 1h 1m 1s"},
        {SecondsToText(10 * 86400 + 86399), "10d 23h 59m 59s"},
        {SecondsToClock(0), "00:00"},
        {SecondsToClock(59), "00:59"},
        {SecondsToClock(3599), "59:59"},
        {SecondsToClock(3600), "01:00:00"},
        {SecondsToClock(93784), "26:03:04"},
        {SecondsToClock(360000), "100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(TextHelpers, SizeToTextUnitsAndDecimalSeparator) {
    const std::string bytes = GetLangMsg("bytes"), kb = GetLangMsg("Kb"), mb = GetLangMsg("Mb"),
                      gb = GetLangMsg("Gb");
    const TextCase cases[] = {
        {SizeToText(0, "."), "0 " + bytes},
        {SizeToText(1023, "."), "1023 " + bytes},
        {SizeToText(1024, "."), "1.00 " + kb},
        {SizeToText(1024, ","), "1,00 " + kb},
        {SizeToText(1536, "."), "1.50 " + kb},
        {SizeToText(1048575, "."), "1024.00 " + kb},  // just under a megabyte rounds up in the text
        {SizeToText(1048576, "."), "1.00 " + mb},
        {SizeToText(1073741823, "."), "1024.00 " + mb},
        {SizeToText(1073741824, "."), "1.00 " + gb},
        {SizeToText(5LL * 1073741824 / 2, ","), "2,50 " + gb},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// One number format per language: English groups with commas and writes a decimal point,
// Russian groups with a space and writes a decimal comma; shares keep one decimal below 1 %
// only.
TEST(NumberFormat, CountsAndPercentagesAsTheLanguageWritesThem) {
    const TNumberFormat en = NumberFormatOf("en"), ru = NumberFormatOf("ru");
    const TextCase cases[] = {
        {FormatCount(0, en), "0"},
        {FormatCount(999, en), "999"},
        {FormatCount(2179, en), "2,179"},
        {FormatCount(-1234567, en), "-1,234,567"},
        {FormatCount(LLONG_MIN, en), "-9,223,372,036,854,775,808"},
        {FormatCount(2179, ru), "2 179"},
        {FormatCount(-1234, ru), "-1 234"},
        {FormatCount(2179, NumberFormatOf("de")), "2.179"},
        {FormatCount(2179, NumberFormatOf("xx")), "2,179"},
        {FormatPercent(100, en), "100"},
        {FormatPercent(12.34, en), "12"},
        {FormatPercent(1, en), "1"},
        {FormatPercent(0.5, en), "0.5"},
        {FormatPercent(0.5, ru), "0,5"},
        {FormatPercent(0, ru), "0"},
        {FormatFixed(2.5, 2, ru), "2,50"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace kes
