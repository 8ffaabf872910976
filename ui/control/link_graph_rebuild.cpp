#include "ui/control/link_graph_rebuild.h"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/hashed_url.h"
#include "model/link_graph.h"
#include "model/link_skeleton.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

namespace {

struct TGraphGuard {
    explicit TGraphGuard(TNodesList& g) : graph(g) { graph.Lock(); }
    ~TGraphGuard() { graph.Unlock(); }
    TNodesList& graph;
};

void LinkRedirectHops(TFilteredPageList& store, TNodesList& graph,
                      const std::vector<TNodeBasic*>& redirects) {
    for (TNodeBasic* r : redirects) {
        auto* page = static_cast<TURIRedirect*>(r->URIItem());
        if (!page) continue;
        TNodeBasic* prev = r;
        const int hops = page->RedirectCount();
        if (hops >= 2) {
            const std::string ownURL = page->GetURL();
            for (int i = 0; i <= hops - 2; ++i) {
                const std::string target = page->GetRedirects(i);
                TNodeBasic* hop = nullptr;
                if (target != ownURL) hop = graph.FindRedirectNode(target, i);
                if (!hop) {
                    auto* n = new TNodeRedirect(page);
                    n->SetChainRedirectIndex(i);
                    n->SetClickDepth(r->ClickDepth());
                    graph.Add(n);
                    hop = n;
                }
                // As the crawl links them: each hop is the skeleton parent of the next.
                prev->SkeletonLinkTo(hop, false, false);
                prev = hop;
            }
        }
        TURIItem* last = store.FindInItems(THashedURL::CompressURL(page->LastRedirectURL()), false);
        // The last hop leads to its page also when that page lies shallower (a skeleton link
        // only when deeper), as the crawl linked it.
        if (TNodeBasic* lastNode = last ? graph.FindNode(last) : nullptr)
            prev->LinkTo(lastNode, lastNode->ClickDepth() > prev->ClickDepth(), false, false);
    }
}

}  // namespace

bool RebuildLinkGraph(TFilteredPageList& store, TNodesList& graph, const std::atomic<bool>& cancelled,
                      TProgress2Model* progress) {
    if (progress) {
        progress->StepIt1();
        progress->CaptionSync("nameCreatingGraph");
        progress->SetMax2(store.Count() / 20);
    }
    // The database's lock, the store's, then the graph's, as every thread takes them: the
    // stored links are read (and the skeleton's marks written) while the graph's is held.
    TBaseLock db(GlobalBase());
    std::optional<TReadLock> r(std::in_place, store);
    TGraphGuard g(graph);
    std::unordered_map<std::string, TURIItem*> lastTargets;
    {
        // The pages are read under the store's lock; the links below come from the database and
        // touch only the graph, so windows that write the store (a refilter's swap, a sort) are
        // not held for the length of that read.
        graph.Clear();
        std::vector<TNodeBasic*> redirects;
        const auto& items = store.Items();
        for (int i = 0; i < items.Count(); ++i) {
            if (cancelled.load()) {
                graph.Clear();
                return false;
            }
            if (progress && i % 20 == 19) progress->StepIt2();
            TURIItem* p = items[i];
            switch (p->GetPageType()) {
                case ptHTML: {
                    auto* h = static_cast<TURIHTML*>(p);
                    TNodeBasic* n = graph.AddNewNode(h);
                    if (!n) break;
                    if (!n->IsExternal()) n->PR = h->PageRank;
                    n->SetClickDepth(!n->IsExternal() && p->IsHomePage() ? 0 : h->MinClickDepth());
                    break;
                }
                case ptRedirect: {
                    TNodeBasic* n = graph.AddNewNode(p);
                    if (!n) break;
                    n->SetClickDepth(p->IsHomePage() ? 0 : static_cast<TURIRedirect*>(p)->MinClickDepth());
                    if (static_cast<TURIRedirect*>(p)->RedirectCount() > 0) redirects.push_back(n);
                    break;
                }
                default:
                    // No node for an unanswered address of another kind: the crawl gives it
                    // none, so no link to it is made or stored when a rescan meets it.
                    break;
            }
        }
        LinkRedirectHops(store, graph, redirects);
        graph.Sort();
        // The pages the chains end on, found now: the store's lock is not taken again while the
        // graph's is held.
        for (const std::string& url : graph.LastRedirectTargets())
            if (TURIItem* page = store.FindInItems(url, true)) lastTargets.emplace(url, page);
        r.reset();
    }
    std::string linkError;
    try {
        if (progress) {
            progress->CaptionSync("nameLoadingGraph");
            progress->StepIt1();
            graph.DBLoadLinkNodes(progress->Event());
        } else {
            graph.DBLoadLinkNodes({});
        }
    } catch (const std::exception& e) {
        linkError = e.what();
    }
    graph.Sort();
    graph.AdjustSkeletonRedirects([&lastTargets](const std::string& url) -> TURIItem* {
        const auto it = lastTargets.find(url);
        return it == lastTargets.end() ? nullptr : it->second;
    });
    if (!linkError.empty()) throw std::runtime_error(linkError);
    if (cancelled.load()) return false;
    HangEveryPage(graph);
    return true;
}

void TakePageDepths(TNodesList& graph) {
    for (int i = 0; i < graph.Count(); ++i) {
        TNodeBasic* n = graph.Items(i);
        TURIItem* p = n->URIItem();
        const TURIItemIncCounter* c = p ? p->AsCounter() : nullptr;
        if (!c || (p->GetPageType() != ptHTML && p->GetPageType() != ptRedirect)) continue;
        // The hops of a chain take the depth of its page, as its own node does.
        n->SetClickDepth(!n->IsExternal() && p->IsHomePage() ? 0 : c->MinClickDepth());
    }
}

void SettleGraphDepths(TFilteredPageList& store, TNodesList& graph) {
    std::vector<TSkeletonMark> marks;
    {
        // The store's lock, then the graph's, as every thread takes them. The store's only while
        // the pages are read: a refilter or sort the window puts into the view waits for no walk
        // of the graph. Neither is held across the write of the rows below.
        std::optional<TReadLock> r(std::in_place, store);
        TGraphGuard g(graph);
        TakePageDepths(graph);
        graph.AdjustSkeletonRedirects();
        r.reset();
        marks = DeriveSkeleton(graph);
    }
    StoreSkeletonMarks(graph, marks, GlobalBase());
}

void HangEveryPage(TNodesList& graph) {
    // The rows get the marks too, so the graph loads the same after a restart.
    const std::vector<TSkeletonMark> marks = DeriveSkeleton(graph);
    StoreSkeletonMarks(graph, marks, GlobalBase());
}

TLinkGraphSources LoadedLinkGraphSources(TProjectData& data) {
    return {&data.ProjectNodesList, &data.PageStore};
}

void RebuildLoadedLinkGraph(const TLinkGraphSources& sources) {
    static const std::atomic<bool> never{false};
    RebuildLoadedLinkGraph(sources, never);
}

void RebuildLoadedLinkGraph(const TLinkGraphSources& sources, const std::atomic<bool>& cancelled) {
    if (!sources.Nodes || !sources.Pages) return;
    RebuildLinkGraph(*sources.Pages, *sources.Nodes, cancelled, nullptr);
}

}  // namespace kes
