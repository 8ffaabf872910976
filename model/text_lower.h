#pragma once
// Lower-casing for the case-insensitive comparisons of filters: Unicode simple lower-case
// mapping of UTF-8 text, written into a caller's buffer so hot loops do not allocate.
#include <string>
#include <string_view>

namespace kes {

// out := lower-case form of s (out's capacity is reused). Bytes that are not valid UTF-8
// are copied unchanged.
void Utf8LowerInto(std::string_view s, std::string& out);
std::string Utf8Lower(std::string_view s);
char32_t UnicodeToLower(char32_t c);

}  // namespace kes
