/*
 * Answers a query or a template against one HTML page and returns the values as a JSON array.
 * Query text is first brought to XPath, then RunsOnXPath1 compiles it and picks the route: libxml2
 * evaluates it here, or the external engine does and FromEngine resolves its reply against the
 * same tree. Both routes collect values in TBoundedAnswer, which bounds the size of the answer.
 * Compiled queries, routes, parsed templates and the evaluation context are thread-local, while
 * the engine's verdicts are shared under a mutex. InitLibrariesOnce has to run on a thread before
 * it compiles or parses anything.
 */
#include "html/query_engine.h"

#include <libexslt/exslt.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "html/css_to_xpath.h"
#include "html/html_template.h"
#include "html/xpath1_functions.h"
#include "html/xquery_engine.h"

namespace kes {

namespace {

// A bound on the work of one XPath evaluation, so a query such as //*[count(//*)>0] on a
// large page ends with an error instead of running for minutes.
constexpr unsigned long kXPathOpLimit = 50'000'000;
// Outer HTML of every element of a deeply nested page repeats the page many times over; an
// answer is cut before it grows past this (a rule keeps far less of a page anyway).
constexpr size_t kMaxAnswerBytes = 64u << 20;

// Installed as libxml2's generic error handler, which would otherwise print messages to stderr.
void SilentGenericError(void*, const char*, ...) {}

// libxml2 hands XPath errors to the context's callback by code only.
std::string XPathErrorText(int code) {
    switch (code) {
        case XPATH_NUMBER_ERROR:
            return "number expected";
        case XPATH_UNFINISHED_LITERAL_ERROR:
            return "unfinished string literal";
        case XPATH_START_LITERAL_ERROR:
            return "string literal expected";
        case XPATH_VARIABLE_REF_ERROR:
            return "bad variable reference";
        case XPATH_UNDEF_VARIABLE_ERROR:
            return "undefined variable";
        case XPATH_INVALID_PREDICATE_ERROR:
            return "invalid predicate";
        case XPATH_EXPR_ERROR:
            return "invalid expression";
        case XPATH_UNCLOSED_ERROR:
            return "missing closing bracket or parenthesis";
        case XPATH_UNKNOWN_FUNC_ERROR:
            return "unknown function";
        case XPATH_INVALID_OPERAND:
            return "invalid operand";
        case XPATH_INVALID_TYPE:
            return "invalid type";
        case XPATH_INVALID_ARITY:
            return "wrong number of arguments";
        case XPATH_MEMORY_ERROR:
            return "out of memory";
        case XPATH_UNDEF_PREFIX_ERROR:
            return "undefined namespace prefix";
        case XPATH_ENCODING_ERROR:
            return "encoding error";
        case XPATH_INVALID_CHAR_ERROR:
            return "invalid character";
        case XPATH_OP_LIMIT_EXCEEDED:
            return "the evaluation exceeded its step limit";
        case XPATH_RECURSION_LIMIT_EXCEEDED:
            return "the expression is nested too deeply";
        default:
            return "XPath error " + std::to_string(code);
    }
}

void CollectXPathError(void* data, xmlErrorPtr err) {
    auto* out = static_cast<std::string*>(data);
    // The first error wins, and later ones are dropped because the target is no longer empty.
    // Whoever reuses the target string must clear it first, as CompiledCache::Get does.
    if (!out || !err || !out->empty()) return;
    std::string msg;
    if (err->message) {
        msg = err->message;
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    } else {
        // libxml2 reports XPath errors offset by XML_XPATH_EXPRESSION_OK, so subtracting it gives
        // back the XPATH_ code that XPathErrorText switches on.
        msg = XPathErrorText(err->code - XML_XPATH_EXPRESSION_OK);
    }
    // For XPath errors int1 is a zero-based byte offset into the expression held in str1, so an
    // error at the very first character reads "at position 1".
    if (err->int1 >= 0 && err->str1) msg += " at position " + std::to_string(err->int1 + 1);
    *out = msg;
}

void InitLibrariesOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        exsltRegisterAll();
    });
    // libxml2 keeps its error handlers per thread.
    thread_local bool threadReady = false;
    // The call_once above covers the process, but a thread that arrives later still has default
    // handlers. This flag makes each thread set its own, once.
    if (!threadReady) {
        xmlSetGenericErrorFunc(nullptr, SilentGenericError);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        threadReady = true;
    }
}

