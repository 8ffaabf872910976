/*
 * Ties each index-check service to its alias, settings key and caption, keeps the chosen service
 * and its request link, and queues pages for the checking threads. Most text about a service comes
 * from the kProviders table through RowOf, and the settings choose a service by alias. The queue
 * is separate from the settings and has its own mutex. It uses page pointers just as keys and
 * never follows them, so a removed page may leave its pointer behind in items_.
 */
#include "foundation/index_checker_types.h"

namespace kes {

namespace {
struct ProviderRow {
    TIndexCheckerMode mode;
    const char* alias;
    const char* configKey;
    const char* caption;
};
// The services offered for index checks; the settings keep the last four.
constexpr ProviderRow kProviders[] = {
    {idxYD_XMLRiver, "yd_xmlriver", "YdXMLRiver", "Yandex (XMLRiver)"},
    {idxGL_XMLRiver, "gl_xmlriver", "GlXMLRiver", "Google (XMLRiver)"},
    {idxYD_XMLStock, "yd_xmlstock", "YdXMLStock", "Yandex (XMLStock)"},
    {idxGL_XMLStock, "gl_xmlstock", "GlXMLStock", "Google (XMLStock)"},
};
// Null for a mode without a row: the settings key and caption are then empty, while GetAlias goes
// on to its own switch.
const ProviderRow* RowOf(TIndexCheckerMode m) {
    for (const auto& r : kProviders)
        if (r.mode == m) return &r;
    return nullptr;
}
}  // namespace

std::string TIndexCheckerData::GetAlias() const {
    if (const auto* r = RowOf(Mode)) return r->alias;
    switch (Mode) {
        case idxYandex:
            return "yandex";
        case idxYD_Quorvin:
            return "yd_quorvin";
        case idxYD_SerpRiver:
            return "yd_serpriver";
        case idxGL_SerpRiver:
            return "gl_serpriver";
        case idxYD_XMLProxy:
            return "yd_xmlproxy";
        default:
            return {};
    }
}

std::string TIndexCheckerData::GetConfigKey() const {
    const auto* r = RowOf(Mode);
    return r ? r->configKey : std::string();
}

std::string TIndexCheckerData::Caption() const {
    const auto* r = RowOf(Mode);
    return r ? r->caption : std::string();
}

TIndexCheckerSettings::TIndexCheckerSettings() {
    for (auto m : {idxYD_XMLRiver, idxGL_XMLRiver, idxYD_XMLStock, idxGL_XMLStock}) items_.push_back({m, {}});
}

void TIndexCheckerSettings::AssignFrom(const TIndexCheckerSettings& Src) {
    if (&Src == this) return;
    // The choice is carried over by alias and looked up again in the copied items; with nothing
    // chosen in Src, or an alias not found, nothing is chosen here either.
    std::string alias = Src.CurrentChecker() ? Src.CurrentChecker()->GetAlias() : std::string();
    items_ = Src.items_;
    current_ = -1;
    if (!alias.empty()) TrySetCurrentChecker(alias);
}

void TIndexCheckerSettings::ClearLinks() {
    for (auto& i : items_) i.XMLLink.clear();
}

// The pointer leads into items_, so adding or removing items through Items() can make it invalid.
const TIndexCheckerData* TIndexCheckerSettings::CurrentChecker() const {
    return current_ >= 0 && current_ < static_cast<int>(items_.size()) ? &items_[current_] : nullptr;
}

std::string TIndexCheckerSettings::CurrentXMLLink() const {
    const auto* c = CurrentChecker();
    return c ? c->XMLLink : std::string();
}

// An unknown or empty alias leaves the earlier choice in place.
bool TIndexCheckerSettings::TrySetCurrentChecker(const std::string& Alias) {
    if (Alias.empty()) return false;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].GetAlias() == Alias) {
            current_ = static_cast<int>(i);
            return true;
        }
    return false;
}

TIndexCheckerData* TIndexCheckerSettings::FindByAlias(const std::string& Alias) {
    for (auto& i : items_)
        if (i.GetAlias() == Alias) return &i;
    return nullptr;
}

int MetricCodeOfColumn(std::int32_t fieldID) {
    switch (fieldID) {
        case 0x20050:
            return 1;
        case 0x20052:
            return 770;
        case 0x20053:
            return 771;  // Speed Index
        case 0x20054:
            return 772;
        case 0x20055:
            return 773;
        case 0x20056:
            return 774;
        case 0x60057:
            return 1031;
        default:
            break;
    }
    // Six consecutive columns map to consecutive codes: 0x20058 gives 520, 0x2005a gives 522 and
    // 0x2005d gives 525.
    if (fieldID >= 0x20058 && fieldID <= 0x2005d) return 520 + (fieldID - 0x20058);
    return -1;
}

void TIndexCheckQueue::Clear() {
    std::lock_guard lk(mutex_);
    items_.clear();
    waiting_.clear();
    passed_.clear();
    passedCount_ = 0;
}
void TIndexCheckQueue::Enqueue(TURIHTML* page) {
    std::lock_guard lk(mutex_);
    items_.push_back(page);
    // A page may be queued more than once, so its places are counted.
    ++waiting_[page];
}
bool TIndexCheckQueue::TryDequeue(TURIHTML*& page) {
    std::lock_guard lk(mutex_);
    // Skips places of removed pages until a live one turns up. With A, B, A queued and A removed,
    // passed_[A] is 2: the first call skips one A and returns B, the next skips the other and
    // returns false.
    while (!items_.empty()) {
        TURIHTML* p = items_.front();
        items_.pop_front();
        // A page taken out held the earliest places of its address: a page put in since comes after.
        if (const auto it = passed_.find(p); it != passed_.end()) {
            if (--it->second == 0) passed_.erase(it);
            --passedCount_;
            continue;
        }
        // Keeps waiting_ equal to the live places of each page, so a later RemovePages does not
        // pass over a place already handed out.
        if (const auto it = waiting_.find(p); it != waiting_.end() && --it->second == 0) waiting_.erase(it);
        page = p;
        return true;
    }
    return false;
}
std::size_t TIndexCheckQueue::Count() const {
    std::lock_guard lk(mutex_);
    // items_ still holds the places of removed pages: after A is removed from A, B, A this is 3 -
    // 2 = 1.
    return items_.size() - passedCount_;
}
std::size_t TIndexCheckQueue::RemovePages(const std::vector<const TURIHTML*>& pages) {
    std::lock_guard lk(mutex_);
    if (waiting_.empty()) return 0;
    for (const TURIHTML* p : pages) {
        const auto it = waiting_.find(p);
        if (it == waiting_.end()) continue;
        // Added to, not set: a page can be removed, queued again and removed again before its
        // older places are reached.
        passed_[p] += it->second;
        passedCount_ += it->second;
        // Also makes a page listed twice in pages harmless, since its second lookup finds nothing.
        waiting_.erase(it);
    }
    return pages.size();
}

}  // namespace kes
