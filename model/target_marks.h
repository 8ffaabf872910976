#pragma once
// Marks a page takes from another page: "canonical to a bad page" (issue::CanonicalTargetBad:
// the page its canonical link names answered 400 or more), the hreflang x-default that does not
// answer 200 (issue::XDefaultNot200), and the page held under the other scheme too
// (issue::OtherScheme, on both of the pair). The crawl sets them as it
// writes the page (the page writer holds a page back until its canonical target is stored; the
// worker asks the x-default target itself); these keep them what the targets the project holds
// now give when a target's answer changes afterwards: a rescan or an addition writes the target
// anew, Delete URL takes it out.
//
// The canonical mark is the writer's rule: a page whose target the project holds with an answer
// of 400 or more is marked, any other page is not (a target never stored leaves the page
// unmarked). The x-default mark follows the answer the check of its target got in the crawl
// that ends (the worker's check, made whether or not a link of the site leads there); a target
// that crawl did not check follows the answer the project holds it with, when its row has a
// fetched answer. One the project does not hold (another site's page, a page taken out) or holds
// without an answer (robots.txt keeps it out, or its fetch failed: its row's code is no answer)
// keeps the answer the worker's check was given.
// The other-scheme mark goes with the twin, and a page crawled again beside a marked twin takes
// it again. (A crawl marks only the pairs whose pages it follows, so the mark is not made anew
// from the pages alone.)
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kes {

class TBase;
class TFilteredPageList;
class TURIHTML;

// The target whose answer decides the page's canonical mark, as a compressed URL; empty when the
// mark is never set for the page: no canonical, one naming the page itself, one that is no
// absolute web address, or another site's page while the crawl leaves other sites out.
std::string CheckedCanonicalTarget(const TURIHTML& page, bool includeExternal);

struct TTargetMark {
    TURIHTML* Page = nullptr;
    std::uint64_t Mark = 0;  // issue::CanonicalTargetBad, issue::XDefaultNot200 or issue::OtherScheme
    bool On = false;         // whether the page takes it
};

// The answers a crawl's checks of x-default targets got, by the target's compressed URL.
using TXDefaultAnswers = std::unordered_map<std::string, int>;

// The marks that differ from what the targets held now give, one entry per page and mark;
// checked: the answers of the crawl that ends, if any. Caller holds the store's read lock.
std::vector<TTargetMark> TargetMarksToChange(const TFilteredPageList& store, bool includeExternal,
                                             const TXDefaultAnswers* checked = nullptr);
// The records take them, with the statistics that count them; a page marked canonical to a bad
// page is also no valid canonical, as the writer marks it.
void ApplyTargetMarks(const std::vector<TTargetMark>& marks);
// Their rows take them: only those bits of each row change (a transaction of its own).
void WriteTargetMarks(const std::vector<TTargetMark>& marks, const std::string& pagesTable, TBase& base);
// The same in two steps, for a write on another thread: the rows' bits read from the records
// (where the records live), then written.
struct TTargetMarkRow {
    std::int32_t ID = 0;
    std::int64_t Bits = 0;
};
std::vector<TTargetMarkRow> TargetMarkRows(const std::vector<TTargetMark>& marks);
void WriteTargetMarkRows(const std::vector<TTargetMarkRow>& rows, const std::string& pagesTable, TBase& base);

// The three above, for the store as it stands (no base: nothing written). No crawl adds pages
// meanwhile. Returns how many marks changed.
std::size_t FollowTargetMarks(TFilteredPageList& store, bool includeExternal, const std::string& pagesTable,
                              TBase* base, const TXDefaultAnswers* checked = nullptr);

}  // namespace kes
