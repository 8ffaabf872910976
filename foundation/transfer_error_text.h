#pragma once
// A failed transfer's account (libcurl's error text or our own), as the window shows it.
#include <string>
#include <string_view>

namespace kes {

// The text in the window's language: the known accounts are translated with what they name (a
// host, a port, a count) kept; any other text is shown as it came. The stored status stays
// as it came, so a project reads the same in every language.
std::string ShownTransferError(std::string_view text);

}  // namespace kes
