/*
 * Holds the decisions behind the page commands as free functions that keep no state between calls.
 * The pickers go through a list of row pages, drop null entries and keep the order of the rest.
 * Copying walks a grid selection through callbacks and passes its text through
 * NormalizeLineBreaks, and a list file is sorted by its extension first and, for XML, by its
 * content.
 */
#include "ui/control/page_actions.h"

#include "crawler/robots.h"
#include "foundation/config.h"
#include "foundation/secure_file.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "platform/ascii.h"
#include "ui/control/sitemap_import.h"
#include "ui/control/tree_selection.h"

namespace kes {

std::string NormalizeLineBreaks(std::string_view text) {
    std::string r;
    r.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // The LF of a pair is consumed with its CR, so "a\r\nb" keeps one break while "a\n\rb"
            // gets two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            r += "\r\n";
        } else if (c == '\n') {
            r += "\r\n";
        } else {
            r += c;
        }
    }
    return r;
}

std::string CopyCellSelection(const TTreeSelection& selection, int rowCount,
                              const std::function<std::string(int row, int column)>& cellText,
                              const std::function<bool(int column)>& columnShown) {
    const int firstCol = selection.FirstColumn(), lastCol = selection.LastColumn();
    if (selection.FirstRow() < 0 || selection.LastRow() < 0 || firstCol < 0 || lastCol < 0) return {};
    std::string out, line;
    for (int row = 0; row < rowCount; ++row) {
        if (!selection.IsRowInSelection(row)) continue;
        line.clear();
        bool hasText = false;
        // One tab between every two columns of the span, so each value stays in its column
        // when pasted into a spreadsheet (an empty or unselected cell included).
        bool first = true;
        for (int col = firstCol; col <= lastCol; ++col) {
            if (columnShown && !columnShown(col)) continue;
            if (!first) line += '\t';
            first = false;
            if (!selection.IsCellInSelection(row, col)) continue;
            const std::string t = cellText(row, col);
            hasText = hasText || !t.empty();
            line += t;
        }
        // A selected row whose cells are all empty gives no line at all, not a line of tabs.
        if (hasText) out += line + "\r\n";
    }
    // Cell texts may hold line breaks of their own; this pass brings them to CR LF and leaves the
    // pairs added above as they are.
    return NormalizeLineBreaks(out);
}

namespace {

bool RobotsBlocked(const TURIItem* p) {
    return (p->Options() & optRobotsBlocked) != 0;
}

}  // namespace

std::vector<TURIItem*> PickRescanFromSelection(const std::vector<TURIItem*>& rowPages) {
    std::vector<TURIItem*> r;
    for (TURIItem* p : rowPages) {
        if (!p) continue;
        if (p->GetPageType() != ptRedirect) {
            if (!RobotsBlocked(p)) r.push_back(p);
        } else if (!p->IsInternal() || static_cast<TURIRedirect*>(p)->RedirectCount() == 1) {
            r.push_back(p);
        }
    }
    return r;
}

std::vector<TURIItem*> PickRescanFocused(TURIItem* page) {
    if (!page) return {};
    if (page->GetPageType() == ptRedirect || !RobotsBlocked(page)) return {page};
    return {};
}

std::vector<std::int32_t> FocusAfterRemoval(int rowCount, int focusedRow,
                                            const std::function<std::int32_t(int row)>& pageIDOfRow,
                                            const std::unordered_set<std::int32_t>& removed) {
    std::vector<std::int32_t> out;
    if (focusedRow < 0 || focusedRow >= rowCount) return out;
    if (const std::int32_t id = pageIDOfRow(focusedRow); id >= 0) out.push_back(id);
    // With page IDs 10, 11, 12, 13, the focus on 11 and {11, 12} removed, the walk down adds 12
    // and 13 and the walk up adds 10, giving 11, 12, 13, 10.
    for (int step : {+1, -1})
        for (int row = focusedRow + step; row >= 0 && row < rowCount; row += step) {
            const std::int32_t id = pageIDOfRow(row);
            // A row with a negative ID holds no page to focus; it is passed over and does not end
            // the walk.
            if (id < 0) continue;
            out.push_back(id);
            if (!removed.contains(id)) break;
        }
    return out;
}

// Unlike the rescan pickers, this one makes no exception for redirects: the robots.txt test
// applies to them too.
std::vector<TURIItem*> PickCode0Pages(const std::vector<TURIItem*>& rowPages) {
    std::vector<TURIItem*> r;
    for (TURIItem* p : rowPages)
        if (p && !RobotsBlocked(p) && p->Code == 0) r.push_back(p);
    return r;
}

bool IsBrowserURL(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string scheme = LowerAscii(url.substr(0, colon));
    return (scheme == "http" || scheme == "https") && url.substr(colon).starts_with("://") &&
           url.size() > colon + 3;
}

std::string RobotsAddressOf(std::string_view pageURL) {
    if (!IsBrowserURL(pageURL)) return {};
    return TRobots::RobotsURL(pageURL);
}

TURLFile ReadURLListFile(const std::filesystem::path& path) {
    TURLFile r;
    const std::string ext = UpperAscii(path.extension().string());
    if (ext != ".TXT" && ext != ".XML") return r;
    const auto body = ReadWholeFile(path);
    if (!body) return r;
    if (ext == ".TXT") {
        r.Kind = TURLFileKind::Text;
        r.Lines = SplitLines(*body);
        return r;
    }
    switch (ReadSitemapBody(*body, r.Lines)) {
        case TSitemapKind::Index:
            r.Kind = TURLFileKind::SitemapIndex;
            break;
        case TSitemapKind::URLSet:
            r.Kind = TURLFileKind::Sitemap;
            break;
        case TSitemapKind::NotFound:
            // Drops whatever the reader may have put into Lines, so that Kind None comes with an
            // empty list.
            r.Lines.clear();
            break;
    }
    return r;
}

// The context holds the addresses of members of data, so data must outlive it.
TPageRemovalContext LoadedPageRemovalContext(TProjectData& data, TProject* project, TBase* base) {
    return {project, &data.PageStore, &data.ProjectNodesList, base};
}

}  // namespace kes