void RegisterExslt(xmlXPathContextPtr ctx) {
    exsltMathXpathCtxtRegister(ctx, BAD_CAST "math");
    exsltSetsXpathCtxtRegister(ctx, BAD_CAST "set");
    exsltStrXpathCtxtRegister(ctx, BAD_CAST "str");
    // Keep this after exsltStrXpathCtxtRegister: when two registrations use the same name in a
    // context, libxml2 keeps the later one.
    RegisterExsltTokenFunctions(ctx);
    exsltDateXpathCtxtRegister(ctx, BAD_CAST "date");
}

xmlXPathContextPtr NewContext(xmlDocPtr doc) {
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    if (!ctx) return nullptr;
    RegisterExslt(ctx);
    ctx->opLimit = kXPathOpLimit;
    return ctx;
}

// The parser stops descending at this depth (a bound that keeps every walk of the tree safe);
// what lies deeper is left out of the tree.
constexpr int kParserDepthLimit = 255;

void NoteDepthCut(void* cut, xmlErrorPtr err) {
    // Other parse errors are ignored, since real pages are full of them. The match is on the
    // wording of libxml2's message, so the flag depends on that text staying the same.
    if (err && err->message && std::strstr(err->message, "Excessive depth")) *static_cast<bool*>(cut) = true;
}

// The text is UTF-8 already (decoded by its charset before), so a meta charset in it must not
// switch the parser to another encoding.
xmlDocPtr ParseHtml(const std::string& html, bool& cut) {
    InitLibrariesOnce();
    xmlDocPtr doc = nullptr;
    cut = false;
    // The parser takes the length as an int, so a page of INT_MAX bytes or more is not parsed and
    // ends up as the empty document below.
    if (!html.empty() && html.size() < static_cast<size_t>(INT_MAX)) {
        // The handler writes through a pointer to the caller's flag, so it is installed only
        // around this one read and removed right after. Left in place, a later error on this
        // thread would write to a bool that may no longer exist.
        xmlSetStructuredErrorFunc(&cut, NoteDepthCut);
        doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                             HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                 HTML_PARSE_RECOVER | HTML_PARSE_IGNORE_ENC);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
    }
    // Gives callers a tree in every one of these cases, so a path query on an empty page finds
    // nothing instead of failing.
    if (!doc) doc = htmlNewDocNoDtD(nullptr, nullptr);
    return doc;
}

// A reason the caller shows in the user's language.
TQueryAnswer FailPattern(std::string pattern, std::vector<std::string> args) {
    TQueryAnswer a;
    a.Error = pattern;
    // Each argument fills the leftmost "%s" still there: "more than %s levels" with "255" becomes
    // "more than 255 levels". Surplus arguments do not show in Error but are still handed on in
    // ErrorArgs.
    for (const auto& arg : args) {
        size_t at = a.Error.find("%s");
        if (at == std::string::npos) break;
        a.Error.replace(at, 2, arg);
    }
    a.ErrorPattern = std::move(pattern);
    a.ErrorArgs = std::move(args);
    return a;
}

// Compiled queries, per thread (a compiled expression is not shared between threads).
struct CompiledCache {
    // Either Comp is set and owned by the cache, or it is null and Error says why. Failures are
    // stored too, so a bad expression is not compiled again on each use.
    struct Entry {
        xmlXPathCompExprPtr Comp = nullptr;
        std::string Error;
    };
    std::unordered_map<std::string, Entry> Map;
    xmlXPathContextPtr CompileCtx = nullptr;
    std::string LastError;

    ~CompiledCache() {
        for (auto& [k, e] : Map)
            if (e.Comp) xmlXPathFreeCompExpr(e.Comp);
        if (CompileCtx) xmlXPathFreeContext(CompileCtx);
    }

