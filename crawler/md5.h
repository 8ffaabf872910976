// MD5 of a byte string (RFC 1321): the content digest of a page, used to find pages with
// the same body. Not for anything that needs a secure hash.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kes {

using TMD5Digest = std::array<std::uint8_t, 16>;
TMD5Digest MD5Digest(std::string_view data);
std::string MD5Hex(const TMD5Digest& digest);

}  // namespace kes
