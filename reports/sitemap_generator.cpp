/*
 * Decides which crawled pages enter a sitemap and feeds them, with their images when asked, to the
 * sitemap writer. GenerateSitemap and PrepareSitemap share one walk over the store and differ in
 * how far the writer goes afterwards: one finishes the files, the other stops before they replace
 * anything.
 */
#include "reports/sitemap_generator.h"

#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "model/link_rows.h"
#include "model/links.h"
#include "model/links_table.h"
#include "model/page_store.h"
#include "model/uri_item.h"

namespace kes {

bool IsSitemapPage(const TURIItem& page, bool checkRelCanonical) {
    if (!page.IsInternal200() || !page.IsHTML()) return false;
    if (!checkRelCanonical) return true;
    // The cast relies on the IsHTML test above; keep that test first.
    return static_cast<const TURIHTML&>(page).IsCanonicalMatched();
}

std::string DefaultSitemapFileName(TSitemapMode mode) {
    return mode == smImages ? "sitemap_images.xml" : "sitemap.xml";
}

std::string SitemapFileName(std::string_view chosen) {
    std::string name(chosen);
    if (name.empty()) return name;
    // "map" becomes "map.xml", while "map.v2" stays as it is because ".v2" counts as an extension.
    if (std::filesystem::path(name).extension().empty()) name += ".xml";
    return name;
}

TSitemapOptions SitemapOptionsFor(TSitemapMode mode, const TProject& project, const TConfig& config) {
    TSitemapOptions o;
    o.Mode = mode;
    o.URLsPerFile = config.SiteMapURLCount();
    o.SiteRoot = GetSiteRootURL(project.URL());
    o.HomeURL = GetProductSiteHttpsURL();
    return o;
}

TImageLinksLoader ProjectImageLinks(const TProject& project, TBase* base, const TSharedLinkList* memory) {
    constexpr std::uint16_t kImageMask = 1u << ltImage;
    if (project.InMemory() || !base) {
        // An empty loader is a valid answer: AddSitemapPages tests it before calling and lists the
        // pages without images.
        if (!memory) return {};
        return [memory](TURIHTML& page, TLinkList& links) {
            LoadOutgoingLinksFromMemory(links, *memory, page, kImageMask);
        };
    }
    // The id is copied, so the project need not outlive the loader, but base is held as a bare
    // pointer and must.
    std::int64_t id = project.ID;
    return [id, base](TURIHTML& page, TLinkList& links) {
        LoadOutgoingLinksFromDB(links, id, page, kImageMask, *base);
    };
}

namespace {

void AddSitemapPages(TFilteredPageList& store, TSitemapWriter& writer, TSitemapMode mode,
                     bool checkRelCanonical, const TImageLinksLoader& loadImages) {
    std::vector<TSitemapImage> images;
    TLinkList links;
    std::string url;
    // Held for the whole walk, so writing to disk inside Add also happens under the read lock.
    TReadLock lock(store);
    for (TURIHTML* page : store.Items().HTMLInternalItems()) {
        if (!IsSitemapPage(*page, checkRelCanonical)) continue;
        // Emptied for each page because the list is reused; otherwise a page would inherit the
        // images of the one before.
        images.clear();
        if (mode == smImages && loadImages) {
            links.Clear();
            loadImages(*page, links);
            for (TLink* l : links.Items()) {
                if (l->LinkType != ltImage || !l->IsInternal()) continue;
                images.push_back({l->GetURL(), l->Title});
            }
        }
        url = page->GetURL();
        writer.Add(url, page->LastModified, page->Level(), images);
    }
}

}  // namespace

TSitemapResult GenerateSitemap(TFilteredPageList& store, const TSitemapOptions& options,
                               bool checkRelCanonical, const TImageLinksLoader& loadImages) {
    TSitemapWriter writer(options);
    AddSitemapPages(store, writer, options.Mode, checkRelCanonical, loadImages);
    return writer.Finish();
}

TSitemapResult PrepareSitemap(TFilteredPageList& store, TSitemapWriter& writer, bool checkRelCanonical,
                              const TImageLinksLoader& loadImages) {
    AddSitemapPages(store, writer, writer.Mode(), checkRelCanonical, loadImages);
    return writer.Prepare();
}

}  // namespace kes
