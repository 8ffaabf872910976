#pragma once
// Windows-1251 in both directions, for the wire format of the maker's service requests.
// Text is UTF-8; a "character" here is one UTF-16 code unit, as the service counts them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// The UTF-16 code unit that byte b stands for (0x98, left undefined by the code page, gives U+0098).
char16_t CP1251ToUnicode(std::uint8_t b);
// The byte of a code unit; a unit the code page lacks gives 32 (a blank), 0 gives 0.
std::uint8_t UnicodeToCP1251(char16_t c);

// UTF-8 text to UTF-16 code units (characters above U+FFFF give a surrogate pair); malformed
// bytes count as one unit each (U+FFFD).
std::u16string Utf8ToUtf16Units(std::string_view text);
std::string Utf16UnitsToUtf8(std::u16string_view units);

// UTF-8 text to Windows-1251 bytes, one per UTF-16 code unit.
std::vector<std::uint8_t> EncodeCP1251(std::string_view utf8);
// Windows-1251 bytes to UTF-8 text.
std::string DecodeCP1251(std::string_view bytes);

}  // namespace kes
