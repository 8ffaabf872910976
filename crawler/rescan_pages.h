#pragma once
// Pages crawled again keep what the crawl knew of them: the page's ID, its incoming link
// count, the page it was found on, and the graph node (with its click depth) of the link that
// set its own click depth. Taken before the old records are removed; the URL is copied.
#include <cstdint>
#include <string>
#include <vector>

namespace kes {

class TNodeBasic;
class TURIItem;

// A page crawled again that had no click depth (nothing from the start page led to it, as to
// pages only an addition brought in) keeps none, and gives none to the pages only it leads to.
inline constexpr std::int32_t kNoClickDepth = -2;

struct TInitPage {
    std::string URL;
    std::int32_t PageID = -1;
    std::int32_t IncomingLinks = 0;
    // The page it was found on, by ID: that page may be crawled again too, under the same ID.
    std::int32_t SrcPageID = -1;
    TNodeBasic* SrcNode = nullptr;  // not owned; never the node of a page crawled again
    // The source's click depth; -1 for the start page, which stays at depth 0; kNoClickDepth
    // for a page nothing from the start page leads to, which stays without one.
    std::int32_t SourceClickDepth = 0;
    // An image keeps what the element that led to it said of it (alt, title, in an img src,
    // in the head only): the rescan's own request carries none of that.
    bool Image = false;
    bool InImgSrc = false;
    bool InHEADOnly = false;
    std::string Alt, Title;
    // A page a cut-off rescan took out, brought back under the ID it had: the graph rows into
    // it went when it was lost, so it is linked as a page new to the project.
    bool Restored = false;
};

// One entry per page, in order. Source nodes that belong to pages of the list are left out, as
// those records go before the crawl starts. Main thread, while no crawl runs.
std::vector<TInitPage> RescanInitPages(const std::vector<TURIItem*>& pages);

}  // namespace kes
