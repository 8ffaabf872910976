/*
 * Checks that FollowTargetMarks() brings three kinds of marks in line with the pages now in the
 * store: a canonical with a bad target, an x-default that does not answer 200, and the mark shared
 * by http and https twins. Each test adds pages, swaps or removes the target, runs Follow() and
 * compares the mark in the record, in its pg4 row and in the statistics. The result of Follow() is
 * read as the number of pages changed, so 0 means that all marks already fitted. Page() has to
 * come before Store(), which counts the page and writes its row.
 */
#include "model/target_marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/page_store.h"
#include "model/stats.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

// The marks a page takes from another page follow that page as the store holds it now: its
// answer, or its being held at all. The rows take the records' marks.
class TargetMarksTest : public test::StoredProjectTest {
protected:
    // The number has to agree with the table name pg4 used in the SQL and in Follow().
    TargetMarksTest() : StoredProjectTest(4) {}

    TURIHTML* Page(const std::string& url, int code = 200) {
        auto p = CreateURIItemByType(ptHTML, url);
        p->Code = code;
        auto* h = static_cast<TURIHTML*>(p.get());
        TWriteLock w(lists_->PageStore);
        EXPECT_TRUE(lists_->PageStore.Add(p));
        // Once p goes out of scope the store keeps the record alive, so the pointer is good until
        // Remove().
        return h;
    }
    void Store(TURIHTML* h) {
        // Counts the page and writes its row from the marks it has at this moment. Marks a test
        // wants counted have to be set before this call, or record, row and counters disagree.
        h->AdjustStats(1);
        ASSERT_TRUE(GlobalBase().ExecuteSQL(
            "INSERT INTO pg4 (id, url, ext_state) VALUES (" + std::to_string(h->ID) + ", '" + h->GetURL() +
            "', " + std::to_string(static_cast<std::int64_t>(h->OnPageErrors())) + ")"));
    }
    void Remove(TURIHTML* h) {
        // Counting out reads the record, so it comes before the delete. Afterwards h points to
        // nothing usable, and tests that need the page again assign a new one from Page().
        h->AdjustStats(-1);
        TWriteLock w(lists_->PageStore);
        lists_->PageStore.Delete(h);
    }
    std::size_t Follow() { return FollowTargetMarks(lists_->PageStore, true, "pg4", &GlobalBase()); }
    std::uint64_t Row(const TURIHTML* h) {
        TFastQuery q("SELECT ext_state FROM pg4 WHERE id=" + std::to_string(h->ID));
        q.Open();
        // Undoes the cast in Store(), which wrote the unsigned marks as a signed 64-bit number.
        return static_cast<std::uint64_t>(q.AsInt(0));
    }
    // The page's mark in its record and its row.
    void ExpectMark(const TURIHTML* h, std::uint64_t mark, bool on, const char* after) {
        EXPECT_EQ(h->IsSetOnPageErrorFlag(mark), on) << h->GetURL() << " " << after;
        EXPECT_EQ((Row(h) & mark) != 0, on) << h->GetURL() << "'s row " << after;
    }
    TStats& Canonical() { return *M().CanonicalStats; }
    TStats& Plain() { return *M().PlainStats; }
};

TEST_F(TargetMarksTest, TheCanonicalMarkFollowsItsTargetsAnswer) {
    TURIHTML* page = Page("https://example.com/page");
    page->SetCanonical("https://example.com/target");
    Store(page);
    TURIHTML* target = Page("https://example.com/target", 404);
    Store(target);
    EXPECT_EQ(Follow(), 1u);
    ExpectMark(page, issue::CanonicalTargetBad, true, "with its target answering 404");
    EXPECT_TRUE(page->IsNonCanonical());
    // The page was not counted again after Store(), so this 1 comes from Follow() moving the
    // counter together with the mark.
    EXPECT_EQ(Canonical().MetaDirStats().GetValue(2), 1);
    EXPECT_EQ(Follow(), 0u) << "nothing changed";

    // Crawled again, the target answers 200.
    Remove(target);
    // A new crawl is played as a new record for the same URL. The page with the canonical is not
    // touched, so its mark can change only through Follow().
    target = Page("https://example.com/target", 200);
    Store(target);
    EXPECT_EQ(Follow(), 1u);
    ExpectMark(page, issue::CanonicalTargetBad, false, "with its target back to 200");
    EXPECT_EQ(Canonical().MetaDirStats().GetValue(2), 0);

    // 404 again, then taken out: a target the project does not hold marks nothing.
    Remove(target);
    target = Page("https://example.com/target", 404);
    Store(target);
    // Puts the mark back, so that the run after the removal has one to clear.
    Follow();
    Remove(target);
    EXPECT_EQ(Follow(), 1u);
    ExpectMark(page, issue::CanonicalTargetBad, false, "with its target taken out");
    EXPECT_EQ(Canonical().MetaDirStats().GetValue(2), 0);
}

