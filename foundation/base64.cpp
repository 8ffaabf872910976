/*
 * Turns bytes into Base64 text and back. Both public encoders run the same loop and differ only in
 * the alphabet they pass and in whether "=" fills the last group. Decoding accepts only the
 * standard alphabet in whole groups of four, so unpadded URL-safe output cannot in general be fed
 * back to it.
 */
#include "foundation/base64.h"

#include <cstdint>

namespace kes {

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kB64URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The kB64 parameter hides the constant of the same name, so the digits come from the table the
// caller passed.
std::string Encode(std::string_view bytes, const char* kB64, bool pad) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Going through unsigned char keeps bytes from 0x80 up from sign-extending into the
    // neighbouring bits of the group.
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        // Missing bytes count as zero bits: the single byte "M" (0x4D) gives digits 19 and 16,
        // "TQ", then "==" when padding is on.
        std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        if (rest == 2) out += kB64[(v >> 6) & 63];
        if (pad) out.append(rest == 2 ? 1 : 2, '=');
    }
    return out;
}
}  // namespace

std::string Base64Encode(std::string_view bytes) {
    return Encode(bytes, kB64, true);
}

std::string Base64URLEncode(std::string_view bytes) {
    return Encode(bytes, kB64URL, false);
}

// On false, out may already hold the groups decoded before the bad one; empty text succeeds with
// empty output.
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
        // "=" counts as padding only at the end of the last group; anywhere else val rejects it.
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
