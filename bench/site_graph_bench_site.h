/*
 * Works in passes: it first chooses a parent and a depth for the page numbers, then creates the
 * pages with their graph nodes in number order, and last adds the tree links and the random ones.
 * The passes share the page number as index, so the node list must not be sorted between them. The
 * fixed seed gives the same site for the same n. The returned struct owns the model and must
 * outlive a view that was given the address of its graph.
 */
#pragma once
// A generated site graph for the site graph benchmarks: a skeleton tree grown breadth-first with
// 0 to 12 children per page (so click depths stay realistic), ten extra links per page, some
// external and 404 pages, and PageRank values.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes::bench {

struct TGeneratedSite {
    std::unique_ptr<TProjectData> model;
    // Points into the object that model owns. Moving the struct keeps it valid, since the model
    // stays at its place on the heap.
    TProjectData* lists = nullptr;
    TNodesList& Graph() { return lists->ProjectNodesList; }
};

inline TGeneratedSite GenerateSite(int n) {
    TGeneratedSite s;
    TPageModel::Options opt;
    opt.startMetaDataPusher = false;
    s.model = std::make_unique<TProjectData>(opt);
    s.model->SetCurrentProjectDomain("example.com", false);
    s.lists = s.model.get();
    auto& store = s.lists->PageStore;
    auto& g = s.lists->ProjectNodesList;
    std::mt19937 rng(11);
    std::vector<int> depth(static_cast<std::size_t>(n), 0), parent(static_cast<std::size_t>(n), -1);
    // Breadth-first: page q gets children until n pages exist.
    int next = 1;
    for (int q = 0; q < n && next < n; ++q) {
        // The start page gets up to 30 children, the others 0 to 12. With n = 100, pages 1 to 30
        // have depth 1 and page 31 has depth 2.
        const int k = q == 0 ? 30 : static_cast<int>(rng() % 13);
        for (int c = 0; c < k && next < n; ++c, ++next) {
            parent[static_cast<std::size_t>(next)] = q;
            depth[static_cast<std::size_t>(next)] = depth[static_cast<std::size_t>(q)] + 1;
        }
    }
    for (int i = 0; i < n; ++i) {
        const bool external = i > 0 && i % 50 == 7;
        // Cannot coincide with external: numbers such as 3 and 103 leave 3 when divided by 50, not
        // 7.
        const bool missing = i > 0 && i % 100 == 3;
        const std::string url = external ? "https://other" + std::to_string(i) + ".org/page"
                                         : "https://example.com/section" + std::to_string(i % 40) + "/page-" +
                                               std::to_string(i) + ".html";
        auto p = CreateURIItemByType(ptHTML, url);
        p->Code = missing ? 404 : 200;
        static_cast<TURIHTML*>(p.get())->SetMinClickDepth(depth[static_cast<std::size_t>(i)]);
        if (i == 0) p->SetOptionFlag(optInit, true);
        TURIItem* raw = p.get();
        store.Add(p);
        TNodeBasic* node = g.AddNewNode(raw);
        node->SetClickDepth(depth[static_cast<std::size_t>(i)]);
        // Values run from 0 to 0.999, and the extra 2 keeps the start page on top.
        node->PR = static_cast<float>(rng() % 1000) / 1000.0f + (i == 0 ? 2.0f : 0.0f);
    }
    for (int i = 1; i < n; ++i) {
        TNodeBasic* p = g.Items(parent[static_cast<std::size_t>(i)]);
        // Only internal nodes can be a link's source here, so children of an external page such as
        // 7 keep their depth but get no tree link.
        if (dynamic_cast<TNodeInternal*>(p)) p->LinkTo(g.Items(i), true, false, false);
    }
    for (int i = 0; i < n; ++i) {
        auto* src = dynamic_cast<TNodeInternal*>(g.Items(i));
        if (!src) continue;
        for (int k = 0; k < 10; ++k)
            src->LinkTo(g.Items(static_cast<int>(rng() % static_cast<unsigned>(n))), false, false, false);
    }
    return s;
}

}  // namespace kes::bench