    // The returned reference holds only until a later Get finds the map full: at 512 entries the
    // next new expression frees every compiled query and empties the map. Use the entry before
    // asking for another one.
    const Entry& Get(const std::string& expr) {
        auto it = Map.find(expr);
        if (it != Map.end()) return it->second;
        if (Map.size() >= 512) {
            for (auto& [k, e] : Map)
                if (e.Comp) xmlXPathFreeCompExpr(e.Comp);
            Map.clear();
        }
        if (!CompileCtx) {
            // Compiling needs no page, so this context has no document. RunsOnXPath1 also passes
            // it to XPathCallsKnown, and it exists by then because Get ran first.
            CompileCtx = NewContext(nullptr);
            CompileCtx->error = CollectXPathError;
            CompileCtx->userData = &LastError;
        }
        // CollectXPathError writes only into an empty string, so without this an earlier failure's
        // text would be reported for the new expression.
        LastError.clear();
        Entry e;
        e.Comp = xmlXPathCtxtCompile(CompileCtx, BAD_CAST expr.c_str());
        if (!e.Comp) e.Error = LastError.empty() ? "invalid XPath expression" : LastError;
        return Map.emplace(expr, std::move(e)).first->second;
    }
};

CompiledCache& Cache() {
    thread_local CompiledCache cache;
    return cache;
}

// libxml2 only notices an unbound $variable when evaluation reaches it; no variable is ever
// bound there, so a query with a reference outside a string literal needs the newer language.
bool ReferencesVariable(std::string_view q) {
    // Holds the quote character of the literal being scanned, or 0 outside one. So //a[.="$5"] has
    // no reference, while //a[.=$x] does. The other kind of quote inside a literal does not end
    // it.
    char quote = 0;
    for (char c : q) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '$') {
            return true;
        }
    }
    return false;
}

std::string KindName(TQueryKind k) {
    switch (k) {
        case TQueryKind::XPath:
            return "XPath";
        case TQueryKind::XQuery:
            return "XQuery";
        case TQueryKind::CssPath:
            return "CSS selector";
    }
    return "query";
}

// The XPath text of a query of any kind, or nothing with the reason.
std::optional<std::string> ToXPath(std::string_view query, TQueryKind kind, std::string& reason) {
    if (kind == TQueryKind::CssPath) {
        auto x = CssToXPath(query, &reason);
        if (!x) reason = "invalid CSS selector: " + reason;
        return x;
    }
    // XPath and XQuery text passes unchanged. Whether libxml2 can run it is settled later by
    // RunsOnXPath1.
    return std::string(query);
}

// Evaluates a compiled query; the caller frees the result.
xmlXPathObjectPtr Evaluate(xmlXPathContextPtr ctx, xmlXPathCompExprPtr comp, std::string& error) {
    if (!ctx) {
        error = "no XPath context (out of memory)";
        return nullptr;
    }
    std::string err;
    ctx->error = CollectXPathError;
    ctx->userData = &err;
    // The context is reused by all queries of the thread and opCount keeps adding up. Without the
    // reset they would share one allowance of kXPathOpLimit steps, and a harmless query could fail
    // because of those before it.
    ctx->opCount = 0;
    // Relative paths start at the document node, so "html/body" works the same as "/html/body".
    ctx->node = reinterpret_cast<xmlNodePtr>(ctx->doc);
    xmlXPathObjectPtr res = xmlXPathCompiledEval(comp, ctx);
    // The context outlives this call but err does not, so the callback and its pointer are taken
    // off before returning.
    ctx->error = nullptr;
    ctx->userData = nullptr;
    if (!res) error = err.empty() ? "the query could not be evaluated (unknown namespace prefix?)" : err;
    return res;
}

std::string DumpNode(xmlNodePtr node) {
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf) return {};
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_AS_HTML | XML_SAVE_NO_DECL);
    std::string out;
    if (save) {
        xmlSaveTree(save, node);
        // Closing the save context flushes what it still holds into the buffer, so the buffer must
        // not be read before this.
        xmlSaveClose(save);
        out.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                   static_cast<size_t>(xmlBufferLength(buf)));
    }
    xmlBufferFree(buf);
    return out;
}

