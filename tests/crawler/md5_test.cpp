/*
 * Checks MD5Hex(MD5Digest(...)) against fixed digests: first short texts and the empty string,
 * then generated byte strings of chosen lengths. The tests share no state, and a failure prints
 * the text or the length that went wrong.
 */
#include "crawler/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kes {
namespace {

TEST(MD5Test, KnownDigests) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, hex] : cases) EXPECT_EQ(MD5Hex(MD5Digest(text)), hex) << text;
}

// Lengths around the block and padding boundaries, over bytes of every value.
TEST(MD5Test, BlockAndPaddingBoundaries) {
    // Padding takes at least 9 bytes of a 64-byte block: 55 + 9 = 64 still fits one block, while
    // 56 spills into a second, as 120 does into a third.
    const std::pair<std::size_t, const char*> cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {127, "acce2474d6cc8302120d09c818d17ef7"},
        {128, "10b2da1a82f16d99a81a7203fe9f02cb"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
    };
    for (const auto& [n, hex] : cases) {
        std::string bytes(n, '\0');
        // Steps of 7 reach every byte value within 256 bytes: 3, 10, ... 255 at i = 36, then 6.
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
        EXPECT_EQ(MD5Hex(MD5Digest(bytes)), hex) << n;
    }
}

}  // namespace
}  // namespace kes
