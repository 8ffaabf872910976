#pragma once
// Words the program stored in the language of the day they were written, to be shown in
// today's.
#include <string_view>

namespace kes {

// True when text is the key's text in one of the language files found, or the English one.
bool IsKeyTextInAnyLanguage(std::string_view text, std::string_view key, std::string_view english);

}  // namespace kes