std::string Content(xmlNodePtr node) {
    xmlChar* c = xmlNodeGetContent(node);
    std::string out = c ? reinterpret_cast<const char*>(c) : "";
    // xmlNodeGetContent returns a copy that the caller owns. xmlFree accepts null, so the empty
    // case needs no branch.
    xmlFree(c);
    return out;
}

// n must be an element, because other node types have no properties list; the callers check this
// first. Names compare without regard to ASCII case. Null means the attribute is absent, while one
// without a value, as in <input disabled>, gives "". The text belongs to the tree and must be
// copied before the tree goes.
const xmlChar* FindAttr(xmlNodePtr n, std::string_view name) {
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
        if (!a->name) continue;
        std::string_view an(reinterpret_cast<const char*>(a->name));
        if (an.size() == name.size() && strncasecmp(an.data(), name.data(), an.size()) == 0)
            return a->children && a->children->content ? a->children->content : BAD_CAST "";
    }
    return nullptr;
}

void AddNumber(nlohmann::json& arr, double v) {
    if (!std::isfinite(v)) return;  // NaN from number() of a non-number gives nothing to show
    // Whole values are written as integers, so count() gives 3 and not 3.0, while 2.5 stays a
    // double. The bound lies just under 2^53, where every whole double still converts exactly;
    // 1e20 is therefore kept as a double.
    if (std::floor(v) == v && std::fabs(v) < 9.0e15)
        arr.push_back(static_cast<long long>(v));
    else
        arr.push_back(v);
}

