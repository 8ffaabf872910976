/*
 * Turns request text into a list of decimal numbers. ScrambleText takes the text as Windows-1251
 * bytes, has SaltBytes mix in random ones, permutes the full blocks of 64 and adds the MD5 digest
 * of the key. Because of the salt, the same text and key normally give another result on the next
 * call.
 */
#include "analysis/maker_service_scramble.h"

#include <random>

#include "analysis/maker_service_cp1251.h"
#include "crawler/md5.h"

namespace kes {

const std::array<std::uint8_t, 64> kScramblePermutation = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7,
};

namespace {

constexpr std::size_t kChunk = 32;

std::uint8_t RandomSaltByte() {
    // One generator per thread, seeded once: reseeding from the clock on every call repeats
    // the salt of calls made within one clock tick.
    thread_local std::mt19937 gen{std::random_device{}()};
    // The distribution is drawn as int because the standard does not allow 8-bit types here.
    std::uniform_int_distribution<int> dist(1, 255);
    return static_cast<std::uint8_t>(dist(gen));
}

void AppendSalt(std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < kChunk; ++i) out.push_back(RandomSaltByte());
}

}  // namespace

std::string MD5HexOfText(std::string_view text) {
    return MD5Hex(MD5Digest(text));
}

std::vector<std::uint8_t> SaltBytes(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out;
    const std::size_t len = bytes.size();
    // Five bytes get 27 blanks and 32 random bytes; any input this short, even an empty one, fills
    // exactly one block of 64.
    if (len <= kChunk) {
        out = bytes;
        out.resize(kChunk, ' ');
        AppendSalt(out);
        return out;
    }
    out.reserve(len * 2);
    std::size_t pos = 0;
    // For 70 bytes two chunks are copied and salted, giving 128 bytes; the last 6 make it 134.
    for (; pos + kChunk <= len; pos += kChunk) {
        out.insert(out.end(), bytes.begin() + pos, bytes.begin() + pos + kChunk);
        AppendSalt(out);
    }
    out.insert(out.end(), bytes.begin() + pos, bytes.end());
    return out;
}

std::string SaltText(std::string_view text) {
    std::vector<std::uint8_t> salted = SaltBytes(EncodeCP1251(text));
    return DecodeCP1251(std::string_view(reinterpret_cast<const char*>(salted.data()), salted.size()));
}

std::string ScrambleText(std::string_view text, std::string_view key) {
    const TMD5Digest k = MD5Digest(key);
    const std::vector<std::uint8_t> s = SaltBytes(EncodeCP1251(text));
    // The permutation reads s and writes p, since in place it would overwrite bytes it still
    // needs. Starting as a copy, p keeps the tail behind the last full block in its order.
    std::vector<std::uint8_t> p = s;
    const std::size_t blocks = s.size() / 64;
    for (std::size_t b = 0; b < blocks; ++b)
        for (std::size_t j = 0; j < 64; ++j) p[b * 64 + j] = s[b * 64 + kScramblePermutation[j] - 1];
    std::string out;
    out.reserve(p.size() * 4);
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The shift wraps at 256, so 250 + 10 gives 4. It covers the unpermuted tail too.
        out += std::to_string((p[i] + k[i % 16]) % 256);
        out += ',';
    }
    return out;
}

std::string ScrambleServiceRequest(std::string_view text, std::string_view serviceKey) {
    return ScrambleText(text, serviceKey);
}

}  // namespace kes
