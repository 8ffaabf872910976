#pragma once
// Reading HTML source line by line for its colours: which stretches of a line are tag names,
// attribute names, attribute values, comments, declarations and character references. A line
// ends in a state the next line starts from (a comment, a tag or a quoted value may go on over
// several lines; the contents of script, style, textarea and title are not markup, by the rule
// the tokenizer reads pages with).
#include <cstdint>
#include <string_view>
#include <vector>

namespace kes {

enum class THtmlToken : std::uint8_t { Tag, Attribute, Value, Comment, Declaration, Entity };

struct THtmlSpan {
    int Start = 0;
    int Length = 0;
    THtmlToken Kind = THtmlToken::Tag;
    bool operator==(const THtmlSpan&) const = default;
};

// The state between lines; 0 is plain text, the state of the first line.
using THtmlScanState = int;

// The spans of one line (UTF-16, as the editor keeps it), in order; `state` is the state the
// line starts in and becomes the state it ends in.
std::vector<THtmlSpan> ScanHtmlLine(std::u16string_view line, THtmlScanState& state);

}  // namespace kes
