#pragma once
// The crawl statistics tree: URLs by scope and page type, protocol, response class, meta
// directives, robots.txt, URL level and content type, each row with its chart colour, the
// result tab and the preset filter that shows the counted pages. The level and content-type
// branches follow the data.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/fs_rules.h"
#include "ui/control/stats_tree_rows.h"

namespace kes {

class TStats;

namespace chartcolour {
constexpr std::uint32_t Blue = 0x5B9BD5;
constexpr std::uint32_t Orange = 0xED7D31;
constexpr std::uint32_t GreyGreen = 0x707C65;
constexpr std::uint32_t Gold = 0xFFC000;
constexpr std::uint32_t Navy = 0x255E91;
constexpr std::uint32_t Green = 0x70AD47;
constexpr std::uint32_t Red = 0xC00000;
}  // namespace chartcolour

class TCrawlStatsTree : public IStatsTreeRows {
public:
    struct TNode {
        std::string Key;     // message key, or the caption itself when Literal
        std::string Prefix;  // "2xx ": the caption is Prefix + "(" + translated key + ")"
        bool Literal = false;
        std::shared_ptr<const TFSRule> Filter;
        std::optional<std::uint32_t> RGB;
        int Tab = 0;
        bool ShowPercent = false;
        bool IsValue = false;
        std::int32_t Value = 0;
        float Percent = 0;
        int Parent = -1;
        std::vector<int> Children;
        bool Removed = false;
    };
    // Translates a key (the current language's text; the key itself in tests).
    using TTranslate = std::function<std::string(const std::string&)>;
    // The text of a simple content-type index.
    using TContentTypeText = std::function<std::string(int)>;

    explicit TCrawlStatsTree(TTranslate translate = {});

    struct TRefresh {
        bool StructureChanged = false;  // level or content-type rows were rebuilt
    };
    // linksSet: a links-set project counts only "All links".
    TRefresh Refresh(TStats& stats, bool linksSet, const TContentTypeText& contentType);

    int RowCount() const override { return static_cast<int>(nodes_.size()); }
    int ParentOf(int row) const override { return Node(row).Parent; }
    const std::vector<int>& ChildrenOf(int row) const override;
    std::string Caption(int row) const override;
    bool CaptionFromSite(int row) const override { return Node(row).Literal; }
    std::string FormatValue(int row, const TNumberFormat& format) const override;
    std::optional<std::uint32_t> Colour(int row) const override { return Node(row).RGB; }
    std::optional<std::int32_t> Value(int row) const override {
        return Node(row).IsValue ? std::optional<std::int32_t>(Node(row).Value) : std::nullopt;
    }

    const TNode& Node(int row) const { return nodes_[static_cast<std::size_t>(row)]; }
    // The row with a key (first match, -1 when none): for tests and the main window's look-ups.
    int Find(const std::string& key, int parent = -2) const;
    int LevelsRow() const { return levels_; }
    int ContentTypesRow() const { return contentTypes_; }

private:
    int Add(int parent, TNode n);
    void SetValue(int row, std::int32_t v, std::optional<float> percent = std::nullopt);
    void ClearValue(int row);
    void RemoveChildren(int row);

    TTranslate translate_;
    std::vector<TNode> nodes_;
    std::vector<int> roots_;
    int scope_[3][8];  // all, internal, external: the scope row, then the seven types
    int protocol_, http_, https_, codes_, codeRows_[5], meta_, metaRows_[9], robots_, allowed_, disallowed_;
    int levels_, contentTypes_;
    std::vector<std::int32_t> levelKeys_, typeKeys_;  // the values the rows stand for
};

}  // namespace kes
