/*
 * Computes the MD5 digest of a byte string held whole in memory and renders a digest as hex text.
 * The full 64-byte blocks are mixed straight from the caller's memory, then the remainder goes
 * through a padded stack buffer of one or two blocks. Both passes work on the same four state
 * words, so the full blocks must come first. No state outlives a call.
 */
#include "crawler/md5.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "MD5 words are read in host order");

namespace kes {

namespace {

inline std::uint32_t Word(const unsigned char* p, int i) {
    std::uint32_t w;
    // memcpy also allows p to start at any address, which a cast to a word pointer would not.
    std::memcpy(&w, p + 4 * i, 4);  // little-endian host: the words as they stand
    return w;
}

// Every page body goes through here, so the rounds are written out: constants and message
// words become immediates and loads, and the parts of each step that do not wait for the
// previous result (message word + constant, and for G the two independent halves) are
// added apart from the chain.
#define KES_MD5_F(a, b, c, d, i, t, s) \
    a += Word(p, i) + (t);             \
    a += (d) ^ ((b) & ((c) ^ (d)));    \
    a = std::rotl(a, s) + (b);
// d picks each bit from b or c, so the two halves never share a set bit and adding them equals OR.
// The macros read p from the scope around them.
#define KES_MD5_G(a, b, c, d, i, t, s) \
    a += Word(p, i) + (t);             \
    a += ((b) & (d)) + ((c) & ~(d));   \
    a = std::rotl(a, s) + (b);
#define KES_MD5_H(a, b, c, d, i, t, s) \
    a += Word(p, i) + (t);             \
    a += (b) ^ (c) ^ (d);              \
    a = std::rotl(a, s) + (b);
#define KES_MD5_I(a, b, c, d, i, t, s) \
    a += Word(p, i) + (t);             \
    a += (c) ^ ((b) | ~(d));           \
    a = std::rotl(a, s) + (b);

// h is both input and output: the caller passes the running state and gets the advanced one back.
// Exactly count * 64 bytes are read, and a count of 0 leaves h as it was.
void Blocks(std::uint32_t h[4], const unsigned char* p, std::size_t count) {
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (; count > 0; --count, p += 64) {
        // Kept to be added back after the 64 steps.
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        // The register named first is the one a step changes; rotating the names saves moving
        // values. Each round uses all sixteen words once. With k counting the steps of a round
        // from 0, the word index is k here, then (1 + 5k), (5 + 3k) and 7k modulo 16 in the later
        // rounds, which is a quick way to check a line.
        KES_MD5_F(a, b, c, d, 0, 0xd76aa478, 7)
        KES_MD5_F(d, a, b, c, 1, 0xe8c7b756, 12)
        KES_MD5_F(c, d, a, b, 2, 0x242070db, 17)
        KES_MD5_F(b, c, d, a, 3, 0xc1bdceee, 22)
        KES_MD5_F(a, b, c, d, 4, 0xf57c0faf, 7)
        KES_MD5_F(d, a, b, c, 5, 0x4787c62a, 12)
        KES_MD5_F(c, d, a, b, 6, 0xa8304613, 17)
        KES_MD5_F(b, c, d, a, 7, 0xfd469501, 22)
        KES_MD5_F(a, b, c, d, 8, 0x698098d8, 7)
        KES_MD5_F(d, a, b, c, 9, 0x8b44f7af, 12)
        KES_MD5_F(c, d, a, b, 10, 0xffff5bb1, 17)
        KES_MD5_F(b, c, d, a, 11, 0x895cd7be, 22)
        KES_MD5_F(a, b, c, d, 12, 0x6b901122, 7)
        KES_MD5_F(d, a, b, c, 13, 0xfd987193, 12)
        KES_MD5_F(c, d, a, b, 14, 0xa679438e, 17)
        KES_MD5_F(b, c, d, a, 15, 0x49b40821, 22)

        KES_MD5_G(a, b, c, d, 1, 0xf61e2562, 5)
        KES_MD5_G(d, a, b, c, 6, 0xc040b340, 9)
        KES_MD5_G(c, d, a, b, 11, 0x265e5a51, 14)
        KES_MD5_G(b, c, d, a, 0, 0xe9b6c7aa, 20)
        KES_MD5_G(a, b, c, d, 5, 0xd62f105d, 5)
        KES_MD5_G(d, a, b, c, 10, 0x02441453, 9)
        KES_MD5_G(c, d, a, b, 15, 0xd8a1e681, 14)
        KES_MD5_G(b, c, d, a, 4, 0xe7d3fbc8, 20)
        KES_MD5_G(a, b, c, d, 9, 0x21e1cde6, 5)
        KES_MD5_G(d, a, b, c, 14, 0xc33707d6, 9)
        KES_MD5_G(c, d, a, b, 3, 0xf4d50d87, 14)
        KES_MD5_G(b, c, d, a, 8, 0x455a14ed, 20)
        KES_MD5_G(a, b, c, d, 13, 0xa9e3e905, 5)
        KES_MD5_G(d, a, b, c, 2, 0xfcefa3f8, 9)
        KES_MD5_G(c, d, a, b, 7, 0x676f02d9, 14)
        KES_MD5_G(b, c, d, a, 12, 0x8d2a4c8a, 20)

        KES_MD5_H(a, b, c, d, 5, 0xfffa3942, 4)
        KES_MD5_H(d, a, b, c, 8, 0x8771f681, 11)
        KES_MD5_H(c, d, a, b, 11, 0x6d9d6122, 16)
        KES_MD5_H(b, c, d, a, 14, 0xfde5380c, 23)
        KES_MD5_H(a, b, c, d, 1, 0xa4beea44, 4)
        KES_MD5_H(d, a, b, c, 4, 0x4bdecfa9, 11)
        KES_MD5_H(c, d, a, b, 7, 0xf6bb4b60, 16)
        KES_MD5_H(b, c, d, a, 10, 0xbebfbc70, 23)
        KES_MD5_H(a, b, c, d, 13, 0x289b7ec6, 4)
        KES_MD5_H(d, a, b, c, 0, 0xeaa127fa, 11)
        KES_MD5_H(c, d, a, b, 3, 0xd4ef3085, 16)
        KES_MD5_H(b, c, d, a, 6, 0x04881d05, 23)
        KES_MD5_H(a, b, c, d, 9, 0xd9d4d039, 4)
        KES_MD5_H(d, a, b, c, 12, 0xe6db99e5, 11)
        KES_MD5_H(c, d, a, b, 15, 0x1fa27cf8, 16)
        KES_MD5_H(b, c, d, a, 2, 0xc4ac5665, 23)

        KES_MD5_I(a, b, c, d, 0, 0xf4292244, 6)
        KES_MD5_I(d, a, b, c, 7, 0x432aff97, 10)
        KES_MD5_I(c, d, a, b, 14, 0xab9423a7, 15)
        KES_MD5_I(b, c, d, a, 5, 0xfc93a039, 21)
        KES_MD5_I(a, b, c, d, 12, 0x655b59c3, 6)
        KES_MD5_I(d, a, b, c, 3, 0x8f0ccc92, 10)
        KES_MD5_I(c, d, a, b, 10, 0xffeff47d, 15)
        KES_MD5_I(b, c, d, a, 1, 0x85845dd1, 21)
        KES_MD5_I(a, b, c, d, 8, 0x6fa87e4f, 6)
        KES_MD5_I(d, a, b, c, 15, 0xfe2ce6e0, 10)
        KES_MD5_I(c, d, a, b, 6, 0xa3014314, 15)
        KES_MD5_I(b, c, d, a, 13, 0x4e0811a1, 21)
        KES_MD5_I(a, b, c, d, 4, 0xf7537e82, 6)
        KES_MD5_I(d, a, b, c, 11, 0xbd3af235, 10)
        KES_MD5_I(c, d, a, b, 2, 0x2ad7d2bb, 15)
        KES_MD5_I(b, c, d, a, 9, 0xeb86d391, 21)

        a += a0;
        // Unsigned sums wrap modulo 2^32, here and inside the steps, and the algorithm depends on
        // it.
        b += b0;
        c += c0;
        d += d0;
    }
    h[0] = a;
    h[1] = b;
    h[2] = c;
    h[3] = d;
}

#undef KES_MD5_F
#undef KES_MD5_G
#undef KES_MD5_H
#undef KES_MD5_I

}  // namespace

TMD5Digest MD5Digest(std::string_view data) {
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    // For 150 bytes full is 2 and rest becomes 22.
    const std::size_t full = n / 64;
    Blocks(h, p, full);  // straight from the caller's bytes
    // Zeroed because the bytes between the 0x80 marker and the length must be zero.
    unsigned char tail[128] = {};
    const std::size_t rest = n - full * 64;
    // An empty view may carry a null pointer, which memcpy must not be given.
    if (rest) std::memcpy(tail, p + full * 64, rest);
    tail[rest] = 0x80;
    // The marker and the 8 length bytes must fit behind the rest: 55 bytes make exactly 64, while
    // 56 need a second block.
    const std::size_t tailLen = rest + 1 + 8 <= 64 ? 64 : 128;
    // The length covers the whole message, not just the tail, and is widened before the
    // multiplication so that a 32-bit size cannot overflow.
    const std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
    for (int i = 0; i < 8; ++i) tail[tailLen - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    Blocks(h, tail, tailLen / 64);
    TMD5Digest out;
    // Each state word is written lowest byte first.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<std::uint8_t>(h[i] >> (8 * j));
    return out;
}

std::string MD5Hex(const TMD5Digest& digest) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(32);
    for (auto b : digest) {
        // High half first with leading zeros kept, so 0x0a becomes "0a" and the text is always 32
        // characters.
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

}  // namespace kes