std::string DumpJson(const nlohmann::json& arr) {
    // With the replace handler, invalid UTF-8 in a value becomes U+FFFD. The default handler would
    // throw and lose the whole answer.
    return arr.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TQueryAnswer Fail(std::string why) {
    TQueryAnswer a;
    a.Error = std::move(why);
    return a;
}

// An answer's texts up to kMaxAnswerBytes: the text that crosses the bound is kept up to it
// (whole characters), and nothing after it is taken.
class TBoundedAnswer {
public:
    // False once the bound is reached.
    bool Add(std::string v) {
        if (cut_) return false;
        // bytes_ never exceeds kMaxAnswerBytes, so this subtraction cannot wrap, whereas adding
        // the two sizes first might.
        if (v.size() > kMaxAnswerBytes - bytes_) {
            size_t room = kMaxAnswerBytes - bytes_;
            while (room > 0 && (static_cast<unsigned char>(v[room]) & 0xC0) == 0x80) --room;
            // The loop above steps back while the first byte to be dropped is a UTF-8 continuation
            // byte. With room 2, "aé" (61 C3 A9) would be split at A9, so room falls to 1 and "a"
            // is kept.
            v.resize(room);
            cut_ = true;
        }
        bytes_ += v.size();
        // A text cut down to nothing is left out, but a text that was empty to begin with is a
        // real result and stays in the array.
        if (!v.empty() || !cut_) arr_.push_back(std::move(v));
        return !cut_;
    }
    // A value that is no text (a number, a Boolean).
    void AddOther(nlohmann::json v) {
        // Such values do not count towards bytes_, but none is added once a text has been cut, so
        // the answer stays a prefix of the full result.
        if (!cut_) arr_.push_back(std::move(v));
    }
    bool Cut() const { return cut_; }
    TQueryAnswer Answer() const {
        TQueryAnswer a;
        a.Ok = true;
        a.Json = DumpJson(arr_);
        a.Cut = cut_;
        return a;
    }

private:
    nlohmann::json arr_ = nlohmann::json::array();
    size_t bytes_ = 0;
    bool cut_ = false;
};

// Whether libxml2's XPath 1.0 runs the query (else why not): it compiles, binds no variable
// and calls only functions libxml2 and EXSLT have, with argument counts XPath 1.0 allows.
// Decided from the text alone, the same on every page. Remembered per thread.
bool RunsOnXPath1(const std::string& xpath, std::string* reason) {
    struct Route {
        bool Fast = false;
        std::string Reason;
    };
    thread_local std::unordered_map<std::string, Route> routes;
    auto it = routes.find(xpath);
    if (it == routes.end()) {
        // Routes hold their own copy of the reason, so they stay usable after CompiledCache has
        // dropped its entry for the same text.
        if (routes.size() >= 512) routes.clear();
        Route r;
        auto& cache = Cache();
        const auto& entry = cache.Get(xpath);
        // The order of the tests matters: variables and function calls are only looked at once the
        // text is known to compile. libxml2 compiles a query with an unbound variable or an
        // unknown function without complaint, so compiling alone does not settle the route.
        if (!entry.Comp) {
            r.Reason = entry.Error;
        } else if (ReferencesVariable(xpath)) {
            r.Reason = "variables ($name) are not XPath 1.0";
        } else {
            r.Fast = XPathCallsKnown(xpath, cache.CompileCtx, &r.Reason);
        }
        it = routes.emplace(xpath, std::move(r)).first;
    }
    if (reason) *reason = it->second.Reason;
    return it->second.Fast;
}

// The engine's answer with the page's elements it names extracted as the XPath 1.0 path does.
// cut: the engine cut its answer at its own bound.
TQueryAnswer FromEngine(TXQueryPage& page, const std::string& text, bool cut, std::string_view attribute,
                        TExtractKind extract) {
    nlohmann::json in;
    try {
        in = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return Fail(std::string("the query engine answered something unreadable: ") + e.what());
    }
    if (!in.is_array()) return Fail("the query engine answered something unreadable");
    TBoundedAnswer answer;
    // The array mixes plain values with objects. An object with an integer "e" stands for an
    // element of this page and is looked up in the tree; another object carries its own texts
    // under "a", "x", "i" and "t".
    for (auto& el : in) {
        if (answer.Cut()) break;
        if (el.is_string()) {
            answer.Add(std::move(el.get_ref<std::string&>()));
            continue;
        }
        if (!el.is_object()) {
            answer.AddOther(std::move(el));
            continue;
        }
        if (auto e = el.find("e"); e != el.end() && e->is_number_integer()) {
            auto* n = static_cast<xmlNodePtr>(static_cast<void*>(page.Element(e->get<long long>())));
            if (!n) continue;
            // A named attribute takes precedence over extract, and an element without it adds
            // nothing, not even an empty string.
            if (!attribute.empty() && n->type == XML_ELEMENT_NODE) {
                if (const xmlChar* v = FindAttr(n, attribute)) answer.Add(reinterpret_cast<const char*>(v));
                continue;
            }
            answer.Add(NodeExtract(n, extract));
        } else {
            // An element the query built.
            auto text = [&](const char* key) {
                auto f = el.find(key);
                return f != el.end() && f->is_string() ? f->get<std::string>() : std::string();
            };
            if (!attribute.empty()) {
                auto a = el.find("a");
                std::string name(attribute);
                // The attribute is looked up in the "a" object under its lower-cased name, so a
                // rule asking for "HREF" finds the key "href".
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (a != el.end() && a->is_object() && a->contains(name) && (*a)[name].is_string())
                    answer.Add((*a)[name].get<std::string>());
                continue;
            }
            // TextContent and AnyPart both read "t", matching the default branch of NodeExtract. A
            // missing key gives an empty string.
            answer.Add(text(extract == TExtractKind::OuterHTML   ? "x"
                            : extract == TExtractKind::InnerHTML ? "i"
                                                                 : "t"));
        }
    }
    TQueryAnswer a = answer.Answer();
    // The answer counts as cut if either the engine stopped at its bound or the values extracted
    // here reached kMaxAnswerBytes.
    a.Cut = a.Cut || cut;
    return a;
}

}  // namespace

std::string NodeExtract(void* nodePtr, TExtractKind extract) {
    auto* node = static_cast<xmlNodePtr>(nodePtr);
    if (!node) return {};
    bool isContainer = node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
                       node->type == XML_HTML_DOCUMENT_NODE;
    // Attribute, text and comment nodes have no markup of their own to extract, so //a/@href gives
    // the attribute's value whatever extract says.
    if (!isContainer) return Content(node);
    switch (extract) {
        case TExtractKind::OuterHTML:
            // A document node has no outer tag, so for it OuterHTML falls through and joins its
            // children, leaving out the doctype.
            if (node->type == XML_ELEMENT_NODE) return DumpNode(node);
            [[fallthrough]];
        case TExtractKind::InnerHTML: {
            std::string out;
            for (xmlNodePtr c = node->children; c; c = c->next)
                if (c->type != XML_DTD_NODE) out += DumpNode(c);
            return out;
        }
        default:
            return Content(node);
    }
}

