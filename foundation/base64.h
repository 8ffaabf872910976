#pragma once
// Base64 (RFC 4648): the standard alphabet with "=" padding, and the URL-safe alphabet without
// padding (PKCE challenges, tokens in addresses). No line breaks.
#include <string>
#include <string_view>

namespace kes {

std::string Base64Encode(std::string_view bytes);
std::string Base64URLEncode(std::string_view bytes);
// Decodes standard Base64; false on a character outside the alphabet or bad padding.
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace kes
