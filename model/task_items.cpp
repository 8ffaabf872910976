/*
 * Turns the small records passed between subsystems into display text: each GetStringByColumn maps
 * a numeric column id to one field, and helpers join search patterns, test a suffix and format
 * milliseconds. An id a record does not know gives an empty string, and so does a page pointer
 * that is null.
 */
#include "model/task_items.h"

#include "model/page_values.h"
#include "model/uri_item.h"

namespace kes {

std::string TBaseURLTaskInfo::URL() const {
    return item_ ? item_->URL() : std::string();
}

std::string TSourceTargetRec::GetStringByColumn(std::int32_t f) const {
    switch (f) {
        case 0x10004:
        case 0x10040:
            return SourcePage ? SourcePage->URL() : std::string();
        case 0x10041:
            return TargetPage ? TargetPage->URL() : std::string();
        case 0x20005:
            // Code is the answer the target holds at the time of the call, so the text follows a
            // later rescan of the target.
            return TargetPage ? std::to_string(TargetPage->Code) : std::string();
        default:
            return {};
    }
}

std::string TSelfLink::GetStringByColumn(std::int32_t f) const {
    switch (f) {
        case 0x10004:
            return HTMLPage ? HTMLPage->URL() : std::string();
        case 0x10060:
            return Anchor;
        case 0x10063:
            // The page's own address with LinkTo put straight after it, with no separator added
            // here.
            return HTMLPage ? HTMLPage->URL() + LinkTo : std::string();
        case 0x40062:
            return IsNoFollow ? "+" : "";
        default:
            return {};
    }
}

std::string TTEDRec::GetStringByColumn(std::int32_t f) const {
    switch (f) {
        case 0x10042:
            return Domain;
        case 0x20042:
            return std::to_string(LinksCount);
        default:
            return {};
    }
}

std::string TCustomSearchMatch::ColumnText(const std::vector<std::string>& patterns) const {
    std::string r;
    for (std::int8_t n : *this) {
        // Rule numbers are signed bytes, so the sign is tested before the cast to an index; with 3
        // patterns the numbers 0 to 2 pass.
        if (n < 0 || static_cast<std::size_t>(n) >= patterns.size()) continue;
        const std::string& p = patterns[static_cast<std::size_t>(n)];
        r = (!r.empty() && !p.empty()) ? r + ", " + p : p;
    }
    return r;
}

// Mind the order, suffix first. An empty suffix gives false here, where
// std::string_view::ends_with would give true.
bool EndsWithStr(std::string_view suffix, std::string_view text) {
    return !suffix.empty() && !text.empty() && text.size() >= suffix.size() &&
           text.substr(text.size() - suffix.size()) == suffix;
}

std::string MsToSecondsText(std::int32_t ms) {
    // Three decimals (1234 -> 1.234) with the user's decimal separator; the process locale
    // stays "C", so localeconv() would always give ".".
    std::string r;
    MsToSecondsInto(ms, r);
    return r;
}

}  // namespace kes
