#pragma once
// How requests to the maker's web service hide their parameters: the text is salted with
// random characters, permuted in blocks of 64 and shifted byte by byte by the MD5 of a key,
// then written as decimal numbers each followed by a comma. Stateless; safe on any thread
// (each thread draws from its own random generator).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base64.h"

namespace kes {

// The block permutation: 1-based source positions of output characters 0..63.
extern const std::array<std::uint8_t, 64> kScramblePermutation;

// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
std::string MD5HexOfText(std::string_view text);

// Salting on Windows-1251 bytes: up to 32 bytes are padded with blanks to 32 and followed by
// 32 random bytes (1..255); a longer text gets 32 random bytes after every full chunk of 32,
// and its last L mod 32 bytes follow unchanged.
std::vector<std::uint8_t> SaltBytes(const std::vector<std::uint8_t>& bytes);
// The same on text (UTF-8 in and out, characters counted as UTF-16 units).
std::string SaltText(std::string_view text);

// The scrambled form of text under key: comma-terminated decimal numbers, one per salted
// character.
std::string ScrambleText(std::string_view text, std::string_view key);
// The scrambler with the service key of the settings.
std::string ScrambleServiceRequest(std::string_view text, std::string_view serviceKey);

}  // namespace kes
