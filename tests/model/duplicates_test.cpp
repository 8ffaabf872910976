/*
 * Checks how pages that share a title, description, heading or content digest are found and
 * counted. The first tests drive the keyed storages directly, with made-up page pointers, and
 * cover counting, key order, growth and swapping. The next ones cover line lists and heading
 * escapes. The last group uses real pages on a shared model: values set on a page, directly or
 * through the pusher's thread, are filed in the model's storages, and the duplicate answers are
 * read back through the page. Those answers also depend on the model's CheckRelCanonical setting
 * at the time of asking.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/hashed_storage.h"
#include "model/meta_data_pusher.h"
#include "model/page_model.h"
#include "model/string_containers.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::ModelTest;

// Makes a distinct non-null pointer for each small index, 16 bytes apart, so P(1) is 0x1010. No
// page lives there: the pointers serve only as identities and must not be dereferenced.
TURIItem* P(int i) {
    return reinterpret_cast<TURIItem*>(static_cast<std::uintptr_t>(0x1000 + i * 16));
}

// The total counts pages that share a key, not surplus copies. The second page brings in the first
// as well, so it goes 0, 2, 3. On the way down it goes 3, 2, 0, because a page left alone is no
// duplicate.
TEST(HashedStorage, DuplicateCountingSequence) {
    THashedStorage s;
    s.AddPage("t", P(1));
    EXPECT_EQ(s.TotalDupes(), 0);
    s.AddPage("t", P(2));
    EXPECT_EQ(s.TotalDupes(), 2);
    s.AddPage("t", P(3));
    EXPECT_EQ(s.TotalDupes(), 3);
    EXPECT_EQ(s.TotalCalculated(), 3);
    EXPECT_TRUE(s.RemovePage(P(1)));
    EXPECT_EQ(s.TotalDupes(), 2);
    EXPECT_TRUE(s.RemovePage(P(2)));
    EXPECT_EQ(s.TotalDupes(), 0);
    EXPECT_TRUE(s.RemovePage(P(3)));
    // The page was unfiled one line earlier, so a second removal reports false and leaves the
    // counts alone.
    EXPECT_FALSE(s.RemovePage(P(3)));
    EXPECT_EQ(s.TotalCalculated(), 0);
    EXPECT_EQ(s.Count(), 1);  // the emptied slot keeps its key
    // The key's emptied slot takes pages again and counting restarts from one page: 0, then 2.
    s.AddPage("t", P(4));
    EXPECT_EQ(s.TotalDupes(), 0);
    s.AddPage("t", P(5));
    EXPECT_EQ(s.TotalDupes(), 2);
}

TEST(HashedStorage, EmptyKeyIsNeverADuplicate) {
    THashedStorage s;
    s.AddPage("", P(1));
    s.AddPage("", P(2));
    s.AddPage("", P(3));
    EXPECT_EQ(s.TotalDupes(), 0);
    EXPECT_EQ(s.Count(), 1);
    // A real pair raises the total to 2, so a wrong decrement for the empty key below would show.
    s.AddPage("a", P(4));
    s.AddPage("a", P(5));
    s.RemovePage(P(1));  // leaving the empty key uncounts nothing
    EXPECT_EQ(s.TotalDupes(), 2);
}

// Keys are compared with case, so "Title" and "title" get separate slots. A raw 16-byte digest
// works as a key beside the text ones.
TEST(HashedStorage, KeysSlotsAndErrors) {
    THashedStorage s;
    auto* a = s.AddPage("Title", P(1));
    auto* b = s.AddPage("title", P(2));
    EXPECT_NE(a, b);
    EXPECT_EQ(s.HashSlotByKey("Title"), a);
    std::array<std::uint8_t, 16> md5{1, 2, 3};
    auto* m = s.AddPage(std::span<const std::uint8_t>(md5), P(3));
    EXPECT_EQ(s.HashSlotByKey(std::span<const std::uint8_t>(md5)), m);
    EXPECT_EQ(m->LinkedCount(), 1u);

    // Keys are unique by default. The refused Add must leave the count at 3, and once uniqueness
    // is off the same key gets a second slot.
    EXPECT_THROW(s.Add("Title"), std::runtime_error);
    EXPECT_EQ(s.Count(), 3);
    s.SetUnique(false);
    s.Add("Title");
    EXPECT_EQ(s.Count(), 4);

    // Sizes 0 and 25 are both refused at construction, while 4 and 12 are accepted in these tests.
    EXPECT_THROW(THashedGenericStorage(0), std::runtime_error);
    EXPECT_THROW(THashedGenericStorage(25), std::runtime_error);
    THashedGenericStorage g(4);
    EXPECT_THROW(g.MoveToLast(nullptr), std::runtime_error);
    auto* x = g.Add("x");
    auto* y = g.Add("y");
    auto* z = g.Add("z");
    // The order x, y, z becomes y, z, x. Deleting z from the middle must then link y straight to
    // x.
    g.MoveToLast(x);
    EXPECT_EQ(g.First(), y);
    EXPECT_EQ(g.Last(), x);
    g.Delete(z);
    EXPECT_EQ(g.NextSlot(y), x);
    EXPECT_FALSE(g.HasItem("z"));
    g.Delete("y");
    EXPECT_EQ(g.First(), x);
    EXPECT_EQ(g.Count(), 1);
    EXPECT_EQ(OneAtATimeHash(""), 0u);
}

// The bucket table grows with the keys: every key, the latest duplicate of a non-unique key
// and the insertion order must survive the growths, and a clear starts it over.
TEST(HashedStorage, KeysSurviveTableGrowth) {
    THashedStorage s;
    constexpr int kKeys = 5000;  // several doublings past the starting table
    std::vector<TStringHashSlot*> slots;
    for (int i = 0; i < kKeys; ++i) slots.push_back(s.AddPage("title " + std::to_string(i), P(i)));
    std::array<std::uint8_t, 16> md5{7};
    auto* digest = s.AddPage(std::span<const std::uint8_t>(md5), P(kKeys));
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(s.HashSlotByKey("title " + std::to_string(i)), slots[i]) << i;
    EXPECT_EQ(s.HashSlotByKey(std::span<const std::uint8_t>(md5)), digest);
    EXPECT_EQ(s.First(), slots.front());
    // The digest was added last, so the last title is checked as the successor of the one before
    // it.
    EXPECT_EQ(s.NextSlot(slots[kKeys - 2]), slots[kKeys - 1]);

    // Deleting after growth finds the key's chain in the grown table.
    for (int i = 0; i < kKeys; i += 2) s.Delete("title " + std::to_string(i));
    // The 2500 even titles are gone; the 2500 odd ones and the digest remain, 2501 in all.
    EXPECT_EQ(s.Count(), kKeys / 2 + 1);
    EXPECT_FALSE(s.HasItem("title 0"));
    EXPECT_EQ(s.HashSlotByKey("title 4999"), slots[4999]);

    THashedGenericStorage g(12);
    g.SetUnique(false);
    auto* first = g.Add("same");
    for (int i = 0; i < 3000; ++i) g.Add("k" + std::to_string(i));
    // With repeated keys a lookup returns the latest slot, and deleting that one uncovers the
    // earlier. Growth has to keep this order within a chain.
    auto* second = g.Add("same");
    for (int i = 0; i < 3000; ++i) g.Add("m" + std::to_string(i));  // beyond 2^12: the table stops
    EXPECT_EQ(g.HashSlotByKey("same"), second);                     // the later one still first
    g.Delete(second);
    EXPECT_EQ(g.HashSlotByKey("same"), first);
    EXPECT_TRUE(g.HasItem("m2999"));

    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_FALSE(s.HasItem("title 1"));
    s.AddPage("again", P(1));
    EXPECT_NE(s.HashSlotByKey("again"), nullptr);
}

// Emptying a storage by exchanging its contents: the keys, the grown table and the duplicate
// counts move over whole, and the emptied storage works as a new one.
TEST(HashedStorage, SwappedContentsMoveWholeAndLeaveANewStorage) {
    THashedStorage s;
    // Titles 0 to 999 get two pages each and 1000 to 1999 get one. "title 1999" therefore has a
    // single linked page, and 2000 keys hold 3000 pages.
    for (int i = 0; i < 3000; ++i) s.AddPage("title " + std::to_string(i % 2000), P(i));
    const std::int32_t dupes = s.TotalDupes();
    ASSERT_GT(dupes, 0);
    TStringHashSlot* kept = s.HashSlotByKey("title 1999");
    THashedStorage taken;
    s.SwapContents(taken);
    EXPECT_EQ(taken.Count(), 2000);
    EXPECT_EQ(taken.TotalDupes(), dupes);
    // The same slot address is expected after the swap: slots change owner and are not rebuilt, so
    // pointers to them stay valid.
    EXPECT_EQ(taken.HashSlotByKey("title 1999"), kept);
    EXPECT_EQ(kept->LinkedCount(), 1u);
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.TotalDupes(), 0);
    EXPECT_EQ(s.First(), nullptr);
    EXPECT_FALSE(s.HasItem("title 1"));
    for (int i = 0; i < 3000; ++i) s.AddPage("new " + std::to_string(i), P(i));
    EXPECT_EQ(s.Count(), 3000);
    EXPECT_NE(s.HashSlotByKey("new 2999"), nullptr);
    EXPECT_FALSE(taken.HasItem("new 1"));
}

TEST(StringContainers, EnumeratorAndLightList) {
    std::string e;
    // A trailing separator yields one more, empty element, but an empty text yields none at all.
    TLFSepStringEnumerator en("a\n");
    ASSERT_TRUE(en.GetElement(e));
    EXPECT_EQ(e, "a");
    ASSERT_TRUE(en.GetElement(e));
    EXPECT_EQ(e, "");
    EXPECT_FALSE(en.GetElement(e));
    TLFSepStringEnumerator none("");
    EXPECT_FALSE(none.GetElement(e));

    TLightStringContainer c;
    c.SetText("x\ny");
    EXPECT_EQ(c.Count(), 2u);
    // SetText alone leaves IsSet false; it turns true with Add.
    EXPECT_FALSE(c.IsSet());
    c.Add("z");
    EXPECT_TRUE(c.IsSet());
    EXPECT_EQ(c.Text(), "x\ny\nz");
    c.SetLastItem("w");
    EXPECT_EQ(c.LastItem(), "w");
    EXPECT_THROW(c.GetItem(9), std::out_of_range);
}

TEST(HeadingText, EscapeRoundTrip) {
    EXPECT_EQ(THashedHContainer::Escape("C:\\dir"), "C:\\\\dir");
    EXPECT_EQ(THashedHContainer::Unescape("C:\\\\dir"), "C:\\dir");
    EXPECT_EQ(THashedHContainer::Escape("a\nb\rc"), "a\\nb\\rc");
    EXPECT_EQ(THashedHContainer::Unescape("a\\nb\\rc"), "a\nb\rc");
    // An unknown escape loses both the backslash and its letter, and a lone backslash at the end
    // is dropped.
    EXPECT_EQ(THashedHContainer::Unescape("a\\qb"), "ab");
    EXPECT_EQ(THashedHContainer::Unescape("end\\"), "end");
}

class PageDuplicatesTest : public ModelTest {};

TEST_F(PageDuplicatesTest, ContentDigestMarksPairsThenJoiners) {
    std::array<std::uint8_t, 16> d{9, 9, 9};
    TURIHTML a("https://example.com/a"), b("https://example.com/b"), c("https://example.com/c");
    a.StoreMD5(d);
    EXPECT_FALSE(a.IsSetOnPageErrorFlag(issue::DupContent));
    b.StoreMD5(d);
    EXPECT_TRUE(a.IsSetOnPageErrorFlag(issue::DupContent));
    EXPECT_TRUE(b.IsSetOnPageErrorFlag(issue::DupContent));
    // Clearing the flag by hand shows whether filing the third page goes back to earlier ones.
    // Only the second page flags its partner; later ones flag just themselves.
    a.SetOnPageErrorFlag(issue::DupContent, false);
    c.StoreMD5(d);
    EXPECT_TRUE(c.IsSetOnPageErrorFlag(issue::DupContent));
    EXPECT_FALSE(a.IsSetOnPageErrorFlag(issue::DupContent));  // not touched again
    EXPECT_TRUE(c.GetHTMLHaveDupesLocked() == false);         // RC storage asked while CheckRelCanonical
    // The setting is read at each question, so the answer changes without filing anything again.
    M().Settings.CheckRelCanonical = false;
    EXPECT_TRUE(c.GetHTMLHaveDupesLocked());
    EXPECT_EQ(a.HashHTML(), "09090900000000000000000000000000");
}

TEST_F(PageDuplicatesTest, TitlesFileOncePerPageAndRespectCanonical) {
    TURIHTML a("https://example.com/a"), b("https://example.com/b");
    // With a canonical pointing elsewhere, b is filed in the plain storage only. The plain total
    // is 2, while a stands alone in the RC storage and that total stays 0.
    b.SetCanonical("https://example.com/elsewhere");
    TStringWithTrigger t;
    t.SetValue("Same");
    a.SetMetaStringLocked(stIndexTitle, t);
    b.SetMetaStringLocked(stIndexTitle, t);
    TStringWithTrigger other;
    other.SetValue("Other");
    a.SetMetaStringLocked(stIndexTitle, other);  // the first key stays
    EXPECT_EQ(a.Title(), "Same");
    EXPECT_EQ(M().TitleStorage->TotalDupes(), 2);
    EXPECT_EQ(M().TitleStorageRC->TotalDupes(), 0);
    EXPECT_EQ(b.MetaTitleSlotRC(), nullptr);
    EXPECT_FALSE(b.GetMetaHaveDupesLocked(stIndexTitle));
    EXPECT_FALSE(a.GetMetaHaveDupesLocked(stIndexTitle));
    M().Settings.CheckRelCanonical = false;
    EXPECT_TRUE(a.GetMetaHaveDupesLocked(stIndexTitle));
    // The canonical-aware slot shares the plain slot's bytes.
    EXPECT_EQ(a.MetaTitleSlotRC()->Key().data(), a.MetaTitleSlot()->Key().data());

    TStringWithTrigger empty;
    empty.SetValue("");
    TURIHTML c("https://example.com/c");
    // An empty description gets no slot; reading it gives vlMissing and leaves the caller's string
    // as it was.
    c.SetMetaStringLocked(stIndexDescription, empty);
    EXPECT_EQ(c.MetaDescrSlot(), nullptr);
    std::string v = "untouched";
    EXPECT_EQ(c.GetMetaString(stIndexDescription, v), vlMissing);
    EXPECT_EQ(v, "untouched");
    // Taking a out leaves b alone under "Same", so the total drops from 2 to 0.
    a.RemoveFromStorage(stIndexTitle);
    EXPECT_EQ(M().TitleStorage->TotalDupes(), 0);
}

TEST_F(PageDuplicatesTest, HeadingsStoredFormsAndCounts) {
    TURIHTML a("https://example.com/a"), b("https://example.com/b"), c("https://example.com/c");
    // The text is in escaped form, one heading per line: a doubled backslash stands for one.
    a.SetEscapedHText(0, "C:\\\\dir\nsecond");
    std::string s;
    EXPECT_EQ(a.GetHEscapedText(0, s), vlExists);
    EXPECT_EQ(s, "C:\\\\dir\nsecond");
    std::string text;
    int len = 0;
    a.GetHText(0, text, len);
    EXPECT_EQ(text, "C:\\dir\nsecond");
    // Six characters for each heading; the line break between them is not counted.
    EXPECT_EQ(len, 12);
    // Here the heading is given unescaped, and it must meet a's first heading under the same key,
    // making three pages.
    b.SetHStringLocked(0, "C:\\dir");
    c.SetHStringLocked(0, "C:\\dir");
    EXPECT_EQ(a.MetaH1().GetDupesCount(0), 3);
    EXPECT_EQ(a.MetaH1().GetDupesCount(1), 0);
    EXPECT_EQ(a.MetaH1().GetDupesCount(5), 0);
    EXPECT_TRUE(a.GetH1HaveDupesLocked());

    a.SetEscapedHText(1, "a\r\nb\r\n");
    // The final line break adds no third heading. The text comes back unchanged, although the
    // result is vlNA.
    EXPECT_EQ(a.GetHTagCount(1), 2);
    EXPECT_EQ(a.GetHEscapedText(1, s), vlNA);
    EXPECT_EQ(s, "a\r\nb\r\n");
    EXPECT_EQ(a.GetHEscapedText(2, s), vlMissing);
    EXPECT_EQ(a.GetHTagCount(9), 0);
    TURIHTML none("https://example.com/n");
    EXPECT_EQ(none.GetHEscapedText(0, s), vlNA);
    EXPECT_EQ(none.RareData(), nullptr);  // nothing rare asked for, nothing allocated
}

TEST_F(PageDuplicatesTest, PusherFilesLoadedPages) {
    TURIHTML a("https://example.com/a"), b("https://example.com/b");
    for (TURIHTML* p : {&a, &b}) {
        auto c = std::make_unique<TMetaDataContainer>(p);
        c->Title().SetValue("T");
        c->Description().SetValue("D");
        // A backslash and the letter n, not a line break: one heading in escaped form, read back
        // below with a real break inside.
        c->H1.SetValue("h\\nx");
        M().MetaDataPusher->Push(std::move(c));
    }
    // Filing happens on the pusher's thread, so the totals mean nothing until it is idle.
    ASSERT_TRUE(M().MetaDataPusher->WaitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(M().TitleStorage->TotalDupes(), 2);
    EXPECT_EQ(M().DescriptionStorageRC->TotalDupes(), 2);
    std::string h;
    a.MetaH1().GetStringValue(0, h);
    EXPECT_EQ(h, "h\nx");
    EXPECT_TRUE(b.GetH1HaveDupes());
}

TEST_F(PageDuplicatesTest, PusherClearReturnsOnlyWhenNoPageIsInUse) {
    // Many queued pages; Clear must not return while the thread still files one of them.
    std::vector<std::unique_ptr<TURIHTML>> pages;
    for (int i = 0; i < 2000; ++i) {
        // Each container refers to its page by plain pointer. Pages are held through unique_ptr so
        // that growth of the vector does not move them.
        pages.push_back(std::make_unique<TURIHTML>("https://example.com/p" + std::to_string(i)));
        auto c = std::make_unique<TMetaDataContainer>(pages.back().get());
        c->Title().SetValue("T" + std::to_string(i % 7));
        M().MetaDataPusher->Push(std::move(c));
    }
    M().MetaDataPusher->Clear();
    EXPECT_FALSE(M().MetaDataPusher->ItemsInQueue());
    // The storages are emptied after the pusher has stopped filing and before the pages their
    // slots refer to are destroyed.
    M().ClearStorages();
    pages.clear();  // safe now: the pusher holds no page
    EXPECT_TRUE(M().MetaDataPusher->WaitIdle(std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace kes
