/*
 * Turns the old records of the pages to be crawled again into the rescan's start list, one entry
 * for each non-null page in the order given. A single pass copies what each record holds and then
 * walks the links into its graph node for the source that set its click depth. The records and
 * their nodes must still be alive during the call.
 */
#include "crawler/rescan_pages.h"

#include <unordered_set>

#include "model/link_graph.h"
#include "model/uri_item.h"

namespace kes {

std::vector<TInitPage> RescanInitPages(const std::vector<TURIItem*>& pages) {
    const std::unordered_set<const TURIItem*> rescanned(pages.begin(), pages.end());
    std::vector<TInitPage> out;
    out.reserve(pages.size());
    for (TURIItem* page : pages) {
        if (!page) continue;
        TInitPage p;
        p.URL = page->GetURL();
        p.PageID = page->ID;
        // An HTML page or a failed fetch keeps its incoming links over the rescan.
        if (const TURIItemIncCounter* c = page->AsCounter(); c && page->GetPageType() != ptRedirect)
            p.IncomingLinks = c->IncomingIntLinks();
        p.SrcPageID = page->SourceID();
        if (const auto* img = dynamic_cast<const TURIImage*>(page); img && page->GetPageType() == ptImage) {
            p.Image = true;
            p.InImgSrc = img->InImgSrc;
            p.InHEADOnly = img->InHEADOnly;
            p.Alt = img->ImgAlt.str();
            p.Title = img->ImgTitle.str();
        }
        const bool start = page->GetPageType() == ptHTML && page->IsInit();
        const TURIItemIncCounter* counter = page->AsCounter();
        // For example, a counted page with depth -1 that is not a start page gets kNoClickDepth;
        // the link loop may still set its SrcNode but leaves that depth alone.
        const bool noDepth = !start && counter && counter->MinClickDepth() < 0;
        if (start) p.SourceClickDepth = -1;
        if (noDepth) p.SourceClickDepth = kNoClickDepth;
        const TNodeBasic* node = page->Node();
        if (node && !start) {
            // The skeleton link is the one that set the page's click depth; the last one wins.
            for (const TNodeLinkRec& in : node->InLinks()) {
                if (!in.GetIsSkeleton()) continue;
                TNodeBasic* src = in.LinkedNode();
                // If the only skeleton link comes from a page in the list, SrcNode stays null and
                // a page with a depth keeps SourceClickDepth 0.
                if (!src || rescanned.contains(src->URIItem())) continue;
                p.SrcNode = src;
                if (!noDepth) p.SourceClickDepth = src->ClickDepth();
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace kes
