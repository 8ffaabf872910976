#pragma once
// Files that may hold secrets: written owner-only (0600) and replaced atomically, so a failed
// write leaves the old file as it was.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kes {

// Writes to a unique temporary file beside the target, syncs it, then renames it over the
// target. Raises std::runtime_error (with the path and reason) on failure.
void WriteFileAtomicOwnerOnly(const std::filesystem::path& target, std::string_view data);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& p);
// Creates a new empty owner-only file with a unique name "<stem>XXXXXX" in dir.
std::filesystem::path CreateUniqueOwnerOnlyFile(const std::filesystem::path& dir, const std::string& stem);

}  // namespace kes
