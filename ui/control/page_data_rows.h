#pragma once
// The page data list: the main properties of the current page as caption and value rows.
#include <functional>
#include <string>
#include <vector>

namespace kes {

class TURIItem;

struct TPageDataRow {
    std::string Caption;
    std::string Value;  // empty for a yes/no row
    bool IsBool = false;
    bool BoolValue = false;
};

// translate gives the current language's text of a caption key.
std::vector<TPageDataRow> PageDataRows(const TURIItem& page,
                                       const std::function<std::string(const std::string&)>& translate);
// The rows of a loaded page (none for null), read under the page store's lock: workers still
// change the pages while a crawl runs.
std::vector<TPageDataRow> LoadedPageDataRows(const TURIItem* page,
                                             const std::function<std::string(const std::string&)>& translate);

}  // namespace kes
