/*
 * Translates a group of CSS selectors into one XPath expression in a single left-to-right pass.
 * CssToXPath runs a CssParser, whose methods share the text and one read position and call each
 * other by recursive descent: group, selector, compound, single condition. Each compound becomes a
 * location step and each of its conditions a predicate on that step, while combinators choose the
 * axis between steps. A syntax error at any depth is thrown as CssError, which CssToXPath turns
 * into an empty result and a message.
 */
#include "html/css_to_xpath.h"

#include <cctype>
#include <stdexcept>
#include <vector>

#include "platform/utf8.h"

namespace kes {

// XPath 1.0 string literals have no escapes, so the quote is chosen by what the text lacks. A text
// with both kinds needs concat: a'b"c becomes concat('a',"'",'b"c'). That branch yields at least
// two arguments, as concat requires, because the text holds an apostrophe and also a piece with a
// double quote.
std::string XPathLiteral(std::string_view text) {
    if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
    if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
    // Both quote kinds: glue single-quoted pieces and "'" together.
    std::string out = "concat(";
    size_t start = 0;
    bool first = true;
    // The bound includes text.size() because a text ending in an apostrophe sets start to exactly
    // that; the last piece is then empty and is skipped.
    while (start <= text.size()) {
        size_t q = text.find('\'', start);
        std::string_view piece =
            text.substr(start, q == std::string_view::npos ? std::string_view::npos : q - start);
        if (!piece.empty()) {
            if (!first) out += ",";
            out += "'" + std::string(piece) + "'";
            first = false;
        }
        if (q == std::string_view::npos) break;
        if (!first) out += ",";
        out += "\"'\"";
        first = false;
        start = q + 1;
    }
    return out + ")";
}

namespace {

// Kept apart from other exceptions so that CssToXPath catches syntax errors alone; its text is the
// message the caller receives.
struct CssError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Recursive-descent reader of one selector group.
class CssParser {
public:
    explicit CssParser(std::string_view s) : s_(s) {}

