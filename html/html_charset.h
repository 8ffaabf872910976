// Character set of an HTML body and its conversion to UTF-8. The tokenizer reads UTF-8
// (or any ASCII-compatible bytes, for the meta scan); this layer decides what the body
// is written in and converts it, the way browsers pick an encoding:
// byte-order mark, Content-Type charset, first meta charset before </head>,
// UTF-8 when the bytes are valid UTF-8, windows-1252 otherwise.
#pragma once

#include <string>
#include <string_view>

namespace kes {

// Canonical WHATWG name of an encoding label ("latin1" -> "windows-1252"); case and
// surrounding blanks do not matter. Empty when the label names no encoding we decode.
std::string_view EncodingForLabel(std::string_view label);

// The charset parameter of a Content-Type value or of a meta content text
// ("text/html; charset=\"utf-8\"" -> "utf-8"); empty when there is none.
std::string ContentTypeCharset(std::string_view contentType);

// The charset the first meta element before </head> declares (<meta charset> or
// <meta http-equiv="Content-Type" content="...; charset=...">), trimmed and lower-cased,
// as written; empty when none does.
std::string FindMetaCharset(std::string_view body);

enum class TCharsetSource { csBOM, csHeader, csMeta, csUtf8Detected, csDefault };

struct TPageCharset {
    std::string Name;      // the label as the page gave it ("windows-1251"), or the encoding chosen
    std::string Encoding;  // canonical WHATWG name used to decode
    TCharsetSource Source = TCharsetSource::csDefault;
};

TPageCharset DetectPageCharset(std::string_view contentType, std::string_view body);

// Converts bytes in the named encoding (a label or canonical name) to UTF-8; bytes that do
// not decode become U+FFFD, and a leading byte-order mark of that encoding is dropped.
// False only when the encoding is unknown (out then holds the bytes made valid UTF-8).
bool ConvertToUtf8(std::string_view bytes, std::string_view encoding, std::string& out);

// The body as UTF-8 for the tokenizer: a view of body itself when it already is valid
// UTF-8 without a byte-order mark, else of storage holding the converted text.
std::string_view DecodeHtmlBody(std::string_view contentType, std::string_view body, std::string& storage,
                                TPageCharset* used = nullptr);

}  // namespace kes
