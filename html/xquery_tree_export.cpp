/*
 * Turns an HTML tree into XML text and, in the same walk, lists its elements so that a position in
 * the list names a tree node. ExportXQueryTree goes through the nodes without recursion, following
 * the children, next and parent links, so a deeply nested page does not use up the stack. The
 * helpers above it decide which names XML can carry and escape text and attribute values. An
 * element with an unusable name fails the export, while an attribute with one is left out.
 */
#include "html/xquery_tree_export.h"

#include <libxml/tree.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace kes {

namespace {

// A page larger than this as XML is not sent to the helper.
constexpr size_t kMaxXmlBytes = 64u << 20;

// The wrapper has no entry in the element list, so positions match only if the reader of the XML
// does not count it.
const char* const kWrapperOpen = "<kestrova-wrapper>";
const char* const kWrapperClose = "</kestrova-wrapper>";

bool NameStart(unsigned char c) {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters; they pass without being decoded.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool NameChar(unsigned char c) {
    return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool IsNcName(std::string_view s) {
    if (s.empty() || !NameStart(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!NameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// A name as XML takes it: its prefix (empty when none) when valid, nothing otherwise.
std::optional<std::string_view> NamePrefix(std::string_view name) {
    // Splits at the first colon: "svg:path" gives "svg" and "path" gives an empty prefix. "a:b:c"
    // is refused because its local part "b:c" still holds a colon, and ":x" because its prefix is
    // empty.
    size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return IsNcName(name) ? std::optional(std::string_view()) : std::nullopt;
    std::string_view prefix = name.substr(0, colon), local = name.substr(colon + 1);
    if (!IsNcName(prefix) || !IsNcName(local)) return std::nullopt;
    return prefix;
}

// Characters XML 1.0 refuses become U+FFFD; in attributes, quotes and line breaks are kept
// as references so that the parser returns them unchanged.
void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // A continue here means the character has been written as a reference; a break lets it go
        // on to the checks below the switch. A carriage return is always written as a reference,
        // since an XML parser turns a plain one into a line feed.
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '\r':
                out += "&#13;";
                continue;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    continue;
                }
                break;
            case '\n':
                if (attribute) {
                    out += "&#10;";
                    continue;
                }
                break;
            case '\t':
                if (attribute) {
                    out += "&#9;";
                    continue;
                }
                break;
            default:
                break;
        }
        if (c < 0x20 && c != '\n' && c != '\t') {
            out += "\xEF\xBF\xBD";
        } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xBE ||
                    static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
            out += "\xEF\xBF\xBD";  // U+FFFE, U+FFFF
            // Skips the other two bytes of the character, so the three become one U+FFFD.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string_view Text(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Joins the content of the attribute's child nodes. One without children, such as a bare
// "disabled", gives an empty string and is written as disabled="".
std::string AttributeValue(xmlAttrPtr a) {
    std::string v;
    for (xmlNodePtr c = a->children; c; c = c->next)
        if (c->content) v += reinterpret_cast<const char*>(c->content);
    return v;
}

}  // namespace

// elements is reset but out is only appended to, so out should come in empty: the wrapper, when
// needed, goes in front of all it holds. On failure both keep what was written up to then. A null
// document gives no XML and a single null entry.
bool ExportXQueryTree(xmlDocPtr doc, std::string& out, std::vector<xmlNodePtr>& elements,
                      std::string& error) {
    // Entry 0 is the document, so the first element gets position 1: html, head and body in a
    // plain page are 1, 2 and 3.
    elements.assign(1, reinterpret_cast<xmlNodePtr>(doc));
    int topElements = 0;
    std::vector<std::string_view> names, prefixes;
    xmlNodePtr n = doc ? doc->children : nullptr;
    while (n) {
        bool descend = false;
        switch (n->type) {
            case XML_ELEMENT_NODE: {
                std::string_view name = Text(n->name);
                auto prefix = NamePrefix(name);
                if (!prefix) {
                    error = "the page has an element that XML cannot name: <" +
                            std::string(name.substr(0, 40)) + ">";
                    return false;
                }
                if (n->parent == reinterpret_cast<xmlNodePtr>(doc)) ++topElements;
                elements.push_back(n);
                out += '<';
                out += name;
                names.clear();
                prefixes.clear();
                // The prefix xml is bound by the XML standard itself and needs no declaration.
                if (!prefix->empty() && *prefix != "xml") prefixes.push_back(*prefix);
                for (xmlAttrPtr a = n->properties; a; a = a->next) {
                    std::string_view an = Text(a->name);
                    auto ap = NamePrefix(an);
                    // Namespace declarations of an HTML page would move its elements out of
                    // the no-namespace names the rules use.
                    if (!ap || an == "xmlns" || *ap == "xmlns") continue;
                    // XML refuses an element with the same attribute twice, so the first one is
                    // kept.
                    if (std::find(names.begin(), names.end(), an) != names.end()) continue;
                    names.push_back(an);
                    if (!ap->empty() && *ap != "xml" &&
                        std::find(prefixes.begin(), prefixes.end(), *ap) == prefixes.end())
                        prefixes.push_back(*ap);
                    out += ' ';
                    out += an;
                    out += "=\"";
                    AppendEscaped(out, AttributeValue(a), true);
                    out += '"';
                }
                // A prefix the HTML page used without declaring it gets a name of its own.
                for (auto p : prefixes) {
                    out += " xmlns:";
                    out += p;
                    out += "=\"urn:x-html-prefix:";
                    out += p;
                    out += '"';
                }
                if (n->children) {
                    out += '>';
                    descend = true;
                } else {
                    out += "/>";
                }
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                // Text beside the root element has no place in XML.
                if (n->parent != reinterpret_cast<xmlNodePtr>(doc))
                    AppendEscaped(out, Text(n->content), false);
                break;
            case XML_COMMENT_NODE: {
                std::string c(Text(n->content));
                // XML allows no "--" inside a comment and no "-" right before its end. Searching
                // again from p catches runs: "a---b" becomes "a- --b", then "a- - -b".
                for (size_t p = c.find("--"); p != std::string::npos; p = c.find("--", p))
                    c.insert(p + 1, " ");
                if (!c.empty() && c.back() == '-') c += ' ';
                out += "<!--";
                AppendEscaped(out, c, false);
                out += "-->";
                break;
            }
            default:
                break;
        }
        // Checked after every node, so the text can pass the limit by one node's output before the
        // walk stops.
        if (out.size() > kMaxXmlBytes) {
            error = "the page is too large for the XPath 3.1/XQuery engine (over 64 MB as XML)";
            return false;
        }
        if (descend) {
            n = n->children;
            continue;
        }
        // Climbs while there is no next sibling, closing each element whose last child is done.
        // After the last li of a ul followed by a p, this writes the end tag of ul and goes on to
        // the p. Reaching a parent that is no element, such as the document, ends the walk.
        while (n && !n->next) {
            n = n->parent;
            if (!n || n->type != XML_ELEMENT_NODE) {
                n = nullptr;
                break;
            }
            out += "</";
            out += Text(n->name);
            out += '>';
        }
        if (n) n = n->next;
    }
    // Content after </html> can stand beside the root; XML takes one root, so such a page goes
    // in a wrapper that the engine takes off again.
    if (topElements > 1) {
        out.insert(0, kWrapperOpen);
        out += kWrapperClose;
    }
    return true;
}

}  // namespace kes
