/*
 * Two lookups by element id: whether its contents are raw text, and its name.
 */
#include "html/html_raw_text.h"

namespace kes {

namespace {

constexpr std::string_view kNames[] = {
#define KES_HTML_NAME(id, name) name,
    KES_HTML_ELEMENTS(KES_HTML_NAME)
#undef KES_HTML_NAME
};

}  // namespace

THtmlRawText RawTextOf(THtmlElement element) {
    switch (element) {
        case THtmlElement::heScript:
        case THtmlElement::heStyle:
            return THtmlRawText::Raw;
        case THtmlElement::heTextarea:
        case THtmlElement::heTitle:
            return THtmlRawText::Escapable;
        default:
            return THtmlRawText::None;
    }
}

std::string_view HtmlElementName(THtmlElement element) {
    // Value 0 has no table entry, so value 1 reads kNames[0]; values past the table give an empty
    // view. The enum must keep the order of KES_HTML_ELEMENTS.
    const auto i = static_cast<std::size_t>(element);
    return i == 0 || i > std::size(kNames) ? std::string_view() : kNames[i - 1];
}

}  // namespace kes
