#pragma once
// The URL rules of starting a crawl from typed text and from imported URL lists.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// The typed text as a project URL: trimmed, "http://" put in front of a text without a scheme.
// Nothing when it has no host or no dot after the scheme.
std::optional<std::string> NormalizeProjectURL(std::string_view text);
// Regular-expression metacharacters of the text escaped, so the text matches only itself.
std::string EscapeRegexText(std::string_view text);
// The include rule that keeps a crawl inside the folder of a non-root URL.
std::string FolderIncludeRule(const std::string& url);
// The include rule of a start URL below the root: its folder, or the folder of the file it
// names; nothing when that folder is the root.
std::optional<std::string> StartFolderRule(const std::string& url);
// Keeps the trimmed, non-empty lines of the site (TProject::SiteKey: the host without a leading
// "www." and a port other than the scheme's default); host names compare without regard to case.
std::vector<std::string> FilterLinesOfDomain(const std::vector<std::string>& lines,
                                             const std::string& siteKey);
// Trimmed, non-empty lines.
std::vector<std::string> TrimLines(const std::vector<std::string>& lines);
// A line of a links set or an append: with an http or https scheme unchanged, else the given
// scheme ("http" or "https") put in front.
std::string WithScheme(const std::string& line, std::string_view scheme);
// The scheme a line without one gets: the project's own when URLs are added to a site, https for
// a loose set of URLs.
std::string_view SchemeForAddedLines(const std::string& projectURL, bool linksSet);

}  // namespace kes
