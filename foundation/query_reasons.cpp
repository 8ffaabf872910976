#include "foundation/query_reasons.h"

#include <vector>

#include "foundation/lang_msg.h"

namespace kes {

namespace {

// Longer frames first: the first pattern that matches the whole reason is taken, so a frame
// around another reason ("invalid XQuery: %s") is tried before the sentence it holds.
constexpr std::string_view kPatterns[] = {
    "invalid XQuery: %s",
    "invalid XPath: %s",
    "invalid CSS selector: %s",
    "invalid HTML template: %s",
    "invalid regular expression: %s",
    "the regular expression search stopped: %s",
    "the query engine could not be started: %s",
    "the query engine stopped: %s",
    "%s; the query engine starts again for the next page",
    "%s is refused: a scraping query sees only the page",
    // What a query was refused.
    "reading the document %s",
    "reading the text %s",
    "reading the environment variable %s",
    "reading the environment",
    "reading the system property %s",
    "reading the entity %s",
    "importing the module %s",
    "the default collection",
    "the collection %s",
    "running a stylesheet (transform)",
    "loading a query module (load-xquery-module)",
    "loading the Java class %s",
    "calling the Java method %s",
    "the collation %s, which names a Java class,",
    "the output method %s, which names a Java class,",
    "calling %s()",
    // Sentences of their own.
    "the query is empty",
    "the template is empty",
    "the template has no element",
    "the template has no {placeholder}",
    "the result is larger than 64 MB",
    "the query engine did not answer in time; it was ended and starts again for the next page",
    "the query engine was replaced %s times while it had the page; it starts again for the next page",
    "the query engine answered something unreadable",
    "the query engine did not start within %s s",
    "the query engine stopped with exit code %s",
    "the query engine was ended by signal %s",
    "the query engine stopped",
    "the template search was stopped: the page is too large or too deeply nested for it",
    "the evaluation exceeded its step limit",
    "the expression is nested too deeply",
    "the query could not be evaluated (unknown namespace prefix?)",
    "invalid XPath expression",
    "unknown function: %s",
    "wrong number of arguments for %s: %s",
    "undefined variable",
    "invalid expression",
    "empty selector",
};

// The slots of pattern in text, when text is the pattern with its "%s" filled in: each fixed
// part in order, the first and last at the ends. Each slot is taken as short as it can be but
// the last, so a reason inside a slot may itself hold the pattern's words.
bool Match(std::string_view pattern, std::string_view text, std::vector<std::string_view>& slots) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t at = pattern.find("%s", from);
        parts.push_back(
            pattern.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + 2;
    }
    slots.clear();
    if (parts.size() == 1) return text == pattern;
    const std::string_view first = parts.front(), last = parts.back();
    if (text.size() < first.size() + last.size() || !text.starts_with(first) || !text.ends_with(last))
        return false;
    std::string_view rest = text.substr(first.size(), text.size() - first.size() - last.size());
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        const std::size_t at = rest.find(parts[i]);
        if (at == std::string_view::npos) return false;
        slots.push_back(rest.substr(0, at));
        rest.remove_prefix(at + parts[i].size());
    }
    slots.push_back(rest);
    for (std::string_view s : slots)
        if (s.empty()) return false;
    return true;
}

std::string Translate(std::string_view reason, int depth) {
    if (depth > 4 || reason.empty()) return std::string(reason);
    std::vector<std::string_view> slots;
    for (std::string_view pattern : kPatterns) {
        if (!Match(pattern, reason, slots)) continue;
        const std::string text = GetLangMsg(pattern);
        std::vector<std::string> filled;
        for (std::string_view s : slots) filled.push_back(Translate(s, depth + 1));
        switch (filled.size()) {
            case 0:
                return text;
            case 1:
                return FormatLangText(text, {filled[0]});
            default:
                return FormatLangText(text, {filled[0], filled[1]});
        }
    }
    return std::string(reason);
}

}  // namespace

std::string QueryReasonText(std::string_view reason) {
    return Translate(reason, 0);
}

}  // namespace kes
