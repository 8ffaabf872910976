#pragma once
// Rules of the custom headers editor: which names a new row may offer and what is wrong with
// a row as typed.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/custom_headers.h"

namespace kes {

enum class THeaderRowState {
    Ok,
    BadName,   // empty or not a token: never sent
    BadValue,  // holds CR, LF or NUL: never sent
    Risky,     // sent, but replaces what the crawler sets itself and may break requests
};

THeaderRowState CheckHeaderRow(std::string_view name, std::string_view value);
// Host, Content-Length, TE and Upgrade, in any case.
bool IsRiskyHeaderName(std::string_view name);
// The language key of the message that explains a state ("" for Ok).
const char* HeaderRowStateKey(THeaderRowState state);
// The table's names, in table order, that no header of the list uses (exact match).
std::vector<std::string> HeaderNamesNotInUse(const TCustomHeaders& headers);

}  // namespace kes