THtmlQueryDocument::THtmlQueryDocument(std::string html) : html_(std::move(html)) {}

THtmlQueryDocument::~THtmlQueryDocument() {
    // The engine page was built on doc_, so it has to go before the tree is freed. Left to the
    // member's own destructor, it would be destroyed after xmlFreeDoc.
    enginePage_.reset();
    if (doc_) xmlFreeDoc(doc_);
}

TXQueryPage& THtmlQueryDocument::EnginePage() {
    if (!enginePage_) enginePage_ = std::make_unique<TXQueryPage>(Doc());
    return *enginePage_;
}

_xmlDoc* THtmlQueryDocument::Doc() {
    if (!doc_) doc_ = ParseHtml(html_, cut_);
    return doc_;
}

bool THtmlQueryDocument::CutDeep() {
    // cut_ is only known after parsing, so this forces the parse; reading the flag alone would
    // give false for a page not yet read.
    Doc();
    return cut_;
}

_xmlXPathContext* THtmlQueryDocument::XPathContext() {
    // One context per thread, pointed at the document in use: registering the EXSLT functions
    // for every page would cost more than many a query.
    struct ThreadContext {
        xmlXPathContextPtr Ctx = NewContext(nullptr);
        ~ThreadContext() {
            if (Ctx) xmlXPathFreeContext(Ctx);
        }
    };
    thread_local ThreadContext tc;
    if (!tc.Ctx) return nullptr;
    // The context borrows the tree and never frees it. It keeps pointing at the last document,
    // even one since destroyed, so fetch it through this method again for every query.
    tc.Ctx->doc = Doc();
    tc.Ctx->node = reinterpret_cast<xmlNodePtr>(tc.Ctx->doc);
    return tc.Ctx;
}

const std::string& NeedsJavaText() {
    static const std::string text = "needs Java: default-jre-headless, libsaxonhe-java";
    return text;
}

bool NeedsXQueryEngine(std::string_view query, TQueryKind kind) {
    if (kind == TQueryKind::CssPath) return false;
    InitLibrariesOnce();
    // True for whatever libxml2 cannot run, which includes a query with a plain syntax error: from
    // here that looks the same as a query in the newer language.
    return !RunsOnXPath1(std::string(query), nullptr);
}

