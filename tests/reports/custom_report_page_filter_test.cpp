// The pages views of the custom reports: the store keeps a filter that stays valid after the
// caller's objects are gone, and the quick text narrows it.
#include "reports/custom_report_page_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/field_ids.h"
#include "model/page_field.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

// The three example.com pages have 150, 50 and 200 external links and 1, 9 and 3 incoming ones.
// Both presets used below therefore pick a and bb and leave out b.
class CustomPageFilterTest : public test::CrawlListsTest {
protected:
    void SetUp() override {
        CrawlListsTest::SetUp();
        Add("https://example.com/a", 150, 1);
        Add("https://example.com/b", 50, 9);
        Add("https://example.com/bb", 200, 3);
        Add("https://ext.org/x", 500, 0);  // external: never in these views
    }
    void Add(const std::string& url, int external, int incoming) {
        auto p = CreateURIItemByType(ptHTML, url);
        p->Code = 200;
        auto* h = static_cast<TURIHTML*>(p.get());
        h->ExternalLinks = external;
        h->SetIncomingIntLinks(incoming);
        // The item is filled in before the store can show it, so the write lock need only cover
        // the Add.
        TWriteLock w(lists_->PageStore);
        lists_->PageStore.Add(p);
    }
    std::vector<std::string> View() {
        std::vector<std::string> r;
        TReadLock g(lists_->PageStore);
        for (int i = 0; i < lists_->PageStore.View().Count(); ++i)
            r.push_back(lists_->PageStore.View()[i]->URL());
        // Sorted so that the expectations do not depend on the order of the view.
        std::sort(r.begin(), r.end());
        return r;
    }
};

TEST_F(CustomPageFilterTest, StoreKeepsItsFilterAfterTheCallerLetsGo) {
    {
        TCustomPageFilter f(LotsOfOutLinksPreset());
        // f ends with this block, so the store has to hold the filter itself for the later
        // Refilter to work.
        ApplyCustomPageFilter(lists_->PageStore, f);
    }
    EXPECT_EQ(View(), (std::vector<std::string>{"https://example.com/a", "https://example.com/bb"}));
    EXPECT_EQ(lists_->PageStore.DupMode, dmNone);
    lists_->PageStore.Refilter();  // a later refilter still has the preset
    EXPECT_EQ(View(), (std::vector<std::string>{"https://example.com/a", "https://example.com/bb"}));

    // With a limit of 5, pages with 1 and 3 incoming links pass and the one with 9 does not.
    ApplyCustomPageFilter(lists_->PageStore, TCustomPageFilter(LackOfInLinksPreset(5)));
    EXPECT_EQ(View(), (std::vector<std::string>{"https://example.com/a", "https://example.com/bb"}));
}

TEST_F(CustomPageFilterTest, QuickTextNarrowsOverTheColumns) {
    TPageFieldList cols;
    cols.Add({fidURL});
    lists_->PageStore.PageFields = &cols;
    // The preset leaves a and bb, and the text, matched without regard to case in the URL column,
    // leaves bb.
    ApplyCustomPageFilter(lists_->PageStore, TCustomPageFilter(LotsOfOutLinksPreset(), "BB"));
    EXPECT_EQ(View(), (std::vector<std::string>{"https://example.com/bb"}));
    // cols is a local that ends before the fixture's store does, so the store must not keep its
    // address.
    lists_->PageStore.PageFields = nullptr;
}

}  // namespace
}  // namespace kes
