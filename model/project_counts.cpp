/*
 * Overwrites three figures in a project's Metrics, taking each from the store, the caller's
 * numbers or the graph table.
 */
#include "model/project_counts.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/node_link_rows.h"
#include "model/nodes_writer.h"
#include "model/page_store.h"

namespace kes {

void CountHeldPages(TProject& project, const TFilteredPageList& store) {
    project.Metrics.PagesCount = store.Count();
}

void CountFoundURLs(TProject& project, std::int64_t from, std::int64_t change) {
    // The sum is floored at zero before narrowing: from 5 with change -8 stores 0.
    project.Metrics.PagesTotalPushed = static_cast<std::int32_t>(std::max<std::int64_t>(0, from + change));
}

void CountGraphRows(TProject& project, TBase& base, const TNodeLinkRows* inMemoryRows) {
    // An in-memory project never queries the base; null rows count as 0.
    if (project.InMemory()) {
        project.Metrics.NodesListCount = inMemoryRows ? static_cast<std::int32_t>(inMemoryRows->Count()) : 0;
        return;
    }
    const std::string t = NodesTableName(&project);
    // An empty name keeps the previous count, while a missing table resets it to 0.
    if (t.empty()) return;
    TBaseLock lk(base);
    project.Metrics.NodesListCount =
        TableExists(t, base) ? static_cast<std::int32_t>(TableRecordCount(t, {}, base)) : 0;
}

}  // namespace kes
