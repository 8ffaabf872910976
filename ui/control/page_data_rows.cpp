/*
 * Builds the caption and value rows for one page, in a fixed order that depends on the page type.
 * PageDataRows reads the page without locking, and LoadedPageDataRows wraps it in the store's read
 * lock. Small lambdas turn each property into a row, so that counts, lengths and yes/no values are
 * formed the same way throughout. PageDataColumnWidths is plain arithmetic for the layout of the
 * list.
 */
#include "ui/control/page_data_rows.h"

#include <algorithm>

#include "foundation/locked_object.h"
#include "foundation/number_format.h"
#include "foundation/text_helpers.h"
#include "model/field_ids.h"
#include "model/page_store.h"
#include "model/page_values.h"
#include "model/shown_status.h"
#include "model/uri_item.h"

namespace kes {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "né" is 6E C3 A9, three
// bytes, and counts as 2.
std::size_t CodePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// A value that is not available, or whose reading throws, becomes an empty string, so one bad
// property leaves a blank row instead of losing the whole list.
std::string Value(const TURIItem& p, TFieldID id) {
    std::string v;
    try {
        if (GetPropertyAsString(p, id, -1, v, true) == vlNA) v.clear();
    } catch (...) {
        v.clear();
    }
    return v;
}

// Milliseconds as seconds with the decimal mark of the user's language, as the window's other
// figures: "0.004", "0,004".
std::string Seconds(std::int32_t ms) {
    return FormatFixed(ms / 1000.0, 3, CurrentNumberFormat());
}

}  // namespace

std::vector<TPageDataRow> PageDataRows(const TURIItem& p,
                                       const std::function<std::string(const std::string&)>& translate) {
    // An empty translate function is allowed; the keys themselves then serve as captions.
    auto tr = [&](const char* key) { return translate ? translate(key) : std::string(key); };
    std::vector<TPageDataRow> rows;
    auto text = [&](std::string caption, std::string value) {
        rows.push_back({std::move(caption), std::move(value)});
    };
    // Counts read as the grid shows them ("14,781") and are copied as numbers.
    auto count = [&](std::string caption, std::int64_t n) {
        rows.push_back(
            {std::move(caption), FormatCount(n), false, false, FormatCount(n, CopyNumberFormat())});
    };
    // "Title (12)": the caption with the length of its value.
    auto counted = [&](const char* caption, std::string value, std::size_t n) {
        text(std::string(caption) + " (" + std::to_string(n) + ")", std::move(value));
    };
    const auto type = p.GetPageType();
    // Null for every type but HTML; the casts in this function rest on GetPageType alone, with no
    // run-time check.
    const auto* html = type == ptHTML ? static_cast<const TURIHTML*>(&p) : nullptr;

    text("URL", p.URL());
    text(tr("URL length"), std::to_string(CodePoints(p.URL())));
    rows.push_back({"HTTPS", {}, true, p.Protocol() == pHTTPS});
    text(tr("Response code"), std::to_string(p.Code));
    text(tr("Status"), ShownStatus(p));
    if (type == ptRedirect) text(tr("Redirect URL"), static_cast<const TURIRedirect&>(p).LastRedirectURL());
    text(tr("Content Type"), p.ContentType());
    text(tr("Size"), SizeToText(p.Size));
    if (p.LastModified > 0) text(tr("Last change"), Value(p, fidLastChange));
    text(tr("Response time"), Seconds(p.TimeResponseMs));
    if (html) {
        text(tr("Download time"), Seconds(html->TimeLoad));
        text(tr("Parsing time"), Seconds(html->TimeParse));
        for (auto [caption, id] :
             {std::pair{"Title", fidTitle}, {"Description", fidDescription}, {"Keywords", fidKeywords}}) {
            std::string v = Value(p, id);
            // The length is taken before the call because v is moved into one of its arguments,
            // and arguments are evaluated in no fixed order.
            const std::size_t n = CodePoints(v);
            counted(caption, std::move(v), n);
        }
        for (int level : {0, 1}) {
            std::string joined;
            std::size_t n = 0;
            for (int i = 0; i < HeadingEntryCount(*html, level); ++i) {
                std::string_view h;
                if (HeadingEntry(*html, level, i, h) != vlExists) continue;
                if (!joined.empty()) joined += '\n';
                joined += h;
                // The line breaks between headings are not counted: "News" and "Sport" give 9, not
                // 10.
                n += CodePoints(h);
            }
            counted(level == 0 ? "H1" : "H2", std::move(joined), n);
        }
        count(tr("Words count"), html->WordCount);
        // A negative click depth means there is no level to show, so the value stays blank.
        text(tr("Level"), html->MinClickDepth() >= 0 ? std::to_string(html->MinClickDepth()) : std::string());
        count(tr("InternalLinks"), html->InternalLinks);
        count(tr("ExternalLinks"), html->ExternalLinks);
        text(tr("Hreflang"), Value(p, fidHrefLang));
        text(tr("Meta Robots"), html->MetaRobotsText());
    }
    rows.push_back({tr("Image"), {}, true, type == ptImage});
    if (type == ptImage) {
        const auto& img = static_cast<const TURIImage&>(p);
        counted("IMG alt", img.ImgAlt.str(), CodePoints(img.ImgAlt.view()));
        counted("IMG title", img.ImgTitle.str(), CodePoints(img.ImgTitle.view()));
    }
    return rows;
}

std::vector<TPageDataRow> LoadedPageDataRows(
    TFilteredPageList& store, const TURIItem* page,
    const std::function<std::string(const std::string&)>& translate) {
    if (!page) return {};
    // The lock is held until the rows are complete, since they are built from the live page. The
    // pointer must still belong to a page of the store at this point.
    TReadLock r(store);
    return PageDataRows(*page, translate);
}

TPageDataColumns PageDataColumnWidths(int captions, int width) {
    // A negative width is raised to 0 first, because std::clamp needs its upper bound not to be
    // below the lower one. With a width of 200, captions of 60 give 60 and 140, and captions of
    // 150 give 100 and 100.
    width = std::max(0, width);
    const int caption = std::clamp(captions, 0, width / 2);
    return {caption, width - caption};
}

}  // namespace kes
