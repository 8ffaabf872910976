/*
 * Escapes text and URLs for XML by appending to a string the caller owns, so many pieces can go
 * into one buffer. AppendXmlText copies plain runs whole and treats the character that ends each
 * run by itself; XmlText wraps it for a single string. AppendXmlURL works byte by byte and shares
 * only appendPercent with it.
 */
#include "reports/xml_text.h"

#include <cctype>

#include "platform/utf8.h"

namespace kes {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The high four bits give the first digit, the low four the second: byte 10 becomes %0A.
void appendPercent(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view s, TXmlControlChars controls, bool quotes) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Runs of plain ASCII are copied in one piece.
        std::size_t j = i;
        while (j < n) {
            unsigned char c = static_cast<unsigned char>(s[j]);
            // A quote ends the run only when quotes is set, so the '"' case below is not reached
            // otherwise. Byte 127 is legal in XML 1.0 and stays in the run.
            if (c < 32 || c >= 128 || c == '&' || c == '<' || c == '>' || (quotes && c == '"')) break;
            ++j;
        }
        out.append(s.data() + i, j - i);
        if (j >= n) break;
        i = j;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 128) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                default:
                    // Only controls below 32 get here. With Drop nothing is appended, and the step
                    // below still passes the byte.
                    if (controls == TXmlControlChars::Percent) appendPercent(out, c);
                    break;
            }
            ++i;
            continue;
        }
        std::size_t len = Utf8SequenceLength(s, i);
        if (len == 0) {
            out += kUtf8Replacement;
            // Moving on by one byte lets a valid character right after a bad byte survive.
            ++i;
            continue;
        }
        // U+FFFE and U+FFFF are not XML characters.
        if (len == 3 && c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            static_cast<unsigned char>(s[i + 2]) >= 0xBE) {
            out += kUtf8Replacement;
        } else {
            out.append(s.data() + i, len);
        }
        i += len;
    }
}

std::string XmlText(std::string_view s, TXmlControlChars controls, bool quotes) {
    std::string out;
    out.reserve(s.size());
    AppendXmlText(out, s, controls, quotes);
    return out;
}

void AppendXmlURL(std::string& out, std::string_view url) {
    const std::size_t n = url.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                // This changes the URL itself, unlike "&amp;" and "&apos;", which an XML parser
                // turns back into the character.
                out += "%3C";
                continue;
            case '>':
                out += "%3E";
                continue;
            case '"':
                out += "%22";
                continue;
            case '\'':
                out += "&apos;";
                continue;
            case '%':
                // Keeping a complete escape avoids encoding it twice: "%20" stays, while "100%"
                // becomes 100%25. Only the "%" is written here; the two digits follow in the next
                // rounds.
                if (i + 2 < n && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
                    out += '%';
                } else {
                    out += "%25";
                }
                continue;
            default:
                // Leaves the switch but not the loop, so only bytes without a case of their own
                // reach the test below.
                break;
        }
        // Blanks, controls, non-ASCII bytes and the ASCII characters URIs do not allow.
        if (c <= 32 || c >= 127 || c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}')
            appendPercent(out, c);
        else
            out += static_cast<char>(c);
    }
}

}  // namespace kes
