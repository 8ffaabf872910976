/*
 * Extracts repeated records from a libxml2 page tree with an example piece of HTML whose
 * {placeholders} mark the wanted values. ParseHtmlTemplate turns the text into a tree of TplElem
 * and numbers the placeholders in reading order; MatchHtmlTemplate then walks the page and looks
 * for that tree. Template elements need not be direct children on the page, only descendants in
 * the same order. During a match, values go to a log of slot and text pairs, and a complete record
 * is copied from there to the caller's list. A parsed template is not changed by matching.
 */
#include "html/html_template.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kes {

namespace {

// A text with placeholders: literal and placeholder pieces alternate (two placeholders never
// touch, so what each one takes is never ambiguous).
struct Segment {
    bool Placeholder = false;
    std::string Text;  // the literal, or the placeholder's name
    // Index of the value within a record; literals keep -1.
    int Slot = -1;
};
using Pattern = std::vector<Segment>;

bool HasPlaceholder(const Pattern& p) {
    return std::any_of(p.begin(), p.end(), [](const Segment& s) { return s.Placeholder; });
}

struct TplAttr {
    std::string Name;
    // Empty when the template gives no value or an empty one; the attribute then only has to be
    // present.
    Pattern Value;
};

struct TplElem {
    std::string Tag;
    std::vector<TplAttr> Attrs;
    std::vector<TplElem> Children;
    std::vector<Pattern> Texts;  // text that must occur in the element's text
    int ContentSlot = -1;        // {name} as the element's whole content
};

// Limits the elements open at one time, and with them the recursion of MatchElem and
// MatchChildren, which follows the template's nesting.
constexpr int kMaxTemplateDepth = 64;
constexpr int kMaxSlots = 1000;
// Upper bound on the steps of one MatchHtmlTemplate call. Searching descendants for each candidate
// element can visit the same nodes many times, so the cost is not bounded by the page size alone.
constexpr long kVisitBudget = 5'000'000;

// Carries a message for the template's writer from any depth of the parser up to
// ParseHtmlTemplate, which catches it.
struct TemplateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsWs(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsWs(s[b])) ++b;
    while (e > b && IsWs(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Runs of blanks become one space; no blanks at either end.
std::string CollapseWs(std::string_view s) {
    // A blank run is only remembered and written when a later character follows, which removes
    // blanks at both ends: "  a \n b " becomes "a b".
    std::string out;
    out.reserve(s.size());
    bool blank = false;
    for (char c : s) {
        if (IsWs(c)) {
            blank = true;
        } else {
            if (blank && !out.empty()) out += ' ';
            blank = false;
            out += c;
        }
    }
    return out;
}

// Decodes the listed references in a single pass and leaves others as they are. Output is not
// scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string DecodeEntities(std::string_view s) {
    static const std::pair<const char*, const char*> kNamed[] = {
        {"&amp;", "&"}, {"&lt;", "<"},   {"&gt;", ">"},         {"&quot;", "\""},
        {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", "\xC2\xA0"}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&') {
            for (auto& [from, to] : kNamed) {
                size_t n = std::strlen(from);
                if (s.substr(i, n) == from) {
                    out += to;
                    i += n;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += s[i++];
    }
    return out;
}

// These elements have no end tag. Without this test, a template's <br> would stay open and the
// next end tag would be reported as a mismatch. Tags arrive here already in lower case.
bool IsVoidElement(const std::string& tag) {
    static const char* kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                  "input", "link", "meta", "param", "source", "track", "wbr"};
    for (auto* v : kVoid)
        if (tag == v) return true;
    return false;
}

// Single-use parser that reads the text once from left to right. Unlike a browser it repairs
// nothing: unbalanced or unclosed tags are errors.
class TemplateParser {
public:
    explicit TemplateParser(std::string_view s) : s_(s) {}

    THtmlTemplate Parse();

private:
    std::string_view s_;
    size_t pos_ = 0;
    // Shared by attributes and text across the whole template, so slot numbers are unique and
    // follow the order of the placeholders.
    int slots_ = 0;

    bool AtEnd() const { return pos_ >= s_.size(); }
    // Returns '\0' past the end, so callers can look ahead without a length check.
    char Peek(size_t k = 0) const { return pos_ + k < s_.size() ? s_[pos_ + k] : '\0'; }
    std::string Where() const { return " at position " + std::to_string(pos_ + 1); }

    // Splits text at its placeholders: "Price: {p} EUR" becomes the literal "Price: ", a
    // placeholder named p and the literal " EUR". Blanks inside literals are kept, while a
    // placeholder's name is trimmed.
    Pattern ParsePattern(std::string_view text) {
        Pattern out;
        std::string lit;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '}') throw TemplateError("'}' without '{' in \"" + std::string(text) + "\"");
            if (c != '{') {
                lit += c;
                continue;
            }
            size_t end = text.find('}', i + 1);
            if (end == std::string_view::npos)
                throw TemplateError("placeholder not closed with '}' in \"" + std::string(text) + "\"");
            std::string name = Trim(text.substr(i + 1, end - i - 1));
            if (name.empty() || name.find('{') != std::string::npos)
                throw TemplateError("placeholder without a name in \"" + std::string(text) + "\"");
            // Entities are decoded only after the split at the braces. An empty literal is not
            // stored, which lets the check below recognise two touching placeholders by looking at
            // the last piece.
            std::string literal = DecodeEntities(lit);
            if (!literal.empty())
                out.push_back({false, literal, -1});
            else if (!out.empty() && out.back().Placeholder)
                throw TemplateError("two placeholders need text between them in \"" + std::string(text) +
                                    "\"");
            lit.clear();
            if (slots_ >= kMaxSlots) throw TemplateError("too many placeholders");
            out.push_back({true, name, slots_++});
            i = end;
        }
        std::string literal = DecodeEntities(lit);
        if (!literal.empty()) out.push_back({false, literal, -1});
        return out;
    }

    std::string ReadName() {
        std::string n;
        while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '-' ||
                            Peek() == '_' || Peek() == ':' || Peek() == '.'))
            n += s_[pos_++];
        return Lower(n);
    }