// Goes from the cheapest test to the dearest: empty text, CSS translation, libxml2, remembered
// verdicts, and only then the engine. reason is written for every result except Valid, when it
// keeps its former content.
TQueryValidity CheckQuery(std::string_view query, TQueryKind kind, std::string* reason, bool mayStartEngine) {
    InitLibrariesOnce();
    std::string why;
    auto set = [&](TQueryValidity v, std::string w) {
        if (reason) *reason = std::move(w);
        return v;
    };
    std::string trimmed(query);
    if (trimmed.find_first_not_of(" \t\r\n") == std::string::npos)
        return set(TQueryValidity::Invalid, "the query is empty");
    auto xpath = ToXPath(query, kind, why);
    if (!xpath) return set(TQueryValidity::Invalid, why);
    // why now holds the reason this route was refused. Only a CSS selector reports it; for the
    // other kinds the engine's own message replaces it.
    if (RunsOnXPath1(*xpath, &why)) return TQueryValidity::Valid;
    if (kind == TQueryKind::CssPath)
        return set(TQueryValidity::Invalid, "invalid " + KindName(kind) + ": " + why);
    // Beyond XPath 1.0: the newer language's engine decides. Its verdicts are remembered, so a
    // window can ask again without starting it.
    if (!XQueryEngineAvailable()) return set(TQueryValidity::NeedsEngine, NeedsJavaText());
    struct Verdict {
        bool Ok = false;
        std::string Reason;
    };
    static std::mutex verdictsM;
    static std::unordered_map<std::string, Verdict> verdicts;
    // The prefix keeps the two languages apart, because one text can be valid in one and not in
    // the other: <b/> is an XQuery expression but no XPath, so "Q<b/>" and "P<b/>" need separate
    // verdicts.
    const std::string key = (kind == TQueryKind::XQuery ? "Q" : "P") + std::string(query);
    {
        // The lock covers only the lookup and is not held while the engine works, so other threads
        // are not blocked. Two threads may then check the same query at once, and the later one
        // stores its verdict over the other's.
        std::lock_guard lock(verdictsM);
        if (auto it = verdicts.find(key); it != verdicts.end())
            return it->second.Ok ? TQueryValidity::Valid : set(TQueryValidity::Invalid, it->second.Reason);
    }
    if (!mayStartEngine) return set(TQueryValidity::Unchecked, "checking…");
    TXQueryReply check = XQueryCheck(kind == TQueryKind::XQuery, query);
    if (!check.Answered)
        return set(TQueryValidity::Invalid,
                   check.Text);  // the engine failed, not the query: asked again next time
    Verdict v{check.Ok,
              check.Ok ? std::string()
                       : (kind == TQueryKind::XQuery ? "invalid XQuery: " : "invalid XPath: ") + check.Text};
    {
        std::lock_guard lock(verdictsM);
        if (verdicts.size() >= 1024) verdicts.clear();
        verdicts[key] = v;
    }
    return v.Ok ? TQueryValidity::Valid : set(TQueryValidity::Invalid, v.Reason);
}

bool IsQueryValid(std::string_view query, TQueryKind kind, std::string* reason) {
    return CheckQuery(query, kind, reason) == TQueryValidity::Valid;
}

bool IsTemplateValid(std::string_view tmpl, std::string* reason) {
    std::string why;
    if (std::string(tmpl).find_first_not_of(" \t\r\n") == std::string::npos) {
        if (reason) *reason = "the template is empty";
        return false;
    }
    bool ok = ParseHtmlTemplate(tmpl, &why) != nullptr;
    if (!ok && reason) *reason = "invalid HTML template: " + why;
    return ok;
}

