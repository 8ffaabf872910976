#include "crawler/chains.h"

#include <algorithm>

#include "model/page_store.h"
#include "model/uri_item.h"

namespace kes {

void BuildCanonicalChains(TFilteredPageList& store, TCanonicalChains& chains) {
    chains.Clear();
    if (store.Count() == 0) return;
    std::vector<TURIHTML*> walk;
    walk.reserve(20);
    for (TURIHTML* p : store.Items().HTMLItems()) {
        p->SetOnPageErrorFlag(issue::CanonicalChainStart, false);
        // Any declared canonical may lead on: a page settled on its own URL walks to itself and
        // makes no chain, while one pointing elsewhere heads a chain when its target points on again.
        if (!p->IsHaveCanonical()) continue;
        walk.clear();
        std::string d = p->CompressedCanonical();
        while (!d.empty()) {
            TURIItem* found = store.FindInItems(d, true);
            if (!found || !found->IsInternal200() || found->GetPageType() != ptHTML) break;
            auto* h = static_cast<TURIHTML*>(found);
            // A loop ends the walk when a page comes round again.
            if (std::find(walk.begin(), walk.end(), h) != walk.end()) break;
            walk.push_back(h);
            d = h->CompressedCanonical();
        }
        if (walk.size() < 2) continue;
        p->SetOnPageErrorFlag(issue::CanonicalChainStart, true);
        TCanonicalChainItem* chain = chains.AddChainStart(p);
        for (TURIHTML* h : walk) chains.AddChainItem(chain, h);
    }
}

void BuildRedirectChains(const TFilteredPageList& store, TSimpleRedirectList& list) {
    list.Clear();
    int n = 0;
    const THashedPageList& items = store.Items();
    for (int i = 0; i < items.Count(); ++i) {
        TURIItem* page = items[i];
        if (!page || page->GetPageType() != ptRedirect) continue;
        auto* r = static_cast<TURIRedirect*>(page);
        if (!r->IsSetOnPageErrorFlag(issue::RedirMultiHop) || r->RedirectCount() == 0) continue;
        ++n;
        if (r->RedirectCount() == 1) {
            list.Add(r->GetURL(), r->LastRedirectURL(), r->Code, r->Status())->ChainNo = n;
            continue;
        }
        for (int h = 0; h < r->RedirectCount(); ++h) {
            std::string target, url, status;
            int code = 0;
            TURIRedirect::DecodeRedirect(r->GetRedirectsWithCodes(h), target, url, code, status);
            list.Add(url, target, code, status)->ChainNo = n;
        }
    }
}

}  // namespace kes
