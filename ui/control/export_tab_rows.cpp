/*
 * Supplies what an export needs from a result tab: its names, its column list, and row sources
 * that all answer through ISheetRows. For page tabs, the store and chain constructors first
 * collect pages into own_, while the view constructor uses the view it is given. All three then
 * end in Init, which settles the column list and builds the TPageViewRows that does the cell work.
 * The redirect and report sources instead read their list or report by reference on each call, so
 * that object must outlive them.
 */
#include "ui/control/export_tab_rows.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "crawler/chains.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/text_helpers.h"
#include "model/uri_item.h"
#include "reports/custom_report.h"
#include "ui/control/result_tabs.h"

namespace kes {

namespace {

// Run before a tab id is cast to uint8_t: unchecked, 256 would turn into tab 0 and -1 into 255.
bool validTab(int id) {
    return id >= 0 && id < kResultTabCount;
}

constexpr TFieldID kRowNo = 0x20001;
constexpr TFieldID kIndexingLinkColumn = 3;

}  // namespace

std::vector<int> ResultTabOrder() {
    std::vector<int> r;
    for (int i = 0; i < kResultTabCount; ++i) r.push_back(i);
    // Up to here r[i] equals i, so the two tab ids also serve as positions.
    std::swap(r[tabDashboard], r[tabAnalytics]);
    return r;
}

std::string ResultTabName(int tabID) {
    return TTabInfo::GetTabName(tabID);
}

std::string ResultTabFileName(int tabID) {
    return TabFileName(tabID);
}

TPageListFilterMode DefaultTabFilterMode(int tabID) {
    return TabFilterMode(tabID);
}

std::vector<TFieldID> DefaultTabFieldIDs(int tabID) {
    // Built once, on the first call; the language makes that initialization thread-safe, and later
    // calls only read the set.
    static const TPageFieldListSet defaults = [] {
        TPageFieldListSet set;
        InitPageFieldLists(set);
        return set;
    }();
    std::vector<TFieldID> ids;
    if (!validTab(tabID)) return ids;
    if (const TPageFieldList* l = defaults.GetPageFieldList(static_cast<std::uint8_t>(tabID)))
        for (int i = 0; i < l->Count(); ++i) ids.push_back(l->Item(i).FieldID());
    return ids;
}

const TPageFieldList* ExportTabFields(int tabID) {
    if (!validTab(tabID)) return nullptr;
    // The cast gives null when no list set is configured or it has another type, and the defaults
    // below take over. The settings' own list is returned, not a copy.
    if (auto* set = dynamic_cast<TPageFieldListSet*>(AppConfig().PageFieldListSet))
        if (const TPageFieldList* l = set->GetPageFieldList(static_cast<std::uint8_t>(tabID))) return l;
    static std::mutex m;
    static std::map<int, std::unique_ptr<TPageFieldList>> defaults;
    // Held over both lookup and filling, so two exports asking for the same tab cannot build it
    // twice. The returned pointer stays good after the unlock because entries are never removed or
    // replaced.
    std::lock_guard lock(m);
    // A tab asked for the first time gets a null entry here, which the next test takes as not
    // built yet.
    auto& l = defaults[tabID];
    if (!l) {
        l = std::make_unique<TPageFieldList>(static_cast<std::uint8_t>(tabID),
                                             static_cast<std::uint8_t>(DefaultTabFilterMode(tabID)));
        const auto ids = DefaultTabFieldIDs(tabID);
        l->Add(std::span<const TFieldID>(ids));
        l->Update();
    }
    return l.get();
}

TPageListFilterMode TabViewFilterMode(int tabID, const TPageFieldList& fields, bool linksSet) {
    switch (tabID) {
        // For these tabs the filter mode stored in the column list is ignored.
        case tabIndexing:
        case tabScraping:
            return linksSet ? fmHTML : fmInternalHTML;
        case tabPageSpeed:
            return fmPageSpeed;
        default:
            return static_cast<TPageListFilterMode>(fields.FilterMode());
    }
}

// ---- TTabSheetRows ---------------------------------------------------------------------------

TTabSheetRows::TTabSheetRows(const TFilteredPageList& store, int tabID, const TPageFieldList& fields,
                             bool linksSet)
    : tabID_(tabID) {
    const TPageListFilterMode mode = TabViewFilterMode(tabID, fields, linksSet);
    // The duplicates tab lists every kind of duplicate unless the store shows one kind.
    const TPageDupMode dup = tabID == tabDuplicates ? store.DupMode : dmNone;
    // Field and direction are copied before the first page is added, so own_ has the view's order
    // while it fills.
    own_.SetSortField(store.View().SortField());
    own_.SortInverted = store.View().SortInverted;
    store.Items().ForEach([&](TURIItem* p) {
        if (store.PassesViewAs(p, mode, dup)) own_.Add(p);
    });
    Init(own_, fields);
}

TTabSheetRows::TTabSheetRows(const TSimplePagesList& view, int tabID, const TPageFieldList& fields)
    : tabID_(tabID) {
    Init(view, fields);
}

TTabSheetRows::TTabSheetRows(const TCanonicalChains& chains, int tabID, const TPageFieldList& fields)
    : tabID_(tabID) {
    // Empty chains are skipped because they have no item 0: chains of 2, 0 and 3 items add two
    // pages. No sort field is set here, unlike in the store constructor.
    for (int i = 0; i < chains.ChainsCount(); ++i)
        if (const TCanonicalChainItem* c = chains.GetChain(i); c->ItemsCount() > 0)
            own_.Add(c->GetURIHTML(0));
    Init(own_, fields);
}

void TTabSheetRows::Init(const TSimplePagesList& view, const TPageFieldList& fields) {
    // Only the address is kept, so the caller's list must outlive this object. The headings tab
    // replaces it below with a list the object owns.
    fieldsInUse_ = &fields;
    if (tabID_ == tabHeadings) {
        // One text and length pair per occurrence, up to the deepest count of each level.
        headings_ = std::make_unique<TPageFieldList>(fields.TabIndex(), fields.FilterMode());
        headings_->Add({kRowNo, 0x10004});
        for (int level = 0; level < 6; ++level) {
            // At least one pair per level keeps a column for headings that no page has. With
            // counts 2, 5, 0, 0, 0, 0 the levels get 2+5+1+1+1+1 = 11 pairs, so 22 fields follow
            // the two leading ones.
            const int count = std::max(1, view.CalculateHTagCount(level));
            for (int i = 0; i < count; ++i) {
                // The occurrence number i tells apart the fields of one level, whose ids are
                // equal.
                headings_->Add(0x110000 | (ftText + fnum::H1 + level), i);
                headings_->Add(ftLength + fnum::H1 + level, i);
            }
        }
        headings_->Update();
        fieldsInUse_ = headings_.get();
    }
    // Comes last because it takes whichever column list was chosen above.
    rows_ = std::make_unique<TPageViewRows>(view, *fieldsInUse_);
}

bool TTabSheetRows::ColumnExported(int column) const {
    // The column is only marked as not exported; it still counts in ColumnCount, so the indexes of
    // later columns do not shift.
    if (tabID_ == tabIndexing && column == kIndexingLinkColumn) return false;
    return rows_->ColumnExported(column);
}

// ---- TRedirectChainRows ----------------------------------------------------------------------

TRedirectChainRows::TRedirectChainRows(const TSimpleRedirectList& list) : list_(list) {
    // A field added here also needs a case in CellText, or its cells stay empty.
    fields_.Add({kRowNo, 0x10004, 0x50004, 0x4001D, 0x20005, 0x10007, 0x10021});
    fields_.Update();
}

std::int64_t TRedirectChainRows::RowCount() const {
    return list_.Count();
}

ISheetRows::TRowInfo TRedirectChainRows::Row(std::int64_t row) const {
    const TSimpleRedirect* r = list_[static_cast<int>(row)];
    TRowInfo info;
    info.PageType = ptOther;
    info.HTTPS = r->URL.starts_with("https:") || r->URL.starts_with("HTTPS:");
    return info;
}

void TRedirectChainRows::CellText(std::int64_t row, int column, std::string& out) const {
    const TSimpleRedirect* r = list_[static_cast<int>(row)];
    // The caller may pass the same string for cell after cell; without clearing it, a field with
    // no case would repeat the previous text.
    out.clear();
    switch (BaseFieldID(fields_.Item(column).FieldID())) {
        case kRowNo:
            out = std::to_string(r->ChainNo);
            break;
        case MakeFieldID(ftText, fnum::URL):
            out = r->URL;
            break;
        case MakeFieldID(ftLength, fnum::URL):
            out = std::to_string(CharCount(r->URL));
            break;
        case fidHTTPS:
            // Asks Row, so the cell and the row's HTTPS flag cannot disagree.
            out.assign(1, Row(row).HTTPS ? '1' : '0');
            break;
        case MakeFieldID(ftInt, fnum::Code):
            out = std::to_string(r->Code);
            break;
        case MakeFieldID(ftText, fnum::Status):
            out = r->Status;
            break;
        case fidRedirectURL:
            out = r->RedirectURL;
            break;
        default:
            break;
    }
}

// ---- TCustomReportRows -----------------------------------------------------------------------

TCustomReportRows::TCustomReportRows(const TCustomReport& report) : report_(report) {
    ids_ = GetCustomReportFieldIDs(report.Mode);
    // This id is handled apart from page fields: ColumnCaption and ColumnField must test for it
    // before using an id as a page field.
    if (report.Mode == cstRedirResponce) ids_.push_back(kFieldRedirectTarget);
}

std::string TCustomReportRows::ColumnCaption(int column) const {
    const std::int32_t id = ids_[static_cast<std::size_t>(column)];
    if (id == kFieldRedirectTarget) return GetLangMsg("nameTargetURL");
    return TPageField(id).Name();
}

TFieldID TCustomReportRows::ColumnField(int column) const {
    const std::int32_t id = ids_[static_cast<std::size_t>(column)];
    // The target column is text; the writers know it by its type only.
    return id == kFieldRedirectTarget ? ftText : id;
}

std::int64_t TCustomReportRows::RowCount() const {
    return report_.Count();
}

ISheetRows::TRowInfo TCustomReportRows::Row(std::int64_t row) const {
    TRowInfo info;
    const TSourceTargetRec rec = report_.GetLinkRec(static_cast<int>(row));
    // A link record may have no target page; the row then keeps the defaults of TRowInfo.
    if (rec.TargetPage) {
        info.PageType = rec.TargetPage->GetPageType();
        info.HTTPS = rec.TargetPage->IsHTTPS();
        info.Internal = rec.TargetPage->IsInternal();
    }
    return info;
}

void TCustomReportRows::CellText(std::int64_t row, int column, std::string& out) const {
    out = report_.GetText(static_cast<int>(row), ids_[static_cast<std::size_t>(column)]);
}

}  // namespace kes
