/*
 * Turns a flat list of pages into a tree of path segments, counts the pages per branch, sorts the
 * siblings and writes the tree out as separated text. Collect copies what is needed from the store
 * under its read lock, and BuildFrom works on those copies alone, so the lock is not held while
 * the tree grows. The nodes sit in one vector with the root at index 0 and refer to each other by
 * index. BuildFrom links the nodes first, then runs Calc and Sort, and the readers and the export
 * rely on the counts and the order these leave behind.
 */
#include "ui/control/site_structure.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "foundation/csv_export.h"
#include "foundation/locked_object.h"
#include "model/page_store.h"
#include "model/uri_item.h"
#include "platform/ascii.h"

namespace kes {

void TSiteStructure::Clear() {
    nodes_.clear();
    total_ = 0;
    store_ = nullptr;
}

// Appends the node and links it to its parent by index; -1 makes a root. The append may move the
// whole vector, so a TNode reference taken before this call must not be used after it, while
// indexes stay good.
int TSiteStructure::AddNode(int parent, TNode n) {
    n.Parent = parent;
    const int i = Count();
    nodes_.push_back(std::move(n));
    if (parent >= 0) nodes_[static_cast<std::size_t>(parent)].Children.push_back(i);
    return i;
}

// A negative index asks for the top level, which is the root's children, or an empty list before
// anything is built.
const std::vector<int>& TSiteStructure::ChildrenOf(int i) const {
    static const std::vector<int> none;
    if (i < 0) return nodes_.empty() ? none : Node(0).Children;
    return Node(i).Children;
}

std::vector<TSiteStructure::TPagePath> TSiteStructure::Collect(TFilteredPageList& store,
                                                               const std::atomic<bool>* cancelled) {
    std::vector<TPagePath> out;
    TReadLock r(store);
    int seen = 0;
    bool stopped = false;
    store.Items().ForEach([&](TURIItem* p) {
        // The flag is read once per 1024 items to keep the loop cheap. ForEach is not broken off,
        // so after a stop the remaining items fall through this return.
        if (stopped || (cancelled && (++seen & 1023) == 0 && (stopped = cancelled->load()))) return;
        if (p->GetPageType() != ptHTML || p->Code != 200) return;
        out.push_back({p->ID, std::string(p->RelativePath()), p->URL(), p->Level()});
    });
    // Catches a flag raised since the last check, and drops the partial list so that it can't pass
    // for the whole site.
    if (cancelled && cancelled->load()) out.clear();
    return out;
}

void TSiteStructure::Build(TFilteredPageList& store, const std::string& domain, const std::string& rootURL) {
    BuildFrom(Collect(store, nullptr), domain, rootURL, &store, nullptr);
}

// Builds the tree from copied pages and returns false only when cancelled, leaving it empty. The
// store is not read here, just remembered for PageOf and the export's lock; it is not owned and
// must outlive its use by the tree.
bool TSiteStructure::BuildFrom(const std::vector<TPagePath>& pages, const std::string& domain,
                               const std::string& rootURL, TFilteredPageList* store,
                               const std::atomic<bool>* cancelled) {
    Clear();
    std::string host = domain;
    if (host.size() >= 4 && (host.compare(0, 4, "www.") == 0 || host.compare(0, 4, "WWW.") == 0))
        host.erase(0, 4);
    AddNode(-1, {.Caption = host, .IsRoot = true, .StoredURL = rootURL});
    store_ = store;
    // A folder may hold tens of thousands of pages: children are found by a hash of parent and
    // caption, not by a walk over the siblings.
    std::unordered_map<std::string, int> childOf;
    std::string key;
    auto keyOf = [&](int parent, const std::string& caption) -> const std::string& {
        // The parent's raw bytes have a fixed length, so parent and caption can't run into each
        // other. The buffer is reused, and the returned reference holds only until the next keyOf
        // call.
        key.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
        key += caption;
        return key;
    };
    auto addChild = [&](int parent, TNode n) {
        // The key must be made before the node is moved away, since it copies the caption.
        const std::string& k = keyOf(parent, n.Caption);
        const int i = AddNode(parent, std::move(n));
        childOf.emplace(k, i);
        return i;
    };
    std::vector<std::string> segs;
    std::size_t done = 0;
    for (const TPagePath& p : pages) {
        if (cancelled && (++done & 1023) == 0 && cancelled->load()) {
            Clear();
            return false;
        }
        ++total_;
        std::string_view path = p.Path;
        // A site on its own port keeps ":port" in front of the path; the tree starts below it.
        if (!path.empty() && path[0] == ':') {
            std::size_t i = 1;
            while (i < path.size() && path[i] >= '0' && path[i] <= '9') ++i;
            // ":8080/a" becomes "/a", and a bare ":8080" becomes empty and counts for the root. A
            // colon without digits is left as it is.
            if (i > 1) path.remove_prefix(i);
        }
        if (path.empty() || path == "/") {
            ++nodes_[0].SubItemsWithURL;
            continue;
        }
        segs.clear();
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = path.find('/', start);
            segs.emplace_back(
                path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        // The last non-empty segment names the page ("/a/b/" ends at b).
        std::size_t lastSeg = segs.size();
        for (std::size_t j = 0; j < segs.size(); ++j)
            if (!segs[j].empty()) lastSeg = j;
        // A leading slash yields an empty first segment: "/a/b/" splits into "", "a", "b", "", so
        // the walk starts at 1 and lastSeg is 2.
        std::size_t first = segs.size() > 1 && segs[0].empty() ? 1 : 0;
        int cur = 0;
        for (std::size_t k = first; k < segs.size(); ++k) {
            if (segs[k].empty()) continue;
            const auto found = childOf.find(keyOf(cur, segs[k]));
            // Captions are matched by exact case, so "Docs" and "docs" become two nodes. Once a
            // segment is missing, nothing below it can exist either, so the rest of the path is
            // added in one go and the walk ends.
            if (found == childOf.end()) {
                // The missing folders, then the page's own node.
                for (std::size_t j = k; j < lastSeg; ++j)
                    if (!segs[j].empty())
                        cur =
                            addChild(cur, {.Caption = segs[j], .StoredLevel = static_cast<std::int32_t>(j)});
                ++nodes_[static_cast<std::size_t>(cur)].SubItemsWithURL;
                addChild(
                    cur,
                    {.Caption = segs[lastSeg], .PageID = p.ID, .StoredURL = p.URL, .StoredLevel = p.Level});
                break;
            }
            cur = found->second;
            // The node may have been made earlier as a folder for a deeper page and now gets its
            // own page. If it already has one, as when "/a/b" is followed by "/a/b/", the first
            // page stays.
            if (k == lastSeg && !HasPage(cur)) {
                TNode& n = nodes_[static_cast<std::size_t>(cur)];
                n.PageID = p.ID;
                n.StoredURL = p.URL;
                n.StoredLevel = p.Level;
            }
        }
    }
    Calc(0);
    // Calc counts only pages on nodes below the root, so the total replaces its result: for "/",
    // "/a" and "/a/b" it finds 2, while total_ is 3.
    nodes_[0].SubItems = total_;
    Sort(0, false);
    return true;
}

// Sets SubItems to the number of pages at any depth below the node, the node itself left out. Run
// it once per build, because it adds to SubItemsWithURL and a second run would count those pages
// again.
std::int32_t TSiteStructure::Calc(int node) {
    std::int32_t below = 0;
    for (int c : Node(node).Children) {
        below += Calc(c) + (HasPage(c) ? 1 : 0);
        // A page with pages under it counts itself among its folder's pages.
        if (!Node(c).Children.empty() && HasPage(c) && !Node(c).IsRoot)
            ++nodes_[static_cast<std::size_t>(c)].SubItemsWithURL;
    }
    nodes_[static_cast<std::size_t>(node)].SubItems = below;
    return below;
}

// Column 0 compares captions with ASCII case folded, as unsigned bytes so that UTF-8 letters sort
// after ASCII; a caption that is the start of another comes first. A column not handled here makes
// all nodes equal.
int TSiteStructure::CompareNodes(int a, int b, int column) const {
    const TNode& x = Node(a);
    const TNode& y = Node(b);
    if (column == 0) {
        const std::size_t n = std::min(x.Caption.size(), y.Caption.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto p = static_cast<unsigned char>(UpperAscii(x.Caption[i]));
            const auto q = static_cast<unsigned char>(UpperAscii(y.Caption[i]));
            if (p != q) return p < q ? -1 : 1;
        }
        return x.Caption.size() == y.Caption.size() ? 0 : (x.Caption.size() < y.Caption.size() ? -1 : 1);
    }
    if (column == 1) {
        if (x.Children.size() != y.Children.size()) return x.Children.size() > y.Children.size() ? -1 : 1;
        if (x.SubItems != y.SubItems) return x.SubItems < y.SubItems ? -1 : 1;
    }
    return 0;
}

// Reorders only the child lists, so node indexes held elsewhere stay valid. Descending turns the
// test round instead of reversing the list, which keeps equal nodes in their previous order.
void TSiteStructure::Sort(int column, bool descending) {
    for (TNode& n : nodes_)
        std::stable_sort(n.Children.begin(), n.Children.end(), [&](int a, int b) {
            const int c = CompareNodes(a, b, column);
            return descending ? c > 0 : c < 0;
        });
}

std::int32_t TSiteStructure::Level(int i) const {
    return Node(i).StoredLevel;
}

std::string TSiteStructure::URL(int i) const {
    return Node(i).StoredURL;
}

// Looks the page up by ID on each call instead of keeping a pointer; null for a folder without a
// page or a tree built without a store.
const TURIItem* TSiteStructure::PageOf(int i) const {
    const TNode& n = Node(i);
    if (n.PageID < 0 || !store_) return nullptr;
    return store_->ItemByID(n.PageID);
}

std::int32_t TSiteStructure::PagesShown(int i) const {
    const TNode& n = Node(i);
    if (n.IsRoot) return n.SubItems;
    return n.Children.empty() ? 0 : n.SubItemsWithURL;
}

// Returns an empty string both when there is nothing below the root and when cancelled, so a
// caller that needs to tell them apart must check its own flag.
std::string TSiteStructure::ExportText(const std::string& sep,
                                       const std::function<std::string(const std::string&)>& tr,
                                       const std::string& credit,
                                       const std::function<bool()>& cancelled) const {
    if (Count() <= 1) return {};
    // A byte-order mark, as every CSV of the program has, so spreadsheets read UTF-8.
    std::string out = "\xEF\xBB\xBF";
    out += tr("Site structure") + ": " + Node(0).Caption + "\r\n";
    std::string fmt = tr("Total pages: %d");
    const auto at = fmt.find("%d");
    // The number is put in by hand, so a translation that lacks "%d" still gets it, appended at
    // the end.
    out += (at == std::string::npos ? fmt + " " + std::to_string(total_)
                                    : fmt.substr(0, at) + std::to_string(total_) + fmt.substr(at + 2)) +
           "\r\n";
    out += "\n";
    out += sep + "URL" + sep + tr("Pages") + sep + tr("Structure") + "\r\n";
    // Tree order: a node, then its children.
    std::vector<int> stack{0};
    bool firstNode = true;
    while (!stack.empty()) {
        if (cancelled && cancelled()) return {};
        const int i = stack.back();
        stack.pop_back();
        const TNode& n = Node(i);
        // Pushed in reverse so that the first child is popped first and the output follows the
        // sorted order.
        for (auto it = n.Children.rbegin(); it != n.Children.rend(); ++it) stack.push_back(*it);
        const std::int32_t count = n.IsRoot ? n.SubItems : (n.PageID >= 0 ? 1 : 0);
        // A folder caption stays text: spreadsheets would read "2024" as a number, "=x" as a formula.
        const std::string caption = firstNode ? "/" : CsvSafeCell(n.Caption, TCsvCell::Text);
        firstNode = false;
        out += sep + TCSVExport::QuoteCell(CsvSafeCell(URL(i)), sep) + sep +
               (count > 0 ? std::to_string(count) : std::string());
        // The indent is made of empty cells: the root's caption lands in the "Structure" column,
        // and a node of level 2 gets three separators and lands two columns further right.
        for (std::int32_t k = 0; k <= (n.IsRoot ? 0 : Level(i)); ++k) out += sep;
        out += TCSVExport::QuoteCell(caption, sep) + "\r\n";
    }
    out += "\n" + credit + "\r\n";
    return out;
}

std::string TSiteStructure::ExportLoadedText(const std::string& sep,
                                             const std::function<std::string(const std::string&)>& translate,
                                             const std::string& credit) const {
    if (!store_) return ExportText(sep, translate, credit);
    // Held until the text is complete.
    TReadLock r(*store_);
    return ExportText(sep, translate, credit);
}

}  // namespace kes
