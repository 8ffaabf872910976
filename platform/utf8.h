#pragma once
// UTF-8 building blocks shared by every layer: encoding a code point, strict validation
// (no overlong forms, surrogates or values above U+10FFFF), and repair.
#include <cstddef>
#include <string>
#include <string_view>

namespace kes {

inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

void AppendUtf8(std::string& out, char32_t cp);
// Length of the valid sequence at s[i], 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
// Skips ASCII eight bytes at a time: most pages are mostly ASCII.
bool IsValidUtf8(std::string_view s);
// Copies s with every byte that starts no valid sequence replaced by `replacement`.
void RepairUtf8(std::string_view s, std::string& out, std::string_view replacement = kUtf8Replacement);
std::string RepairUtf8(std::string_view s, std::string_view replacement = kUtf8Replacement);

}  // namespace kes
