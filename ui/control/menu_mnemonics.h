#pragma once
// Access keys of a menu's items (the letter shown underlined, reached with Alt or within an open
// menu): one per item, none twice in one menu, in whatever language the captions are in.
#include <string>
#include <vector>

namespace kes {

struct TMnemonicItem {
    std::u32string caption;  // as shown, possibly with an '&' already placed
    char32_t preferred = 0;  // a letter wanted for this item, 0 for none
};

// The captions with one '&' placed in each. An item keeps the key it carries when no earlier
// item holds it; else it takes its preferred letter, else the first free letter that starts a
// word, else any free letter or digit. Keys compare without case. A caption without a free
// letter is given none. A literal '&' of a caption stays doubled.
std::vector<std::u32string> AssignMnemonics(const std::vector<TMnemonicItem>& items);

// The access key of a caption, lower-cased; 0 when it has none.
char32_t MnemonicOf(const std::u32string& caption);

// The caption without its access-key mark ("&&" gives one '&').
std::u32string StripMnemonic(const std::u32string& caption);

}  // namespace kes
