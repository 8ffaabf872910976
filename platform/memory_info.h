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

// The C heap gives each new thread an arena of its own, up to eight per core: a crawl's 20 or
// 100 workers then leave that many half-used arenas (about 8 MB more at the end of a 20,000-page
// crawl than with 10 workers), while their thread caches already keep them off each other's
// locks. Caps the arenas at one per core (HeapArenaLimit): four in all cost a 20-thread crawl
// 15-20 % of its speed in lock waits, one per core keeps most of both. Takes effect only before
// the heap has made more arenas than that, so it is called at start-up and again before a
// crawl's threads start. A MALLOC_ARENA_MAX in the environment wins.
int HeapArenaLimit();
void LimitHeapArenas();

}  // namespace kes
