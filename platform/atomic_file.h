#pragma once
// Replacing a file as a whole: the bytes go to a uniquely named file in the same folder,
// which is synced and renamed over the target, so readers see the old file or the new one,
// never a half-written one. Throws std::system_error on failure (the target is untouched).
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace kes {

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0600);

}  // namespace kes
