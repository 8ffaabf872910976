#pragma once
// The one error the writers of this folder raise: its message names the file and the cause
// in words the user can act on ("No space left on device", "Permission denied").
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kes {

class EExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot write "<file>": <cause>" (cause from errno when err is not 0).
[[noreturn]] void ThrowExportError(const std::filesystem::path& file, int err, const std::string& cause = {});

}  // namespace kes

namespace kes {

// The user stopped an export ("Cancelled"); what was written is dropped.
class EExportCancelled : public std::runtime_error {
public:
    EExportCancelled() : std::runtime_error("Cancelled") {}
};

}  // namespace kes
