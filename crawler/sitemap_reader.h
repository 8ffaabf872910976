// Readers of sitemap files: a sitemap index lists further sitemaps, a URL set lists pages.
// They only collect the "loc" texts; fetching and crawling is the callers' business.
// The XML is read without network access, without entity substitution and without loading
// DTDs, and a document larger than the size cap is refused.
#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kes {

// The sitemap protocol allows 50 MB; a little room above that for generous servers.
inline constexpr std::size_t kSitemapMaxBytes = 64u * 1024 * 1024;

// A document that is not well-formed XML, or larger than the cap.
class ESitemapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when the stream holds a sitemap index; the "loc" of every "sitemap" element is
// appended to list. False (nothing read) for a null list or another kind of document.
// Throws ESitemapError for bad XML, leaving list unchanged.
bool ReadSitemapIndex(std::istream& stream, std::vector<std::string>* list,
                      std::size_t maxBytes = kSitemapMaxBytes);
// The same for a URL set and its "url" elements.
bool ReadSitemapURLs(std::istream& stream, std::vector<std::string>* list,
                     std::size_t maxBytes = kSitemapMaxBytes);

// Over a file; a file that cannot be opened throws std::system_error.
bool ReadSitemapIndexFile(const std::string& fileName, std::vector<std::string>* list,
                          std::size_t maxBytes = kSitemapMaxBytes);
bool ReadSitemapURLsFile(const std::string& fileName, std::vector<std::string>* list,
                         std::size_t maxBytes = kSitemapMaxBytes);

}  // namespace kes
