/*
 * Keeps settings in a key=value text file and holds no cached copy: each read parses the file
 * again. A change goes through ReadAll, edits the resulting map and has save write the whole map
 * back. Only parsed entries survive that, so comments and blank lines are gone after a write, and
 * the keys come out sorted by their lower-case form.
 */
#include "platform/conf_store.h"

#include <fstream>
#include <stdexcept>

#include "platform/ascii.h"
#include "platform/folders.h"
#include "platform/replacing_file.h"

namespace kes {

namespace {

constexpr std::size_t kMaxConfBytes = 1 << 20;  // a settings file, not a data file

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string escape(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Scans left to right and consumes an escape as a pair, so an escaped backslash followed by "n"
// gives a backslash and "n", not a line break. An unknown pair such as "\t" and a lone backslash
// at the end stay as they are.
std::string unescape(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[i + 1];
            if (n == 'n' || n == 'r' || n == '\\') {
                out += n == 'n' ? '\n' : n == 'r' ? '\r' : '\\';
                ++i;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

// Refuses keys that ReadAll would not give back: outer blanks would be trimmed, "=" or a line
// break would split the line, and a leading "#" or ";" would turn it into a comment. The empty
// test comes first because front() needs at least one character.
void checkKey(std::string_view key) {
    if (trim(key).empty() || trim(key).size() != key.size() ||
        key.find_first_of("=\r\n") != std::string_view::npos || key.front() == '#' || key.front() == ';')
        throw std::invalid_argument("invalid kestrova.conf key: " + std::string(key));
}

}  // namespace

TConfStore::TConfStore() : file_(ConfigDir() / "kestrova.conf") {}

TConfStore::TConfStore(std::filesystem::path file) : file_(std::move(file)) {}

std::map<std::string, TConfStore::Entry> TConfStore::ReadAll() const {
    std::map<std::string, Entry> entries;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return entries;
    std::string text(kMaxConfBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        // Drops the CR of a CRLF line end. A CR that belongs to a value is not affected, because
        // escape stored it as "\r".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = trim(line);
        if (t.empty() || t.front() == '#' || t.front() == ';') continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty()) continue;
        // The value is everything after the first "=", untrimmed, so "a= x=1" gives key "a" and
        // value " x=1". Assigning through the lower-case key lets a later line replace an earlier
        // one.
        entries[LowerAscii(key)] = Entry{std::string(key), unescape(line.substr(eq + 1))};
    }
    return entries;
}

std::string TConfStore::Read(std::string_view key, std::string_view def) const {
    auto entries = ReadAll();
    auto it = entries.find(LowerAscii(key));
    return it == entries.end() ? std::string(def) : it->second.value;
}

void TConfStore::Write(std::string_view key, std::string_view value) {
    checkKey(key);
    auto entries = ReadAll();
    entries[LowerAscii(key)] = Entry{std::string(key), std::string(value)};
    save(entries);
}

void TConfStore::Remove(std::string_view key) {
    auto entries = ReadAll();
    // The file is left untouched when the key was not there.
    if (entries.erase(LowerAscii(key)) > 0) save(entries);
}

void TConfStore::save(const std::map<std::string, Entry>& entries) const {
    std::string text;
    for (const auto& [lower, e] : entries) text += e.key + "=" + escape(e.value) + "\n";
    WriteFileAtomically(file_, text, 0600);
}

}  // namespace kes
