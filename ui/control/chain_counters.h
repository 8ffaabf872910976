#pragma once
// Derived counters the statistics show that depend on the settings: after the scan or SEO
// rules change (and after a project loads) the redirect and canonical chains are rebuilt and
// their counts stored.
namespace kes {

// Rebuilds the redirect and canonical chains of the page store and stores, in the current
// statistics, the number of redirect chains (Redirects counter 4) and of canonical chains
// (counter 10). Main thread, with no crawl running.
void UpdateChainCounters();

}  // namespace kes
