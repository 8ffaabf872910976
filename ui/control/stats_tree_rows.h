#pragma once
// What a statistics tree view shows of its rows: a two-level tree of captions, counts with an
// optional share in percent, a chart colour or an issue bullet. The SEO and crawl statistics
// trees answer it; the Qt tree model draws any of them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/number_format.h"

namespace kes {

enum TOVTreeInfoMode : std::uint8_t { imNotSet, imOk, imError, imInfo, imWarning };

class IStatsTreeRows {
public:
    virtual ~IStatsTreeRows() = default;
    // Rows are numbered 0..RowCount()-1; -1 stands for the invisible root.
    virtual int RowCount() const = 0;
    virtual int ParentOf(int row) const = 0;
    virtual const std::vector<int>& ChildrenOf(int row) const = 0;
    // The caption in the current language.
    virtual std::string Caption(int row) const = 0;
    // The caption is what the site served (a content type), not one of the program's texts: it
    // may be any length, so no panel is sized by it.
    virtual bool CaptionFromSite(int /*row*/) const { return false; }
    // The row's count as shown, grouped as the user's language writes it; "" while it has none.
    std::string ValueText(int row) const { return FormatValue(row, CurrentNumberFormat()); }
    // The same as a copy of it takes it, without grouping.
    std::string ValueCopyText(int row) const { return FormatValue(row, CopyNumberFormat()); }
    // The row's count (with its share) in a number format; "" while the row has no count.
    virtual std::string FormatValue(int row, const TNumberFormat& format) const = 0;
    // The row's count; none while it has no count.
    virtual std::optional<std::int32_t> Value(int /*row*/) const { return std::nullopt; }
    virtual std::optional<std::uint32_t> Colour(int /*row*/) const { return std::nullopt; }
    virtual TOVTreeInfoMode Bullet(int /*row*/) const { return imNotSet; }
    // A picture of the row's kind (the report list's); -1 for none.
    virtual int ImageIndex(int /*row*/) const { return -1; }
};

// A count with its share in the user's language: "1,234 (12%)", "1 234 (0,5%)".
std::string CountText(std::int32_t value, std::optional<float> percent);
std::string CountText(std::int32_t value, std::optional<float> percent, const TNumberFormat& format);

}  // namespace kes