    void SkipWs() {
        while (!AtEnd() && IsWs(Peek())) ++pos_;
    }

    // After '<': reads the start tag. Returns true when it closes itself (or is void).
    bool ReadStartTag(TplElem& e) {
        if (!std::isalpha(static_cast<unsigned char>(Peek())))
            throw TemplateError("element name expected" + Where());
        e.Tag = ReadName();
        for (;;) {
            SkipWs();
            if (AtEnd()) throw TemplateError("<" + e.Tag + "> tag not closed with '>'");
            if (Peek() == '>') {
                ++pos_;
                return IsVoidElement(e.Tag);
            }
            if (Peek() == '/' && Peek(1) == '>') {
                pos_ += 2;
                return true;
            }
            std::string name = ReadName();
            if (name.empty())
                throw TemplateError(std::string("unexpected '") + Peek() + "' in <" + e.Tag + ">" + Where());
            SkipWs();
            std::string value;
            bool hasValue = false;
            if (Peek() == '=') {
                ++pos_;
                SkipWs();
                hasValue = true;
                if (Peek() == '"' || Peek() == '\'') {
                    char q = s_[pos_++];
                    size_t end = s_.find(q, pos_);
                    if (end == std::string_view::npos)
                        throw TemplateError("attribute value not closed in <" + e.Tag + ">");
                    value = std::string(s_.substr(pos_, end - pos_));
                    pos_ = end + 1;
                } else {
                    // An unquoted value may contain '/', as in href=/a/b; only "/>" ends it, so
                    // that a self-closing tag is still recognised.
                    while (!AtEnd() && !IsWs(Peek()) && Peek() != '>' && !(Peek() == '/' && Peek(1) == '>'))
                        value += s_[pos_++];
                }
            }
            TplAttr a;
            a.Name = name;
            if (hasValue) a.Value = ParsePattern(value);
            e.Attrs.push_back(std::move(a));
        }
    }