    std::string ParseGroup() {
        std::vector<std::string> alternatives;
        SkipWs();
        if (AtEnd()) throw CssError("empty selector");
        // Alternatives are joined as an XPath union: "h1, h2" gives descendant::h1 |
        // descendant::h2. A comma must be followed by another selector, so "h1," is an error
        // rather than a group of one.
        for (;;) {
            alternatives.push_back(ParseSelector());
            SkipWs();
            if (AtEnd()) break;
            if (Peek() != ',')
                throw CssError(std::string("unexpected '") + Peek() + "' at position " +
                               std::to_string(pos_ + 1));
            ++pos_;
            SkipWs();
            if (AtEnd()) throw CssError("selector missing after ','");
        }
        std::string out;
        for (size_t i = 0; i < alternatives.size(); ++i) {
            if (i) out += " | ";
            out += alternatives[i];
        }
        return out;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;

    bool AtEnd() const { return pos_ >= s_.size(); }
    // Gives '\0' past the end, which matches none of the characters the parser looks for, so
    // callers can compare without testing AtEnd first.
    char Peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    static bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    bool SkipWs() {
        bool any = false;
        while (!AtEnd() && IsWs(Peek())) {
            ++pos_;
            any = true;
        }
        return any;
    }
    // Bytes from 0x80 up count as letters, so UTF-8 names pass through byte by byte without being
    // decoded.
    static bool IsNameStart(char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    static bool IsNameChar(char c) {
        return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-';
    }

    // An escape after a backslash: up to six hex digits (and one blank), or one character.
    std::string ReadEscape() {
        ++pos_;  // the backslash
        if (AtEnd()) throw CssError("selector ends inside an escape");
        if (std::isxdigit(static_cast<unsigned char>(Peek()))) {
            unsigned long cp = 0;
            int n = 0;
            while (n < 6 && std::isxdigit(static_cast<unsigned char>(Peek()))) {
                cp = cp * 16 + static_cast<unsigned long>(std::stoi(std::string(1, Peek()), nullptr, 16));
                ++pos_;
                ++n;
            }
            // One blank after the hex digits belongs to the escape and only ends it: "\26 B" reads
            // as "&B". Left in place, it would end the name and be taken for a descendant
            // combinator.
            if (IsWs(Peek())) ++pos_;
            // Zero, surrogates and values above 0x10FFFF are not characters that can be encoded,
            // so U+FFFD takes their place.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
            std::string out;
            AppendUtf8(out, static_cast<char32_t>(cp));
            return out;
        }
        // Takes a single byte. For a multi-byte character the remaining bytes are 0x80 or higher,
        // and the calling loops copy them as ordinary characters.
        return std::string(1, s_[pos_++]);
    }

    // Reads a name and resolves its escapes, so ".sm\:flex" gives the class "sm:flex". One leading
    // hyphen is allowed if a letter, underscore, non-ASCII byte or backslash follows; a leading
    // digit is refused. The what argument only names the expected item in the error, whose
    // position counts bytes from 1.
    std::string ReadIdent(const char* what) {
        std::string out;
        if (Peek() == '-') {
            out += '-';
            ++pos_;
        }
        if (!(IsNameStart(Peek()) || Peek() == '\\'))
            throw CssError(std::string(what) + " expected at position " + std::to_string(pos_ + 1));
        while (!AtEnd()) {
            if (Peek() == '\\') {
                out += ReadEscape();
            } else if (IsNameChar(Peek())) {
                out += s_[pos_++];
            } else {
                break;
            }
        }
        return out;
    }

    // Expects the read position on the opening quote and leaves it after the matching closing one.
    // The other quote kind is plain text inside.
    std::string ReadString() {
        char quote = s_[pos_++];
        std::string out;
        while (!AtEnd() && Peek() != quote) {
            if (Peek() == '\\') {
                // A backslash before a line feed continues the string on the next line, so both
                // characters are dropped.
                if (Peek(1) == '\n') {
                    pos_ += 2;
                    continue;
                }
                out += ReadEscape();
            } else {
                out += s_[pos_++];
            }
        }
        if (AtEnd()) throw CssError("unterminated string");
        ++pos_;
        return out;
    }

    // Builds the path from left to right, one step for each compound: "ul > li a" becomes
    // descendant::ul/li/descendant::a. Stops at a comma or at the end and leaves the comma for
    // ParseGroup.
    std::string ParseSelector() {
        // First compound: any descendant of the document.
        std::string name;
        std::vector<std::string> conds = ParseCompound(name);
        std::string out = "descendant::" + name + Preds(conds);
        for (;;) {
            // Blanks are a descendant combinator only if another compound follows. They may also
            // surround '>', '+' or '~', or trail the selector, so the choice waits until the next
            // character is known.
            bool ws = SkipWs();
            if (AtEnd() || Peek() == ',') break;
            char comb = ' ';
            if (Peek() == '>' || Peek() == '+' || Peek() == '~') {
                comb = Peek();
                ++pos_;
                SkipWs();
            } else if (!ws) {
                throw CssError(std::string("unexpected '") + Peek() + "' at position " +
                               std::to_string(pos_ + 1));
            }
            if (AtEnd() || Peek() == ',') throw CssError("selector missing after combinator");
            conds = ParseCompound(name);
            switch (comb) {
                case '>':
                    out += "/" + name + Preds(conds);
                    break;
                case '~':
                    out += "/following-sibling::" + name + Preds(conds);
                    break;
                case '+':
                    // The order of the predicates matters: the nearest following element is taken
                    // first and its name tested after. For "h1 + p", following-sibling::p[1] would
                    // also accept a p with other elements between it and the h1.
                    out += "/following-sibling::*[1]";
                    if (name != "*") out += "[self::" + name + "]";
                    out += Preds(conds);
                    break;
                default:
                    out += "/descendant::" + name + Preds(conds);
                    break;
            }
        }
        return out;
    }

    // Brackets around each condition keep an "or" inside one from mixing with its neighbours.
    // Conditions must be booleans or node-sets, since XPath reads a bare number in a predicate as
    // a position.
    static std::string Preds(const std::vector<std::string>& conds) {
        std::string out;
        for (auto& c : conds) out += "[" + c + "]";
        return out;
    }

    std::string ReadTypeName() {
        std::string name;
        if (Peek() == '*') {
            ++pos_;
            name = "*";
        } else {
            name = Lower(ReadIdent("element name"));
        }
        // A '|' directly after the name would make it a namespace prefix, so it is reported here
        // instead of as a stray character.
        if (Peek() == '|') throw CssError("namespace prefixes are not supported");
        return name;
    }

    // A compound selector: its element name (or "*") and its conditions.
    std::vector<std::string> ParseCompound(std::string& name) {
        std::vector<std::string> conds;
        name = "*";
        bool any = false;
        if (Peek() == '*' || IsNameStart(Peek()) || Peek() == '\\' ||
            (Peek() == '-' && IsNameStart(Peek(1)))) {
            name = ReadTypeName();
            any = true;
        }
        // Conditions are collected in source order until a character that starts none of them. The
        // element name goes along because the of-type pseudo-classes count siblings of that name.
        for (;;) {
            char c = Peek();
            if (c == '#' || c == '.' || c == '[' || c == ':') {
                std::string cond = ParseSimpleCondition(name, false);
                conds.push_back(cond);
                any = true;
            } else {
                break;
            }
        }
        // Reached when neither a name nor a condition was read, as at the second '>' of "a > > b".
        if (!any) {
            if (AtEnd()) throw CssError("selector missing at the end");
            throw CssError(std::string("unexpected '") + Peek() + "' at position " +
                           std::to_string(pos_ + 1));
        }
        return conds;
    }

    // Padding both sides with blanks makes this a whole-word test: class="btn big" becomes ' btn
    // big ', which contains ' btn ', while "btn-lg" does not match. normalize-space turns tabs and
    // line breaks into single blanks first. The value goes between single quotes as it is, so it
    // must not hold an apostrophe.
    static std::string ClassTest(const std::string& attr, const std::string& value) {
        return "contains(concat(' ',normalize-space(@" + attr + "),' '),' " + value + " ')";
    }

    // One #id, .class, [attr], :pseudo or :not(...) as an XPath boolean on the context node.
    std::string ParseSimpleCondition(const std::string& typeName, bool inNot) {
        char c = Peek();
        if (c == '#') {
            ++pos_;
            std::string id;
            // Unlike ReadIdent, this accepts a digit or hyphen in first place, so "#1a" is read as
            // an id.
            while (!AtEnd() && (IsNameChar(Peek()) || Peek() == '\\'))
                id += Peek() == '\\' ? ReadEscape() : std::string(1, s_[pos_++]);
            if (id.empty()) throw CssError("id expected after '#'");
            return "@id=" + XPathLiteral(id);
        }
        if (c == '.') {
            ++pos_;
            std::string cls = ReadIdent("class name");
            if (cls.find('\'') != std::string::npos) return "false()";
            return ClassTest("class", cls);
        }
        if (c == '[') return ParseAttribute();
        // Pseudo-class.
        ++pos_;
        if (Peek() == ':') throw CssError("pseudo-elements select no elements");
        std::string pseudo = Lower(ReadIdent("pseudo-class"));
        if (Peek() == '(') {
            ++pos_;
            SkipWs();
            std::string out;
            if (pseudo == "not") {
                // The argument of :not() is one element name or one condition, so inNot stops a
                // second level, and ":not(.a.b)" fails at the check for ')'.
                if (inNot) throw CssError(":not() cannot be nested");
                if (Peek() == '*' || IsNameStart(Peek()) || Peek() == '\\') {
                    std::string n = ReadTypeName();
                    // Every element matches '*', so :not(*) can select nothing.
                    out = n == "*" ? "false()" : "not(self::" + n + ")";
                } else {
                    // The outer element name is handed down, so "p:not(:first-of-type)" still
                    // counts p siblings.
                    out = "not(" + ParseSimpleCondition(typeName, true) + ")";
                }
            } else if (pseudo == "nth-child" || pseudo == "nth-last-child" || pseudo == "nth-of-type" ||
                       pseudo == "nth-last-of-type") {
                out = NthCondition(pseudo, typeName, ReadUntilParen());
            } else if (pseudo == "lang") {
                std::string lang = Lower(ReadIdent("language"));
                // On the ancestor-or-self axis [1] is the nearest element with a lang attribute,
                // so an inner lang overrides an outer one. Both sides are lower-cased, and the
                // hyphen in the prefix test lets "en" match "en-US" but not "eng".
                out =
                    "boolean(ancestor-or-self::*[@lang][1][translate(@lang,'ABCDEFGHIJKLMNOPQRSTUVWXYZ',"
                    "'abcdefghijklmnopqrstuvwxyz')=" +
                    XPathLiteral(lang) +
                    " or "
                    "starts-with(translate(@lang,'ABCDEFGHIJKLMNOPQRSTUVWXYZ','abcdefghijklmnopqrstuvwxyz')"
                    "," +
                    XPathLiteral(lang + "-") + ")])";
            } else {
                throw CssError("unknown pseudo-class :" + pseudo + "()");
            }
            SkipWs();
            if (Peek() != ')') throw CssError("')' expected after :" + pseudo + "(");
            ++pos_;
            return out;
        }
        // Sibling axes with '*' see elements only, so text or comments before an element do not
        // stop it from being the first child.
        if (pseudo == "first-child") return "not(preceding-sibling::*)";
        if (pseudo == "last-child") return "not(following-sibling::*)";
        if (pseudo == "only-child") return "not(preceding-sibling::*) and not(following-sibling::*)";
        if (pseudo == "first-of-type") return "not(preceding-sibling::" + OfType(pseudo, typeName) + ")";
        if (pseudo == "last-of-type") return "not(following-sibling::" + OfType(pseudo, typeName) + ")";
        if (pseudo == "only-of-type") {
            std::string t = OfType(pseudo, typeName);
            return "not(preceding-sibling::" + t + ") and not(following-sibling::" + t + ")";
        }
        // The parent of the top element is the document node, which is not an element, so
        // parent::* finds nothing there.
        if (pseudo == "root") return "not(parent::*)";
        // Text made only of blanks still counts as content, while comments do not.
        if (pseudo == "empty") return "not(*) and not(text())";
        if (pseudo == "checked") return "@checked or @selected";
        if (pseudo == "disabled") return "@disabled";
        if (pseudo == "enabled")
            return "(self::input or self::button or self::select or self::textarea or self::option) and "
                   "not(@disabled)";
        if (pseudo == "link" || pseudo == "any-link")
            return "(self::a or self::area or self::link) and @href";
        // States of a live browser never hold on a stored page.
        if (pseudo == "visited" || pseudo == "hover" || pseudo == "active" || pseudo == "focus" ||
            pseudo == "target")
            return "false()";
        // These four may also be written with a single colon, so the check for "::" above does not
        // catch them.
        if (pseudo == "first-line" || pseudo == "first-letter" || pseudo == "before" || pseudo == "after")
            throw CssError("pseudo-elements select no elements");
        throw CssError("unknown pseudo-class :" + pseudo);
    }

    // The name has to be written into the sibling step, as in preceding-sibling::li for
    // "li:first-of-type". With '*' there is no name to count by, so the selector is refused.
    static std::string OfType(const std::string& pseudo, const std::string& typeName) {
        if (typeName == "*") throw CssError(":" + pseudo + " needs an element name before it");
        return typeName;
    }

    std::string ReadUntilParen() {
        std::string out;
        while (!AtEnd() && Peek() != ')') out += s_[pos_++];
        return out;
    }

    // Turns an+b into a test on the element's 1-based position, which is the count of siblings
    // before it (after it for the "last" forms) plus one. For "2n+1" that gives position>=1 and
    // (position-1) mod 2=0, so 1, 3, 5 and so on.
    static std::string NthCondition(const std::string& pseudo, const std::string& typeName,
                                    std::string expr) {
        // Strip blanks and parse an+b.
        std::string e;
        for (char ch : expr)
            if (!IsWs(ch)) e += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        long a = 0, b = 0;
        auto parseInt = [&](const std::string& t, long& v) {
            // Nine characters at most keep the number within a 32-bit long, so stol cannot throw
            // out_of_range past the CssError handler.
            if (t.empty() || t.size() > 9) return false;
            size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
            if (i == t.size()) return false;
            for (size_t k = i; k < t.size(); ++k)
                if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
            v = std::stol(t);
            return true;
        };
        // The keywords are compared first because "even" contains an 'n' and would otherwise be
        // split as a formula.
        if (e == "odd") {
            a = 2;
            b = 1;
        } else if (e == "even") {
            a = 2;
            b = 0;
        } else {
            size_t n = e.find('n');
            if (n == std::string::npos) {
                if (!parseInt(e, b)) throw CssError("bad argument of :" + pseudo + "(): " + expr);
            } else {
                std::string as = e.substr(0, n), bs = e.substr(n + 1);
                // A missing coefficient means one: "n+2" gives a=1 and "-n+3" gives a=-1. The part
                // after the 'n' may be absent, leaving b at 0, but if present it must start with a
                // sign.
                if (as.empty() || as == "+")
                    a = 1;
                else if (as == "-")
                    a = -1;
                else if (!parseInt(as, a))
                    throw CssError("bad argument of :" + pseudo + "(): " + expr);
                if (!bs.empty() && ((bs[0] != '+' && bs[0] != '-') || !parseInt(bs, b)))
                    throw CssError("bad argument of :" + pseudo + "(): " + expr);
            }
        }
        std::string sib =
            (pseudo.find("last") != std::string::npos) ? "following-sibling::" : "preceding-sibling::";
        std::string what = (pseudo.find("of-type") != std::string::npos) ? OfType(pseudo, typeName) : "*";
        std::string p = "(count(" + sib + what + ")+1)";
        std::string bs = std::to_string(b);
        // Without a step the position must equal b, which covers both "3" and "0n+3".
        if (a == 0) return p + "=" + bs;
        // The comparison with b keeps n from going below zero: for "2n+5" it excludes positions 1
        // and 3, which the remainder alone would let through.
        if (a > 0) return p + ">=" + bs + " and (" + p + "-" + bs + ") mod " + std::to_string(a) + "=0";
        // A negative step counts down from b: "-n+3" gives position<=3 and (3-position) mod 1=0,
        // the first three. The step is negated so that the divisor is positive.
        return p + "<=" + bs + " and (" + bs + "-" + p + ") mod " + std::to_string(-a) + "=0";
    }

    std::string ParseAttribute() {
        ++pos_;  // '['
        SkipWs();
        std::string attr = Lower(ReadIdent("attribute name"));
        // "|=" is an operator, so '|' marks a namespace prefix only when no '=' follows it.
        if (Peek() == '|' && Peek(1) != '=') throw CssError("namespace prefixes are not supported");
        SkipWs();
        if (Peek() == ']') {
            ++pos_;
            // A bare attribute step is a node-set, which is true in a predicate when the attribute
            // exists, even with an empty value.
            return "@" + attr;
        }
        std::string op;
        if (Peek() == '=') {
            op = "=";
            ++pos_;
        } else if ((Peek() == '~' || Peek() == '|' || Peek() == '^' || Peek() == '$' || Peek() == '*') &&
                   Peek(1) == '=') {
            op = std::string(1, Peek()) + "=";
            pos_ += 2;
        } else {
            throw CssError("attribute operator expected at position " + std::to_string(pos_ + 1));
        }
        SkipWs();
        std::string value;
        if (Peek() == '"' || Peek() == '\'')
            value = ReadString();
        else
            value = ReadIdent("attribute value");
        SkipWs();
        if (Peek() != ']') throw CssError("']' expected at position " + std::to_string(pos_ + 1));
        ++pos_;
        std::string lit = XPathLiteral(value);
        std::string a = "@" + attr;
        // Comparing a missing attribute with a string is false in XPath, so [title=""] matches an
        // empty title but not an absent one.
        if (op == "=") return a + "=" + lit;
        if (op == "~=") {
            // The attribute is treated as a list of words separated by blanks, and no single word
            // can be empty or contain a blank.
            if (value.empty() || value.find_first_of(" \t\r\n\f") != std::string::npos) return "false()";
            return "contains(concat(' ',normalize-space(" + a + "),' '),concat(' '," + lit + ",' '))";
        }
        // Matches the value itself or the value followed by a hyphen: [lang|="en"] takes "en" and
        // "en-GB" but not "eng".
        if (op == "|=")
            return "(" + a + "=" + lit + " or starts-with(" + a + "," + XPathLiteral(value + "-") + "))";
        // XPath holds that every string starts with and contains the empty string, while CSS lets
        // an empty value match nothing, so this must come before the three tests below.
        if (value.empty()) return "false()";
        if (op == "^=") return "starts-with(" + a + "," + lit + ")";
        if (op == "*=") return "contains(" + a + "," + lit + ")";
        // $=
        return "substring(" + a + ",string-length(" + a + ")-string-length(" + lit + ")+1)=" + lit;
    }
};

}  // namespace

// The error text is written only on failure and only if a pointer was given; on success *error
// keeps its former content.
std::optional<std::string> CssToXPath(std::string_view selector, std::string* error) {
    try {
        CssParser p(selector);
        return p.ParseGroup();
    } catch (const CssError& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

}  // namespace kes
