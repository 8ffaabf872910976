/*
 * Builds short texts: trimmed, cut or joined strings, and sizes and durations in words. Characters
 * are counted as UTF-8 code points by skipping continuation bytes, so a cut can't fall inside one.
 * Size units come from the language messages and the decimal separator from the current number
 * format, while the letters for days, hours, minutes and seconds are fixed.
 */
#include "foundation/text_helpers.h"

#include <cstdio>

#include "foundation/lang_msg.h"
#include "foundation/number_format.h"
#include "platform/ascii.h"

namespace kes {

namespace {

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Deletes each match, going left to right without rescanning the result, so removing "..." from
// four dots leaves one. The searched text must not be empty: it would be found at the same
// position forever.
std::string replaceAll(std::string_view text, std::string_view what) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        auto hit = text.find(what, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        pos = hit + what.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string formatFixed2(double value, std::string_view decimalSeparator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);  // the process locale stays "C": '.'
    std::string s(buf);
    // The separator is a string, so it may be longer than one byte.
    if (auto dot = s.find('.'); dot != std::string::npos) s.replace(dot, 1, decimalSeparator);
    return s;
}

}  // namespace

std::string TrimText(std::string_view text) {
    return std::string(TrimControls(text));
}

std::size_t CharCount(std::string_view text) {
    std::size_t n = 0;
    // Counts the bytes that start a character: "é" is C3 A9, and only C3 counts.
    for (unsigned char c : text)
        if (!isContinuation(c)) ++n;
    return n;
}

std::string TruncateText(std::string_view text, std::size_t n) {
    std::size_t chars = 0, i = 0;
    for (; i < text.size(); ++i) {
        if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
        // Checked before counting, so the loop stops at the first byte of the character after the
        // nth. With "abcd" and n = 3 it stops at index 3.
        if (chars == n) break;
        ++chars;
    }
    // A text of at most n characters comes back unchanged, not even trimmed.
    if (i >= text.size()) return std::string(text);
    // Trimmed before the dots are added, so "ab cd" cut at 3 gives "ab...". The dots come on top
    // of n.
    return TrimText(text.substr(0, i)) + "...";
}

std::string StripDoubledQuotes(std::string_view text) {
    return TrimText(replaceAll(text, "\"\""));
}

std::string RemoveEllipsis(std::string_view text) {
    return replaceAll(text, "...");
}

std::string JoinDelimited(std::string_view first, std::string_view second, std::string_view sep) {
    // An empty second part gives an empty result even when the first has text; JoinWithSpace keeps
    // the first part instead.
    if (first.empty() || second.empty()) return std::string(second);
    return std::string(first) + std::string(sep) + std::string(second);
}

std::string JoinWithSpace(std::string_view first, std::string_view second) {
    if (first.empty()) return std::string(second);
    if (second.empty()) return std::string(first);
    return std::string(first) + " " + std::string(second);
}

std::string AddDelimited(std::string_view list, std::string_view sep, std::string_view item) {
    // Only an empty list drops the separator; an empty item still gets one, so "a" and "," give
    // "a,".
    if (list.empty()) return std::string(item);
    return std::string(list) + std::string(sep) + std::string(item);
}

std::string InParentheses(std::string_view text) {
    return "(" + std::string(text) + ")";
}

std::string IntInParentheses(std::int64_t n) {
    return "(" + std::to_string(n) + ")";
}

std::string PercentInParentheses(std::int64_t n) {
    return "(" + std::to_string(n) + "%)";
}

std::string SizeToText(std::int64_t bytes) {
    return SizeToText(bytes, CurrentNumberFormat().Decimal);
}

std::string SizeToText(std::int64_t bytes, std::string_view decimalSeparator) {
    constexpr std::int64_t kKb = 1024, kMb = 1048576, kGb = 1073741824;
    const double b = static_cast<double>(bytes);
    // Tested from the largest unit down: 1536 bytes reach the last line and give 1.50. Rounding
    // comes after the unit is chosen, so 1048575 bytes show as 1024.00 Kb and not as 1.00 Mb.
    if (bytes >= kGb) return formatFixed2(b / kGb, decimalSeparator) + " " + GetLangMsg("Gb");
    if (bytes >= kMb) return formatFixed2(b / kMb, decimalSeparator) + " " + GetLangMsg("Mb");
    if (bytes < kKb) return std::to_string(bytes) + " " + GetLangMsg("bytes");
    return formatFixed2(b / kKb, decimalSeparator) + " " + GetLangMsg("Kb");
}

std::string SecondsToText(std::int64_t seconds) {
    // Each unit is the remainder within the next larger one: 90061 seconds give "1d 1h 1m 1s".
    const std::int64_t days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60,
                       secs = seconds % 60;
    std::string out = std::to_string(minutes) + "m " + std::to_string(secs) + "s";
    // Tests the total and not the hours left over, so exactly one day reads "1d 0h 0m 0s".
    if (seconds >= 3600) out = std::to_string(hours) + "h " + out;
    if (days >= 1) out = std::to_string(days) + "d " + out;
    return out;
}

std::string SecondsToClock(std::int64_t seconds) {
    char buf[64];
    // Hours don't wrap into days: 90061 seconds give "25:01:01". Below an hour they are left out,
    // so 75 seconds give "01:15".
    const long long minutes = seconds / 60 % 60, secs = seconds % 60, hours = seconds / 3600;
    if (hours >= 1)
        std::snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld", hours, minutes, secs);
    else
        std::snprintf(buf, sizeof buf, "%.2lld:%.2lld", minutes, secs);
    return buf;
}

}  // namespace kes
