/*
 * Holds the fixed table of result tabs and the list that records which of them are shown. A tab's
 * ID is its row in kTabs, which supplies the name, file name and filter mode, while TTabsList
 * keeps the order of the tab row and a Visible flag for each entry. InitTabs has to fill the list
 * before UpdateVisibility can apply a saved text, because that call only sets flags on entries
 * already there. InitPageFieldLists separately gives a column set its defaults, and the last
 * functions work out positions in the tab row.
 */
#include "ui/control/result_tabs.h"

#include <algorithm>
#include <charconv>

#include "foundation/lang_msg.h"
#include "model/page_field.h"
#include "ui/control/working_status.h"

namespace kes {
namespace {

// One row of kTabs. The row index is the tab ID, so a new tab belongs at the end, together with a
// higher kResultTabCount; inserting one in the middle would shift the IDs kept in saved settings.
struct TTabRow {
    const char* name;
    bool translated;  // a text key; names are looked up too
    const char* fileName;
    TPageListFilterMode filterMode;
};

// By tab ID. Dashboard and Analytics have no column list (their mode is never read).
constexpr TTabRow kTabs[kResultTabCount] = {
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

// Guards the lookups by ID in kTabs, so an ID from outside yields an empty text or a default mode
// instead of a read past the table.
bool InRange(int id) {
    return id >= 0 && id < kResultTabCount;
}

}  // namespace

std::string TTabInfo::GetTabName(int id) {
    if (!InRange(id)) return {};
    const TTabRow& t = kTabs[id];
    // Names the language file does not list ("H1-H6") stay as written.
    return GetLangMsg(t.name);
}

std::string TTabInfo::FileName() const {
    return TabFileName(ID);
}

std::string TabFileName(int id) {
    return InRange(id) ? kTabs[id].fileName : std::string();
}

void TTabsList::InitTabs() {
    // Clearing first lets the function be called again without doubling the tabs. It also destroys
    // the old entries, so pointers from GetTabInfo are no longer valid afterwards.
    items_.clear();
    for (int id = 0; id < kResultTabCount; ++id) Add(static_cast<std::uint8_t>(id));
    // Analytics comes before Dashboard in the tab row.
    std::swap(items_[tabDashboard], items_[tabAnalytics]);
}

// Searches by ID and not by position, as the two differ after InitTabs. The list keeps ownership
// of the entry; null means no such tab, which the callers below treat as hidden or ignore.
TTabInfo* TTabsList::GetTabInfo(int id) const {
    for (const auto& t : items_)
        if (t->ID == id) return t.get();
    return nullptr;
}

bool TTabsList::IsVisible(int id) const {
    const TTabInfo* t = GetTabInfo(id);
    return t && t->Visible;
}

void TTabsList::ShowTab(int id) {
    if (TTabInfo* t = GetTabInfo(id)) t->Visible = true;
}

void TTabsList::HideTab(int id) {
    if (TTabInfo* t = GetTabInfo(id)) t->Visible = false;
}

int TTabsList::VisibleCount() const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](const auto& t) { return t->Visible; }));
}

std::string TTabsList::GetVisibleColumnsAsString() const {
    std::string s;
    for (const auto& t : items_) {
        if (!t->Visible) continue;
        // The separator goes before each ID except the first, so the text has no trailing ";".
        if (!s.empty()) s += ';';
        s += std::to_string(t->ID);
    }
    return s;
}

// Reads what GetVisibleColumnsAsString writes. For example "0; 2;x;99" shows tabs 0 and 2: the
// space is trimmed, "x" is no number and 99 matches no entry. The order in the text does not
// reorder the tabs.
void TTabsList::UpdateVisibility(const std::string& text) {
    if (text.empty()) return;
    // All flags drop before any part is read, so a text with no usable ID, such as "x", leaves
    // every tab hidden.
    for (auto& t : items_) t->Visible = false;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t to = text.find(';', from);
        if (to == std::string::npos) to = text.size();
        int id = 0;
        const char* b = text.data() + from;
        const char* e = text.data() + to;
        while (b < e && *b == ' ') ++b;
        while (e > b && e[-1] == ' ') --e;
        auto [p, ec] = std::from_chars(b, e, id);
        // p == e demands that the whole part was read, so "2a" is ignored and not taken as 2. A
        // number too large for int is refused through ec.
        if (b < e && ec == std::errc() && p == e) ShowTab(id);
        // After the last part this steps to size + 1, which ends the loop; a trailing ";" just
        // gives one more empty part.
        from = to + 1;
    }
}

std::vector<int> TTabsList::VisibleIDs() const {
    std::vector<int> ids;
    for (const auto& t : items_)
        if (t->Visible) ids.push_back(t->ID);
    return ids;
}

TPageListFilterMode TabFilterMode(int id) {
    return InRange(id) ? kTabs[id].filterMode : fmAllLinks;
}

