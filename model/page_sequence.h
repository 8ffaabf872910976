#pragma once
// TPageSequence: an ordered sequence of page references that stays cheap at millions of
// entries. It is a B+ tree whose inner nodes count the items below each child, so
// positional access, insertion and removal at any position cost O(log n) and no insertion
// ever shifts the whole sequence. Appends fill leaves completely (about 8 bytes per entry).
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kes {

class TURIItem;

class TPageSequence {
public:
    TPageSequence() = default;
    ~TPageSequence();
    TPageSequence(const TPageSequence&) = delete;
    TPageSequence& operator=(const TPageSequence&) = delete;
    TPageSequence(TPageSequence&& o) noexcept : root_(o.root_) { o.root_ = nullptr; }
    TPageSequence& operator=(TPageSequence&& o) noexcept {
        swap(o);
        return *this;
    }
    void swap(TPageSequence& o) noexcept { std::swap(root_, o.root_); }

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    TURIItem* at(std::size_t i) const;
    void set(std::size_t i, TURIItem* p);
    void insert(std::size_t i, TURIItem* p);
    void push_back(TURIItem* p) { insert(size(), p); }
    TURIItem* erase(std::size_t i);
    void clear();
    // Replaces the contents with v in one pass.
    void assign(const std::vector<TURIItem*>& v);
    std::vector<TURIItem*> to_vector() const;
    // Appends the items from position from to the end to out, reaching from in O(log n).
    void append_tail(std::size_t from, std::vector<TURIItem*>& out) const;

    // The first position whose item makes pred false, for a pred that holds on a prefix of the
    // sequence and fails on the rest (the position a sorted insertion needs).
    template <class Pred>
    std::size_t partition_point(Pred pred) const;

    // Calls f(item) in order; stops early when f returns false.
    template <class F>
    bool for_each(F f) const;

    // Index of the first occurrence of p, or -1.
    std::ptrdiff_t index_of(const TURIItem* p) const;
    // Takes out every entry whose item is in items, in one pass over the sequence whatever their
    // number and without building the tree again; the items taken go to taken (when given), in
    // order. Returns how many went.
    std::size_t erase_all(const std::unordered_set<const TURIItem*>& items,
                          std::vector<TURIItem*>* taken = nullptr);

    std::size_t memory_bytes() const;

    static constexpr int kLeafCap = 128;
    static constexpr int kFan = 64;

private:
    struct Node {
        bool leaf;
        std::uint16_t n = 0;
        std::size_t count = 0;  // items below
        explicit Node(bool l) : leaf(l) {}
    };
    struct Leaf : Node {
        Leaf() : Node(true) {}
        TURIItem* items[kLeafCap];
    };
    struct Inner : Node {
        Inner() : Node(false) {}
        Node* child[kFan];
        std::size_t cnt[kFan];
    };

    static void destroy(Node* n);
    // A root with one child gives way to it, an empty tree to none.
    void shrinkRoot();
    static Node* insertRec(Node* n, std::size_t i, TURIItem* p);
    static TURIItem* eraseRec(Node* n, std::size_t i);
    static TURIItem* first(const Node* n);
    template <class F>
    static bool walk(const Node* n, F& f);
    static std::size_t memRec(const Node* n);
    static void tailRec(const Node* n, std::size_t from, std::vector<TURIItem*>& out);
    static std::size_t eraseAllRec(Node* n, const std::unordered_set<const TURIItem*>& items,
                                   const void* filter, std::vector<TURIItem*>* taken);

    Node* root_ = nullptr;
};

template <class Pred>
std::size_t TPageSequence::partition_point(Pred pred) const {
    if (!root_) return 0;
    std::size_t base = 0;
    const Node* node = root_;
    while (!node->leaf) {
        auto* in = static_cast<const Inner*>(node);
        // Last child whose first item still satisfies pred.
        int lo = 0, hi = in->n - 1, ans = -1;
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            if (pred(first(in->child[mid]))) {
                ans = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        if (ans < 0) return base;
        for (int c = 0; c < ans; ++c) base += in->cnt[c];
        node = in->child[ans];
    }
    auto* lf = static_cast<const Leaf*>(node);
    int lo = 0, hi = lf->n;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (pred(lf->items[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return base + static_cast<std::size_t>(lo);
}

template <class F>
bool TPageSequence::walk(const Node* n, F& f) {
    if (n->leaf) {
        auto* lf = static_cast<const Leaf*>(n);
        for (int i = 0; i < lf->n; ++i)
            if (!f(lf->items[i])) return false;
        return true;
    }
    auto* in = static_cast<const Inner*>(n);
    for (int c = 0; c < in->n; ++c)
        if (!walk(in->child[c], f)) return false;
    return true;
}

template <class F>
bool TPageSequence::for_each(F f) const {
    if (!root_) return true;
    auto g = [&](TURIItem* p) -> bool {
        if constexpr (std::is_same_v<decltype(f(p)), void>) {
            f(p);
            return true;
        } else {
            return f(p);
        }
    };
    return walk(root_, g);
}

}  // namespace kes
