/*
 * Checks the free memory figure against made-up proc and cgroup trees, so the results do not
 * depend on the machine. The figure starts from meminfo and is lowered to the smallest limit minus
 * usage found between the process's own cgroup and the root. Entries that cannot be parsed set no
 * limit. Two short tests at the end query the real system and the locale's separators.
 */
#include "platform/memory_info.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/locale_info.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and overwrites an existing file, so a test can change one value
// and measure again.
void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

struct MemoryFixture : ::testing::Test {
    test::TempDir dir;
    fs::path proc = dir.path() / "proc", cg = dir.path() / "cgroup";
    void SetUp() override {
        put(proc / "meminfo",
            "MemTotal:       16000000 kB\nMemFree:          100000 kB\nMemAvailable:    8000000 kB\n");
    }
    std::uint64_t free() { return FreeMemoryFrom(proc, cg); }
};

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST_F(MemoryFixture, MemAvailableWithoutAnyLimit) {
    put(proc / "self" / "cgroup", "0::/user.slice/app\n");
    put(cg / "user.slice" / "app" / "memory.max", "max\n");
    // meminfo counts in kB, hence the factor 1024. MemFree is far lower but does not matter while
    // MemAvailable is present.
    EXPECT_EQ(free(), 8000000ull * 1024);
}

TEST_F(MemoryFixture, CgroupV2LimitMinusUsageAlsoOfParents) {
    put(proc / "self" / "cgroup", "0::/user.slice/app\n");
    put(cg / "user.slice" / "app" / "memory.max", std::to_string(1024 * kMiB));
    put(cg / "user.slice" / "app" / "memory.current", std::to_string(1000 * kMiB));
    EXPECT_EQ(free(), 24 * kMiB);
    // A tighter parent wins.
    put(cg / "user.slice" / "memory.max", std::to_string(2048 * kMiB));
    put(cg / "user.slice" / "memory.current", std::to_string(2040 * kMiB));
    // The child still leaves 1024 - 1000 = 24 MiB, but its parent only 2048 - 2040 = 8 MiB.
    EXPECT_EQ(free(), 8 * kMiB);
    // Usage above the limit means no room, not a wrapped-around huge number.
    put(cg / "user.slice" / "memory.current", std::to_string(4096 * kMiB));
    EXPECT_EQ(free(), 0u);
}

TEST_F(MemoryFixture, ContainerSeesOnlyItsOwnCgroupAtTheRoot) {
    // This path leads out of the mounted tree, so the limit is taken from the root of cg: 512 -
    // 500 = 12 MiB.
    put(proc / "self" / "cgroup", "0::/../../host/path\n");
    put(cg / "memory.max", std::to_string(512 * kMiB));
    put(cg / "memory.current", std::to_string(500 * kMiB));
    EXPECT_EQ(free(), 12 * kMiB);
}

TEST_F(MemoryFixture, CgroupV1MemoryController) {
    put(proc / "self" / "cgroup", "12:cpu,cpuacct:/x\n7:memory:/docker/abc\n");
    put(cg / "memory" / "docker" / "abc" / "memory.limit_in_bytes", std::to_string(256 * kMiB));
    put(cg / "memory" / "docker" / "abc" / "memory.usage_in_bytes", std::to_string(200 * kMiB));
    put(cg / "memory" / "memory.limit_in_bytes", "9223372036854771712");  // "unlimited"
    // The memory controller's line is picked by its name, not its position, and 256 - 200 = 56 MiB
    // is below the root's huge limit.
    EXPECT_EQ(free(), 56 * kMiB);
}

TEST_F(MemoryFixture, JunkFilesAreIgnored) {
    put(proc / "self" / "cgroup", "garbage\n0::\n::::\n");
    put(cg / "memory.max", "lots");
    EXPECT_EQ(free(), 8000000ull * 1024);
    put(proc / "meminfo", "MemTotal: 1 kB\nMemFree:  300 kB\n");  // an old kernel without MemAvailable
    EXPECT_EQ(free(), 300u * 1024);
    fs::remove(proc / "meminfo");
    // Without meminfo the answer is zero, not an exception.
    EXPECT_EQ(free(), 0u);
}

TEST(MemoryInfo, RealSystemReportsSomething) {
    EXPECT_GT(GetFreeMemory(), 0u);
}

TEST(LocaleInfo, ListSeparatorFollowsTheDecimalSeparator) {
    EXPECT_EQ(ListSeparatorFor("."), ",");
    EXPECT_EQ(ListSeparatorFor(","), ";");
    EXPECT_EQ(LocaleListSeparator(), ListSeparatorFor(LocaleDecimalSeparator()));
}

}  // namespace
}  // namespace kes