TEST_F(TargetMarksTest, TheXDefaultMarkFollowsATargetTheProjectHolds) {
    TURIHTML* page = Page("https://example.com/en");
    // The target is held without a fragment, so "#top" has to be ignored when it is looked up.
    page->Rare().HrefLangURL = "https://example.com/any#top";
    page->SetOnPageErrorFlag(issue::HasHrefLang, true);
    Store(page);
    TURIHTML* target = Page("https://example.com/any", 404);
    Store(target);
    EXPECT_EQ(Follow(), 1u);
    ExpectMark(page, issue::XDefaultNot200, true, "with its x-default answering 404");
    // This mark is counted in both statistics sets, and both have to follow it.
    EXPECT_EQ(Canonical().Localisation().GetValue(2), 1);
    EXPECT_EQ(Plain().Localisation().GetValue(2), 1);

    Remove(target);
    target = Page("https://example.com/any", 200);
    Store(target);
    EXPECT_EQ(Follow(), 1u);
    ExpectMark(page, issue::XDefaultNot200, false, "with its x-default back to 200");
    EXPECT_EQ(Canonical().Localisation().GetValue(2), 0);
    EXPECT_EQ(Plain().Localisation().GetValue(2), 0);

    // Not held: the answer the crawl was given stays.
    Remove(target);
    // Set by hand as a crawl would leave it. With no target held Follow() leaves this mark alone,
    // whereas the canonical mark is cleared in the same case.
    page->SetOnPageErrorFlag(issue::XDefaultNot200, true);
    EXPECT_EQ(Follow(), 0u);
    EXPECT_TRUE(page->IsSetOnPageErrorFlag(issue::XDefaultNot200));
}

TEST_F(TargetMarksTest, TheOtherSchemeMarkGoesWithTheTwin) {
    TURIHTML* secure = Page("https://example.com/twin");
    TURIHTML* plain = Page("http://example.com/twin");
    secure->SetOnPageErrorFlag(issue::OtherScheme, true);
    plain->SetOnPageErrorFlag(issue::OtherScheme, true);
    Store(secure);
    Store(plain);
    // Both twins are held and both are marked, so nothing changes, and slot 13 counts the two of
    // them.
    EXPECT_EQ(Follow(), 0u);
    EXPECT_EQ(Canonical().Redirects().GetValue(13), 2);

    // Crawled again beside its marked twin, the page takes the mark again.
    Remove(plain);
    // The new record starts without the mark, so the one change reported is this page taking it
    // from its twin.
    plain = Page("http://example.com/twin");
    Store(plain);
    EXPECT_EQ(Follow(), 1u);
    ExpectMark(plain, issue::OtherScheme, true, "crawled again beside its twin");

    // Its twin taken out, the page left alone loses it.
    Remove(plain);
    EXPECT_EQ(Follow(), 1u);
    ExpectMark(secure, issue::OtherScheme, false, "with its twin taken out");
    // Remove() counted the plain page out, 2 to 1, and Follow() took the mark off the secure one,
    // 1 to 0.
    EXPECT_EQ(Canonical().Redirects().GetValue(13), 0);
    EXPECT_EQ(Plain().Redirects().GetValue(13), 0);
}

}  // namespace
}  // namespace kes
