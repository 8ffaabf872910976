#pragma once
// The query layer's reasons (a refused function, a syntax error, an engine that stopped) in the
// user's language. The layer composes them in English from a few sentence patterns, some
// nesting another reason ("invalid XQuery: reading the document … is refused: …"); each pattern
// is a key of the language files, so a reason built from a new part still has its known parts
// translated and the new part shown as written.
#include <string>
#include <string_view>

namespace kes {

std::string QueryReasonText(std::string_view reason);

}  // namespace kes
