#pragma once
// The SEO statistics tree: seven sections of issue rows, each with its caption key, the key of
// its explanation, the preset page filter that selecting it applies, its weight in the audit
// report, its severity, the result tab that shows the pages, and the statistics counter that
// gives its count. The dashboard and the audit report list the same rows in the same order.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/page_store.h"
#include "ui/control/stats_tree_rows.h"

namespace kes {

class TFSRule;
class TIntegerCounters;
class TPageModel;
class TStats;

enum TColumnsModificator : std::uint8_t { cmDefault, cmH1, cmTitleH1, cmRedirChain, cmTextHTMLRatio };

// The counter group of a statistics set a row reads.
enum class TStatsGroup : std::uint8_t {
    None,
    Images,
    Links,
    Redirects,
    Codes,
    Index,
    OnPage,
    Localisation,
    PR
};
TIntegerCounters* CounterGroup(TStats& stats, TStatsGroup group);

// The preset filters the rows use.
enum class TSEOFilter : std::uint8_t {
    None,
    PageType,     // scope, page type
    Code,         // scope, page type, code
    CodeEx,       // scope, page type, first code of the class
    OnPage,       // internal HTML 200 pages with issue bit Param
    RedirOnPage,  // redirects with issue mask Param
    Options,      // scope, option mask Param
    InternalHTML200,
    ImageNoAlt,
    ImageNoTitle,
    InternalImageMaxSize,
    InternalNoIncomingLinks,
    MaxInternalLinks,
    MaxExternalLinks,
    DupCanonical,
    NonCanonical,
    MinRatioTextHTML,
    RobotsFile,  // the site's robots.txt as crawled
};

struct TSEOStatsRowDef {
    bool Section;
    const char* Key;
    const char* InfoTag;  // "" when none
    TSEOFilter Filter;
    std::uint8_t Scope;     // TFilterSimpleIntExt
    std::uint8_t PageType;  // 255: any
    std::uint64_t Param;    // code, issue bit or mask, option mask
    std::uint8_t Weight;
    TOVTreeInfoMode Severity;
    std::uint8_t Tab;
    TColumnsModificator ColMo;
    TPageDupMode DupMode;
    TStatsGroup Group;
    std::int8_t Counter;
};

// Sections and rows in display order (7 sections, 61 rows).
std::span<const TSEOStatsRowDef> SEOStatsRows();
// The row's preset filter; null for rows that show duplicate groups instead.
std::unique_ptr<TFSRule> MakeSEOFilter(const TSEOStatsRowDef& row);

// Copies the duplicate totals of the title, description and content stores into on-page
// counters 5, 6 and 0 of both statistics sets (each store read under its own lock).
void UpdateMetaStats(TPageModel& model);

// The rows with their current counts.
class TSEOStatsTree : public IStatsTreeRows {
public:
    // Translates a caption key (the current language's text; the key itself when unset).
    using TTranslate = std::function<std::string(const std::string&)>;
    struct TRow {
        const TSEOStatsRowDef* Def;
        int Parent;  // -1 for a section
        bool IsValue = false;
        std::int32_t Value = 0;
    };
    explicit TSEOStatsTree(TTranslate translate = {});
    // Writes the counts of a statistics set into the rows; returns the rows whose count changed.
    std::vector<int> Refresh(TStats& stats);
    void Clear();

    int Count() const { return static_cast<int>(rows_.size()); }
    const TRow& Row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
    // The bullet: imNotSet for sections, rows without a count and negative counts; imOk for 0.
    TOVTreeInfoMode Bullet(int i) const override;
    // Children of a section (or the sections, for -1), in order.
    const std::vector<int>& Children(int parent) const;

    int RowCount() const override { return Count(); }
    int ParentOf(int row) const override { return Row(row).Parent; }
    const std::vector<int>& ChildrenOf(int row) const override { return Children(row); }
    std::string Caption(int row) const override;
    std::string FormatValue(int row, const TNumberFormat& format) const override;
    std::optional<std::int32_t> Value(int row) const override {
        return Row(row).IsValue ? std::optional<std::int32_t>(Row(row).Value) : std::nullopt;
    }

private:
    TTranslate translate_;
    std::vector<TRow> rows_;
    std::vector<int> sections_;
    std::vector<std::vector<int>> children_;  // by row
};

}  // namespace kes
