#include "foundation/curl_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kes {
namespace {

using namespace curl_memory;

// Growing and shrinking keeps the bytes, within a class, across classes and beyond them.
TEST(CurlMemory, ReallocKeepsContentAcrossSizes) {
    for (std::size_t from : {1u, 15u, 16u, 17u, 1000u, 16385u, 70000u}) {
        for (std::size_t to : {1u, 16u, 48u, 4096u, 16385u, 65520u, 65521u, 300000u}) {
            auto* p = static_cast<unsigned char*>(Malloc(from));
            ASSERT_NE(p, nullptr);
            for (std::size_t i = 0; i < from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
            p = static_cast<unsigned char*>(Realloc(p, to));
            ASSERT_NE(p, nullptr);
            for (std::size_t i = 0; i < std::min(from, to); ++i)
                ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7 + 1)) << from << " -> " << to << " at " << i;
            std::memset(p, 0xAB, to);  // the whole new size is usable
            Free(p);
        }
    }
    Free(nullptr);
    void* fresh = Realloc(nullptr, 40);
    ASSERT_NE(fresh, nullptr);
    Free(fresh);
}

TEST(CurlMemory, CallocZeroesAndRefusesOverflow) {
    // A reused block held other bytes before: calloc must still hand out zeros.
    void* dirty = Malloc(200);
    std::memset(dirty, 0xFF, 200);
    Free(dirty);
    auto* z = static_cast<unsigned char*>(Calloc(25, 8));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(z[i], 0);
    Free(z);
    EXPECT_EQ(Calloc(static_cast<std::size_t>(-1) / 2, 4), nullptr);
    EXPECT_EQ(Malloc(static_cast<std::size_t>(-1) - 4), nullptr);

    char* s = Strdup("Location: /a");
    EXPECT_STREQ(s, "Location: /a");
    Free(s);
}

// Freed blocks come back, a thread keeps only a bounded number of them, and a block may be
// freed on another thread than the one that took it.
TEST(CurlMemory, ReusesBoundedAndAcrossThreads) {
    void* a = Malloc(16385);
    Free(a);
    void* again = Malloc(16385);
    EXPECT_EQ(again, a);
    Free(again);

    std::vector<void*> blocks;
    for (int i = 0; i < 500; ++i) blocks.push_back(Malloc(100));
    std::thread other([&] {
        for (void* b : blocks) Free(b);
        EXPECT_LE(CachedBlocks(), 64u);
    });
    other.join();
    for (int i = 0; i < 500; ++i) blocks[static_cast<std::size_t>(i)] = Malloc(i * 150 + 1);
    for (void* b : blocks) Free(b);
    EXPECT_LE(CachedBlocks(), 300u);
}

}  // namespace
}  // namespace kes
