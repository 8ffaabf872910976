/*
 * Appends to the canonical and redirect lists; each element sits behind its own unique_ptr, so the
 * raw pointers handed back stay valid while a list grows, until Clear or the list's destruction.
 */
#include "model/chain_lists.h"

namespace kes {

TCanonicalChainItem* TCanonicalChains::AddChainStart(TURIHTML* AHTMLItem) {
    chains_.push_back(std::make_unique<TCanonicalChainItem>());
    chains_.back()->Add(AHTMLItem);
    return chains_.back().get();
}

TSimpleRedirect* TSimpleRedirectList::Add(const std::string& URL, const std::string& TargetURL, int Code,
                                          const std::string& Status) {
    auto r = std::make_unique<TSimpleRedirect>();
    r->URL = URL;
    r->RedirectURL = TargetURL;
    r->Code = Code;
    r->Status = Status;
    items_.push_back(std::move(r));
    return items_.back().get();
}

}  // namespace kes
