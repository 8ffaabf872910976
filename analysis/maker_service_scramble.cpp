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
    if (len <= kChunk) {
        out = bytes;
        out.resize(kChunk, ' ');
        AppendSalt(out);
        return out;
    }
    out.reserve(len * 2);
    std::size_t pos = 0;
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
    std::vector<std::uint8_t> p = s;
    const std::size_t blocks = s.size() / 64;
    for (std::size_t b = 0; b < blocks; ++b)
        for (std::size_t j = 0; j < 64; ++j) p[b * 64 + j] = s[b * 64 + kScramblePermutation[j] - 1];
    std::string out;
    out.reserve(p.size() * 4);
    for (std::size_t i = 0; i < p.size(); ++i) {
        out += std::to_string((p[i] + k[i % 16]) % 256);
        out += ',';
    }
    return out;
}

std::string ScrambleServiceRequest(std::string_view text, std::string_view serviceKey) {
    return ScrambleText(text, serviceKey);
}

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += rest == 2 ? kB64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (k >= 4 - pad) {
                v <<= 6;
                continue;
            }
            int d = val(text[i + k]);
            if (d < 0) return false;
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        out += static_cast<char>(v >> 16);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return true;
}

}  // namespace kes
