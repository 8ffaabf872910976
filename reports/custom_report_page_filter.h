#pragma once
// The page-store filter behind the two custom reports that show pages rather than links (lots of
// outgoing links, lack of incoming links): a preset filter, optionally narrowed by the quick
// filter text. The filter shares its preset with every copy, so the copy the store keeps stays
// valid for later refilters however long the window's own objects live.
#include <memory>
#include <string>
#include <string_view>

#include "model/page_store.h"

namespace kes {

class TFSRule;
class TFilterRules;

class TCustomPageFilter : public IPageViewFilter {
public:
    explicit TCustomPageFilter(std::shared_ptr<const TFSRule> presetValue, std::string_view quickText = {});
    ~TCustomPageFilter() override;

    bool IsEmpty() const override { return !preset_; }
    bool Match(TURIItem& page, const TPageFieldList* fields) const override;
    std::unique_ptr<IPageViewFilter> Clone() const override;

    const std::shared_ptr<const TFSRule>& Preset() const { return preset_; }
    const std::string& QuickText() const { return quick_; }

private:
    std::shared_ptr<const TFSRule> preset_;
    std::string quick_;
    std::unique_ptr<TFilterRules> quickRules_;  // only when the quick text is not empty
};

// Internal HTML pages answering 200 with more than 100 external links.
std::shared_ptr<const TFSRule> LotsOfOutLinksPreset();
// Internal HTML pages answering 200 with fewer incoming internal links than limit.
std::shared_ptr<const TFSRule> LackOfInLinksPreset(int limit);

// Gives the store the filter (a copy) with no duplicate mode, under the store's write lock.
void SetCustomPageFilter(TFilteredPageList& storeValue, const TCustomPageFilter& filterValue);
// The same, then filters its view again.
void ApplyCustomPageFilter(TFilteredPageList& storeValue, const TCustomPageFilter& filterValue);

}  // namespace kes
