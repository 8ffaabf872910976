#pragma once
// The site structure: a folder tree built from the URL paths of the crawled HTML pages that
// answered 200, with page counts, and its text export.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/control/stats_tree_rows.h"

namespace kes {

class TFilteredPageList;
class TURIItem;

class TSiteStructure {
public:
    struct TNode {
        std::string Caption;  // a path segment; the domain for the root
        // The node's page by ID (-1: a folder without a page of its own). Its URL and level
        // are copied, so the tree outlives a removal of the page.
        std::int32_t PageID = -1;
        // The pages below the node (for the root: every page of the tree, its own included).
        std::int32_t SubItems = 0;
        // The pages one level below a folder (a page node's own page counted in when it has
        // children); for the root the pages at the site's top.
        std::int32_t SubItemsWithURL = 0;
        bool IsRoot = false;
        std::string StoredURL;
        std::int32_t StoredLevel = 0;
        int Parent = -1;
        std::vector<int> Children;
    };

    // Rebuilds the tree from every page of the store (under its read lock). domain: the
    // project's host; rootURL: the project's URL. The tree keeps no page record: a page's
    // other values are looked up by its ID in the store (PageOf), which may no longer hold it.
    void Build(TFilteredPageList& store, const std::string& domain, const std::string& rootURL);
    void Clear();

    // What the tree needs of a page, copied under the store's lock so the tree is built without it.
    struct TPagePath {
        std::int32_t ID = -1;
        std::string Path;  // relative to the site
        std::string URL;
        std::int32_t Level = 0;
    };
    // The HTML pages of the store that answered 200, in store order (empty once cancelled).
    static std::vector<TPagePath> Collect(TFilteredPageList& store, const std::atomic<bool>* cancelled);
    // Builds the tree from collected pages; store is where their IDs are looked up later.
    // False (and an empty tree) once cancelled is set.
    bool BuildFrom(const std::vector<TPagePath>& pages, const std::string& domain, const std::string& rootURL,
                   TFilteredPageList* store, const std::atomic<bool>* cancelled);

    int Count() const { return static_cast<int>(nodes_.size()); }
    const TNode& Node(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
    // The root's children for -1.
    const std::vector<int>& ChildrenOf(int i) const;
    std::int32_t TotalPages() const { return total_; }
    bool HasPage(int i) const { return Node(i).PageID >= 0; }
    // The node's page as the store holds it now, else null. The caller holds the store's lock.
    const TURIItem* PageOf(int i) const;
    std::int32_t Level(int i) const;
    std::string URL(int i) const;
    // The count the "Pages" column shows: the total for the root, nothing (0) for a node without
    // children, else the node's pages one level down.
    std::int32_t PagesShown(int i) const;

    // Orders the children of every node by a column: 0 by caption, the letters A to Z without
    // regard to case (other characters by their code); 1 by the number of children, more first,
    // then by the pages below, fewer first. Descending reverses either; equal nodes keep their
    // order. A build leaves the tree by column 0 ascending.
    void Sort(int column, bool descending);
    // Negative, 0 or positive as node a goes before, with or after node b in an ascending sort.
    int CompareNodes(int a, int b, int column) const;

    // The export text (UTF-8 with a byte-order mark, CR LF): translate gives the captions of "Site
    // structure", "Total pages: %d", "Pages", "Structure"; credit is the last line. Empty when the tree holds
    // the root alone. cancelled is asked before each node; true stops with empty text.
    std::string ExportText(const std::string& sep,
                           const std::function<std::string(const std::string&)>& translate,
                           const std::string& credit, const std::function<bool()>& cancelled = {}) const;
    // ExportText read under the lock of the store the tree was built from.
    std::string ExportLoadedText(const std::string& sep,
                                 const std::function<std::string(const std::string&)>& translate,
                                 const std::string& credit) const;

    // The tree as a tree view shows it: the root is the one top row.
    class TRows : public IStatsTreeRows {
    public:
        explicit TRows(const TSiteStructure& s) : s_(s) {}
        int RowCount() const override { return s_.Count(); }
        int ParentOf(int row) const override { return s_.Node(row).Parent; }
        const std::vector<int>& ChildrenOf(int row) const override {
            return row < 0 ? (s_.Count() > 0 ? top_ : none_) : s_.Node(row).Children;
        }
        std::string Caption(int row) const override { return s_.Node(row).Caption; }
        std::string FormatValue(int row, const TNumberFormat& format) const override {
            const std::int32_t n = s_.PagesShown(row);
            return n > 0 ? CountText(n, std::nullopt, format) : std::string();
        }

    private:
        const TSiteStructure& s_;
        const std::vector<int> top_{0}, none_;
    };

private:
    int AddNode(int parent, TNode n);
    // Counts below the node; returns its SubItems.
    std::int32_t Calc(int node);

    std::vector<TNode> nodes_;
    std::int32_t total_ = 0;
    TFilteredPageList* store_ = nullptr;  // where the nodes' page IDs are looked up
};

}  // namespace kes
