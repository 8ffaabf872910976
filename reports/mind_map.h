#pragma once
// Site structure for mind-mapping programs: TMindMap writes the workbook that MindManager
// imports (one row per internal HTML page: the domain, the path split into one column per
// level, the URL and the first H1 heading); WriteMindMapText (indented by TABs, for Coggle
// and Mindmeister) and WriteMindMapMarkdown (headings, for XMind) write the structure tree.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kes {

class TURIHTML;
class TURIItem;

class TMindMap {
public:
    // Keeps internal HTML pages (others are left out) and the deepest URL level seen. The
    // pages must outlive the export; they are not owned.
    void AddPage(const TURIItem* page);
    // Writes the workbook; the file always gets the extension ".xlsx" (an ".xls" name gets
    // ".xlsx" in its place, since the content is the newer format). Returns the file
    // written. Throws EExportError.
    std::filesystem::path ExportToMindManager(const std::filesystem::path& filePath);

    std::int32_t MaxLevel() const { return maxLevel_; }
    std::int32_t URLCol() const { return maxLevel_ + 1; }
    std::int32_t H1Col() const { return maxLevel_ + 2; }
    std::size_t Count() const { return pages_.size(); }

    // The cells of one page's row from column 0 to the last segment column: the host
    // without "www.", then the path and query split at "/" (a surplus beyond the deepest
    // level stays joined in the last column, so the URL and H1 columns are never reached).
    static std::vector<std::string> RowSegments(std::string_view url, std::int32_t maxLevel);

private:
    std::vector<const TURIHTML*> pages_;
    std::int32_t maxLevel_ = 0;
};

// A node of the site structure tree as the text exports read it.
struct TMindMapNode {
    std::string Caption;  // the H1 caption
    bool HasData = true;  // a node without data gives no line; its children are still written
    std::vector<TMindMapNode> Children;
};

// "MindMap for domain", then one line per node with data: depth TABs (top level 1) and the
// caption. UTF-8 with a byte-order mark, CR LF line ends. Throws std::system_error.
void WriteMindMapText(const std::filesystem::path& fileName, const std::vector<TMindMapNode>& roots);
// The same walk, each line depth "#" characters, a blank and the caption.
void WriteMindMapMarkdown(const std::filesystem::path& fileName, const std::vector<TMindMapNode>& roots);

}  // namespace kes
