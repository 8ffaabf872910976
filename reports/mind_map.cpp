/*
 * Writes a site's structure for mind-mapping programs, as a workbook or as indented text. TMindMap
 * gathers pages through AddPage and then writes one row for each; the deepest level seen fixes
 * where the URL and H1 columns sit, so the pages have to be added before the export. The text and
 * Markdown writers share one depth-first walk over a node tree and differ in the line they make
 * from depth and caption.
 */
#include "reports/mind_map.h"

#include <utility>

#include "foundation/file_names.h"
#include "foundation/file_string_stream.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "model/page_values.h"
#include "model/uri_item.h"
#include "reports/xlsx_export.h"

namespace kes {

void TMindMap::AddPage(const TURIItem* page) {
    if (!page || !page->IsHTML() || !page->IsInternal()) return;
    // The IsHTML test above is what makes this downcast valid.
    pages_.push_back(static_cast<const TURIHTML*>(page));
    maxLevel_ = std::max<std::int32_t>(maxLevel_, page->Level());
}

std::vector<std::string> TMindMap::RowSegments(std::string_view url, std::int32_t maxLevel) {
    std::vector<std::string> cells;
    cells.push_back(SiteKeyOfURL(std::string(url)));
    // The path and query: what follows the host (and port).
    std::string_view rest;
    auto scheme = url.find("://");
    auto start = scheme == std::string_view::npos ? 0 : scheme + 3;
    auto slash = url.find('/', start);
    auto query = url.find('?', start);
    auto cut = std::min(slash, query);
    if (cut != std::string_view::npos) rest = url.substr(cut);
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (maxLevel <= 0) return cells;  // no segment columns: the URL column follows the host
    const std::size_t segmentCols = static_cast<std::size_t>(maxLevel);
    std::size_t pos = 0;
    for (;;) {
        if (cells.size() == segmentCols) {
            cells.emplace_back(rest.substr(pos));  // the surplus stays in the last column
            break;
        }
        auto next = rest.find('/', pos);
        if (next == std::string_view::npos) {
            cells.emplace_back(rest.substr(pos));
            break;
        }
        cells.emplace_back(rest.substr(pos, next - pos));
        pos = next + 1;
    }
    return cells;
}

std::filesystem::path TMindMap::ExportToMindManager(const std::filesystem::path& filePath) {
    std::filesystem::path file = SaveFileNameWithExtension(filePath.string(), TSaveFileKind::Excel);
    TXLSXExport x(file);
    x.Open();
    x.BeginWorksheet("MindMap");
    x.BeginRow();
    // One column more than maxLevel_, because column 0 holds the host. With maxLevel_ 2 these are
    // Level1 to Level3, then URL at 3 and H1 at 4.
    for (std::int32_t i = 0; i <= maxLevel_; ++i) x.WriteStrCell(i, "Level" + std::to_string(i + 1));
    x.WriteStrCell(URLCol(), "URL");
    x.WriteStrCell(H1Col(), "H1");
    x.EndRow();
    const std::string none = GetLangMsg("fltNULL");
    std::string url;
    for (const TURIHTML* page : pages_) {
        url = page->GetURL();
        auto cells = RowSegments(url, maxLevel_);
        x.BeginRow();
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (!cells[i].empty()) x.WriteStrCell(static_cast<int>(i), cells[i]);
        x.WriteStrCell(URLCol(), url);
        std::string_view h1;
        // A page whose H1 is absent or empty gets the translated "fltNULL" text instead of a blank
        // cell.
        bool has = HeadingEntry(*page, 0, 0, h1) == vlExists && !h1.empty();
        x.WriteStrCell(H1Col(), has ? h1 : std::string_view(none));
        x.EndRow();
    }
    x.EndWorkSheet();
    x.Close();
    return file;
}

namespace {

std::string oneLine(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // A caption has to stay on one output line. CR becomes a blank and LF is dropped, so a CR
        // LF pair leaves a single blank.
        if (c == '\n') continue;
        out += c == '\r' ? ' ' : c;
    }
    return out;
}

// Depth-first over the tree without recursion (site trees can be deep).
template <class F>
void walk(const std::vector<TMindMapNode>& roots, F&& line) {
    std::vector<std::pair<const TMindMapNode*, int>> stack;
    // Pushed in reverse so that the first root is popped first; the children below follow the same
    // rule. The stack holds pointers into the caller's tree, which must not change during the
    // walk.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(&*it, 1);
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        // A node without data still adds a level, so its children keep their true depth.
        if (node->HasData) line(depth, oneLine(node->Caption));
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            stack.emplace_back(&*it, depth + 1);
    }
}

}  // namespace

void WriteMindMapText(const std::filesystem::path& fileName, const std::vector<TMindMapNode>& roots) {
    TFileStringStream out(fileName, TFileOpenMode::CreateWithBOM);
    out.WriteLine("MindMap for domain");
    walk(roots,
         [&](int depth, const std::string& caption) { out.WriteLine(std::string(depth, '\t') + caption); });
    out.Close();
}

void WriteMindMapMarkdown(const std::filesystem::path& fileName, const std::vector<TMindMapNode>& roots) {
    TFileStringStream out(fileName, TFileOpenMode::CreateWithBOM);
    walk(roots, [&](int depth, const std::string& caption) {
        out.WriteLine(std::string(depth, '#') + " " + caption);
    });
    out.Close();
}

}  // namespace kes
