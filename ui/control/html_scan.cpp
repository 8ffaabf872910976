/*
 * Cuts one line of HTML source into coloured spans with a small state machine. ScanHtmlLine
 * unpacks the incoming state into a mode and an element, then lets the current mode's case consume
 * characters or hand over to another mode until the line is used up, and packs both back into the
 * state. Lines therefore have to be scanned in order, each with the state the line before it left.
 * Plain text, spaces and "=" get no span, so gaps between spans are normal.
 */
#include "ui/control/html_scan.h"

#include <algorithm>
#include <string>

#include "html/html_raw_text.h"

namespace kes {

namespace {

// What the scanner is inside of. The state between lines keeps the mode in its low four bits and,
// above them, the element whose contents are being read (or whose start tag is being read, when
// those contents are not markup).
enum TMode : int { kText, kComment, kTag, kValueDouble, kValueSingle, kDeclaration, kRawText };
// Four bits hold modes 0 to 15; a mode added beyond that would run into the element's bits.
constexpr int kModeBits = 4;
// Pack does not mask the element, so its number must stay below 256: a larger one sets bits above
// these and the next line would take the state for a foreign one.
constexpr int kElementBits = 8;

// With element number 5 and kTag (2) this gives 5 * 16 + 2 = 82; ScanHtmlLine takes 82 apart into
// 2 and 5 again.
constexpr int Pack(int mode, THtmlElement raw) {
    return mode | (static_cast<int>(raw) << kModeBits);
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}
bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
// Defined by what ends a name, so digits, hyphens, colons and non-ASCII characters belong to it
// and "data-id" stays one span.
bool IsNameChar(char16_t c) {
    return !IsSpace(c) && c != u'>' && c != u'/' && c != u'=' && c != u'"' && c != u'\'' && c != u'<';
}

// The element of a start tag's name when its contents are not markup; heUnknown otherwise.
THtmlElement RawTextElement(std::u16string_view name) {
    std::string lower;
    for (const char16_t c : name) {
        // The first test also makes the narrowing below lossless. The second gives up at the 18th
        // character, so a long run of letters is not copied to its end.
        if (c > 0x7F || lower.size() > 16) return THtmlElement::heUnknown;
        lower += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
    }
    const THtmlElement e = HtmlElementByName(lower);
    return RawTextOf(e) == THtmlRawText::None ? THtmlElement::heUnknown : e;
}

// The character reference at line[i] == '&' as a span's end, i when there is none.
std::size_t EntityEnd(std::u16string_view line, std::size_t i) {
    // "&amp;" at 0 ends at 5 and "&#39;" also at 5. The name is not looked up in a list, and the
    // semicolon is optional: "&copy=" yields "&copy".
    const std::size_t n = line.size();
    std::size_t end = i + 1;
    if (end < n && line[end] == u'#') ++end;
    // Taken after the "#", so "&#" with nothing behind it counts as no reference.
    const std::size_t nameStart = end;
    while (end < n && (IsLetter(line[end]) || (line[end] >= u'0' && line[end] <= u'9'))) ++end;
    if (end == nameStart) return i;
    if (end < n && line[end] == u';') ++end;
    return end;
}

}  // namespace

std::vector<THtmlSpan> ScanHtmlLine(std::u16string_view line, THtmlScanState& state) {
    std::vector<THtmlSpan> spans;
    int mode = state & ((1 << kModeBits) - 1);
    // The element matters beyond raw text: a start tag such as script's may be split over lines,
    // and its ">" must still lead into raw text.
    auto raw = static_cast<THtmlElement>((state >> kModeBits) & ((1 << kElementBits) - 1));
    // Not a state of ours: plain text.
    if (state < 0 || (state >> (kModeBits + kElementBits)) != 0 || mode > kRawText ||
        (raw != THtmlElement::heUnknown && RawTextOf(raw) == THtmlRawText::None) ||
        (mode == kRawText && raw == THtmlElement::heUnknown)) {
        mode = kText;
        raw = THtmlElement::heUnknown;
    }
    const std::size_t n = line.size();
    std::size_t i = 0;
    bool afterEquals = false;  // an unquoted value follows
    // Empty spans are dropped, so a caller may pass EntityEnd's result unchecked when there is no
    // reference. For `<a href=/x>` the spans are "<a", "href", "/x" and ">", at 0, 3, 8 and 10.
    auto add = [&](std::size_t from, std::size_t to, THtmlToken kind) {
        if (to > from) spans.push_back({static_cast<int>(from), static_cast<int>(to - from), kind});
    };
    while (i < n) {
        switch (mode) {
            case kComment: {
                const std::size_t end = line.find(u"-->", i);
                const std::size_t stop = end == std::u16string_view::npos ? n : end + 3;
                add(i, stop, THtmlToken::Comment);
                i = stop;
                // Without an end on this line the mode stays, and the next line goes on inside the
                // comment.
                if (end != std::u16string_view::npos) mode = kText;
                break;
            }
            case kDeclaration: {
                const std::size_t end = line.find(u'>', i);
                const std::size_t stop = end == std::u16string_view::npos ? n : end + 1;
                add(i, stop, THtmlToken::Declaration);
                i = stop;
                if (end != std::u16string_view::npos) mode = kText;
                break;
            }
            case kValueDouble:
            case kValueSingle: {
                // i is already inside the value here; the opening quote was consumed by the tag
                // case, on an earlier line.
                const std::size_t end = line.find(mode == kValueDouble ? u'"' : u'\'', i);
                const std::size_t stop = end == std::u16string_view::npos ? n : end + 1;
                add(i, stop, THtmlToken::Value);
                i = stop;
                // Back into the tag, not to text: more attributes or the ">" may follow, and raw
                // is still needed there.
                if (end != std::u16string_view::npos) mode = kTag;
                break;
            }
            case kRawText: {
                // Only the end tag of the element ends its contents; in textarea and title a
                // character reference still counts.
                std::size_t end = FindRawTextEnd(line, i, HtmlElementName(raw), true);
                if (end == std::u16string_view::npos) end = n;
                // Contents of the other raw kind, such as a script, get no spans.
                if (RawTextOf(raw) == THtmlRawText::Escapable)
                    for (std::size_t a = line.find(u'&', i); a < end; a = line.find(u'&', a + 1)) {
                        const std::size_t entity = std::min(EntityEnd(line, a), end);
                        add(a, entity, THtmlToken::Entity);
                        a = std::max(a, entity - 1);
                    }
                // The end tag is left unread: the text case picks it up from here and colours it
                // like another closing tag.
                i = end;
                if (end < n) {
                    mode = kText;
                    raw = THtmlElement::heUnknown;
                }
                break;
            }
            case kTag: {
                const char16_t c = line[i];
                if (IsSpace(c)) {
                    // afterEquals survives spaces, so in "a = b" the b is still a value.
                    ++i;
                } else if (c == u'>' || (c == u'/' && i + 1 < n && line[i + 1] == u'>')) {
                    const std::size_t stop = c == u'>' ? i + 1 : i + 2;
                    add(i, stop, THtmlToken::Tag);
                    i = stop;
                    // Contents that are not markup follow, "/>" or not, as browsers read them.
                    mode = raw == THtmlElement::heUnknown ? kText : kRawText;
                    afterEquals = false;
                } else if (c == u'"' || c == u'\'') {
                    // Set before the search, so that a value without its closing quote on this
                    // line carries over to the next.
                    mode = c == u'"' ? kValueDouble : kValueSingle;
                    afterEquals = false;
                    // Starts one past the opening quote, which would otherwise be found as the
                    // closing one.
                    const std::size_t end = line.find(c, i + 1);
                    const std::size_t stop = end == std::u16string_view::npos ? n : end + 1;
                    add(i, stop, THtmlToken::Value);
                    i = stop;
                    if (end != std::u16string_view::npos) mode = kTag;
                } else if (c == u'=') {
                    afterEquals = true;
                    ++i;
                } else if (c == u'<') {
                    // A tag left open: the new one starts over.
                    mode = kText;
                    // Forgotten with the abandoned tag, or a later ">" would begin raw text. i
                    // stays put: the next pass reads this same "<" as text does.
                    raw = THtmlElement::heUnknown;
                    afterEquals = false;
                } else {
                    // A slash belongs to an unquoted value, as in href=/a/b, but ends an attribute
                    // name.
                    std::size_t end = i;
                    while (end < n && (IsNameChar(line[end]) || (afterEquals && line[end] == u'/'))) ++end;
                    // Without this step the loop would never leave the character.
                    if (end == i) end = i + 1;  // a stray '/'
                    add(i, end, afterEquals ? THtmlToken::Value : THtmlToken::Attribute);
                    afterEquals = false;
                    i = end;
                }
                break;
            }
            default: {  // text
                const std::size_t lt = line.find_first_of(u"<&", i);
                if (lt == std::u16string_view::npos) {
                    i = n;
                    break;
                }
                i = lt;
                if (line[i] == u'&') {
                    const std::size_t end = EntityEnd(line, i);
                    add(i, end, THtmlToken::Entity);
                    // When there is no reference, end equals i, and the scan must still move past
                    // the "&".
                    i = std::max(end, i + 1);
                    break;
                }
                const std::u16string_view rest = line.substr(i);
                // Tested before "<!", which it also matches: read as a declaration, a comment
                // would end at its first ">".
                if (rest.starts_with(u"<!--")) {
                    mode = kComment;
                    const std::size_t end = line.find(u"-->", i + 4);
                    const std::size_t stop = end == std::u16string_view::npos ? n : end + 3;
                    add(i, stop, THtmlToken::Comment);
                    i = stop;
                    if (end != std::u16string_view::npos) mode = kText;
                } else if (rest.starts_with(u"<!") || rest.starts_with(u"<?")) {
                    mode = kDeclaration;
                    const std::size_t end = line.find(u'>', i + 2);
                    const std::size_t stop = end == std::u16string_view::npos ? n : end + 1;
                    add(i, stop, THtmlToken::Declaration);
                    i = stop;
                    if (end != std::u16string_view::npos) mode = kText;
                } else {
                    const bool closing = rest.size() > 1 && rest[1] == u'/';
                    const std::size_t nameStart = i + (closing ? 2 : 1);
                    // "a < b", or a "<" that ends the line, opens no tag.
                    if (nameStart >= n || !IsLetter(line[nameStart])) {
                        ++i;  // a '<' in text
                        break;
                    }
                    std::size_t end = nameStart;
                    while (end < n && IsNameChar(line[end])) ++end;
                    const std::u16string_view name = line.substr(nameStart, end - nameStart);
                    // The span takes in the "<" or "</" with the name; the closing ">" gets its
                    // own from the tag case.
                    add(i, end, THtmlToken::Tag);
                    mode = kTag;
                    // An end tag never leads into raw text, so markup is read again after
                    // "</script>".
                    raw = closing ? THtmlElement::heUnknown : RawTextElement(name);
                    afterEquals = false;
                    i = end;
                }
                break;
            }
        }
    }
    state = Pack(mode, raw);
    return spans;
}

}  // namespace kes
