#pragma once
// A page's status as the window shows it.
#include <string>

namespace kes {

class TURIItem;

// The statuses the crawl writes itself (robots.txt filtering, a time-out) in the current
// language, whichever language stored them, a failed fetch's account translated; any other
// status as stored.
std::string ShownStatus(const TURIItem& page);

}  // namespace kes