TQueryAnswer ProcessQuery(THtmlQueryDocument& doc, std::string_view query, std::string_view attribute,
                          TQueryKind kind, TExtractKind extract) {
    InitLibrariesOnce();
    std::string why;
    auto xpath = ToXPath(query, kind, why);
    if (!xpath) return Fail(why);
    const bool fast = RunsOnXPath1(*xpath, &why);
    // A CSS selector stops here instead of going to the engine, since the engine would be handed
    // the selector text and not its XPath.
    if (!fast && kind == TQueryKind::CssPath) return Fail("invalid " + KindName(kind) + ": " + why);
    // Either engine would answer from a tree without the page's deeper part.
    if (doc.CutDeep())
        return FailPattern(
            "the page is nested more than %s levels deep and is read only that deep, so the "
            "query does not run on it",
            {std::to_string(kParserDepthLimit)});
    if (!fast) {
        std::string missing;
        if (!XQueryEngineAvailable(&missing)) return FailPattern(missing, {});
        TXQueryReply reply = XQueryEvaluate(doc.EnginePage(), kind == TQueryKind::XQuery, query);
        // Tested before Ok so that a timeout gets its own translatable reason with the limit
        // filled in.
        if (reply.TimeLimit)
            return FailPattern("the query was stopped after its time limit of %s s",
                               {TimeLimitSeconds(XQueryTimeLimit())});
        if (!reply.Ok) return Fail(reply.Text);
        // Must be the same page object the query ran on, because the element numbers in the reply
        // are resolved through it.
        return FromEngine(doc.EnginePage(), reply.Text, reply.Cut, attribute, extract);
    }
    // Routes and compiled queries are cached separately, so the route may be remembered while the
    // compiled form has been dropped; Get then compiles it again. No other Get may come between
    // this line and the evaluation, or entry could dangle.
    const auto& entry = Cache().Get(*xpath);
    // str:tokenize() and str:split() elements live until the answer is read.
    struct TokensRelease {
        ~TokensRelease() { ReleaseXPathTokens(); }
    } releaseTokens;
    xmlXPathObjectPtr res = Evaluate(doc.XPathContext(), entry.Comp, why);
    if (!res) return Fail(why);

    TBoundedAnswer answer;
    switch (res->type) {
        case XPATH_NODESET:
            if (res->nodesetval) {
                for (int i = 0; i < res->nodesetval->nodeNr && !answer.Cut(); ++i) {
                    xmlNodePtr n = res->nodesetval->nodeTab[i];
                    // A namespace entry in a node set is really an xmlNs cast to a node pointer
                    // and lacks the node fields read below, so it must be skipped.
                    if (!n || n->type == XML_NAMESPACE_DECL) continue;
                    // The attribute applies to elements only. With "href" named, //a gives the
                    // href values, but //a/text() still gives the texts.
                    if (!attribute.empty() && n->type == XML_ELEMENT_NODE) {
                        if (const xmlChar* v = FindAttr(n, attribute))
                            answer.Add(reinterpret_cast<const char*>(v));
                        continue;
                    }
                    answer.Add(NodeExtract(n, extract));
                }
            }
            break;
        case XPATH_BOOLEAN:
            answer.AddOther(res->boolval != 0);
            break;
        case XPATH_NUMBER: {
            // AddNumber may add nothing, so the number goes through a temporary array:
            // "number('x')" is NaN and the answer is an empty array that still counts as Ok.
            nlohmann::json one = nlohmann::json::array();
            AddNumber(one, res->floatval);
            for (auto& v : one) answer.AddOther(std::move(v));
            break;
        }
        case XPATH_STRING:
            answer.Add(res->stringval ? reinterpret_cast<const char*>(res->stringval) : "");
            break;
        default:
            break;
    }
    // Freeing a node set looks at the type of each node in it, so this has to happen before
    // releaseTokens lets go of the token elements at return.
    xmlXPathFreeObject(res);
    return answer.Answer();
}

TQueryAnswer ProcessTemplate(THtmlQueryDocument& doc, std::string_view tmpl, TExtractKind extract) {
    // Parsed templates, per thread, by their text.
    thread_local std::unordered_map<std::string, std::shared_ptr<const THtmlTemplate>> cache;
    thread_local std::unordered_map<std::string, std::string> errors;
    std::string key(tmpl);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Both maps are emptied together. A template that failed to parse is a null entry in cache
        // whose reason is in errors, and the lookup below relies on finding the two as a pair.
        if (cache.size() >= 256) {
            cache.clear();
            errors.clear();
        }
        std::string why;
        auto t = ParseHtmlTemplate(tmpl, &why);
        it = cache.emplace(key, t).first;
        if (!t) errors[key] = why;
    }
    if (!it->second) return Fail("invalid HTML template: " + errors[key]);
    std::vector<std::string> values;
    bool complete = MatchHtmlTemplate(*it->second, reinterpret_cast<_xmlNode*>(doc.Doc()), extract, values);
    // Values found before the search stopped are thrown away, so a caller never takes a partial
    // match for the full result.
    if (!complete)
        return Fail("the template search was stopped: the page is too large or too deeply nested for it");
    TBoundedAnswer answer;
    for (auto& v : values)
        if (!answer.Add(std::move(v))) break;
    return answer.Answer();
}

TQueryAnswer ProcessQuery(std::string_view html, std::string_view query, std::string_view attribute,
                          TQueryKind kind, TExtractKind extract) {
    // The page is copied and parsed for this one call, then freed on return. The answer holds its
    // own strings, so it outlives the tree.
    THtmlQueryDocument doc{std::string(html)};
    return ProcessQuery(doc, query, attribute, kind, extract);
}

TQueryAnswer ProcessTemplate(std::string_view html, std::string_view tmpl, TExtractKind extract) {
    THtmlQueryDocument doc{std::string(html)};
    return ProcessTemplate(doc, tmpl, extract);
}

}  // namespace kes
