#pragma once
// The text lookup every user-visible text goes through: the key's text in the current
// language, else the key itself.
#include <string>
#include <string_view>

namespace kes {

std::string GetLangMsg(std::string_view key);

}  // namespace kes
