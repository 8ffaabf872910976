/*
 * Keeps the content-duplicate marks of page records and their table rows in step with the digest
 * groups. For a removal, MarksLeftByRemoval works out the changes while the leaving pages are
 * still filed in the storages; WriteDupMarks then carries them into the rows and ApplyDupMarks
 * into the records. WriteContentDupMarksOfStore goes the other way about, taking the marks from
 * the records of the whole store to the rows.
 */
#include "model/duplicate_marks.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/hashed_storage.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

// The header spells the mask as a plain number; this stops the build if the issue bits ever differ
// from it.
static_assert(kContentDupMarks == (issue::DupContent | issue::DupContentRC));

std::vector<TDupMarks> MarksLeftByRemoval(std::span<TURIItem* const> gone) {
    if (!HasProjectData()) return {};
    const std::unordered_set<const TURIItem*> out(gone.begin(), gone.end());
    TPageModel& m = ProjectData();
    // The marks each page left alone loses.
    std::unordered_map<TURIHTML*, std::uint64_t> lost;
    // Looks at each distinct slot once and counts the members that stay, stopping at two, since a
    // group of two still consists of duplicates. With A, B and C in a slot and A and B leaving,
    // only C is left, so C loses this storage's mark.
    auto leave = [&](THashedStorage* storage, auto slotOf, std::uint64_t mark) {
        if (!storage) return;
        TStorageLock g(*storage);
        std::unordered_set<const TGenericHashSlot*> seen;
        for (TURIItem* p : gone) {
            if (p->GetPageType() != ptHTML) continue;
            const TGenericHashSlot* slot = slotOf(static_cast<TURIHTML*>(p));
            if (!slot || !seen.insert(slot).second) continue;
            TURIItem* last = nullptr;
            int left = 0;
            for (std::uint32_t i = 0; i < slot->LinkedCount() && left < 2; ++i)
                if (TURIItem* member = slot->LinkedObject(i); !out.contains(member)) {
                    last = member;
                    ++left;
                }
            if (left == 1 && last->GetPageType() == ptHTML) lost[static_cast<TURIHTML*>(last)] |= mark;
        }
    };
    leave(
        m.ContentHashStorage.get(), [](TURIHTML* h) { return h->HTMLHashSlot(); }, issue::DupContent);
    leave(
        m.ContentHashStorageRC.get(), [](TURIHTML* h) { return h->HTMLHashSlotRC(); }, issue::DupContentRC);
    std::vector<TDupMarks> changes;
    for (const auto& [page, marks] : lost) {
        // A page can be alone in one storage and still have a twin in the other: with both marks
        // had and only DupContent lost, it is listed as keeping DupContentRC.
        const std::uint64_t had = page->OnPageErrors() & kContentDupMarks;
        if ((had & marks) != 0) changes.push_back({page, had & ~marks});
    }
    return changes;
}

namespace {
// Only the marks change in a row; a row already so is not written.
void WriteMarks(const std::vector<std::pair<std::int32_t, std::uint64_t>>& rows,
                const std::string& pagesTable, TBase& base) {
    if (rows.empty() || pagesTable.empty()) return;
    const std::string mask = std::to_string(kContentDupMarks);
    // COALESCE reads a NULL state as 0; a bare NULL would carry through the bit operations and the
    // comparison, and the row would never match.
    TFastQuery q("UPDATE " + QuoteIdent(pagesTable) + " SET ext_state=(COALESCE(ext_state,0) & ~" + mask +
                     ") | :M WHERE id=:ID AND (COALESCE(ext_state,0) & " + mask + ") <> :M",
                 base);
    for (const auto& [id, marks] : rows) {
        q.BindInt(0, static_cast<std::int64_t>(marks)).BindInt(1, id);
        q.ExecNoRows();
    }
}
}  // namespace

void WriteDupMarks(const std::vector<TDupMarks>& marks, const std::string& pagesTable, TBase& base) {
    std::vector<std::pair<std::int32_t, std::uint64_t>> rows;
    rows.reserve(marks.size());
    for (const TDupMarks& m : marks) rows.emplace_back(m.Page->ID, m.Marks);
    TBaseLock lk(base);
    WriteMarks(rows, pagesTable, base);
}

void ApplyDupMarks(const std::vector<TDupMarks>& marks) {
    for (const TDupMarks& m : marks) {
        m.Page->SetOnPageErrorFlag(issue::DupContent, (m.Marks & issue::DupContent) != 0);
        m.Page->SetOnPageErrorFlag(issue::DupContentRC, (m.Marks & issue::DupContentRC) != 0);
    }
}

void WriteContentDupMarksOfStore(TFilteredPageList& store, const std::string& pagesTable, TBase& base) {
    std::vector<std::pair<std::int32_t, std::uint64_t>> rows;
    {
        // The marks are copied out under the read lock, which ends before the database lock is
        // taken, so the two are not held together here.
        TReadLock r(store);
        store.Items().ForEach([&](TURIItem* p) {
            if (p->GetPageType() != ptHTML) return;
            // Pages without marks are not collected, so this pass clears nothing from their rows.
            if (const std::uint64_t marks = static_cast<TURIHTML*>(p)->OnPageErrors() & kContentDupMarks)
                rows.emplace_back(p->ID, marks);
        });
    }
    if (rows.empty()) return;
    TBaseLock lk(base);
    RunInTransaction([&] { WriteMarks(rows, pagesTable, base); }, base);
}

}  // namespace kes
