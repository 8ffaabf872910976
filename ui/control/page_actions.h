#pragma once
// The logic of the page commands without a widget: which pages a rescan takes, the text a
// copy of grid cells gives, the addresses opened in the browser, and reading a URL list file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/page_removal.h"

namespace kes {

class TProjectData;
class TTreeSelection;
class TURIItem;

// Every line break (CR LF, lone CR, lone LF) becomes CR LF.
std::string NormalizeLineBreaks(std::string_view text);

// The selected cells of a grid as text: for each selected row, the cells of the selection's
// columns separated by tabs (an unselected cell inside a multi-column span keeps its tab), a
// line with some text ending in CR LF; every column of the span keeps its place. Empty when the selection has
// no valid bounds.
// Columns the grid hides (columnShown false) are left out.
std::string CopyCellSelection(const TTreeSelection& selection, int rowCount,
                              const std::function<std::string(int row, int column)>& cellText,
                              const std::function<bool(int column)>& columnShown = {});

// The pages a rescan of the selected rows takes: pages blocked by robots.txt are skipped; a
// redirect is taken when it is external or has exactly one hop.
std::vector<TURIItem*> PickRescanFromSelection(const std::vector<TURIItem*>& rowPages);
// The focused page for a rescan: a redirect always, another page unless blocked by robots.txt.
std::vector<TURIItem*> PickRescanFocused(TURIItem* page);
// Every shown page that never answered (code 0) and is not blocked by robots.txt.
std::vector<TURIItem*> PickCode0Pages(const std::vector<TURIItem*>& rowPages);

// Where the focus goes once pages were removed from the grid's rows, as page IDs to try in turn:
// the focused row's page (a cancelled deletion may leave it), then the rows after it, up to the
// first one not removed, then the rows before it, nearest first, likewise. The first of them still
// shown takes the focus: the row after the removed one, or the last row when it was last.
std::vector<std::int32_t> FocusAfterRemoval(int rowCount, int focusedRow,
                                            const std::function<std::int32_t(int row)>& pageIDOfRow,
                                            const std::unordered_set<std::int32_t>& removed);

// Only http and https addresses go to the desktop's browser.
bool IsBrowserURL(std::string_view url);
// The robots.txt address of a page's site; empty for an address that is not http(s).
std::string RobotsAddressOf(std::string_view pageURL);

// A URL list file: a text file gives its lines, an XML file is read as a sitemap index (the
// sitemaps it lists) or a sitemap (its page URLs). Anything else gives None.
enum class TURLFileKind { None, Text, SitemapIndex, Sitemap };
struct TURLFile {
    TURLFileKind Kind = TURLFileKind::None;
    std::vector<std::string> Lines;
};
TURLFile ReadURLListFile(const std::filesystem::path& path);

// Removing pages of the loaded project: its pages, its link graph and the database (base null:
// an in-memory project).
TPageRemovalContext LoadedPageRemovalContext(TProjectData& data, TProject* project, TBase* base);

}  // namespace kes
