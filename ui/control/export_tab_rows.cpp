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

namespace kes {

namespace {

struct TTabRec {
    const char* Name;
    bool Translated;
    const char* FileName;
    TPageListFilterMode Mode;
};

// By tab ID.
constexpr TTabRec kTabs[] = {
    {"nameAllLinks", true, "all_links", fmAllLinks},
    {"Internal", true, "internal", fmInternalLinks},
    {"External", true, "external", fmExternalLinks},
    {"Protocol", true, "protocol", fmProtocol},
    {"nameResponseTime", true, "response time", fmRespondTime},
    {"MetaRobots", false, "meta_robots", fmMetaRobots},
    {"Title", false, "title", fmTitle},
    {"Description", false, "description", fmDescription},
    {"Keywords", false, "keywords", fmKeywords},
    {"H1-H6", false, "h1_h6", fmH},
    {"Content", true, "content", fmContent},
    {"nameImages", true, "images", fmImages},
    {"nameVideo", true, "video", fmVideo},
    {"nameDocs", true, "documents", fmDocuments},
    {"nameDupes", true, "duplicates", fmDups},
    {"Media / HREFLANG", false, "hreflang", fmHrefLang},
    {"nameIndexing", true, "indexing", fmTitle},
    {"PageRank", false, "page_rank", fmPageRank},
    {"Page Speed", false, "page_speed", fmInternalHTML},
    {"Custom Search", false, "custom_search", fmCustomSearch},
    {"Custom Filters", false, "custom_filters", fmPageRank},
    {"nameScrap", true, "custom_extraction", fmInternalHTML},
    {"nameDashBoard", true, "dashboard", fmAllLinks},
    {"nameAnalytics", true, "analytics", fmAllLinks},
};
constexpr int kTabCount = static_cast<int>(std::size(kTabs));

bool validTab(int id) {
    return id >= 0 && id < kTabCount;
}

constexpr TFieldID kRowNo = 0x20001;
constexpr TFieldID kIndexingLinkColumn = 3;

}  // namespace

std::vector<int> ResultTabOrder() {
    std::vector<int> r;
    for (int i = 0; i < kTabCount; ++i) r.push_back(i);
    std::swap(r[tabDashboard], r[tabAnalytics]);
    return r;
}

std::string ResultTabName(int tabID) {
    if (!validTab(tabID)) return {};
    const auto& t = kTabs[tabID];
    return t.Translated ? GetLangMsg(t.Name) : std::string(t.Name);
}

std::string ResultTabFileName(int tabID) {
    return validTab(tabID) ? kTabs[tabID].FileName : std::string();
}

TPageListFilterMode DefaultTabFilterMode(int tabID) {
    return validTab(tabID) ? kTabs[tabID].Mode : fmAllLinks;
}

std::vector<TFieldID> DefaultTabFieldIDs(int tabID) {
    switch (tabID) {
        case tabAllLinks:
            return {0x20001,  0x10004,  0x50004,  0x4001D,  0x20005,  0x10007, 0x10065,  0x10021,
                    0x10025,  0x10008,  0x10037,  0x20012,  0x110009, 0x50009, 0x11000A, 0x5000A,
                    0x11000B, 0x5000B,  0x10023,  0x10024,  0x10036,  0x20064, 0x11000C, 0x11000D,
                    0x11000E, 0x11000F, 0x110010, 0x110011, 0x20013,  0x20014, 0x10015,  0x4001E,
                    0x20038,  0x2001F,  0x20020,  0x20017,  0x20018,  0x20016};
        case tabInternal:
            return {0x20001, 0x10004,  0x20005,  0x10007,  0x10065,  0x10021, 0x10025, 0x10008,
                    0x20012, 0x10023,  0x10024,  0x20064,  0x10026,  0x10027, 0x10028, 0x110009,
                    0x50009, 0x11000A, 0x11000B, 0x11000C, 0x11000D, 0x20013, 0x20014, 0x10015,
                    0x2001F, 0x20020,  0x20017,  0x20018,  0x20016};
        case tabExternal:
            return {0x20001, 0x10004, 0x20005, 0x10007, 0x10008, 0x10040};
        case tabProtocol:
            return {0x20001, 0x10004, 0x50004, 0x4001D, 0x20005, 0x10007, 0x10008};
        case tabResponseTime:
            return {0x20001, 0x10004, 0x20017, 0x20018, 0x20016, 0x20005, 0x10021, 0x10007, 0x10008};
        case tabMetaRobots:
            return {0x20001, 0x10004, 0x10065, 0x10023, 0x10024};
        case tabTitle:
            return {0x20001, 0x10004, 0x110009, 0x50009, 0x70009};
        case tabDescription:
            return {0x20001, 0x10004, 0x11000A, 0x5000A, 0x7000A};
        case tabKeywords:
            return {0x20001, 0x10004, 0x11000B, 0x5000B};
        case tabHeadings:
            return {0x20001, 0x10004};
        case tabContent:
            return {0x20001, 0x10004, 0x20013, 0x20044, 0x20012, 0x20045, 0x40046};
        case tabImages:
            return {0x20001, 0x10004, 0x10008, 0x20012, 0x10019, 0x1001A, 0x10040};
        case tabVideo:
            return {0x20001, 0x10004, 0x10008, 0x10040};
        case tabDocuments:
            return {0x20001, 0x10004, 0x10008, 0x20012, 0x10040};
        case tabDuplicates:
            return {0x20001, 0x10004, 0x20005, 0x10022, 0x20012, 0x20013};
        case tabMediaHreflang:
            return {0x20001, 0x10004, 0x1001B, 0x20039, 0x10032, 0x10033};
        case tabIndexing:
            return {0x20001, 0x10004, 0x20029, 0x40031, 0x30030};
        case tabPageRank:
            return {0x20001, 0x10004, 0x20005, 0x20038, 0x2001F, 0x20020, 0x60034, 0x20035};
        case tabPageSpeed:
            return {0x20001, 0x10004, 0x20005, 0x20050, 0x20052, 0x20053, 0x20054, 0x20055,
                    0x20056, 0x60057, 0x20058, 0x20059, 0x2005A, 0x2005B, 0x2005C, 0x2005D};
        case tabCustomSearch:
            return {0x20001, 0x10004, 0x10043};
        case tabCustomFilters:
            return {0x20001, 0x10004};
        case tabScraping:
            return {0x20001, 0x10004, 0x20005, 0x2005E};
        default:
            return {};
    }
}

const TPageFieldList* ExportTabFields(int tabID) {
    if (!validTab(tabID)) return nullptr;
    if (auto* set = dynamic_cast<TPageFieldListSet*>(AppConfig().PageFieldListSet))
        if (const TPageFieldList* l = set->GetPageFieldList(static_cast<std::uint8_t>(tabID))) return l;
    static std::mutex m;
    static std::map<int, std::unique_ptr<TPageFieldList>> defaults;
    std::lock_guard lock(m);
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

void TTabSheetRows::Init(const TSimplePagesList& view, const TPageFieldList& fields) {
    fieldsInUse_ = &fields;
    if (tabID_ == tabHeadings) {
        // One text and length pair per occurrence, up to the deepest count of each level.
        headings_ = std::make_unique<TPageFieldList>(fields.TabIndex(), fields.FilterMode());
        headings_->Add({kRowNo, 0x10004});
        for (int level = 0; level < 6; ++level) {
            const int count = std::max(1, view.CalculateHTagCount(level));
            for (int i = 0; i < count; ++i) {
                headings_->Add(0x110000 | (ftText + fnum::H1 + level), i);
                headings_->Add(ftLength + fnum::H1 + level, i);
            }
        }
        headings_->Update();
        fieldsInUse_ = headings_.get();
    }
    rows_ = std::make_unique<TPageViewRows>(view, *fieldsInUse_);
}

bool TTabSheetRows::ColumnExported(int column) const {
    if (tabID_ == tabIndexing && column == kIndexingLinkColumn) return false;
    return rows_->ColumnExported(column);
}

// ---- TRedirectChainRows ----------------------------------------------------------------------

TRedirectChainRows::TRedirectChainRows(const TSimpleRedirectList& list) : list_(list) {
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
