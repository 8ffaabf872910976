#include "ui/control/html_scan.h"

#include <algorithm>

namespace kes {

namespace {

// What the scanner is inside of; the tag being read may open script or style content.
enum TMode : int { kText, kComment, kTag, kValueDouble, kValueSingle, kDeclaration, kScript, kStyle };
enum TRaw : int { kRawNone, kRawScript, kRawStyle };

constexpr int Pack(int mode, int raw) {
    return mode | (raw << 4);
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}
bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsNameChar(char16_t c) {
    return !IsSpace(c) && c != u'>' && c != u'/' && c != u'=' && c != u'"' && c != u'\'' && c != u'<';
}
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
bool NameIs(std::u16string_view name, std::u16string_view lower) {
    if (name.size() != lower.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (Lower(name[i]) != lower[i]) return false;
    return true;
}
// The first "</name" at or after `from`, any case; npos when none.
std::size_t FindClosing(std::u16string_view line, std::size_t from, std::u16string_view name) {
    for (std::size_t i = line.find(u"</", from); i != std::u16string_view::npos; i = line.find(u"</", i + 1))
        if (i + 2 + name.size() <= line.size() && NameIs(line.substr(i + 2, name.size()), name)) return i;
    return std::u16string_view::npos;
}

}  // namespace

std::vector<THtmlSpan> ScanHtmlLine(std::u16string_view line, THtmlScanState& state) {
    std::vector<THtmlSpan> spans;
    int mode = state & 0xF;
    int raw = (state >> 4) & 0xF;
    if (mode > kStyle || raw > kRawStyle) mode = kText, raw = kRawNone;  // not a state of ours
    const std::size_t n = line.size();
    std::size_t i = 0;
    bool afterEquals = false;  // an unquoted value follows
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
                const std::size_t end = line.find(mode == kValueDouble ? u'"' : u'\'', i);
                const std::size_t stop = end == std::u16string_view::npos ? n : end + 1;
                add(i, stop, THtmlToken::Value);
                i = stop;
                if (end != std::u16string_view::npos) mode = kTag;
                break;
            }
            case kScript:
            case kStyle: {
                const std::size_t end = FindClosing(line, i, mode == kScript ? u"script" : u"style");
                if (end == std::u16string_view::npos) {
                    i = n;
                } else {
                    i = end;
                    mode = kText;
                }
                break;
            }
            case kTag: {
                const char16_t c = line[i];
                if (IsSpace(c)) {
                    ++i;
                } else if (c == u'>' || (c == u'/' && i + 1 < n && line[i + 1] == u'>')) {
                    const std::size_t stop = c == u'>' ? i + 1 : i + 2;
                    add(i, stop, THtmlToken::Tag);
                    i = stop;
                    // A self-closed script or style opens no content.
                    mode = c == u'>' && raw == kRawScript  ? kScript
                           : c == u'>' && raw == kRawStyle ? kStyle
                                                           : kText;
                    raw = kRawNone;
                    afterEquals = false;
                } else if (c == u'"' || c == u'\'') {
                    mode = c == u'"' ? kValueDouble : kValueSingle;
                    afterEquals = false;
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
                    raw = kRawNone;
                    afterEquals = false;
                } else {
                    std::size_t end = i;
                    while (end < n && (IsNameChar(line[end]) || (afterEquals && line[end] == u'/'))) ++end;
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
                    std::size_t end = i + 1;
                    if (end < n && line[end] == u'#') ++end;
                    const std::size_t nameStart = end;
                    while (end < n && (IsLetter(line[end]) || (line[end] >= u'0' && line[end] <= u'9')))
                        ++end;
                    if (end > nameStart) {
                        if (end < n && line[end] == u';') ++end;
                        add(i, end, THtmlToken::Entity);
                    }
                    i = std::max(end, i + 1);
                    break;
                }
                const std::u16string_view rest = line.substr(i);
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
                    if (nameStart >= n || !IsLetter(line[nameStart])) {
                        ++i;  // a '<' in text
                        break;
                    }
                    std::size_t end = nameStart;
                    while (end < n && IsNameChar(line[end])) ++end;
                    const std::u16string_view name = line.substr(nameStart, end - nameStart);
                    add(i, end, THtmlToken::Tag);
                    mode = kTag;
                    raw = closing                   ? kRawNone
                          : NameIs(name, u"script") ? kRawScript
                          : NameIs(name, u"style")  ? kRawStyle
                                                    : kRawNone;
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
