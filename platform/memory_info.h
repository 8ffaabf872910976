#pragma once
// How much memory the program can still use: MemAvailable of /proc/meminfo, capped by the
// room left under the memory limit of the process's cgroup (v2, or v1's memory controller)
// and of every cgroup above it, when one is set.
#include <cstdint>
#include <filesystem>

namespace kes {

std::uint64_t GetFreeMemory();

// The same, reading procRoot/meminfo, procRoot/self/cgroup and the cgroup tree under
// cgroupRoot; for tests. 0 when meminfo cannot be read.
std::uint64_t FreeMemoryFrom(const std::filesystem::path& procRoot, const std::filesystem::path& cgroupRoot);

}  // namespace kes
