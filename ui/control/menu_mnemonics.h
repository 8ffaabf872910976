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
// word, else any free letter or digit. Keys compare without case and by the letter they look
// like (a Cyrillic "С" is taken once a Latin "C" is). A caption without a free letter is given
// none. A literal '&' of a caption stays doubled.
std::vector<std::u32string> AssignMnemonics(const std::vector<TMnemonicItem>& items);

// Two keys a user could not tell apart underlined in a menu (same letter in either case, or
// letters of two alphabets drawn alike).
bool MnemonicsLookAlike(char32_t a, char32_t b);

// The access key of a caption, lower-cased; 0 when it has none.
char32_t MnemonicOf(const std::u32string& caption);

// The caption without its access-key mark ("&&" gives one '&').
std::u32string StripMnemonic(const std::u32string& caption);

// A menu caption reused as the title of the window it opens: without its access-key mark and
// without the dots that say a window follows ("Application &website..." gives "Application
// website").
std::u32string MenuCaptionAsTitle(const std::u32string& caption);

}  // namespace kes
