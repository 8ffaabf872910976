#pragma once
// CSS selectors (level 3) translated to XPath 1.0 for evaluation on libxml2's HTML tree.
// The HTML parser lower-cases element and attribute names, so type selectors and attribute
// names are lower-cased; attribute values stay case-sensitive.
#include <optional>
#include <string>
#include <string_view>

namespace kes {

// The XPath expression (relative to the document node), or nothing with the reason in *error.
std::optional<std::string> CssToXPath(std::string_view selector, std::string* error = nullptr);

// An XPath 1.0 string literal for any text (concat() when it holds both quote kinds).
std::string XPathLiteral(std::string_view text);

}  // namespace kes
