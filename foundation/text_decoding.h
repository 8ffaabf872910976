#pragma once
// Turning text files of unknown origin into UTF-8: byte-order marks, UTF-16, and the
// windows-1252 fallback for old 8-bit files.
#include <string>
#include <string_view>

#include "platform/utf8.h"  // IsValidUtf8

namespace kes {

// UTF-16 code units (little or big endian) to UTF-8; unpaired surrogates and a trailing odd
// byte become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// windows-1252 to UTF-8 through iconv; bytes the code page leaves undefined become U+FFFD.
std::string Windows1252ToUtf8(std::string_view bytes);

// The text of a file's bytes as UTF-8: a UTF-8 BOM is dropped, a UTF-16 BOM (either order)
// selects UTF-16; without a BOM the bytes are taken as UTF-8 when they are valid UTF-8 and as
// windows-1252 otherwise.
std::string DecodeTextFile(std::string_view bytes);

// Upper case for comparing keys without regard to case (Unicode simple mapping, thread-safe).
std::string UpperCaseUtf8(std::string_view text);

// ASCII-only case-insensitive equality, for names that are identifiers.
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);

// Unicode-aware case-insensitive equality (compares the upper-cased forms).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

std::string_view TrimView(std::string_view s);

}  // namespace kes
