#pragma once
// The site structure: a folder tree built from the URL paths of the crawled HTML pages that
// answered 200, with page counts, and its text export.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kes {

class TFilteredPageList;
class TURIItem;

class TSiteStructure {
public:
    struct TNode {
        std::string Caption;  // a path segment; the domain for the root
        TURIItem* Page = nullptr;
        std::int32_t SubItems = 0;
        std::int32_t SubItemsWithURL = 0;
        bool IsRoot = false;
        std::string StoredURL;
        std::int32_t StoredLevel = 0;
        int Parent = -1;
        std::vector<int> Children;
    };

    // Rebuilds the tree from every page of the store (under its read lock). domain: the
    // project's host; rootURL: the project's URL.
    void Build(TFilteredPageList& store, const std::string& domain, const std::string& rootURL);
    void Clear();

    int Count() const { return static_cast<int>(nodes_.size()); }
    const TNode& Node(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
    // The root's children for -1.
    const std::vector<int>& ChildrenOf(int i) const;
    std::int32_t TotalPages() const { return total_; }
    std::int32_t Level(int i) const;
    std::string URL(int i) const;
    // The count the "Pages" column shows: the total for the root, else the node's pages.
    std::int32_t PagesShown(int i) const;

    // The export text (UTF-8, CR LF): translate gives the captions of "Site structure",
    // "Total pages: %d", "Pages", "Structure"; credit is the last line. Empty when the tree
    // holds the root alone. cancelled is asked before each node; true stops with empty text.
    std::string ExportText(const std::string& sep,
                           const std::function<std::string(const std::string&)>& translate,
                           const std::string& credit, const std::function<bool()>& cancelled = {}) const;

private:
    int FindChildByCaption(int parent, const std::string& caption) const;
    int AddNode(int parent, TNode n);
    void Calc(int node);
    void SortChildren(int node);

    std::vector<TNode> nodes_;
    std::int32_t total_ = 0;
};

}  // namespace kes
