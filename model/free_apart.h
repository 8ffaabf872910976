#pragma once
// A large project's records take long to free (a second and more for a hundred thousand pages
// with their graph): the main thread hands them over and goes on. Freed on the disposer's
// thread, nodes first (they were read from their pages), then the pages.
#include <vector>

namespace kes {

class TNodeBasic;
class TURIItem;

// nodes as TNodesList::ClearTakingNodes leaves them, pages as TFilteredPageList::ClearTakingPages
// does: no one else may point at any of them any more.
void FreeApart(std::vector<TNodeBasic*> nodes, std::vector<TURIItem*> pages);

}  // namespace kes
