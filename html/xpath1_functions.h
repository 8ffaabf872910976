#pragma once
// Which functions an XPath 1.0 expression calls. libxml2 compiles a call to any name and only
// looks the function up when evaluation reaches it, so a query such as
// //h2[matches(., 'x')] compiles, runs on a page without <h2>, and fails on one with it. The
// query layer decides a rule's engine from this list instead of from a trial run.
#include <string>
#include <string_view>
#include <vector>

struct _xmlXPathContext;

namespace kes {

struct TXPathCall {
    std::string Prefix;  // empty for the core functions
    std::string Name;
    int Arguments = 0;
};

// The function calls of an expression that compiles as XPath 1.0, in order. Node tests
// (node(), text(), comment(), processing-instruction()) are not calls.
std::vector<TXPathCall> XPathFunctionCalls(std::string_view xpath);

// True when every call names a function the context has (by prefix and name) with a number of
// arguments XPath 1.0 allows for the core functions; otherwise false with the first call that
// does not, e.g. "unknown function: matches()".
bool XPathCallsKnown(std::string_view xpath, _xmlXPathContext* ctx, std::string* reason);

// EXSLT's str:tokenize(string, delimiters?) and str:split(string, pattern?), which libexslt
// registers only inside XSLT (its other str functions, math, set and date it registers for
// XPath): registered on ctx in the EXSLT strings namespace. Empty tokens are dropped; an empty
// delimiter or pattern gives each character. The <token> elements they return belong to the
// calling thread until it calls ReleaseXPathTokens(), after it has read the answer.
void RegisterExsltTokenFunctions(_xmlXPathContext* ctx);
void ReleaseXPathTokens();

}  // namespace kes
