#pragma once
// Elements whose contents are not markup, read as browsers read them: script, style, textarea and
// title run to their own end tag, even when their start tag ends in "/>". The tokenizer, the
// source editor's folds and its colours all read HTML by this one rule.
#include <cstddef>
#include <string_view>

#include "html/html_tokenizer.h"

namespace kes {

enum class THtmlRawText : std::uint8_t {
    None,       // contents are markup
    Raw,        // script, style: nothing in them is decoded
    Escapable,  // textarea, title: character references count, tags do not
};

THtmlRawText RawTextOf(THtmlElement element);
// The lower-case name of a known element; empty for heUnknown.
std::string_view HtmlElementName(THtmlElement element);

// Where the contents of a raw-text element named lowerName, starting at from, end: at the first
// "</name" (any case) followed by whitespace, '/' or '>'. A "</name" right at the end of text
// ends them only when endGoesOn says the text goes on with a line break (a line of an editor).
// npos when the contents run on past the text.
template <class Char>
std::size_t FindRawTextEnd(std::basic_string_view<Char> text, std::size_t from, std::string_view lowerName,
                           bool endGoesOn) {
    const std::size_t n = text.size();
    const std::size_t len = lowerName.size();
    for (std::size_t lt = text.find(Char('<'), from); lt != std::basic_string_view<Char>::npos && lt + 1 < n;
         lt = text.find(Char('<'), lt + 1)) {
        if (text[lt + 1] != Char('/')) continue;
        const std::size_t after = lt + 2 + len;
        if (after > n) return std::basic_string_view<Char>::npos;
        bool same = true;
        for (std::size_t k = 0; k < len && same; ++k) {
            Char c = text[lt + 2 + k];
            if (c >= Char('A') && c <= Char('Z')) c = static_cast<Char>(c - Char('A') + Char('a'));
            same = c == static_cast<Char>(lowerName[k]);
        }
        if (!same) continue;
        if (after == n) {
            if (endGoesOn) return lt;
            continue;
        }
        const Char e = text[after];
        if (e == Char(' ') || e == Char('\t') || e == Char('\n') || e == Char('\f') || e == Char('\r') ||
            e == Char('/') || e == Char('>'))
            return lt;
    }
    return std::basic_string_view<Char>::npos;
}

}  // namespace kes
