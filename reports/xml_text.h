#pragma once
// Text that goes into generated XML (workbook parts, sitemaps). Whatever a crawled page held,
// the result is well-formed XML 1.0 in UTF-8: bytes that are not UTF-8 become U+FFFD, the
// characters XML 1.0 forbids (controls other than TAB, LF and CR; U+FFFE, U+FFFF) are dropped
// or replaced, and the markup characters are escaped.
#include <string>
#include <string_view>

namespace kes {

enum class TXmlControlChars {
    Drop,     // controls below 32 (TAB, LF and CR too) are left out
    Percent,  // each is written "%" and two upper-case hex digits (CR and LF included)
};

// Appends s escaped for element content: "&", "<" and ">"; with quotes also '"' (attribute
// values).
void AppendXmlText(std::string& out, std::string_view s, TXmlControlChars controls = TXmlControlChars::Drop,
                   bool quotes = false);
std::string XmlText(std::string_view s, TXmlControlChars controls = TXmlControlChars::Drop,
                    bool quotes = false);

// A URL as sitemaps and other machine readers want it: every byte outside printable ASCII
// (non-ASCII UTF-8, controls, blanks) and the characters URIs do not allow (\ ^ ` { | } < > ")
// percent-encoded, an existing "%XX" kept, then escaped for
// XML. Bytes that are not UTF-8 are encoded as they stand.
void AppendXmlURL(std::string& out, std::string_view url);

}  // namespace kes
