#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "foundation/base.h"
#include "model/page_store.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"
#include "ui/control/cut_pages.h"

namespace kes {
namespace {

class WrittenPageSources : public test::StoredProjectTest {
protected:
    WrittenPageSources() : StoredProjectTest(4) {}
    TURIItem* Row(std::uint8_t type, const std::string& path) {
        auto p = CreateURIItemByType(type, "https://example.com/" + path);
        p->Code = 200;
        TURIItem* item = p.get();
        EXPECT_TRUE(lists_->PageStore.Add(p));
        Exec("INSERT INTO pg4 (id, url) VALUES (" + std::to_string(item->ID) + ", '" + item->GetURL() + "')");
        return item;
    }
    void Links(const TURIItem* from, const std::string& to) {
        Exec("INSERT INTO lnk4 (type, url_from_id, url_to) VALUES (0, " + std::to_string(from->ID) + ", '" +
             to + "')");
    }
    void Exec(const std::string& sql) { ASSERT_TRUE(GlobalBase().ExecuteSQL(sql)) << sql; }
    std::int64_t StoredSource(const TURIItem* row) {
        TFastQuery q("SELECT src_id FROM pg4 WHERE id=" + std::to_string(row->ID));
        q.Open();
        return q.AsInt(0);
    }
};

// A rescanned page that no longer links a row it was the source of hands the row to the
// earliest stored page that links it; a row it still links, and one no page links any more,
// keep it.
TEST_F(WrittenPageSources, ARowItsSourceNoLongerLinksMovesToAPageLinkingIt) {
    TURIItem* rescanned = Row(ptHTML, "a.html");
    TURIItem* first = Row(ptHTML, "b.html");
    TURIItem* second = Row(ptHTML, "c.html");
    TURIItem* moved = Row(ptImage, "moved.png");
    TURIItem* stays = Row(ptImage, "stays.png");
    TURIItem* unlinked = Row(ptImage, "unlinked.png");
    for (TURIItem* row : {moved, stays, unlinked}) {
        row->SetSourceID(rescanned->ID);
        Exec("UPDATE pg4 SET src_id=" + std::to_string(rescanned->ID) +
             " WHERE id=" + std::to_string(row->ID));
    }
    Links(rescanned, std::string(stays->CompressedURL()));
    Links(second, std::string(moved->CompressedURL()));
    Links(first, std::string(moved->CompressedURL()) + "#part");  // a link with a '#' part names it too

    MoveSourcesOffPagesNoLongerLinking(project_, lists_->PageStore, GlobalBase(), {rescanned->ID});

    EXPECT_EQ(moved->SourceID(), first->ID);
    EXPECT_EQ(StoredSource(moved), first->ID);
    EXPECT_EQ(stays->SourceID(), rescanned->ID);
    EXPECT_EQ(unlinked->SourceID(), rescanned->ID);
    EXPECT_EQ(StoredSource(unlinked), rescanned->ID);
}

}  // namespace
}  // namespace kes
