/*
 * Turns typed text and imported lines into URLs a crawl can start from, and derives the regular
 * expressions that bound it. Typed text passes through NormalizeProjectURL, and its result suits
 * StartFolderRule, which hands a folder to FolderIncludeRule for escaping. Lists are trimmed
 * first, then matched by site key. The functions share no state, and unusable input gives nullopt
 * or a dropped line.
 */
#include "ui/control/project_url.h"

#include "foundation/project.h"
#include "foundation/url_functions.h"

namespace kes {

namespace {

// Control characters go as well as spaces. The unsigned casts keep UTF-8 bytes, negative where
// char is signed, from being cut off. The result points into the caller's text.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

std::string LowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool HasHttpScheme(std::string_view s) {
    const std::string l = LowerAscii(s.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

}  // namespace

std::optional<std::string> NormalizeProjectURL(std::string_view text) {
    std::string_view t = Trimmed(text);
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;
    std::string url;
    if (t.find("://") == std::string_view::npos)
        url = "http://" + std::string(t);
    else if (HasHttpScheme(t))
        url = std::string(t);
    else
        return std::nullopt;
    const std::size_t scheme = url.find("://") + 3;
    const std::size_t dot = url.find('.');
    if (dot == std::string::npos || dot < scheme) return std::nullopt;
    const std::string host = ExtractHost(url);
    if (host.empty() || host.find('.') == std::string::npos || host.front() == '.' || host.back() == '.')
        return std::nullopt;
    return url;
}

std::string EscapeRegexText(std::string_view text) {
    std::string r;
    r.reserve(text.size() + 8);
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) r += '\\';
        r += c;
    }
    return r;
}

std::string FolderIncludeRule(const std::string& url) {
    // Escaping comes before ".*" is added, so only that tail acts as a pattern.
    return EscapeRegexText(AddTrailingSlashIfNoQuery(url)) + ".*";
}

std::optional<std::string> StartFolderRule(const std::string& url) {
    std::string folder = url;
    if (url.find('?') == std::string::npos && !EndsWithSlash(url)) {
        // A start at a file ("/docs/index.html") crawls the file's folder.
        const std::string last = LastPathSegment(url);
        if (last.find('.') != std::string::npos) folder.resize(url.size() - last.size());
    }
    if (IsRootURL(folder)) return std::nullopt;
    return FolderIncludeRule(folder);
}

std::vector<std::string> TrimLines(const std::vector<std::string>& lines) {
    std::vector<std::string> r;
    for (const auto& l : lines) {
        std::string_view t = Trimmed(l);
        if (!t.empty()) r.emplace_back(t);
    }
    return r;
}

std::vector<std::string> FilterLinesOfDomain(const std::vector<std::string>& lines,
                                             const std::string& siteKey) {
    const std::string want = LowerAscii(siteKey);
    std::vector<std::string> r;
    for (const auto& l : TrimLines(lines)) {
        // A line without a scheme names its port itself or means the default one.
        const std::string url = LowerAscii(HasHttpScheme(l) ? l : "http://" + l);
        // Only the comparison is lowercased; the line is kept as written, since paths can be
        // case-sensitive.
        if (SiteKeyOfURL(url) == want) r.push_back(l);
    }
    return r;
}

std::string_view SchemeForAddedLines(const std::string& projectURL, bool linksSet) {
    if (linksSet) return "https";
    return LowerAscii(projectURL.substr(0, 8)).rfind("https://", 0) == 0 ? "https" : "http";
}

std::string WithScheme(const std::string& line, std::string_view scheme) {
    if (HasHttpScheme(line)) return line;
    std::string_view rest = line;
    if (rest.rfind("//", 0) == 0) rest.remove_prefix(2);
    return std::string(scheme) + "://" + std::string(rest);
}

}  // namespace kes
