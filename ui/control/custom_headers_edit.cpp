/*
 * Judges a header row from its name and value, turns the verdict into a message key, and lists the
 * table names still free to offer.
 */
#include "ui/control/custom_headers_edit.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kes {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Different lengths compare as unequal, so "Hostname" does not match "Host". The casts matter
    // because tolower is undefined for negative char values.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

bool IsRiskyHeaderName(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kRisky = {"Host", "Content-Length", "TE", "Upgrade"};
    return std::ranges::any_of(kRisky, [&](std::string_view r) { return EqualNoCase(r, name); });
}

// The first problem found decides: a "Host" row with an unacceptable value is BadValue, and Risky
// is reported only for a row that passes both checks.
THeaderRowState CheckHeaderRow(std::string_view name, std::string_view value) {
    if (!IsHeaderToken(name)) return THeaderRowState::BadName;
    if (!IsSafeHeaderValue(value)) return THeaderRowState::BadValue;
    if (IsRiskyHeaderName(name)) return THeaderRowState::Risky;
    return THeaderRowState::Ok;
}

const char* HeaderRowStateKey(THeaderRowState state) {
    switch (state) {
        case THeaderRowState::BadName:
            return "nameHeaderBadName";
        case THeaderRowState::BadValue:
            return "nameHeaderBadValue";
        case THeaderRowState::Risky:
            return "nameHeaderRisky";
        case THeaderRowState::Ok:
            break;
    }
    return "";
}

std::vector<std::string> HeaderNamesNotInUse(const TCustomHeaders& headers) {
    std::vector<std::string> out;
    for (const char* name : kCustomHeaderNames)
        if (headers.Find(name) < 0) out.emplace_back(name);
    return out;
}

}  // namespace kes