// Tabs 22 and 23 get no list, as they have no columns. The tab ID is passed beside the filter mode
// because modes repeat: tabs 6 and 16 share fmTitle.
void InitPageFieldLists(TPageFieldListSet& set) {
    set.Clear();
    auto add = [&](int tab, std::initializer_list<TFieldID> ids) {
        set.AddPageFieldList(static_cast<std::uint8_t>(tab), TabFilterMode(tab), ids);
    };
    add(0, {0x20001, 0x10004, 0x50004,  0x4001D,  0x20005,  0x10007,  0x10065,  0x10021,  0x10025, 0x10008,
            0x10037, 0x20012, 0x110009, 0x50009,  0x11000A, 0x5000A,  0x11000B, 0x5000B,  0x10023, 0x10024,
            0x10036, 0x20064, 0x11000C, 0x11000D, 0x11000E, 0x11000F, 0x110010, 0x110011, 0x20013, 0x20014,
            0x10015, 0x4001E, 0x20038,  0x2001F,  0x20020,  0x20017,  0x20018,  0x20016});
    add(1, {0x20001,  0x10004, 0x20005, 0x10007, 0x10065, 0x10021,  0x10025, 0x10008,  0x20012,  0x10023,
            0x10024,  0x20064, 0x10026, 0x10027, 0x10028, 0x110009, 0x50009, 0x11000A, 0x11000B, 0x11000C,
            0x11000D, 0x20013, 0x20014, 0x10015, 0x2001F, 0x20020,  0x20017, 0x20018,  0x20016});
    add(2, {0x20001, 0x10004, 0x20005, 0x10007, 0x10008, 0x10040});
    add(3, {0x20001, 0x10004, 0x50004, 0x4001D, 0x20005, 0x10007, 0x10008});
    add(4, {0x20001, 0x10004, 0x20017, 0x20018, 0x20016, 0x20005, 0x10021, 0x10007, 0x10008});
    add(5, {0x20001, 0x10004, 0x10065, 0x10023, 0x10024});
    add(6, {0x20001, 0x10004, 0x110009, 0x50009, 0x70009});
    add(7, {0x20001, 0x10004, 0x11000A, 0x5000A, 0x7000A});
    add(8, {0x20001, 0x10004, 0x11000B, 0x5000B});
    add(9, {0x20001, 0x10004});
    add(10, {0x20001, 0x10004, 0x20013, 0x20044, 0x20012, 0x20045, 0x40046});
    add(11, {0x20001, 0x10004, 0x10008, 0x20012, 0x10019, 0x1001A, 0x10040});
    add(12, {0x20001, 0x10004, 0x10008, 0x10040});
    add(13, {0x20001, 0x10004, 0x10008, 0x20012, 0x10040});
    add(14, {0x20001, 0x10004, 0x20005, 0x10022, 0x20012, 0x20013});
    add(15, {0x20001, 0x10004, 0x1001B, 0x20039, 0x10032, 0x10033});
    add(16, {0x20001, 0x10004, 0x20029, 0x40031, 0x30030});
    add(17, {0x20001, 0x10004, 0x20005, 0x20038, 0x2001F, 0x20020, 0x60034, 0x20035});
    add(18, {0x20001, 0x10004, 0x20005, 0x20050, 0x20052, 0x20053, 0x20054, 0x20055, 0x20056, 0x60057,
             0x20058, 0x20059, 0x2005A, 0x2005B, 0x2005C, 0x2005D});
    // Tab 20 is added before 19 here, so the order of the calls is not the order of the IDs.
    add(20, {0x20001, 0x10004});
    add(19, {0x20001, 0x10004, 0x10043});
    add(21, {0x20001, 0x10004, 0x20005, 0x2005E});
}

int WheelTabIndex(int current, int count, int direction) {
    if (count <= 0) return -1;
    // A position that no longer fits the row, such as -1 for no selection, restarts at the first
    // tab.
    if (current < 0 || current >= count) return 0;
    // With 5 tabs, turning down from 0 gives 4 and turning up from 4 gives 0. A direction of 0
    // counts as up.
    return direction < 0 ? (current == 0 ? count - 1 : current - 1)
                         : (current == count - 1 ? 0 : current + 1);
}

// count is the length after the removal. Taking position 2 out of five tabs calls this with 2 and
// 4 and selects 1; taking out position 4 selects 3, the new last.
int IndexAfterHiding(int removed, int count) {
    if (count <= 0) return -1;
    if (removed <= 0) return 0;
    if (removed >= count) return count - 1;
    return removed - 1;
}

bool TabChangeRefused(int workingStatus) {
    return workingStatus == wsAborting || workingStatus == wsLoadingDB || workingStatus == wsCompressingDB;
}

}  // namespace kes
