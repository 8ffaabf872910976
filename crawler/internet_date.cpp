// Dates of HTTP headers (RFC 1123, RFC 850 and asctime forms) as days since 1899-12-30.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "crawler/page_parser.h"
#include "platform/ascii.h"

namespace kes {

namespace {

// Days since 1899-12-30 of a civil date and time (UTC).
double ToDateTime(int y, int mon, int d, int h, int mi, int s) {
    // days_from_civil (Howard Hinnant)
    y -= mon <= 2;
    // The year was shifted above so that it starts in March, which puts the leap day last.
    // Subtracting 399 first makes the division round down for negative years.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: March counts as month 0, January as 10.
    const unsigned doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe 135080, so days comes out as 0 and
    // the result is 25569.0.
    long days = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    return days + 25569.0 + (h * 3600 + mi * 60 + s) / 86400.0;
}

int MonthIndex(std::string_view m) {
    static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    // Three letters decide, so "November" matches "nov"; a shorter word equals no name and gives
    // 0.
    std::string l = LowerAscii(m.substr(0, 3));
    for (int i = 0; i < 12; ++i)
        if (l == names[i]) return i + 1;
    return 0;
}

}  // namespace

double ParseInternetDate(std::string_view text) {
    // Tokens: words and numbers; "GMT" and weekday names are skipped.
    std::vector<std::string> tok;
    std::string cur;
    for (char c : text) {
        // A colon keeps the time in one token, while '-' splits, so "06-Nov-94" yields three.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ':') {
            cur += c;
        } else if (!cur.empty()) {
            tok.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) tok.push_back(cur);
    int day = -1, mon = 0, year = -1, h = -1, mi = 0, s = 0;
    for (const auto& t : tok) {
        if (t.find(':') != std::string::npos) {
            // Seconds may be absent and then stay 0.
            if (std::sscanf(t.c_str(), "%d:%d:%d", &h, &mi, &s) < 2) return 0;
        } else if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            if (!std::all_of(t.begin(), t.end(),
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                return 0;
            // At most six digits, so stoi cannot overflow.
            if (t.size() > 6) return 0;
            int v = std::stoi(t);
            // "06 Nov 1994" and "Nov 6 08:49:37 1994" both give day 6 and year 1994.
            if (day < 0 && t.size() <= 2)
                day = v;
            else
                year = v;
        } else if (int m = MonthIndex(t); m && t.size() >= 3 && !mon && t.size() <= 9 &&
                                          LowerAscii(t) != "mon" &&
                                          !(t.size() > 3 && m == 3 && LowerAscii(t) != "march")) {
            mon = m;
        }
    }
    // 0 means no usable date. h starts at -1, so a date without a time is refused; second 60
    // admits a leap second.
    if (day < 1 || day > 31 || !mon || year < 0 || h < 0 || h > 23 || mi > 59 || s > 60) return 0;
    if (year < 100) year += year < 70 ? 2000 : 1900;  // RFC 850 two-digit years
    return ToDateTime(year, mon, day, h, mi, s);
}

}  // namespace kes
