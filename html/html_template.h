#pragma once
// HTML templates: an HTML fragment whose elements are looked for in the page, in order, with
// {name} placeholders marking what to take. See "Scraping rules" in the README for the syntax.
//
//   <div class="item"><a href="{link}">{title}</a><span class="price">{price}</span></div>
//
// - A template element matches a page element of the same name whose attributes hold the
//   template's literal attribute values ("class" compares class names as a set: the page may
//   have more classes).
// - The child elements of a template element match descendants of the page element, in
//   document order (other elements may stand between them).
// - {name} as the whole content of an element takes that element's text, outer HTML or inner
//   HTML (the rule's extract kind); {name} inside an attribute value takes (part of) the value;
//   text around a placeholder must occur in the page text, and the placeholder takes what lies
//   between.
// - The top-level elements form one record; the page is searched for records from top to
//   bottom, without overlap, and every record adds its values in template order.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/query_engine.h"

struct _xmlNode;

namespace kes {

struct THtmlTemplate;

// The parsed template, or null with the reason in *error.
std::shared_ptr<const THtmlTemplate> ParseHtmlTemplate(std::string_view text, std::string* error = nullptr);

// Appends the values of every record found below root. Returns false when the work budget ran
// out (the values found until then stay).
bool MatchHtmlTemplate(const THtmlTemplate& tmpl, _xmlNode* root, TExtractKind extract,
                       std::vector<std::string>& values);

}  // namespace kes
