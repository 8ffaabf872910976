#pragma once
// The page as XML for the XPath 3.1 / XQuery helper: written from the same libxml2 tree the
// XPath 1.0 path queries, so that the elements the helper answers by position are the tree's.
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace kes {

// Writes the tree's elements, text and comments in document order; elements are listed in the
// same order (after the document itself) for the helper's answers. False with the reason when
// the tree cannot be written as XML the helper takes (a name XML cannot carry, a page over
// 64 MB as XML).
bool ExportXQueryTree(_xmlDoc* doc, std::string& out, std::vector<_xmlNode*>& elements, std::string& error);

}  // namespace kes
