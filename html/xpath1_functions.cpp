/*
 * Does two jobs around libxml2's XPath 1.0: it supplies string-splitting extension functions and
 * checks an expression's calls before it is run. On evaluation libxml2 calls the registered
 * functions, which pop their arguments, cut the text and push a node set of new elements. Those
 * elements live in documents listed per thread, so ReleaseXPathTokens() must run on the evaluating
 * thread, after the result has been read. The check scans the expression text once, gathers its
 * calls with their argument counts, and compares them with what the context has registered and
 * with a table of core arities.
 */
#include "html/xpath1_functions.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kes {

namespace {

// Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 name is read whole without
// decoding. Callers cast to unsigned char first: with a signed char that comparison would not
// hold.
bool NameStartChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool NameChar(unsigned char c) {
    return NameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNodeType(std::string_view name) {
    return name == "node" || name == "text" || name == "comment" || name == "processing-instruction";
}

// The argument counts XPath 1.0 allows for its core functions (max -1: any number).
bool CoreArity(std::string_view name, int& min, int& max) {
    struct Entry {
        const char* Name;
        int Min, Max;
    };
    static const Entry kCore[] = {
        {"last", 0, 0},
        {"position", 0, 0},
        {"count", 1, 1},
        {"id", 1, 1},
        {"local-name", 0, 1},
        {"namespace-uri", 0, 1},
        {"name", 0, 1},
        {"string", 0, 1},
        {"concat", 2, -1},
        {"starts-with", 2, 2},
        {"contains", 2, 2},
        {"substring-before", 2, 2},
        {"substring-after", 2, 2},
        {"substring", 2, 3},
        {"string-length", 0, 1},
        {"normalize-space", 0, 1},
        {"translate", 3, 3},
        {"boolean", 1, 1},
        {"not", 1, 1},
        {"true", 0, 0},
        {"false", 0, 0},
        {"lang", 1, 1},
        {"number", 0, 1},
        {"sum", 1, 1},
        {"floor", 1, 1},
        {"ceiling", 1, 1},
        {"round", 1, 1},
    };
    for (const auto& e : kCore)
        if (name == e.Name) {
            // min and max are written only on a match, so a caller must look at the result before
            // using them.
            min = e.Min;
            max = e.Max;
            return true;
        }
    return false;
}

const xmlChar* const kExsltStrings = BAD_CAST "http://exslt.org/strings";

// Owns one document per successful PushTokens call. A node set only points at its nodes, so
// freeing the XPath result leaves these documents alive.
thread_local std::vector<xmlDocPtr> tokenDocs;

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string_view> Utf8Chars(std::string_view s) {
    // The views point into s, which must outlive them and stay unchanged.
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so "é" (C3 A9) is two bytes.
        // A stray continuation byte counts as one, so the loop still advances.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A character cut off at the end of the text yields just the bytes that are left.
        n = std::min(n, s.size() - i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// The arguments as strings, popped in order; false (with the error raised) on a wrong count.
bool PopStrings(xmlXPathParserContextPtr ctxt, int nargs, std::string& first, std::string& second,
                bool& hasSecond) {
    if (nargs < 1 || nargs > 2) {
        xmlXPathErr(ctxt, XPATH_INVALID_ARITY);
        return false;
    }
    // The last argument is on top of the stack, so the second one comes off before the first.
    hasSecond = nargs == 2;
    if (hasSecond) {
        xmlChar* v = xmlXPathPopString(ctxt);
        second = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
    }
    xmlChar* v = xmlXPathPopString(ctxt);
    first = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    // Popping converts a value to a string, which can itself raise an error. Callers return
    // without pushing a result when this is false.
    return ctxt->error == XPATH_EXPRESSION_OK;
}

void PushTokens(xmlXPathParserContextPtr ctxt, const std::vector<std::string>& parts) {
    xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
    xmlNodeSetPtr set = xmlXPathNodeSetCreate(nullptr);
    if (!d || !set) {
        if (d) xmlFreeDoc(d);
        xmlXPathFreeNodeSet(set);
        xmlXPathErr(ctxt, XPATH_MEMORY_ERROR);
        return;
    }
    // From here the thread's list owns the document, and the nodes added below are freed with it.
    tokenDocs.push_back(d);
    for (const auto& p : parts) {
        xmlNodePtr t = xmlNewDocNode(d, nullptr, BAD_CAST "token", nullptr);
        if (!t) continue;
        xmlAddChild(t, xmlNewDocTextLen(d, BAD_CAST p.data(), static_cast<int>(p.size())));
        xmlAddChild(reinterpret_cast<xmlNodePtr>(d), t);
        xmlXPathNodeSetAdd(set, t);
    }
    valuePush(ctxt, xmlXPathWrapNodeSet(set));
}

std::vector<std::string> EachChar(std::string_view s) {
    std::vector<std::string> out;
    for (auto c : Utf8Chars(s)) out.emplace_back(c);
    return out;
}

// Each character of the delimiter argument separates by itself: "a, b" with ", " gives "a" and
// "b", and the empty run between the comma and the blank is dropped.
void StrTokenize(xmlXPathParserContextPtr ctxt, int nargs) {
    std::string text, delims;
    bool hasDelims = false;
    if (!PopStrings(ctxt, nargs, text, delims, hasDelims)) return;
    if (!hasDelims) delims = " \t\n\r";
    if (delims.empty()) return PushTokens(ctxt, EachChar(text));
    const auto delimChars = Utf8Chars(delims);
    std::vector<std::string> parts;
    std::string cur;
    for (auto c : Utf8Chars(text)) {
        bool isDelim = false;
        for (auto d : delimChars) isDelim = isDelim || d == c;
        if (!isDelim) {
            cur += c;
        } else if (!cur.empty()) {
            parts.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before the next token
            // is gathered.
            cur.clear();
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    PushTokens(ctxt, parts);
}

// Unlike StrTokenize, the pattern is matched as a whole string: "a-b--c" with "--" gives "a-b" and
// "c".
void StrSplit(xmlXPathParserContextPtr ctxt, int nargs) {
    std::string text, pattern;
    bool hasPattern = false;
    if (!PopStrings(ctxt, nargs, text, pattern, hasPattern)) return;
    if (!hasPattern) pattern = " ";
    // This must come before the loop: an empty pattern would be found at the same position each
    // round, and at would never move.
    if (pattern.empty()) return PushTokens(ctxt, EachChar(text));
    std::vector<std::string> parts;
    size_t at = 0;
    // With "a--b" and "--", at goes 0, 3, 6. The last piece ends at text.size(), and adding the
    // non-empty pattern's length then takes at past the end, which stops the loop.
    while (at <= text.size()) {
        size_t next = text.find(pattern, at);
        if (next == std::string::npos) next = text.size();
        if (next > at) parts.push_back(text.substr(at, next - at));
        at = next + pattern.size();
    }
    PushTokens(ctxt, parts);
}

}  // namespace

void RegisterExsltTokenFunctions(_xmlXPathContext* ctx) {
    xmlXPathRegisterFuncNS(ctx, BAD_CAST "tokenize", kExsltStrings, StrTokenize);
    xmlXPathRegisterFuncNS(ctx, BAD_CAST "split", kExsltStrings, StrSplit);
}

// Node sets returned earlier on this thread point to freed memory after this. Calling it again
// with nothing new is harmless, as the list is emptied.
void ReleaseXPathTokens() {
    for (xmlDocPtr d : tokenDocs) xmlFreeDoc(d);
    tokenDocs.clear();
}

// Follows the lexical rules of XPath 1.0: after a token that ends an operand, a name is an
// operator (and, or, div, mod) and * multiplies; otherwise a name followed by "(" is a call
// unless it is a node type, and one followed by "::" is an axis.
std::vector<TXPathCall> XPathFunctionCalls(std::string_view q) {
    // One frame per open bracket. In concat('a', count(//b)) the comma is counted in concat's
    // frame and //b fills count's, so closing them gives count 1 argument and concat 2.
    struct Open {
        int Call = -1;  // index in calls, or -1 for a bracket or a node test
        int Commas = 0;
        // Tells f() from f(x), which both have no commas. Blanks do not clear it, so true( ) still
        // has 0 arguments.
        bool Empty = true;
    };
    std::vector<TXPathCall> calls;
    std::vector<Open> open;
    // True where an operand may start. It settles the ambiguous tokens: in "div div div" the outer
    // two are element names and the middle one is the operator.
    bool operandExpected = true;
    auto markContent = [&] {
        if (!open.empty()) open.back().Empty = false;
    };
    size_t i = 0;
    auto skipBlanks = [&](size_t at) {
        while (at < q.size() && Blank(q[at])) ++at;
        return at;
    };
    auto readNcName = [&](size_t at) {
        size_t end = at;
        if (end < q.size() && NameStartChar(static_cast<unsigned char>(q[end])))
            while (end < q.size() && NameChar(static_cast<unsigned char>(q[end]))) ++end;
        return end;
    };
    while (i < q.size()) {
        char c = q[i];
        if (Blank(c)) {
            ++i;
            continue;
        }
        // The literal is skipped whole, so brackets, commas and names inside it are not taken for
        // syntax. An unclosed one runs to the end of the text.
        if (c == '\'' || c == '"') {
            size_t end = q.find(c, i + 1);
            i = end == std::string_view::npos ? q.size() : end + 1;
            markContent();
            operandExpected = false;
            continue;
        }
        // Tested before the lone dot below, so that .5 is read as a number.
        if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < q.size() && q[i + 1] >= '0' && q[i + 1] <= '9')) {
            while (i < q.size() && ((q[i] >= '0' && q[i] <= '9') || q[i] == '.')) ++i;
            markContent();
            operandExpected = false;
            continue;
        }
        if (c == '.') {  // . and ..
            i += (i + 1 < q.size() && q[i + 1] == '.') ? 2 : 1;
            markContent();
            operandExpected = false;
            continue;
        }
        if (c == '$') {
            i = readNcName(i + 1);
            // A single colon continues a prefixed variable name, while a double one does not
            // belong to it.
            if (i < q.size() && q[i] == ':' && (i + 1 >= q.size() || q[i + 1] != ':')) i = readNcName(i + 1);
            markContent();
            operandExpected = false;
            continue;
        }
        if (NameStartChar(static_cast<unsigned char>(c))) {
            size_t end = readNcName(i);
            std::string_view first = q.substr(i, end - i);
            if (!operandExpected) {
                // and, or, div, mod
                i = end;
                operandExpected = true;
                continue;
            }
            std::string_view prefix, local = first;
            if (end < q.size() && q[end] == ':' && (end + 1 >= q.size() || q[end + 1] != ':')) {
                // The wildcard p:* is a complete operand, so a * after it multiplies.
                if (end + 1 < q.size() && q[end + 1] == '*') {
                    i = end + 2;  // prefix:*
                    markContent();
                    operandExpected = false;
                    continue;
                }
                size_t localEnd = readNcName(end + 1);
                prefix = first;
                local = q.substr(end + 1, localEnd - end - 1);
                end = localEnd;
            }
            // Blanks may stand between a name and its "(" or "::", so the look-ahead passes over
            // them.
            size_t next = skipBlanks(end);
            if (next + 1 < q.size() && q[next] == ':' && q[next + 1] == ':') {
                i = next + 2;  // an axis
                operandExpected = true;
                continue;
            }
            // Marks the enclosing frame before the new one is pushed: in not(true()) the inner
            // call fills not, while true's own frame stays empty.
            markContent();
            if (next < q.size() && q[next] == '(') {
                Open o;
                // Only an unprefixed name can be a node test, so p:text() is a call. A node test
                // still gets a frame, so that its ")" does not close the call around it.
                if (!(prefix.empty() && IsNodeType(local))) {
                    calls.push_back({std::string(prefix), std::string(local), 0});
                    // An index stays valid when calls grows and reallocates; a pointer to the
                    // element would not.
                    o.Call = static_cast<int>(calls.size()) - 1;
                }
                open.push_back(o);
                i = next + 1;
                operandExpected = true;
                continue;
            }
            i = end;
            operandExpected = false;
            continue;
        }
        switch (c) {
            case '(':
            case '[':
                markContent();
                open.push_back({});
                operandExpected = true;
                break;
            // Either closer pops the top frame without comparing kinds, which relies on the
            // expression being balanced. What was closed is an operand, so a following * or name
            // is an operator.
            case ')':
            case ']':
                if (!open.empty()) {
                    Open o = open.back();
                    open.pop_back();
                    if (o.Call >= 0)
                        calls[static_cast<size_t>(o.Call)].Arguments = o.Empty ? 0 : o.Commas + 1;
                }
                operandExpected = false;
                break;
            case ',':
                if (!open.empty()) ++open.back().Commas;
                operandExpected = true;
                break;
            case '*':
                if (operandExpected) {
                    markContent();
                    operandExpected = false;
                } else {
                    operandExpected = true;
                }
                break;
            case '@':
                markContent();
                operandExpected = true;
                break;
            // Two-character operators pass through here once per character, with the same outcome.
            // Marking content matters for count(/), where the slash alone is the argument.
            default:  // / // | + - = != < <= > >=
                markContent();
                operandExpected = true;
                break;
        }
        ++i;
    }
    return calls;
}

bool XPathCallsKnown(std::string_view xpath, _xmlXPathContext* ctx, std::string* reason) {
    for (const TXPathCall& call : XPathFunctionCalls(xpath)) {
        std::string shown = (call.Prefix.empty() ? "" : call.Prefix + ":") + call.Name + "()";
        const xmlChar* uri = nullptr;
        if (!call.Prefix.empty()) {
            // The prefix is resolved through the context, so its namespaces must be registered
            // before this check.
            uri = xmlXPathNsLookup(ctx, BAD_CAST call.Prefix.c_str());
            if (!uri) {
                if (reason)
                    *reason = "unknown function: " + shown + " (undefined prefix " + call.Prefix + ")";
                return false;
            }
        }
        if (!xmlXPathFunctionLookupNS(ctx, BAD_CAST call.Name.c_str(), uri)) {
            if (reason) *reason = "unknown function: " + shown;
            return false;
        }
        // Counts are checked for unprefixed core functions only. concat('a') has 1 argument, below
        // its minimum of 2, and is refused; a max of -1 skips the upper bound. A wrong count for
        // str:split passes here and is raised by PopStrings during evaluation.
        int min = 0, max = 0;
        if (call.Prefix.empty() && CoreArity(call.Name, min, max) &&
            (call.Arguments < min || (max >= 0 && call.Arguments > max))) {
            if (reason)
                *reason = "wrong number of arguments for " + shown + ": " + std::to_string(call.Arguments);
            return false;
        }
    }
    return true;
}

}  // namespace kes
