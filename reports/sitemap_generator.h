#pragma once
// The sitemap of a crawled project: which pages are listed, their image links, and the
// options taken from the project and the settings. The dialog, the overwrite question and the
// log lines are the window's.
#include <functional>
#include <string>
#include <string_view>

#include "reports/sitemap_writer.h"

namespace kes {

class TBase;
class TConfig;
class TFilteredPageList;
class TLinkList;
class TProject;
class TSharedLinkList;
class TURIHTML;
class TURIItem;

// The links of type image of one page.
using TImageLinksLoader = std::function<void(TURIHTML& page, TLinkList& links)>;

// Internal HTML pages with code 200, and with canonical checking on only those without a
// canonical URL or whose canonical URL is the page itself.
bool IsSitemapPage(const TURIItem& page, bool checkRelCanonical);

// "sitemap.xml" for pages, "sitemap_images.xml" for images.
std::string DefaultSitemapFileName(TSitemapMode mode);
// A chosen name without an extension gets ".xml".
std::string SitemapFileName(std::string_view chosen);

// The writer's options for a project: its site root, the product's address, the URL count
// setting; the file and the overwrite question are the caller's.
TSitemapOptions SitemapOptionsFor(TSitemapMode mode, const TProject& project, const TConfig& config);

// Image links from the project's links table, or from the in-memory links when the project
// keeps its links in memory (memory may then be null: no images).
TImageLinksLoader ProjectImageLinks(const TProject& project, TBase* base, const TSharedLinkList* memory);

// Writes the sitemap of the listed pages of the store in store order (under its read lock).
// NothingToExport when no page is listed; images of a page are its internal image links.
// Throws EExportError.
TSitemapResult GenerateSitemap(TFilteredPageList& store, const TSitemapOptions& options,
                               bool checkRelCanonical, const TImageLinksLoader& loadImages = {});
// The same up to the writer's Prepare: the files wait under their temporary names for the
// writer's Commit, so the caller can ask about the files they would replace first.
TSitemapResult PrepareSitemap(TFilteredPageList& store, TSitemapWriter& writer, bool checkRelCanonical,
                              const TImageLinksLoader& loadImages = {});

}  // namespace kes
