#pragma once
// The search-engine page that tells whether a page is indexed, opened from the indexing tab.
#include <string>
#include <string_view>

namespace kes {

// The index checker's query for one URL ("url:" the URL without protocol and "www.", " | ",
// "url:www." and the same again) on the search engine's results page, percent-encoded byte by
// byte (UTF-8).
std::string IndexQuerySearchURL(std::string_view url);

}  // namespace kes
