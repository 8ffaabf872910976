/*
 * Reads language files into named lists of trimmed lines and offers the splitting rules for those
 * lines. Load decodes the bytes and hands them to Parse, which files each line under the latest
 * section header; Section and Value then search the result, lowering section names the same way
 * Parse stored them. DequoteLngValue and ParseLngLine work on single values and lines.
 * TLngFilesManager shares parsed files between threads behind one mutex.
 */
#include "foundation/lng_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "foundation/text_decoding.h"
#include "platform/ascii.h"

namespace kes {

namespace {

// Section returns a reference, so a missing section needs an empty list that outlives the call.
const std::vector<std::string>& emptyLines() {
    static const std::vector<std::string> empty;
    return empty;
}

}  // namespace

TLngFile TLngFile::Parse(std::string_view text) {
    TLngFile f;
    std::vector<std::string>* current = nullptr;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        // A last line without a line break ends at text.size(), which sets pos one past the size
        // and ends the loop.
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = TrimView(text.substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            std::string name = LowerAscii(TrimView(line.substr(1, line.size() - 2)));
            // A header that appears twice adds to the same list. The pointer stays good because
            // adding to a std::map moves no other entry.
            current = &f.sections_[name];
            continue;
        }
        if (current) current->emplace_back(line);
    }
    return f;
}

std::optional<TLngFile> TLngFile::Load(const std::filesystem::path& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return Parse(DecodeTextFile(ss.str()));
}

const std::vector<std::string>& TLngFile::Section(std::string_view name) const {
    auto it = sections_.find(LowerAscii(TrimView(name)));
    return it == sections_.end() ? emptyLines() : it->second;
}

bool TLngFile::HasSection(std::string_view name) const {
    return sections_.count(LowerAscii(TrimView(name))) > 0;
}

std::optional<std::string> TLngFile::Value(std::string_view section, std::string_view name) const {
    for (const auto& line : Section(section)) {
        // Only the first "=" splits, so "a=b=c" has the value "b=c"; quotes are left in place
        // here.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (EqualsIgnoreCaseAscii(TrimView(std::string_view(line).substr(0, eq)), TrimView(name)))
            return std::string(TrimView(std::string_view(line).substr(eq + 1)));
    }
    return std::nullopt;
}

std::string DequoteLngValue(std::string_view value) {
    std::string v;
    // Only a quoted value has its doubled quotes joined: inside the outer pair, a ""b"" becomes a
    // "b".
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string_view inner = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            v += inner[i];
            if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
        }
    } else {
        v.assign(value);
    }
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == 'n' || v[i + 1] == 'N')) {
            out += "\r\n";
            ++i;
        } else {
            out += v[i];
        }
    }
    return out;
}

TLngPathLine ParseLngLine(std::string_view line) {
    TLngPathLine r;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return r;
    std::string_view path = TrimView(line.substr(0, eq));
    if (path.empty()) return r;
    std::size_t pos = 0;
    // "A.B.C" gives three parts and "A..C" an empty middle one; a path without a dot is one part.
    while (true) {
        auto dot = path.find('.', pos);
        r.Parts.emplace_back(
            TrimView(path.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos)));
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    r.Value = DequoteLngValue(TrimView(line.substr(eq + 1)));
    return r;
}

std::optional<std::string> HexToBytes(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "4A" gives the digits 4 and 10, so the byte is 4 * 16 + 10 = 74.
        out += static_cast<char>((hi << 4) | lo);
    }
    return out;
}

// Entries are keyed by the path as spelled, so two spellings of one file are parsed and kept
// apart.
std::shared_ptr<const TLngFile> TLngFilesManager::Get(const std::filesystem::path& fileName) {
    std::string key = fileName.string();
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = files_.find(key);
        if (it != files_.end()) return it->second;
    }
    // Parse outside the lock; if two threads race, the first stored copy wins.
    auto loaded = TLngFile::Load(fileName);
    auto parsed = std::make_shared<const TLngFile>(loaded ? std::move(*loaded) : TLngFile());
    std::lock_guard<std::mutex> g(lock_);
    return files_.emplace(key, std::move(parsed)).first->second;
}

// Callers that still hold a shared_ptr keep their copy; the next Get reads the file from disk
// again.
void TLngFilesManager::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    files_.clear();
}

TLngFilesManager& LngFilesManager() {
    static TLngFilesManager manager;
    return manager;
}

}  // namespace kes
