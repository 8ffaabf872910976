/*
 * Chooses and reads the '&' marks in menu captions. AssignMnemonics strips each caption with
 * StripMnemonic, picks positions in the plain text and lets Marked write the '&' back, so
 * positions always refer to stripped text. MarkedAt supplies such a position for a mark already
 * present. Keys are compared through Look, which folds case first and then letters drawn alike.
 */
#include "ui/control/menu_mnemonics.h"

#include <algorithm>
#include <string_view>

namespace kes {

namespace {

// Simple case folding by fixed offsets for Latin, Cyrillic and Greek ranges; other characters come
// back unchanged. The range from 0x400 lies 80 below its lower case, so 0x401 gives 0x451, while
// the other ranges use 32.
char32_t Lower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    return c;
}

// The letter a key looks like: Cyrillic and Greek letters drawn as a Latin one (in either case)
// count as that letter, so a menu never underlines a Cyrillic "С" beside a Latin "C".
char32_t Look(char32_t c) {
    struct TAlike {
        char32_t letter, latin;
    };
    // Keys are lower-case forms, because Look folds case before searching. The lookup is a single
    // step, so each right-hand value must already be the final form.
    static constexpr TAlike kAlike[] = {
        {0x430, U'a'}, {0x432, U'b'}, {0x435, U'e'}, {0x451, U'e'}, {0x43A, U'k'}, {0x43C, U'm'},
        {0x43D, U'h'}, {0x43E, U'o'}, {0x440, U'p'}, {0x441, U'c'}, {0x442, U't'}, {0x443, U'y'},
        {0x445, U'x'}, {0x456, U'i'}, {0x457, U'i'}, {0x458, U'j'}, {0x455, U's'}, {0x437, U'3'},
        {0x3B1, U'a'}, {0x3B2, U'b'}, {0x3B5, U'e'}, {0x3B6, U'z'}, {0x3B7, U'h'}, {0x3B9, U'i'},
        {0x3BA, U'k'}, {0x3BC, U'm'}, {0x3BD, U'n'}, {0x3BF, U'o'}, {0x3C1, U'p'}, {0x3C4, U't'},
        {0x3C5, U'y'}, {0x3C7, U'x'}, {U'0', U'o'},
    };
    const char32_t l = Lower(c);
    for (const TAlike& a : kAlike)
        if (a.letter == l) return a.latin;
    return l;
}

bool IsKeyChar(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x3FF) ||
           (c >= 0x400 && c <= 0x4FF);
}

// The position in the stripped caption of its marked key, or npos.
std::size_t MarkedAt(const std::u32string& caption) {
    // Counts characters as StripMnemonic would emit them, a doubled '&' being one. In "A&&B&C" the
    // mark is met with plain at 3, which is the C of "A&BC".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < caption.size(); ++i, ++plain) {
        if (caption[i] != U'&') continue;
        if (i + 1 < caption.size() && caption[i + 1] == U'&') {
            ++i;  // a literal '&'
            continue;
        }
        // An '&' at the very end has no letter to mark, so it does not count.
        if (i + 1 < caption.size()) return plain;
    }
    return std::u32string::npos;
}

// Reverses StripMnemonic: literal ampersands are doubled again so they are not read as marks. With
// npos for at, no index matches and no mark is written.
std::u32string Marked(const std::u32string& plain, std::size_t at) {
    std::u32string out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i == at) out += U'&';
        out += plain[i];
        if (plain[i] == U'&') out += U'&';
    }
    return out;
}

}  // namespace

std::u32string StripMnemonic(const std::u32string& caption) {
    std::u32string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == U'&') {
            if (i + 1 < caption.size() && caption[i + 1] == U'&') {
                out += U'&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

// The dots are removed wherever they stand, and trailing spaces go last because removing dots can
// expose them: "Open ..." becomes "Open".
std::u32string MenuCaptionAsTitle(const std::u32string& caption) {
    std::u32string out = StripMnemonic(caption);
    for (const std::u32string_view dots : {std::u32string_view(U"..."), std::u32string_view(U"\u2026")})
        for (std::size_t at = out.find(dots); at != std::u32string::npos; at = out.find(dots, at))
            out.erase(at, dots.size());
    while (!out.empty() && out.back() == U' ') out.pop_back();
    return out;
}

bool MnemonicsLookAlike(char32_t a, char32_t b) {
    return Look(a) == Look(b);
}

char32_t MnemonicOf(const std::u32string& caption) {
    const std::size_t at = MarkedAt(caption);
    if (at == std::u32string::npos) return 0;
    const std::u32string plain = StripMnemonic(caption);
    // Returns the letter itself in lower case, not its Look form, so a Cyrillic key stays
    // Cyrillic; compare two results with MnemonicsLookAlike.
    return at < plain.size() ? Lower(plain[at]) : 0;
}

std::vector<std::u32string> AssignMnemonics(const std::vector<TMnemonicItem>& items) {
    constexpr std::size_t none = std::u32string::npos;
    // Holds Look forms only; isFree folds its argument the same way before searching.
    std::vector<char32_t> taken;
    auto isFree = [&taken](char32_t c) {
        return IsKeyChar(c) && std::find(taken.begin(), taken.end(), Look(c)) == taken.end();
    };
    std::vector<std::u32string> plain;
    for (const TMnemonicItem& item : items) plain.push_back(StripMnemonic(item.caption));
    std::vector<std::size_t> at(items.size(), none);
    // Rounds over all items, so a key already shown or a wanted letter is not taken first by an
    // earlier item's guess: keys carried, letters preferred, word starts, any letter.
    for (int round = 0; round < 4; ++round) {
        for (std::size_t k = 0; k < items.size(); ++k) {
            // A key given in an earlier round is final.
            if (at[k] != none) continue;
            const std::u32string& p = plain[k];
            std::size_t pick = none;
            if (round == 0) {
                if (const std::size_t kept = MarkedAt(items[k].caption); kept < p.size() && isFree(p[kept]))
                    pick = kept;
            } else {
                for (std::size_t i = 0; i < p.size() && pick == none; ++i) {
                    // A word starts at the first character or after one that is not a key
                    // character. With "Copy" and "&Close", the second keeps C in round 0; "Copy"
                    // finds its only word start taken and gets "C&opy" in the last round.
                    const bool fits =
                        round == 1   ? items[k].preferred != 0 && Lower(p[i]) == Lower(items[k].preferred)
                        : round == 2 ? i == 0 || !IsKeyChar(p[i - 1])
                                     : true;
                    if (fits && isFree(p[i])) pick = i;
                }
            }
            if (pick != none) {
                at[k] = pick;
                taken.push_back(Look(p[pick]));
            }
        }
    }
    std::vector<std::u32string> out;
    out.reserve(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) out.push_back(Marked(plain[k], at[k]));
    return out;
}

}  // namespace kes
