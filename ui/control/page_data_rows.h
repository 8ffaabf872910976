#pragma once
// The page data list: the main properties of the current page as caption and value rows.
#include <functional>
#include <string>
#include <vector>

namespace kes {

class TFilteredPageList;
class TURIItem;

struct TPageDataRow {
    std::string Caption;
    std::string Value;  // empty for a yes/no row
    bool IsBool = false;
    bool BoolValue = false;
    // What a copy of the value takes where it differs from the value (a count without its
    // grouping); empty: the value.
    std::string CopyValue;
};

// translate gives the current language's text of a caption key.
std::vector<TPageDataRow> PageDataRows(const TURIItem& page,
                                       const std::function<std::string(const std::string&)>& translate);
// The rows of a page of the store (none for null), read under the store's lock: workers still
// change the pages while a crawl runs.
std::vector<TPageDataRow> LoadedPageDataRows(TFilteredPageList& store, const TURIItem* page,
                                             const std::function<std::string(const std::string&)>& translate);

// The list's columns in a viewport `width` pixels wide: the captions get the room their texts
// need (`captions`) but never more than half, so the values never have less room than they;
// the values take the rest.
struct TPageDataColumns {
    int caption = 0, value = 0;
};
TPageDataColumns PageDataColumnWidths(int captions, int width);

}  // namespace kes
