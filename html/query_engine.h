#pragma once
// The query layer of the scraping rules: XPath and XQuery, CSS selectors (translated to XPath)
// and HTML templates, evaluated on libxml2's HTML tree of a page. Every answer is a JSON array
// (UTF-8) of strings, numbers and Booleans.
//
// XPath and XQuery rules that XPath 1.0 (with the EXSLT math, set, str and date functions, str
// as html/xpath1_functions.h lists it) can evaluate run on libxml2; the rest go to the XPath 3.1 / XQuery 3.1
// engine (html/xquery_engine.h), which is started only when such a rule first needs it.
//
// A page is parsed once into a THtmlQueryDocument and every rule of the page runs on it.
// Compiled queries are cached per thread, so one document must be used by one thread at a time.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlXPathContext;

namespace kes {

class TXQueryPage;

enum class TQueryKind { XPath, XQuery, CssPath };

// What a node-set query yields for each element found (an attribute, when one is named, wins).
enum class TExtractKind : int { TextContent = 0, OuterHTML = 1, InnerHTML = 2, AnyPart = 3 };

class THtmlQueryDocument {
public:
    // html: the page in UTF-8. Parsing waits until the first query needs the tree.
    explicit THtmlQueryDocument(std::string html);
    ~THtmlQueryDocument();
    THtmlQueryDocument(const THtmlQueryDocument&) = delete;
    THtmlQueryDocument& operator=(const THtmlQueryDocument&) = delete;

    const std::string& Html() const { return html_; }
    // The parsed tree (never null: an empty or unreadable page gives an empty document).
    _xmlDoc* Doc();
    // An XPath context on the tree, with the EXSLT functions registered. The context is the
    // calling thread's own and is re-pointed at whichever document asks for it last.
    _xmlXPathContext* XPathContext();
    bool IsParsed() const { return doc_ != nullptr; }
    // The page as the XPath 3.1 / XQuery engine sees it.
    TXQueryPage& EnginePage();
    // Whether the page nests deeper than the parser reads (its tree then lacks that part).
    bool CutDeep();

private:
    std::string html_;
    _xmlDoc* doc_ = nullptr;
    bool cut_ = false;
    std::unique_ptr<TXQueryPage> enginePage_;
};

struct TQueryAnswer {
    bool Ok = false;
    std::string Json;  // the JSON array when Ok
    // Ok, but the answer reached the bound on one answer (64 MB): Json holds the values before
    // it, the value that crossed it cut to fit, and the rest was left out.
    bool Cut = false;
    std::string Error;  // why not, when !Ok
    // For reasons shown in the user's language: Error's text with "%s" for each argument.
    std::string ErrorPattern;
    std::vector<std::string> ErrorArgs;
};

// Query checks. An XPath or XQuery rule beyond XPath 1.0 is checked by the XPath 3.1 / XQuery
// engine (starting it unless told not to).
enum class TQueryValidity {
    Valid,
    Invalid,
    // Beyond XPath 1.0 with no Java runtime or Saxon-HE here: the reason names the packages.
    NeedsEngine,
    // Beyond XPath 1.0, and the engine was not to be started for the check (nor has it checked
    // this query before).
    Unchecked,
};
TQueryValidity CheckQuery(std::string_view query, TQueryKind kind, std::string* reason = nullptr,
                          bool mayStartEngine = true);
// CheckQuery(...) == Valid.
bool IsQueryValid(std::string_view query, TQueryKind kind, std::string* reason = nullptr);
// Whether the query runs beyond XPath 1.0, on the XPath 3.1 / XQuery engine (decided from its
// text; a CSS selector never does).
bool NeedsXQueryEngine(std::string_view query, TQueryKind kind);
// "needs Java: default-jre-headless, libsaxonhe-java": what a rule beyond XPath 1.0 lacks here.
const std::string& NeedsJavaText();
bool IsTemplateValid(std::string_view tmpl, std::string* reason = nullptr);

// attribute: when not empty, each element found yields that attribute's value (elements
// without it yield nothing).
TQueryAnswer ProcessQuery(THtmlQueryDocument& doc, std::string_view query, std::string_view attribute,
                          TQueryKind kind, TExtractKind extract);
TQueryAnswer ProcessTemplate(THtmlQueryDocument& doc, std::string_view tmpl, TExtractKind extract);

// Convenience forms that parse the page for one query.
TQueryAnswer ProcessQuery(std::string_view html, std::string_view query, std::string_view attribute,
                          TQueryKind kind, TExtractKind extract);
TQueryAnswer ProcessTemplate(std::string_view html, std::string_view tmpl, TExtractKind extract);

// Serialisation of a node for the extract kinds (exposed for the template matcher).
std::string NodeExtract(void* xmlNode, TExtractKind extract);

}  // namespace kes