    void AddText(TplElem* parent, std::string_view text) {
        if (Trim(text).empty()) return;
        if (!parent) throw TemplateError("text outside an element: \"" + Trim(text) + "\"");
        Pattern p = ParsePattern(Trim(text));
        // A lone placeholder, as in <td>{x}</td>, takes the element's content by NodeExtract. With
        // other text around it, as in <td>{x} EUR</td>, it becomes a pattern searched in the
        // element's text.
        if (p.size() == 1 && p[0].Placeholder && parent->ContentSlot < 0 && parent->Texts.empty()) {
            parent->ContentSlot = p[0].Slot;
            return;
        }
        parent->Texts.push_back(std::move(p));
    }
};

}  // namespace

// Defined outside the unnamed namespace because the public functions use the type. It holds
// TplElem, so it has to follow the helpers, and the body of Parse needs it complete and comes
// after it.
struct THtmlTemplate {
    std::vector<TplElem> Top;
    int SlotCount = 0;
};

namespace {

THtmlTemplate TemplateParser::Parse() {
    THtmlTemplate t;
    // The pointers lead into the Children vectors. Adding to a vector may move its elements, but
    // additions go only to the innermost open element's list, whose earlier elements are already
    // closed and no longer pointed to here.
    std::vector<TplElem*> open;  // path of open elements
    while (!AtEnd()) {
        if (Peek() == '<') {
            if (s_.substr(pos_, 4) == "<!--") {
                size_t end = s_.find("-->", pos_ + 4);
                if (end == std::string_view::npos) throw TemplateError("comment not closed");
                pos_ = end + 3;
                continue;
            }
            if (Peek(1) == '/') {
                pos_ += 2;
                std::string name = ReadName();
                SkipWs();
                if (Peek() != '>') throw TemplateError("'>' expected after </" + name + Where());
                ++pos_;
                if (open.empty()) throw TemplateError("</" + name + "> closes nothing");
                // An end tag must close the innermost open element; names are compared in lower
                // case on both sides.
                if (open.back()->Tag != name)
                    throw TemplateError("</" + name + "> closes <" + open.back()->Tag + ">");
                open.pop_back();
                continue;
            }
            if (Peek(1) == '!' || Peek(1) == '?')
                throw TemplateError("declarations are not allowed in a template");
            ++pos_;
            TplElem e;
            bool closed = ReadStartTag(e);
            // Chosen before the push below: without an open element the new one belongs to the top
            // level, where several elements together describe one record.
            std::vector<TplElem>& list = open.empty() ? t.Top : open.back()->Children;
            list.push_back(std::move(e));
            // A void or self-closed element is stored but not opened, so what follows becomes its
            // sibling.
            if (!closed) {
                if (static_cast<int>(open.size()) >= kMaxTemplateDepth)
                    throw TemplateError("template nested too deeply");
                open.push_back(&list.back());
            }
            continue;
        }
        size_t end = s_.find('<', pos_);
        if (end == std::string_view::npos) end = s_.size();
        AddText(open.empty() ? nullptr : open.back(), s_.substr(pos_, end - pos_));
        pos_ = end;
    }
    if (!open.empty()) throw TemplateError("<" + open.back()->Tag + "> is not closed");
    if (t.Top.empty()) throw TemplateError("the template has no element");
    // Without a placeholder, a match would have no value to deliver.
    if (slots_ == 0) throw TemplateError("the template has no {placeholder}");
    t.SlotCount = slots_;
    return t;
}

// Finds each template's records in a page tree. Values of a tentative match are written to a
// log that is cut back when the match fails.
class Matcher {
public:
    Matcher(TExtractKind extract) : extract_(extract) {}
    bool Exhausted() const { return budget_ < 0; }

