#include "foundation/content_type.h"

#include <cctype>
#include <string>

namespace kes {

namespace {
// "occurs from the n-th character on" (1-based).
bool OccursFrom(std::string_view s, std::string_view what, std::size_t nth) {
    if (s.size() < nth) return false;
    return s.find(what, nth - 1) != std::string_view::npos;
}
}  // namespace

int ContentTypeToPageType(std::string_view ct) {
    if (ct.empty()) return kPageTypeNoContentType;
    std::string l(ct);
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view lv = l;
    if (lv.starts_with("image/")) return kPageTypeImage;
    if (lv.starts_with("text/")) {
        if (OccursFrom(lv, "html", 6)) return kPageTypeHTML;
        if (OccursFrom(lv, "css", 6)) return kPageTypeCSS;
        if (OccursFrom(lv, "javascript", 6)) return kPageTypeScript;
        return kPageTypeText;
    }
    if (lv.starts_with("application/")) {
        if (OccursFrom(lv, "javascript", 10)) return kPageTypeScript;
        // XHTML served as XML is an HTML page all the same.
        if (lv.starts_with("application/xhtml+xml")) return kPageTypeHTML;
        // Searched from right after "application/", like the document kinds below.
        if (OccursFrom(ct, "x-shockwave-flash", 13)) return kPageTypeFlash;
        for (std::string_view doc : {"msword", "ms-excel", "ms-powerpoint", "visio", "pdf",
                                     "vnd.oasis.opendocument", "officedocument"})
            if (OccursFrom(lv, doc, 13)) return kPageTypeDocument;
        return kPageTypeOther;
    }
    if (lv.starts_with("video/")) return kPageTypeVideo;
    return kPageTypeOther;
}

}  // namespace kes
