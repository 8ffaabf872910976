#pragma once
// Small text helpers shared by the page parser's files (fetching, redirects, extraction).
#include <string>
#include <string_view>

#include "foundation/url_functions.h"
#include "html/html_tokenizer.h"
#include "platform/ascii.h"

namespace kes::page_parser_text {

// Bits set in a 16-bit mask, without the library call std::popcount makes on CPUs
// the build does not assume to have POPCNT.
inline int Popcount16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
inline char LowerChar(char c) {
    return LowerAscii(c);
}

inline std::string_view TrimSV(std::string_view s) {
    return TrimAsciiSpace(s);
}

// prefix is lower case.
inline bool IStartsWith(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (LowerChar(s[i]) != prefix[i]) return false;
    return true;
}

// "scheme://host[:port]" of an absolute URL, empty otherwise.
inline std::string_view OriginOf(std::string_view url) {
    std::size_t p = url.find("://");
    if (p == std::string_view::npos || p == 0) return {};
    for (std::size_t i = p + 3; i < url.size(); ++i)
        if (url[i] == '/' || url[i] == '?' || url[i] == '#') return url.substr(0, i);
    return url;
}

// A site root: nothing after the host but an optional "/".
inline bool IsRootFast(std::string_view url) {
    std::string_view origin = OriginOf(url);
    if (origin.empty()) return IsRootURL(url);
    std::string_view rest = url.substr(origin.size());
    return rest.empty() || rest == "/";
}

// A root-relative reference whose resolution is plain concatenation with the origin.
inline bool IsSimpleRootRelative(std::string_view r) {
    if (r.size() < 1 || r[0] != '/' || (r.size() > 1 && r[1] == '/')) return false;
    for (std::size_t i = 0; i < r.size(); ++i) {
        char c = r[i];
        if (c == '?' || c == '#') break;
        if (c == '.' && r[i - 1] == '/') return false;  // dot segments need the full algorithm
        if (c == '\\' || static_cast<unsigned char>(c) <= ' ') return false;
    }
    return true;
}

inline bool IEndsWith(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    return IStartsWith(s.substr(s.size() - suffix.size()), suffix);
}

inline bool IContains(std::string_view s, std::string_view what) {
    return LowerAscii(s).find(what) != std::string::npos;
}

inline bool IsRedirectCode(int c) {
    return c == 301 || c == 302 || c == 303 || c == 307 || c == 308;
}

inline int HeadingLevel(THtmlElement e) {
    switch (e) {
        case THtmlElement::heH1:
            return 0;
        case THtmlElement::heH2:
            return 1;
        case THtmlElement::heH3:
            return 2;
        case THtmlElement::heH4:
            return 3;
        case THtmlElement::heH5:
            return 4;
        case THtmlElement::heH6:
            return 5;
        default:
            return -1;
    }
}

}  // namespace kes::page_parser_text
