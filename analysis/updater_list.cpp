/*
 * Turns the text of an update list into entries of target key, address and expected hash, maps a
 * key to a path below the installation folder, and computes digests in the lower-case form the
 * parser stores. [update] and [sha256] lines are gathered separately and joined by key after the
 * last line, so the two sections may come in either order. One bad entry throws EUpdateError, so
 * the caller gets a complete list or none. The path check reads the disk as it is at the time of
 * the call and creates nothing.
 */
#include "analysis/updater_list.h"

#include <openssl/evp.h>

#include <map>

#include "analysis/maker_service_contract.h"
#include "foundation/config.h"
#include "foundation/text_helpers.h"
#include "platform/ascii.h"

namespace kes {

namespace fs = std::filesystem;

namespace {

// Upper-case digits fail here, so the parser lowers the hash before it stores it.
bool IsSHA256Hex(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

TUpdateList ParseUpdateList(const std::string& text) {
    TUpdateList list;
    std::string section;
    std::vector<std::pair<std::string, std::string>> updates;
    std::map<std::string, std::string> hashes;
    bool haveHint = false, haveChangelog = false;
    for (std::string line : SplitLines(text)) {
        // With the byte order mark left on, a first line "[main]" would not start with "[" and its
        // section would be lost.
        if (!line.empty() && static_cast<unsigned char>(line[0]) == 0xEF &&
            line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        line = TrimText(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // One character cannot be both brackets, so size() - 2 does not underflow; "[]" gives an
        // empty section name.
        if (line.front() == '[' && line.back() == ']') {
            section = LowerAscii(TrimText(line.substr(1, line.size() - 2)));
            continue;
        }
        // The first "=" splits the line, so an address with "=" in its query stays whole.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = TrimText(line.substr(0, eq));
        std::string value = TrimText(line.substr(eq + 1));
        if (section == "main" && key == "MainHint" && !haveHint) {
            list.MainHint = value;
            haveHint = true;
        } else if (section == "update") {
            updates.emplace_back(key, value);
        } else if (section == "sha256") {
            // emplace leaves an existing key alone: the first hash of a repeated key counts.
            hashes.emplace(key, LowerAscii(value));
        } else if (section == "action" && key == "changelog" && !haveChangelog) {
            // An address that is not https is dropped without refusing the update, and still
            // counts as the first one, so later changelog lines are ignored.
            list.ChangelogURL = IsHTTPSAddress(value) ? value : std::string();
            haveChangelog = true;
        }
    }
    for (auto& [key, url] : updates) {
        if (!IsHTTPSAddress(url))
            throw EUpdateError("The update list names a file that is not on an https address: " + key);
        auto h = hashes.find(key);
        if (h == hashes.end() || !IsSHA256Hex(h->second))
            throw EUpdateError("The update list gives no valid SHA-256 for " + key);
        list.Files.push_back({key, url, h->second});
    }
    return list;
}

fs::path ResolveUpdateTarget(const std::string& key, const fs::path& installDir) {
    std::string rel = key;
    for (char& c : rel)
        if (c == '\\') c = '/';
    if (rel.rfind("$path", 0) == 0) {
        rel.erase(0, 5);
        if (rel.empty() || rel[0] != '/') throw EUpdateError("Refused update target: " + key);
        rel.erase(0, 1);
    }
    // "C:/x" would pass as a relative path on POSIX systems, hence the test for a colon in second
    // place.
    if (rel.empty() || rel.find('\0') != std::string::npos || rel.find("$path") != std::string::npos ||
        rel[0] == '/' || (rel.size() > 1 && rel[1] == ':'))
        throw EUpdateError("Refused update target: " + key);
    fs::path relPath(rel);
    if (relPath.is_absolute() || relPath.has_root_name()) throw EUpdateError("Refused update target: " + key);
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(installDir, ec), ec);
    if (ec) throw EUpdateError("The program folder cannot be read");
    fs::path target = base;
    std::vector<std::string> parts;
    for (const auto& part : relPath) {
        const std::string p = part.string();
        if (p.empty() || p == ".") continue;
        // Refused even where it would stay inside the folder, as in "a/../b".
        if (p == "..") throw EUpdateError("Refused update target: " + key);
        parts.push_back(p);
    }
    if (parts.empty()) throw EUpdateError("Refused update target: " + key);
    // Every step that exists must be a real folder (the last a regular file): a link could lead
    // the write out of the folder.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        target /= parts[i];
        // symlink_status does not follow the link, so a link to a missing target is still seen as
        // a link.
        auto st = fs::symlink_status(target, ec);
        if (ec || !fs::exists(st)) {
            ec.clear();
            continue;
        }
        if (fs::is_symlink(st)) throw EUpdateError("Refused update target (a link): " + key);
        const bool last = i + 1 == parts.size();
        if (last ? !fs::is_regular_file(st) : !fs::is_directory(st))
            throw EUpdateError("Refused update target: " + key);
    }
    return target;
}

std::string SHA256Hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // High half first: byte 0xAF gives "af", and 32 bytes give 64 digits.
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[md[i] >> 4];
        out += kHex[md[i] & 15];
    }
    return out;
}

}  // namespace kes