    // Walks the page in document order, looking for top[0], then top[1] and so on. For a template
    // of dt and dd, the page sequence dt, dd, dt, dd gives two records. Only the nodes below root
    // are tested, not root itself. A record still incomplete when the page ends is discarded,
    // since nothing reaches values before the last top element has matched.
    void FindRecords(const std::vector<TplElem>& top, xmlNodePtr root, int slotCount,
                     std::vector<std::string>& values) {
        size_t i = 0;
        writes_.clear();
        xmlNodePtr n = root->children;
        while (n && !Exhausted()) {
            if (n->type == XML_ELEMENT_NODE) {
                // A failing MatchElem may already have logged values; cutting back to this mark
                // removes them but keeps those of the top elements matched earlier.
                size_t mark = writes_.size();
                if (MatchElem(top[i], n)) {
                    if (++i == top.size()) {
                        // Each record adds exactly slotCount strings in slot order, so the caller
                        // can divide the list by that count. The log itself is in matching order,
                        // which can differ: an element's attributes and children are logged before
                        // its own text.
                        std::vector<std::string> slots(static_cast<size_t>(slotCount));
                        for (auto& [slot, v] : writes_) slots[static_cast<size_t>(slot)] = std::move(v);
                        for (auto& v : slots) values.push_back(std::move(v));
                        writes_.clear();
                        i = 0;
                    }
                    // Continues behind the matched element without entering it, so records do not
                    // overlap or nest. An element that did not match is entered instead.
                    n = Next(n, root, false);
                    continue;
                }
                writes_.resize(mark);
            }
            n = Next(n, root, true);
        }
    }

private:
    TExtractKind extract_;
    // Goes below zero once the steps are used up and stays there, which ends all the loops; the
    // records completed before that remain in values.
    long budget_ = kVisitBudget;
    std::vector<std::pair<int, std::string>> writes_;

    // Next node in document order below root, or nullptr at the end. With descend false the
    // subtree of n is skipped. The climb stops at root, so root's own siblings are never reached.
    static xmlNodePtr Next(xmlNodePtr n, xmlNodePtr root, bool descend) {
        if (descend && n->children && n->type == XML_ELEMENT_NODE) return n->children;
        while (n && n != root) {
            if (n->next) return n->next;
            n = n->parent;
        }
        return nullptr;
    }

    static const xmlChar* Attr(xmlNodePtr n, const std::string& name) {
        // Returns text owned by the page tree, so it must not be freed. An attribute without a
        // value gives "" and a missing one nullptr, which lets templates ask for presence alone.
        for (xmlAttrPtr a = n->properties; a; a = a->next) {
            if (a->name && strcasecmp(reinterpret_cast<const char*>(a->name), name.c_str()) == 0)
                return a->children && a->children->content ? a->children->content : BAD_CAST "";
        }
        return nullptr;
    }

    void Write(int slot, std::string_view v) { writes_.emplace_back(slot, Trim(v)); }

    // Anchored patterns (attribute values) must cover the whole value; unanchored ones (text)
    // may start and end anywhere.
    bool MatchPattern(const Pattern& pat, std::string_view s, bool anchored) {
        // Each literal is located in turn, and a placeholder waits in pending until the next
        // literal shows where its value ends. With "Price: {p} EUR" on "Price: 12 EUR net", the
        // first literal ends at 7, the second is found at 9, and p takes "12".
        size_t pos = 0;
        const Segment* pending = nullptr;
        for (size_t i = 0; i < pat.size(); ++i) {
            const Segment& seg = pat[i];
            if (seg.Placeholder) {
                pending = &seg;
                continue;
            }
            size_t found;
            if (anchored && i == 0) {
                if (s.substr(0, seg.Text.size()) != seg.Text) return false;
                found = 0;
            } else if (anchored && i + 1 == pat.size()) {
                // The closing literal must not overlap what is already used: "a{x}a" does not
                // match the single letter "a", because pos is 1 and another character is needed.
                if (s.size() < seg.Text.size() + pos) return false;
                found = s.size() - seg.Text.size();
                if (s.substr(found) != seg.Text) return false;
            } else {
                // The earliest occurrence is taken, which gives the placeholder before it the
                // shortest possible value.
                found = s.find(seg.Text, pos);
                if (found == std::string_view::npos) return false;
            }
            if (pending) Write(pending->Slot, s.substr(pos, found - pos));
            pending = nullptr;
            pos = found + seg.Text.size();
        }
        // A placeholder at the end of the pattern takes the whole rest of the text.
        if (pending) Write(pending->Slot, s.substr(pos));
        return true;
    }

