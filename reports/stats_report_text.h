#pragma once
// Text helpers of the audit report: HTML escaping of every inserted text and the Base64 of its
// embedded pictures.
#include <string>
#include <string_view>

#include "foundation/base64.h"

namespace kes {

// Escapes '&', '<', '>', '"' and '\'' so any text is safe in element content and in quoted
// attribute values.
std::string HtmlEscape(std::string_view s);
// Standard alphabet with padding, one line.

}  // namespace kes
