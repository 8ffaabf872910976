#include "model/record_links_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/chain_lists.h"
#include "model/link_graph.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_removal.h"
#include "model/page_store.h"
#include "model/pages_table.h"
#include "model/self_links.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

class RecordLinksCheck : public test::StoredProjectTest {
protected:
    RecordLinksCheck() : StoredProjectTest(3) {}
    template <class T = TURIItem>
    T* Add(std::uint8_t type, const std::string& path, bool withNode = false) {
        auto p = CreateURIItemByType(type, "https://example.com/" + path);
        p->Code = 200;
        TURIItem* raw = p.get();
        TWriteLock w(lists_->PageStore);
        EXPECT_TRUE(lists_->PageStore.Add(p));
        if (withNode) lists_->ProjectNodesList.AddNewNode(static_cast<TURIHTML*>(raw));
        return static_cast<T*>(raw);
    }
    // The lines naming the page's URL.
    static int Naming(const std::vector<std::string>& lines, const std::string& what) {
        int n = 0;
        for (const std::string& l : lines) n += l.find(what) != std::string::npos;
        return n;
    }
};

// Delete URL of the page an image was found on: the image names its source by ID, so it lets go
// of it at once, and nothing the check can find names the freed page.
TEST_F(RecordLinksCheck, AnImageWhoseSourcePageWasRemovedLetsGoOfIt) {
    auto* page = Add<TURIHTML>(ptHTML, "p.html", true);
    auto* other = Add<TURIHTML>(ptHTML, "q.html", true);
    auto* image = Add<TURIImage>(ptImage, "i.png");
    image->SetSourcePage(page);
    page->Node()->LinkTo(other->Node(), false, false, false);
    ASSERT_EQ(image->SourcePage(), page);
    ASSERT_EQ(DeadRecordLinks(*lists_), std::vector<std::string>{});

    TURIItem* const gone[] = {page};
    DeletePages({&project_, &lists_->PageStore, &lists_->ProjectNodesList, nullptr}, gone);
    lists_->ProjectNodesList.DropRecordsOfRemovedNodes();
    EXPECT_EQ(image->SourcePage(), nullptr);
    EXPECT_EQ(DeadRecordLinks(*lists_), std::vector<std::string>{});
}

// Each list that keeps pages apart from the store is looked at; a graph node left behind by
// its page names a freed page.
TEST_F(RecordLinksCheck, EveryHolderOfAFreedPageIsReported) {
    auto* page = Add<TURIHTML>(ptHTML, "gone.html", true);
    lists_->CanonicalChains.AddChainStart(page);
    lists_->ProjectSelfLinks->Add(page, "https://example.com/gone.html#top", "top", false);
    TNodeBasic* node = page->Node();
    ASSERT_EQ(DeadRecordLinks(*lists_), std::vector<std::string>{});

    {
        TWriteLock w(lists_->PageStore);
        lists_->PageStore.Delete(page);
    }
    const std::vector<std::string> found = DeadRecordLinks(*lists_);
    EXPECT_EQ(found.size(), 3u) << ::testing::PrintToString(found);
    for (const char* holder : {"canonical chain", "a self link", "a graph node"})
        EXPECT_EQ(Naming(found, holder), 1) << holder << " in " << ::testing::PrintToString(found);
    lists_->CanonicalChains.Clear();
    lists_->ProjectSelfLinks->Clear();
    node->SetURIItem(nullptr);
}

}  // namespace
}  // namespace kes
