#include "ui/control/index_query_url.h"

#include "platform/ascii.h"

namespace kes {
namespace {

void PercentEncode(std::string_view s, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Unsigned, so bytes of 0x80 and above shift and index kHex correctly.
    for (unsigned char c : s) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: "|" is 0x7C and becomes "%7C".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

}  // namespace

std::string IndexQuerySearchURL(std::string_view url) {
    for (std::string_view p : {"https://", "http://"})
        if (StartsWithNoCaseAscii(url, p)) {
            url.remove_prefix(p.size());
            break;
        }
    if (StartsWithNoCaseAscii(url, "www.")) url.remove_prefix(4);
    std::string query = "url:";
    query += url;
    query += " | url:www.";
    query += url;
    std::string out = "https://yandex.ru/search/?text=";
    PercentEncode(query, out);
    return out;
}

}  // namespace kes
