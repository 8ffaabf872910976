#pragma once
#include <cstdint>

namespace kes {

// The answer of every page-value query.
enum TFieldStatus : std::uint8_t { vlNA = 0, vlExists = 1, vlMissing = 2 };

}  // namespace kes
