/*
 * Moves both lists into a closure handed to DisposeApart, which then deletes every record in them;
 * when both lists are empty, nothing is handed over.
 */
#include "model/free_apart.h"

#include <utility>

#include "foundation/disposer.h"
#include "model/link_graph.h"
#include "model/uri_item.h"

namespace kes {

void FreeApart(std::vector<TNodeBasic*> nodes, std::vector<TURIItem*> pages) {
    if (nodes.empty() && pages.empty()) return;
    DisposeApart([nodes = std::move(nodes), pages = std::move(pages)] {
        for (TNodeBasic* n : nodes) delete n;
        for (TURIItem* p : pages) delete p;
    });
}

}  // namespace kes
