#pragma once
// Redirect and canonical chains of the open project, rebuilt from the page store after a
// crawl, when a project becomes current and after the settings change. The builds run while
// no crawl runs and take no lock; the canonical chains point at page records of the store and
// must be cleared when the store is emptied.
#include "model/chain_lists.h"

namespace kes {

class TFilteredPageList;

// Rebuilds the chains and the chain-head flag of every HTML page of the store.
void BuildCanonicalChains(TFilteredPageList& store, TCanonicalChains& chains);
// Every hop of every redirect record that followed more than one redirect, numbered by chain.
void BuildRedirectChains(const TFilteredPageList& store, TSimpleRedirectList& list);

}  // namespace kes
