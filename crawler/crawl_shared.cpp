#include "crawler/crawl_shared.h"

namespace kes {

TCrawlShared& CrawlShared() {
    static TCrawlShared shared;
    return shared;
}

}  // namespace kes
