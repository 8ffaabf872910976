#include "model/target_marks.h"

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/url_functions.h"
#include "model/hashed_url.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/stats.h"
#include "model/uri_item.h"

namespace kes {

namespace {

constexpr std::uint64_t kRowBits =
    issue::NonCanonical | issue::CanonicalTargetBad | issue::XDefaultNot200 | issue::OtherScheme;

// The page's twin under the other scheme that the project holds as an HTML page, if any.
TURIHTML* ProtocolTwin(const TURIHTML& page, const TFilteredPageList& store) {
    std::string twin = page.GetURL();
    if (twin.starts_with("https://"))
        twin = "http://" + twin.substr(8);
    else if (twin.starts_with("http://"))
        twin = "https://" + twin.substr(7);
    else
        return nullptr;
    TURIItem* other = store.FindInItems(THashedURL::CompressURL(twin), false);
    return other && other != &page && other->GetPageType() == ptHTML ? static_cast<TURIHTML*>(other)
                                                                     : nullptr;
}

// The page's other-scheme mark changes: both statistics sets count it as they count the page.
void SetOtherSchemeMark(TURIHTML& page, bool on) {
    if (page.IsSetOnPageErrorFlag(issue::OtherScheme) == on) return;
    page.SetOnPageErrorFlag(issue::OtherScheme, on);
    if (!HasProjectData() || page.Code != 200 || !page.IsInternal()) return;
    TPageModel& m = ProjectData();
    for (TStats* st : {m.CanonicalStats.get(), m.PlainStats.get()})
        if (st) st->Redirects().AdjVal(13, on ? 1 : -1);
}

// The answer the page's x-default target gives, as the worker takes it: the page's own when it
// names itself, else the answer the crawl's check got, else that of the target the project holds;
// -1 when the project holds none or holds it without a fetched answer (the check the worker made
// stands).
int XDefaultCode(const TURIHTML& page, const TFilteredPageList& store, const TXDefaultAnswers* checked) {
    if (!page.IsSetOnPageErrorFlag(issue::HasHrefLang)) return -1;
    const THTMLRareData* rare = page.RareData();
    if (!rare || rare->HrefLangURL.empty()) return -1;
    const std::string target = THashedURL::CompressURL(CutAnchor(rare->HrefLangURL));
    if (target == page.CompressedURL()) return page.Code;
    if (target.empty()) return -1;
    if (checked)
        if (const auto it = checked->find(target); it != checked->end()) return it->second;
    const TURIItem* found = store.FindInItems(target, true);
    return found && found->Code > 0 && !found->IsSetOptionFlag(optRobotsBlocked) ? found->Code : -1;
}

// The page's x-default mark changes: both statistics sets count it as they count the page.
void SetXDefaultMark(TURIHTML& page, bool on) {
    if (page.IsSetOnPageErrorFlag(issue::XDefaultNot200) == on) return;
    page.SetOnPageErrorFlag(issue::XDefaultNot200, on);
    if (!HasProjectData()) return;
    TPageModel& m = ProjectData();
    if (page.Code != 200 || !(page.IsInternal() || m.LinksSetMode.load())) return;
    for (TStats* st : {m.CanonicalStats.get(), m.PlainStats.get()})
        if (st) st->Localisation().AdjVal(2, on ? 1 : -1);
}

// The canonical mark comes off a counted page, and off the canonical-aware statistics as they
// count it (MarkCanonicalAfterCount puts it on).
void ClearCanonicalMark(TURIHTML& page) {
    if (!page.IsSetOnPageErrorFlag(issue::CanonicalTargetBad)) return;
    page.SetOnPageErrorFlag(issue::CanonicalTargetBad, false);
    if (page.Code != 200 || !page.IsInternal() || !page.IsHaveCanonical() || !HasProjectData()) return;
    if (TStats* st = ProjectData().CanonicalStats.get()) st->MetaDirStats().AdjVal(2, -1);
}

}  // namespace

std::string CheckedCanonicalTarget(const TURIHTML& page, bool includeExternal) {
    if (!page.IsHaveCanonical()) return {};
    std::string target = page.CompressedCanonical();
    if (target.empty() || target == page.CompressedURL()) return {};
    const std::string canonical = page.Canonical();
    TProtocol proto = pNA;
    std::string host, path;
    int port = 0;
    const int kind = ParseURL(canonical, proto, host, port, path);
    if (kind != kURLAbsolute && kind != kURLHostOnly) return {};
    if (!includeExternal && !THashedURL::IsInternalURL(canonical)) return {};
    return target;
}

std::vector<TTargetMark> TargetMarksToChange(const TFilteredPageList& store, bool includeExternal,
                                             const TXDefaultAnswers* checked) {
    std::vector<TTargetMark> out;
    store.Items().ForEach([&](TURIItem* p) {
        if (p->GetPageType() != ptHTML) return;
        auto* page = static_cast<TURIHTML*>(p);
        // Most pages name themselves or nothing (no NonCanonical bit): no look-up for them.
        const bool marked = page->IsSetOnPageErrorFlag(issue::CanonicalTargetBad);
        if ((page->IsHaveCanonical() && page->IsNonCanonical()) || marked) {
            const std::string target = CheckedCanonicalTarget(*page, includeExternal);
            const TURIItem* found = target.empty() ? nullptr : store.FindInItems(target, true);
            const bool bad = found && found->Code >= 400;
            if (bad != marked) out.push_back({page, issue::CanonicalTargetBad, bad});
        }
        // The twin of the other scheme marks both pages while the project holds both: one whose
        // twin went loses the mark, one crawled again beside a marked twin takes it. Only the
        // marked pages are looked at.
        if (page->IsInternal() && page->IsSetOnPageErrorFlag(issue::OtherScheme)) {
            TURIHTML* twin = ProtocolTwin(*page, store);
            if (!twin)
                out.push_back({page, issue::OtherScheme, false});
            else if (!twin->IsSetOnPageErrorFlag(issue::OtherScheme))
                out.push_back({twin, issue::OtherScheme, true});
        }
        if (const int code = XDefaultCode(*page, store, checked); code >= 0) {
            const bool bad = code != 200;
            if (bad != page->IsSetOnPageErrorFlag(issue::XDefaultNot200))
                out.push_back({page, issue::XDefaultNot200, bad});
        }
    });
    return out;
}

void ApplyTargetMarks(const std::vector<TTargetMark>& marks) {
    for (const TTargetMark& m : marks) {
        if (m.Mark == issue::XDefaultNot200)
            SetXDefaultMark(*m.Page, m.On);
        else if (m.Mark == issue::OtherScheme)
            SetOtherSchemeMark(*m.Page, m.On);
        else if (m.On)
            m.Page->MarkCanonicalAfterCount(issue::NonCanonical | issue::CanonicalTargetBad);
        else
            ClearCanonicalMark(*m.Page);
    }
}

std::vector<TTargetMarkRow> TargetMarkRows(const std::vector<TTargetMark>& marks) {
    std::vector<TTargetMarkRow> rows;
    rows.reserve(marks.size());
    for (const TTargetMark& m : marks)
        rows.push_back({m.Page->ID, static_cast<std::int64_t>(m.Page->OnPageErrors() & kRowBits)});
    return rows;
}

void WriteTargetMarkRows(const std::vector<TTargetMarkRow>& rows, const std::string& pagesTable,
                         TBase& base) {
    if (rows.empty() || pagesTable.empty()) return;
    const std::string mask = std::to_string(kRowBits);
    TBaseLock lk(base);
    if (!TableExists(pagesTable, base)) return;
    RunInTransaction(
        [&] {
            TFastQuery q("UPDATE " + QuoteIdent(pagesTable) + " SET ext_state=(COALESCE(ext_state,0) & ~" +
                             mask + ") | :M WHERE id=:ID",
                         base);
            for (const TTargetMarkRow& r : rows) {
                q.BindInt(0, r.Bits).BindInt(1, r.ID);
                q.ExecNoRows();
            }
        },
        base);
}

void WriteTargetMarks(const std::vector<TTargetMark>& marks, const std::string& pagesTable, TBase& base) {
    WriteTargetMarkRows(TargetMarkRows(marks), pagesTable, base);
}

std::size_t FollowTargetMarks(TFilteredPageList& store, bool includeExternal, const std::string& pagesTable,
                              TBase* base, const TXDefaultAnswers* checked) {
    std::vector<TTargetMark> marks;
    {
        TReadLock r(store);
        marks = TargetMarksToChange(store, includeExternal, checked);
    }
    if (marks.empty()) return 0;
    ApplyTargetMarks(marks);
    if (base) WriteTargetMarks(marks, pagesTable, *base);
    return marks.size();
}

}  // namespace kes