    // Compares whole class names in any order and ignores extra ones on the page: "item big new"
    // contains "big item", but "items" does not contain "item".
    static bool ClassesContain(std::string_view page, std::string_view wanted) {
        auto tokens = [](std::string_view s) {
            std::vector<std::string_view> out;
            size_t i = 0;
            while (i < s.size()) {
                while (i < s.size() && IsWs(s[i])) ++i;
                size_t b = i;
                while (i < s.size() && !IsWs(s[i])) ++i;
                if (i > b) out.push_back(s.substr(b, i - b));
            }
            return out;
        };
        auto have = tokens(page);
        for (auto w : tokens(wanted))
            if (std::find(have.begin(), have.end(), w) == have.end()) return false;
        return true;
    }

    // Tests one page element against one template element, cheapest checks first, so that most of
    // the work is avoided when the name differs. It may leave entries in writes_ when it fails;
    // the caller has to cut them back.
    bool MatchElem(const TplElem& t, xmlNodePtr p) {
        if (--budget_ < 0) return false;
        if (!p->name || strcasecmp(reinterpret_cast<const char*>(p->name), t.Tag.c_str()) != 0) return false;
        for (const auto& a : t.Attrs) {
            const xmlChar* v = Attr(p, a.Name);
            if (!v) return false;
            std::string_view value(reinterpret_cast<const char*>(v));
            if (a.Value.empty()) continue;
            if (!HasPlaceholder(a.Value)) {
                // A value without placeholders is a single literal, so the first piece is all of
                // it.
                const std::string& want = a.Value[0].Text;
                if (a.Name == "class" ? !ClassesContain(value, want) : Trim(value) != Trim(want))
                    return false;
            } else if (!MatchPattern(a.Value, value, true)) {
                return false;
            }
        }
        if (!t.Children.empty() && !MatchChildren(t.Children, p)) return false;
        if (!t.Texts.empty()) {
            // xmlNodeGetContent returns a newly allocated copy of the text of the whole subtree,
            // which has to be released with xmlFree. Collapsing the blanks makes line breaks in
            // the page source irrelevant.
            xmlChar* raw = xmlNodeGetContent(p);
            std::string text = CollapseWs(raw ? reinterpret_cast<const char*>(raw) : "");
            xmlFree(raw);
            // Each pattern is searched from the start of the text, so their order in the template
            // is not enforced.
            for (const auto& pat : t.Texts)
                if (!MatchPattern(pat, text, false)) return false;
        }
        if (t.ContentSlot >= 0) Write(t.ContentSlot, NodeExtract(p, extract_));
        return true;
    }

    // The template children, in order, among the descendants of p.
    bool MatchChildren(const std::vector<TplElem>& ts, xmlNodePtr p) {
        size_t i = 0;
        xmlNodePtr n = p->children;
        while (n) {
            // Text nodes and comments count too, since walking over them also takes time.
            if (--budget_ < 0) return false;
            if (n->type == XML_ELEMENT_NODE) {
                size_t mark = writes_.size();
                if (MatchElem(ts[i], n)) {
                    if (++i == ts.size()) return true;
                    n = Next(n, p, false);
                    continue;
                }
                // Drops what the failed candidate logged, so that its values cannot mix with those
                // of the element that matches later.
                writes_.resize(mark);
                if (Exhausted()) return false;
            }
            n = Next(n, p, true);
        }
        return false;
    }
};

}  // namespace

std::shared_ptr<const THtmlTemplate> ParseHtmlTemplate(std::string_view text, std::string* error) {
    try {
        TemplateParser p(text);
        // Only TemplateError is turned into a message; other exceptions, such as failed
        // allocation, pass on to the caller. *error is written only on failure.
        return std::make_shared<THtmlTemplate>(p.Parse());
    } catch (const TemplateError& e) {
        if (error) *error = e.what();
        return nullptr;
    }
}

bool MatchHtmlTemplate(const THtmlTemplate& tmpl, _xmlNode* root, TExtractKind extract,
                       std::vector<std::string>& values) {
    // An empty page has no records, which is not a failure.
    if (!root) return true;
    Matcher m(extract);
    m.FindRecords(tmpl.Top, root, tmpl.SlotCount, values);
    // False means that the step budget ran out, not that nothing was found. values is appended to
    // in either case and may hold the records found up to then.
    return !m.Exhausted();
}

}  // namespace kes
