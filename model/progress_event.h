#pragma once
// How table loaders and savers report progress without knowing the window that shows it.
#include <cstdint>
#include <functional>

namespace kes {

enum TPBSetMode : std::uint8_t { pbSetMax = 0, pbSetStep = 1, pbStep2 = 2, pbSetProgress = 3 };
using TProgressBarEvent = std::function<void(TPBSetMode, std::int32_t)>;

}  // namespace kes
