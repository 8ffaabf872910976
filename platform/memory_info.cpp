/*
 * Estimates usable memory as the kernel's available figure, lowered to the smallest room left
 * under any memory limit found on the process's cgroup path, and separately caps the number of
 * glibc heap arenas. Files are parsed leniently: a missing or malformed limit counts as no limit,
 * while a missing meminfo figure makes the estimate fail. GetFreeMemory then falls back to
 * sysconf, and FreeMemoryFrom gives 0.
 */
#include "platform/memory_info.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace kes {

namespace {

namespace fs = std::filesystem;

// Accepts digits only, because stoull alone would also take "-1" and wrap it to a huge value. A
// number too large for 64 bits makes stoull throw and counts as no number.
std::optional<std::uint64_t> readNumber(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    try {
        return std::stoull(word);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> memAvailable(const fs::path& meminfo) {
    std::ifstream in(meminfo);
    std::string line;
    std::optional<std::uint64_t> memFree;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kb = 0;
        if (!(fields >> key >> kb)) continue;
        // The file counts in units of 1024 bytes, so "MemAvailable: 2048 kB" gives 2097152.
        if (key == "MemAvailable:") return kb * 1024;
        if (key == "MemFree:") memFree = kb * 1024;
    }
    return memFree;  // kernels before 3.14 have no MemAvailable
}

// The cgroup folder named by /proc/self/cgroup below base; base itself when the named one is
// not visible (a container that mounts only its own cgroup).
fs::path cgroupDir(const fs::path& base, const std::string& rel) {
    // relative_path removes the leading "/"; without that, base / "/a" would be "/a" and lose the
    // base. The path "/" becomes empty and means base itself, and one that starts with ".." would
    // lead out of base.
    fs::path p = fs::path(rel).relative_path().lexically_normal();
    if (p.empty() || *p.begin() == "..") return base;
    std::error_code ec;
    fs::path dir = base / p;
    return fs::is_directory(dir, ec) ? dir : base;
}

// Smallest room (limit - usage) from dir up to base.
std::optional<std::uint64_t> roomUpTo(fs::path dir, const fs::path& base, const char* limitFile,
                                      const char* usageFile) {
    // Limits on parent folders bind too, so the smallest room wins: 1000 - 300 = 700 in the child
    // and 2000 - 1500 = 500 in the parent give 500. The result stays empty when no level has a
    // limit.
    std::optional<std::uint64_t> room;
    constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;  // v1 reports "unlimited" as a huge number
    for (;;) {
        auto limit = readNumber(dir / limitFile);  // v2 "max" reads as no number: no limit here
        if (limit && *limit < kNoLimit) {
            std::uint64_t usage = readNumber(dir / usageFile).value_or(0);
            // Usage can exceed the limit, for example after the limit was lowered, and the
            // unsigned subtraction would then wrap.
            std::uint64_t left = usage >= *limit ? 0 : *limit - usage;
            room = room ? std::min(*room, left) : left;
        }
        if (dir == base || !dir.has_parent_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
        if (dir.string().size() < base.string().size()) break;
    }
    return room;
}

std::optional<std::uint64_t> freeMemory(const fs::path& procRoot, const fs::path& cgroupRoot) {
    auto avail = memAvailable(procRoot / "meminfo");
    if (!avail) return std::nullopt;
    std::uint64_t result = *avail;

    std::ifstream in(procRoot / "self" / "cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // "hierarchy-id:controllers:path"; the path may itself contain ':'.
        auto first = line.find(':');
        auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        std::optional<std::uint64_t> room;
        // The v2 line looks like "0::/user.slice/app": hierarchy 0 and no controllers. A v1 line
        // such as "4:cpu,memory:/app" names them, and the commas added around the list below make
        // "memory" match as a whole name only.
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            room = roomUpTo(cgroupDir(cgroupRoot, path), cgroupRoot, "memory.max", "memory.current");
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            fs::path base = cgroupRoot / "memory";
            room = roomUpTo(cgroupDir(base, path), base, "memory.limit_in_bytes", "memory.usage_in_bytes");
        }
        // A system may list several hierarchies, so each can only lower the result.
        if (room) result = std::min(result, *room);
    }
    return result;
}

}  // namespace

std::uint64_t FreeMemoryFrom(const fs::path& procRoot, const fs::path& cgroupRoot) {
    return freeMemory(procRoot, cgroupRoot).value_or(0);
}

std::uint64_t GetFreeMemory() {
    if (auto free = freeMemory("/proc", "/sys/fs/cgroup")) return *free;
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

int HeapArenaLimit() {
    // hardware_concurrency may return 0 when the count is unknown; the floor of 4 covers that. Two
    // cores give 4, sixteen give 16.
    return std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
}

void LimitHeapArenas() {
#if defined(__GLIBC__)
    // A MALLOC_ARENA_MAX the user set is theirs to keep.
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    mallopt(M_ARENA_MAX, HeapArenaLimit());
#endif
}

}  // namespace kes
