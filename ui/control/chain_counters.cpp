#include "ui/control/chain_counters.h"

#include <algorithm>

#include "crawler/chains.h"
#include "model/page_model.h"

namespace kes {

void UpdateChainCounters() {
    BuildRedirectChains();
    BuildCanonicalChains();
    const TSimpleRedirectList& redirects = RedirectChainList();
    int chains = 0;
    for (int i = 0; i < redirects.Count(); ++i) chains = std::max(chains, redirects[i]->ChainNo);
    TStats& stats = PageModel().CurrentStats();
    stats.Redirects().SetValue(4, chains);
    stats.Redirects().SetValue(10, CanonicalChains().ChainsCount());
}

}  // namespace kes
