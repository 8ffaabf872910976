/*
 * Presents a fixed table of SEO issues as a tree with live counts and turns each row into the page
 * filter it stands for. The tree's constructor walks the table once and fixes the layout; after
 * that only the stored counts change. Refresh pulls those counts from a statistics set through
 * CounterGroup, and Bullet, Caption and FormatValue read what it left in the rows. UpdateMetaStats
 * writes duplicate totals into the same counters, so a Refresh shows them only when it runs
 * afterwards. Rows hold pointers into the table, which is constant and lasts for the whole run.
 */
#include "ui/control/seo_stats_rows.h"

#include "model/fs_rules.h"
#include "model/hashed_storage.h"
#include "model/page_model.h"
#include "model/stats.h"
#include "model/uri_item.h"

namespace kes {
namespace {

using F = TSEOFilter;
using G = TStatsGroup;
// Severities a row may carry; Bullet shows them only once the row's count is above zero.
constexpr auto E = imError;
constexpr auto W = imWarning;
constexpr auto I = imInfo;

// A section has group None and counter -1, so Refresh passes over it and it never gets a value of
// its own. Its filter defaults to None, in which case MakeSEOFilter returns null for it.
constexpr TSEOStatsRowDef Sec(const char* key, const char* tag, F f = F::None, std::uint8_t type = 0,
                              std::uint8_t tab = 0) {
    // The values are positional and must follow the field order of TSEOStatsRowDef exactly; a new
    // field there has to be added here and in Row.
    return {true, key, tag, f, fsAll, type, 0, 0, imNotSet, tab, cmDefault, dmNone, G::None, -1};
}
// The arguments come in another order than the struct's fields, with the rarely changed ones last.
// To reach a late one, the earlier defaults must be spelled out: the 301 row passes cmDefault,
// dmNone and fsAll only to set page type 8. The meaning of param depends on the filter: a code, a
// bit number or a mask.
constexpr TSEOStatsRowDef Row(const char* key, const char* tag, F f, std::uint64_t param, std::uint8_t weight,
                              TOVTreeInfoMode sev, std::uint8_t tab, G g, int counter,
                              TColumnsModificator cm = cmDefault, TPageDupMode dup = dmNone,
                              std::uint8_t scope = fsAll, std::uint8_t type = kAnyPageType) {
    // The counter index is narrowed to a signed byte, which leaves -1 free to mean no counter; the
    // highest index in the table is 22.
    return {false,  key, tag, f,  scope, type, param,
            weight, sev, tab, cm, dup,   g,    static_cast<std::int8_t>(counter)};
}

// Each row has its own explanation: the image-title row and the text/HTML ratio row no longer
// borrow the keys of the page-title and content-size rows, and the index section has one.
constexpr TSEOStatsRowDef kRows[] = {
    Sec("nameImages", "tagImages", F::PageType, 2),
    Row("nameBrokenImgs", "tagBrkImages", F::CodeEx, 400, 5, E, 0, G::Images, 0, cmDefault, dmNone, fsAll, 2),
    Row("nameMissAlt", "tagNoAlt", F::ImageNoAlt, 0, 3, W, 11, G::Images, 1),
    Row("nameMissTitle", "tagImgNoTitle", F::ImageNoTitle, 0, 1, I, 11, G::Images, 2),
    Row("nameImgMax", "tagMaxImgSize", F::InternalImageMaxSize, 0, 3, W, 11, G::Images, 3),

    Sec("nameLinks", "tagLinks"),
    Row("nameBrokenLnks", "tagBrkLinks", F::CodeEx, 400, 5, E, 0, G::Links, 0),
    Row("nameNoIncomingLnks", "tagNoInLinksPages", F::InternalNoIncomingLinks, 0, 5, E, 1, G::Links, 1),
    Row("nameNoOutComingLnks", "tagNoOutLinksPages", F::OnPage, 35, 5, E, 1, G::Links, 2),
    Row("nameIntNoFollow", "tagIntNoFollowLinks", F::OnPage, 32, 1, I, 1, G::Links, 3),
    Row("nameExtNoFollow", "tagExtNoFollowLinks", F::OnPage, 33, 1, I, 1, G::Links, 4),
    Row("nameExtDoFollow", "tagExtDoFollowLinks", F::OnPage, 34, 1, I, 1, G::Links, 5),
    Row("nameMaxIntLnks", "tagMaxIntLinksCount", F::MaxInternalLinks, 0, 1, I, 1, G::Links, 6),
    Row("nameMaxExtLnks", "tagMaxExtLinksCount", F::MaxExternalLinks, 0, 1, I, 1, G::Links, 7),

    Sec("nameRedirects", "tagRedirects"),
    Row("nameRedirBlk", "tagRedirectBlockedInRobots", F::RedirOnPage, 0x20, 5, E, 0, G::Redirects, 0),
    Row("nameRedirBrk", "tagBrokenRedirect", F::RedirOnPage, 0x2, 5, E, 0, G::Redirects, 1),
    Row("nameRedirInf", "tagInfinitRedirect", F::RedirOnPage, 0x10, 5, E, 0, G::Redirects, 2),
    Row("nameRedirMax", "tagMaxRedirects", F::RedirOnPage, 0x1, 5, E, 0, G::Redirects, 3),
    Row("nameRedirChain", "tagRedirectChain", F::RedirOnPage, 0x4, 3, W, 0, G::Redirects, 4, cmRedirChain),
    Row("nameRedirExt", "tagExtRedirect", F::RedirOnPage, 0x8, 3, W, 0, G::Redirects, 5),
    Row("nameRedir301", "tagRedir301", F::Code, 301, 1, I, 0, G::Redirects, 6, cmDefault, dmNone, fsAll, 8),
    Row("nameRedir302", "tagRedir302", F::Code, 302, 1, I, 0, G::Redirects, 7, cmDefault, dmNone, fsAll, 8),
    Row("nameRedirRefr", "tagMetaRedirect", F::RedirOnPage, 0x20000000, 3, W, 0, G::Redirects, 8),
    Row("nameCnBlk", "tagCanonicalBlockedInRobots", F::OnPage, 26, 5, E, 1, G::Redirects, 9),
    Row("nameCnChain", "tagCanonicalLinks", F::OnPage, 27, 3, W, 1, G::Redirects, 10),
    Row("nameCnDupes", "tagCanonicalDupes", F::DupCanonical, 0, 1, I, 1, G::Redirects, 11),
    Row("nameNonCnPg", "tagNonCanonicalPages", F::NonCanonical, 0, 1, I, 1, G::Redirects, 12),
    Row("namePgVers", "tagVersPages", F::OnPage, 28, 3, W, 0, G::Redirects, 13),

    Sec("namePR", "tagPageRank"),
    Row("namePRHang", "tagHangedNode", F::OnPage, 41, 5, E, 0, G::PR, 0),
    Row("namePRRedir", "tagRedirect", F::RedirOnPage, 0x40, 3, W, 0, G::PR, 1),

    Sec("nameIndexScan", "tagIndexScan"),
    Row("name4xxError", "tagError4xx", F::CodeEx, 400, 5, E, 0, G::Codes, 3),
    Row("name5xxError", "tagError5xx", F::CodeEx, 500, 5, E, 0, G::Codes, 4),
    Row("nameInvalidBase", "tagInvalidBaseTag", F::OnPage, 37, 5, E, 0, G::Index, 0),
    Row("nameBlkRbts", "tagBlockedInRobots", F::Options, 32, 3, W, 0, G::Index, 1, cmDefault, dmNone,
        fsInternal),
    Row("nameBlkMetaRbts", "tagBlockedInMetaRobots", F::OnPage, 30, 3, W, 0, G::Index, 2),
    Row("nameBlkXRbts", "tagBlockedInXRobots", F::Options, 256, 3, W, 0, G::Index, 3),
    Row("nameNoFollowInMetaRbts", "tagNoFollowInMetaRobots", F::OnPage, 31, 1, I, 0, G::Index, 4),
    Row("nameNoFollowInXRobots", "tagNoFollowInXRobots", F::Options, 512, 1, I, 0, G::Index, 5),
    // Counts the project's missing or empty robots file: opens that file's page.
    Row("nameMissRbts", "tagNoRobotsOrEmpty", F::RobotsFile, 0, 1, I, 0, G::Index, 6),

    Sec("nameOnPage", "tagOnPage", F::None, 0, 1),
    Row("namePGDup", "tagPageDupes", F::None, 0, 5, E, 1, G::OnPage, 0, cmDefault, dmHTML),
    Row("namePGMissEmpTitle", "tagNoTitle", F::OnPage, 2, 5, E, 6, G::OnPage, 2),
    Row("namePGMissDescr", "tagNoDescription", F::OnPage, 3, 5, E, 7, G::OnPage, 3),
    Row("namePGMissEmpH1", "tagNoH1", F::OnPage, 4, 5, E, 9, G::OnPage, 4, cmH1),
    Row("namePGDupTitle", "tagDupesTitle", F::None, 0, 3, W, 14, G::OnPage, 5, cmDefault, dmTitle),
    Row("namePGDupDescr", "tagDupesDescription", F::None, 0, 3, W, 14, G::OnPage, 6, cmDefault,
        dmDescription),
    Row("namePGDupH1H6", "tagDupesH1", F::None, 0, 3, W, 14, G::OnPage, 7, cmDefault, dmH1),
    Row("namePGMultTitle", "tagMultTitle", F::OnPage, 8, 3, W, 6, G::OnPage, 8),
    Row("namePGMultDescr", "tagMultDescription", F::OnPage, 9, 3, W, 7, G::OnPage, 9),
    Row("namePGMultH1", "tagMultH1", F::OnPage, 10, 3, W, 9, G::OnPage, 10, cmH1),
    Row("namePGSameTitleH1H6", "tagSameTitleH1", F::OnPage, 11, 3, W, 9, G::OnPage, 11, cmTitleH1),
    Row("namePGMinContSize", "tagMinContentSize", F::OnPage, 12, 3, W, 1, G::OnPage, 12),
    Row("namePGCodedURL", "tagCodedURL", F::Options, 64, 1, I, 1, G::OnPage, 13, cmDefault, dmNone,
        fsInternal),
    Row("namePGMaxLNTitle", "tagMaxTitleLen", F::OnPage, 13, 1, I, 6, G::OnPage, 14),
    Row("namePGMaxLNDescr", "tagMaxDescriptionLen", F::OnPage, 14, 1, I, 7, G::OnPage, 15),
    Row("namePGMaxLNH1H6", "tagMaxH1Len", F::OnPage, 15, 1, I, 9, G::OnPage, 16, cmH1),
    Row("namePGShortTitle", "tagShotTitle", F::OnPage, 16, 1, I, 6, G::OnPage, 17),
    Row("namePGShortDescr", "tagShortDescription", F::OnPage, 17, 1, I, 7, G::OnPage, 18),
    Row("namePGShortH1H6", "tagShortH1", F::OnPage, 18, 1, I, 9, G::OnPage, 19, cmH1),
    Row("namePGMaxContentSz", "tagMaxContentSize", F::OnPage, 20, 1, I, 1, G::OnPage, 21),
    Row("namePGMinTextHTMLRatio", "tagMixTexHTMLRatio", F::MinRatioTextHTML, 0, 1, I, 1, G::OnPage, 22,
        cmTextHTMLRatio),

    Sec("nameLocalization", "tagLocalisation", F::InternalHTML200, 0, 1),
    Row("nameLngVersPages", "tagLangVersPages", F::OnPage, 44, 1, I, 1, G::Localisation, 0),
    Row("nameLngHrefLangPages", "tagHrefLangPages", F::OnPage, 39, 1, I, 1, G::Localisation, 1),
    Row("nameLngInvalidHreflang", "tagInvalidHrefLangURL", F::OnPage, 40, 1, I, 1, G::Localisation, 2),
};

// The robots file of the crawled site: internal pages at "/robots.txt".
class TFSRobotsFile : public TFSRule {
public:
    // The path is compared whole, so a robots file in a folder, such as "/blog/robots.txt", does
    // not match, and neither does one on an external page.
    bool Match(const TURIItem& page) const override {
        return page.IsInternal() && page.RelativePath() == "/robots.txt";
    }
};

}  // namespace

// The span views the static table, so callers may keep it and the pointers to its rows, and have
// nothing to free.
std::span<const TSEOStatsRowDef> SEOStatsRows() {
    return kRows;
}

// The pointer leads to counters reached through s and is not the caller's to delete. Group None
// gives null, so test the result before use, as Refresh does.
TIntegerCounters* CounterGroup(TStats& s, TStatsGroup g) {
    switch (g) {
        case G::Images:
            return &s.ImagesStats();
        case G::Links:
            return &s.Links();
        case G::Redirects:
            return &s.Redirects();
        case G::Codes:
            return &s.PageStatsCode();
        case G::Index:
            return &s.IndexStats();
        case G::OnPage:
            return &s.OnPage();
        case G::Localisation:
            return &s.Localisation();
        case G::PR:
            return &s.PR();
        default:
            return nullptr;
    }
}

// Builds a new filter on each call, owned by the caller. Only the page type, code and option
// filters use the row's scope; for the others a scope set in the table has no effect.
std::unique_ptr<TFSRule> MakeSEOFilter(const TSEOStatsRowDef& r) {
    const auto scope = static_cast<TFilterSimpleIntExt>(r.Scope);
    // Only the two code filters use this narrowed copy; masks and bit numbers are read from Param
    // itself, because 16 bits would cut off a mask such as 0x20000000.
    const auto code = static_cast<std::uint16_t>(r.Param);
    switch (r.Filter) {
        case F::None:
            return nullptr;
        case F::PageType:
            return std::make_unique<TFSPageType>(scope, r.PageType);
        case F::Code:
            return std::make_unique<TFSPageCode>(scope, r.PageType, code);
        case F::CodeEx:
            return std::make_unique<TFSPageCodeEx>(scope, r.PageType, code);
        case F::OnPage:
            // Param is a bit number here, not a mask: 35 becomes 1 << 35. The one must be 64 bits
            // wide, since the table uses numbers up to 44, and a number of 64 or more would be
            // undefined.
            return std::make_unique<TFSInternalHTML200OnPage>(std::uint64_t{1} << r.Param);
        case F::RedirOnPage:
            // Here Param is already the mask and is passed on unshifted, so 0x4 stays 0x4. It has
            // to fit in 32 bits.
            return std::make_unique<TFSRedirectOnPage>(static_cast<std::uint32_t>(r.Param));
        case F::Options:
            return std::make_unique<TFSPageOptions>(scope, static_cast<std::int32_t>(r.Param), false);
        case F::InternalHTML200:
            return std::make_unique<TFSInternalHTML200>();
        case F::ImageNoAlt:
            return std::make_unique<TFSImageNoAlt>();
        case F::ImageNoTitle:
            return std::make_unique<TFSImageNoTitle>();
        case F::InternalImageMaxSize:
            return std::make_unique<TFSInternalImageMaxSize>();
        case F::InternalNoIncomingLinks:
            return std::make_unique<TFSInternalNoIncomingLinks>();
        case F::MaxInternalLinks:
            return std::make_unique<TFSMaxInternalLinks>();
        case F::MaxExternalLinks:
            return std::make_unique<TFSMaxExternalLinks>();
        case F::DupCanonical:
            return std::make_unique<TFSDupCanonical>();
        case F::NonCanonical:
            return std::make_unique<TFSNonCanonical>();
        case F::MinRatioTextHTML:
            return std::make_unique<TFSMinRatioTextHTML>();
        case F::RobotsFile:
            return std::make_unique<TFSRobotsFile>();
    }
    // Reached only when Filter holds a value outside the enumeration. The switch has no default,
    // so a compiler that warns about unhandled enumerators will point at a newly added filter
    // kind.
    return nullptr;
}

// The same copying step serves both statistics sets, and any set or store that is null is skipped,
// leaving its counters as they were.
void UpdateMetaStats(TPageModel& m) {
    auto copy = [](TStats* stats, THashedStorage* titles, THashedStorage* descriptions,
                   THashedStorage* contents) {
        if (!stats) return;
        // These numbers must match the counter column of the duplicate title, description and page
        // rows in kRows. Renumbering a row there without changing it here would show one total
        // under another caption.
        const std::pair<THashedStorage*, int> pairs[] = {{titles, 5}, {descriptions, 6}, {contents, 0}};
        for (auto [store, counter] : pairs) {
            if (!store) continue;
            // The lock ends with each pass of the loop, so two stores are never held locked
            // together by this function.
            TStorageLock lock(*store);
            stats->OnPage().SetValue(counter, store->TotalDupes());
        }
    };
    // With the canonical check off, the canonical statistics are not touched and keep their last
    // duplicate totals.
    if (m.Settings.CheckRelCanonical)
        copy(m.CanonicalStats.get(), m.TitleStorageRC.get(), m.DescriptionStorageRC.get(),
             m.ContentHashStorageRC.get());
    copy(m.PlainStats.get(), m.TitleStorage.get(), m.DescriptionStorage.get(), m.ContentHashStorage.get());
}

// ---- TSEOStatsTree ----

TSEOStatsTree::TSEOStatsTree(TTranslate translate) : translate_(std::move(translate)) {
    // The table has to begin with a section: a row placed before the first one would index
    // children_ with -1 converted to a huge unsigned number.
    int section = -1;
    for (const auto& d : kRows) {
        const int i = static_cast<int>(rows_.size());
        rows_.push_back({&d, d.Section ? -1 : section});
        // Every table entry gets a child list, even plain rows whose list stays empty, so
        // children_ can be indexed by the row number itself.
        children_.emplace_back();
        if (d.Section) {
            section = i;
            sections_.push_back(i);
        } else {
            children_[static_cast<std::size_t>(section)].push_back(i);
        }
    }
}

// Any negative parent means the top level. The reference points into the tree and is good as long
// as the tree lives.
const std::vector<int>& TSEOStatsTree::Children(int parent) const {
    return parent < 0 ? sections_ : children_[static_cast<std::size_t>(parent)];
}

// Returns row indexes in display order, so a view can repaint just those rows.
std::vector<int> TSEOStatsTree::Refresh(TStats& stats) {
    std::vector<int> changed;
    for (int i = 0; i < Count(); ++i) {
        TRow& r = rows_[static_cast<std::size_t>(i)];
        TIntegerCounters* c = CounterGroup(stats, r.Def->Group);
        // The null test must come first, because the last test calls into the group. A row skipped
        // here keeps whatever value it had before.
        if (!c || r.Def->Counter < 0 || r.Def->Counter >= c->Count()) continue;
        const std::int32_t v = c->GetValue(r.Def->Counter);
        // IsValue is tested along with the number, so a first count of 0 is still reported as
        // changed although Value already holds 0.
        if (r.IsValue && r.Value == v) continue;
        r.IsValue = true;
        r.Value = v;
        changed.push_back(i);
    }
    return changed;
}

// Only the counts go; the layout stays. The next Refresh then reports every row it can read as
// changed, even when the numbers are the same as before.
void TSEOStatsTree::Clear() {
    for (auto& r : rows_) {
        r.IsValue = false;
        r.Value = 0;
    }
}

std::string TSEOStatsTree::Caption(int row) const {
    const std::string key = Row(row).Def->Key;
    return translate_ ? translate_(key) : key;
}

// An unknown count gives an empty text, which keeps it apart from a real count of 0.
std::string TSEOStatsTree::FormatValue(int row, const TNumberFormat& format) const {
    const TRow& r = Row(row);
    return r.IsValue ? CountText(r.Value, std::nullopt, format) : std::string();
}

// For the missing-title row, no count gives imNotSet, 0 gives imOk and 3 gives imError.
TOVTreeInfoMode TSEOStatsTree::Bullet(int i) const {
    const TRow& r = Row(i);
    if (r.Def->Section || !r.IsValue || r.Value < 0) return imNotSet;
    return r.Value == 0 ? imOk : r.Def->Severity;
}

}  // namespace kes
