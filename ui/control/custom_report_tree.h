#pragma once
// The custom report list lsCustom: the link-centred reports by mode, two of them grouped
// (links by response class, pages by their links), and the rows of a built report as a sheet
// for the grid and its CSV export.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/page_view_rules.h"
#include "reports/custom_report.h"
#include "reports/sheet_rows.h"
#include "ui/control/stats_tree_rows.h"

namespace kes {

class TCustomReportTree : public IStatsTreeRows {
public:
    using TTranslate = std::function<std::string(const std::string&)>;
    struct TNode {
        std::string Key;     // message key of the caption
        std::string Prefix;  // "2xx ": the caption is Prefix + "(" + translated key + ")"
        std::string Suffix;  // " (>100)"
        TCustomReportMode Mode = cstNone;
        int Parent = -1;
        std::vector<int> Children;
    };
    explicit TCustomReportTree(TTranslate translate = {});

    int RowCount() const override { return static_cast<int>(nodes_.size()); }
    int ParentOf(int row) const override { return Node(row).Parent; }
    const std::vector<int>& ChildrenOf(int row) const override {
        return row < 0 ? roots_ : Node(row).Children;
    }
    std::string Caption(int row) const override;
    std::string FormatValue(int, const TNumberFormat&) const override { return {}; }

    const TNode& Node(int row) const { return nodes_[static_cast<std::size_t>(row)]; }
    // The mode of a row, cstNone for a group or an unknown row.
    TCustomReportMode ModeOf(int row) const;
    int RowOfMode(TCustomReportMode mode) const;
    // The icon of the row's kind: 0..12, -1 for none.
    int ImageIndex(int row) const override;

private:
    int Add(int parent, TNode n);
    TTranslate translate_;
    std::vector<TNode> nodes_;
    std::vector<int> roots_;
};

// What choosing a report row does: the two page reports narrow the pages grid, the others are
// built on a worker and shown in the report grid.
enum class TCustomReportAction : std::uint8_t { None, LotsOfOutLinks, LackOfInLinks, Build };
TCustomReportAction CustomReportAction(TCustomReportMode mode);
// The limit of incoming links under which the list's "lack of incoming links" report counts
// a page.
inline constexpr int kLackOfInLinksLimit = 5;
// After a build: the column (index into the mode's fields) sorted descending, -1 for none.
int CustomReportInitialSortColumn(TCustomReportMode mode);
// The order a page report's pages first show in: the pages with the most outgoing links first,
// the pages with the fewest incoming links first.
TViewOrder PageReportOrder(TCustomReportMode mode);
// A page report's view test for the store's pages: its preset (lots of outgoing links, or fewer
// incoming links than limit) narrowed by the quick text. The window refilters after.
void SetLoadedPageReportFilter(TFilteredPageList& store, TCustomReportMode mode, int limit,
                               const std::string& quickText);

// A built report's view as sheet rows: the mode's columns, captions from the field catalogue.
// Main thread, after the build.
class TCustomReportSheet : public ISheetRows {
public:
    explicit TCustomReportSheet(const TCustomReport& report);
    int ColumnCount() const override { return static_cast<int>(fields_.size()); }
    bool ColumnExported(int) const override { return true; }
    std::string ColumnCaption(int column) const override;
    TFieldID ColumnField(int column) const override;
    std::int64_t RowCount() const override { return report_.Count(); }
    TRowInfo Row(std::int64_t row) const override;
    void CellText(std::int64_t row, int column, std::string& out) const override;

private:
    const TCustomReport& report_;
    std::vector<std::int32_t> fields_;
};

}  // namespace kes
