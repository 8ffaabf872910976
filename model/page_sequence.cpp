/*
 * Finds a position by subtracting the item counts that inner nodes keep for their children, and
 * changes the sequence by recursing to one leaf or over the whole tree. After every public change
 * cnt[c] equals child[c]->count, no node is empty, and an empty sequence has no root; the walks
 * rely on this. Levels are added and dropped at the root alone, so all leaves stay at one depth.
 * The tree owns its nodes but not the pages they point to. Nothing here locks, so a change must
 * not run beside another use of the same sequence.
 */
#include "model/page_sequence.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace kes {

TPageSequence::~TPageSequence() {
    clear();
}

// Node has no virtual destructor, so each node is cast to its real type before delete. Only nodes
// are freed; the pages in the leaves live on.
void TPageSequence::destroy(Node* n) {
    if (!n) return;
    if (n->leaf) {
        delete static_cast<Leaf*>(n);
        return;
    }
    auto* in = static_cast<Inner*>(n);
    for (int c = 0; c < in->n; ++c) destroy(in->child[c]);
    delete in;
}

// Resetting the root matters: a null root is what size() reads as 0, and the next insert() starts
// a new leaf from it.
void TPageSequence::clear() {
    destroy(root_);
    root_ = nullptr;
}

std::size_t TPageSequence::size() const {
    return root_ ? root_->count : 0;
}

// Goes down the leftmost path. It reads items[0] without a check, which holds because emptied
// nodes are taken out of the tree.
TURIItem* TPageSequence::first(const Node* n) {
    while (!n->leaf) n = static_cast<const Inner*>(n)->child[0];
    return static_cast<const Leaf*>(n)->items[0];
}

// Each child skipped takes its count off i, so i ends as the offset within the leaf. With children
// of 128 and 128 items, position 130 skips the first and reads items[2] of the second. The range
// check up front is what lets the inner loop run without a bound on c.
TURIItem* TPageSequence::at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("List index out of bounds");
    const Node* n = root_;
    while (!n->leaf) {
        auto* in = static_cast<const Inner*>(n);
        int c = 0;
        while (i >= in->cnt[c]) i -= in->cnt[c++];
        n = in->child[c];
    }
    return static_cast<const Leaf*>(n)->items[i];
}

// Swaps the reference in place. No count changes, so nothing above the leaf needs updating; the
// page replaced is not freed.
void TPageSequence::set(std::size_t i, TURIItem* p) {
    if (i >= size()) throw std::out_of_range("List index out of bounds");
    Node* n = root_;
    while (!n->leaf) {
        auto* in = static_cast<Inner*>(n);
        int c = 0;
        while (i >= in->cnt[c]) i -= in->cnt[c++];
        n = in->child[c];
    }
    static_cast<Leaf*>(n)->items[i] = p;
}

// Inserts p at position i below n; returns a new right sibling when n had to split.
TPageSequence::Node* TPageSequence::insertRec(Node* n, std::size_t i, TURIItem* p) {
    if (n->leaf) {
        auto* lf = static_cast<Leaf*>(n);
        if (lf->n < kLeafCap) {
            std::memmove(lf->items + i + 1, lf->items + i, (lf->n - i) * sizeof(TURIItem*));
            lf->items[i] = p;
            ++lf->n;
            ++lf->count;
            return nullptr;
        }
        auto* right = new Leaf;
        // The descent lets i equal a leaf's count only in the last leaf, so this case is an append
        // to the whole sequence.
        if (i == static_cast<std::size_t>(lf->n)) {
            // Appending: keep this leaf full, so sequences built in order stay dense.
            right->items[0] = p;
            right->n = 1;
            right->count = 1;
            return right;
        }
        // A full leaf of 128 splits into 64 and 64, and p goes to the half that holds its
        // position: i = 64 lands at the end of the left one, i = 100 at position 36 of the right
        // one.
        int half = kLeafCap / 2;
        std::memcpy(right->items, lf->items + half, (kLeafCap - half) * sizeof(TURIItem*));
        right->n = static_cast<std::uint16_t>(kLeafCap - half);
        lf->n = static_cast<std::uint16_t>(half);
        if (i <= static_cast<std::size_t>(half)) {
            std::memmove(lf->items + i + 1, lf->items + i, (lf->n - i) * sizeof(TURIItem*));
            lf->items[i] = p;
            ++lf->n;
        } else {
            std::size_t j = i - half;
            std::memmove(right->items + j + 1, right->items + j, (right->n - j) * sizeof(TURIItem*));
            right->items[j] = p;
            ++right->n;
        }
        // Both counts are taken from n after the insertion, since the split moved items between
        // the leaves without touching count.
        lf->count = lf->n;
        right->count = right->n;
        return right;
    }
    auto* in = static_cast<Inner*>(n);
    // The loop stops at the last child even when i equals its count, so a position at the very end
    // becomes an append there. At a border between two children the item goes to the front of the
    // later one.
    int c = 0;
    while (c < in->n - 1 && i >= in->cnt[c]) i -= in->cnt[c++];
    Node* sib = insertRec(in->child[c], i, p);
    // Read back from the child rather than incremented: a split has moved part of its items to the
    // sibling, so the count may have dropped.
    in->cnt[c] = in->child[c]->count;
    ++in->count;
    if (!sib) return nullptr;
    // The sibling holds the items that follow child c, so it must stand directly after it to keep
    // the order.
    int pos = c + 1;
    if (in->n < kFan) {
        std::memmove(in->child + pos + 1, in->child + pos, (in->n - pos) * sizeof(Node*));
        std::memmove(in->cnt + pos + 1, in->cnt + pos, (in->n - pos) * sizeof(std::size_t));
        in->child[pos] = sib;
        in->cnt[pos] = sib->count;
        ++in->n;
        return nullptr;
    }
    auto* right = new Inner;
    // When the last child split, this node stays full and the sibling starts a new one, the same
    // choice as for appended leaves. Otherwise the 64 children are halved and pos picks the side:
    // 32 or less goes left, 40 becomes 8 on the right.
    if (pos == in->n) {
        right->child[0] = sib;
        right->cnt[0] = sib->count;
        right->n = 1;
    } else {
        int half = kFan / 2;
        std::memcpy(right->child, in->child + half, (kFan - half) * sizeof(Node*));
        std::memcpy(right->cnt, in->cnt + half, (kFan - half) * sizeof(std::size_t));
        right->n = static_cast<std::uint16_t>(kFan - half);
        in->n = static_cast<std::uint16_t>(half);
        Inner* target = pos <= half ? in : right;
        int j = pos <= half ? pos : pos - half;
        std::memmove(target->child + j + 1, target->child + j, (target->n - j) * sizeof(Node*));
        std::memmove(target->cnt + j + 1, target->cnt + j, (target->n - j) * sizeof(std::size_t));
        target->child[j] = sib;
        target->cnt[j] = sib->count;
        ++target->n;
    }
    // The earlier increment counted all items below the undivided node, so both halves are summed
    // again from their children.
    in->count = 0;
    for (int k = 0; k < in->n; ++k) in->count += in->cnt[k];
    right->count = 0;
    for (int k = 0; k < right->n; ++k) right->count += right->cnt[k];
    return right;
}

// i may equal size(), which appends. A sibling returned by the recursion means the root itself
// split, and a new root over the two adds one level above all leaves alike.
void TPageSequence::insert(std::size_t i, TURIItem* p) {
    if (i > size()) throw std::out_of_range("List index out of bounds");
    if (!root_) root_ = new Leaf;
    Node* sib = insertRec(root_, i, p);
    if (sib) {
        auto* r = new Inner;
        r->child[0] = root_;
        r->cnt[0] = root_->count;
        r->child[1] = sib;
        r->cnt[1] = sib->count;
        r->n = 2;
        r->count = root_->count + sib->count;
        root_ = r;
    }
}

// Removes one entry and returns its page, which is not freed. i must be below n's count; erase()
// checks that before the call.
TURIItem* TPageSequence::eraseRec(Node* n, std::size_t i) {
    if (n->leaf) {
        auto* lf = static_cast<Leaf*>(n);
        TURIItem* p = lf->items[i];
        std::memmove(lf->items + i, lf->items + i + 1, (lf->n - i - 1) * sizeof(TURIItem*));
        --lf->n;
        --lf->count;
        return p;
    }
    auto* in = static_cast<Inner*>(n);
    int c = 0;
    while (i >= in->cnt[c]) i -= in->cnt[c++];
    Node* ch = in->child[c];
    TURIItem* p = eraseRec(ch, i);
    --in->count;
    in->cnt[c] = ch->count;
    // An empty child must go at once, as first() and the count-driven descent expect items in each
    // node. Its slot is closed in child and cnt together, which have to stay parallel.
    if (ch->count == 0) {
        destroy(ch);
        std::memmove(in->child + c, in->child + c + 1, (in->n - c - 1) * sizeof(Node*));
        std::memmove(in->cnt + c, in->cnt + c + 1, (in->n - c - 1) * sizeof(std::size_t));
        --in->n;
    } else if (ch->leaf && c + 1 < in->n && in->child[c + 1]->leaf &&
               ch->count + in->child[c + 1]->count <= static_cast<std::size_t>(kLeafCap / 2)) {
        // Merge thin neighbouring leaves so removals do not leave a sparse tree behind.
        auto* a = static_cast<Leaf*>(ch);
        auto* b = static_cast<Leaf*>(in->child[c + 1]);
        std::memcpy(a->items + a->n, b->items, b->n * sizeof(TURIItem*));
        a->n = static_cast<std::uint16_t>(a->n + b->n);
        a->count = a->n;
        delete b;
        in->cnt[c] = a->count;
        std::memmove(in->child + c + 1, in->child + c + 2, (in->n - c - 2) * sizeof(Node*));
        std::memmove(in->cnt + c + 1, in->cnt + c + 2, (in->n - c - 2) * sizeof(std::size_t));
        --in->n;
    }
    return p;
}

// Repeats because the single child may itself have a single child. The old root is deleted
// directly, not through destroy(), which would free the child that takes its place.
void TPageSequence::shrinkRoot() {
    while (root_ && !root_->leaf && static_cast<Inner*>(root_)->n == 1) {
        Node* only = static_cast<Inner*>(root_)->child[0];
        static_cast<Inner*>(root_)->n = 0;
        delete static_cast<Inner*>(root_);
        root_ = only;
    }
    if (root_ && root_->count == 0) clear();
}

TURIItem* TPageSequence::erase(std::size_t i) {
    if (i >= size()) throw std::out_of_range("List index out of bounds");
    TURIItem* p = eraseRec(root_, i);
    shrinkRoot();
    return p;
}

// Builds the tree from the bottom up, filling nodes in order. For 10000 items that gives 79 leaves
// (78 full, the last with 16), then inner nodes of 64 and 15 children, then one root. An empty v
// leaves no root.
void TPageSequence::assign(const std::vector<TURIItem*>& v) {
    clear();
    if (v.empty()) return;
    std::vector<Node*> level;
    for (std::size_t i = 0; i < v.size(); i += kLeafCap) {
        auto* lf = new Leaf;
        std::size_t n = std::min<std::size_t>(kLeafCap, v.size() - i);
        std::memcpy(lf->items, v.data() + i, n * sizeof(TURIItem*));
        lf->n = static_cast<std::uint16_t>(n);
        lf->count = n;
        level.push_back(lf);
    }
    while (level.size() > 1) {
        std::vector<Node*> up;
        for (std::size_t i = 0; i < level.size(); i += kFan) {
            auto* in = new Inner;
            std::size_t n = std::min<std::size_t>(kFan, level.size() - i);
            for (std::size_t k = 0; k < n; ++k) {
                in->child[k] = level[i + k];
                in->cnt[k] = level[i + k]->count;
                in->count += level[i + k]->count;
            }
            in->n = static_cast<std::uint16_t>(n);
            up.push_back(in);
        }
        level.swap(up);
    }
    root_ = level[0];
}

std::vector<TURIItem*> TPageSequence::to_vector() const {
    std::vector<TURIItem*> v;
    v.reserve(size());
    for_each([&](TURIItem* p) { v.push_back(p); });
    return v;
}

// A start at or past the end appends nothing. What out already holds is kept.
void TPageSequence::append_tail(std::size_t from, std::vector<TURIItem*>& out) const {
    if (from >= size()) return;
    out.reserve(out.size() + size() - from);
    tailRec(root_, from, out);
}

void TPageSequence::tailRec(const Node* n, std::size_t from, std::vector<TURIItem*>& out) {
    if (n->leaf) {
        auto* lf = static_cast<const Leaf*>(n);
        out.insert(out.end(), lf->items + from, lf->items + lf->n);
        return;
    }
    auto* in = static_cast<const Inner*>(n);
    int c = 0;
    while (c < in->n && from >= in->cnt[c]) from -= in->cnt[c++];
    // The remaining offset applies to the first child visited only; the children after it are
    // taken from their start. With counts 128 and 128 and from = 130, the first is skipped and the
    // second gives its items from 2 on.
    for (; c < in->n; ++c) {
        tailRec(in->child[c], from, out);
        from = 0;
    }
}

// A linear scan over the leaves: nothing in the tree leads from a page to its position. Returning
// false ends the walk at the first match.
std::ptrdiff_t TPageSequence::index_of(const TURIItem* p) const {
    std::ptrdiff_t i = 0, found = -1;
    for_each([&](TURIItem* q) {
        if (q == p) {
            found = i;
            return false;
        }
        ++i;
        return true;
    });
    return found;
}

namespace {

// A bit for each of a few thousand pointer hashes: most items of a long sequence are not among
// those to erase, and one look at a bit tells so without a hash set's lookup.
class TPointerFilter {
public:
    explicit TPointerFilter(const std::unordered_set<const TURIItem*>& items) {
        // The size is a power of two so that mask_ can replace a division, and at least 16 bits
        // per item, so at most one bit in 16 is set. For 1000 items the loop stops at 16384 bits.
        std::size_t bits = 4096;
        while (bits < items.size() * 16) bits *= 2;
        mask_ = bits - 1;
        words_.assign(bits / 64, 0);
        for (const TURIItem* p : items) {
            const std::size_t h = Hash(p);
            words_[h / 64] |= std::uint64_t{1} << (h % 64);
        }
    }
    // False is certain; true may come from another pointer that shares the bit, so the caller
    // still has to ask the set.
    bool MayHold(const TURIItem* p) const {
        const std::size_t h = Hash(p);
        return (words_[h / 64] >> (h % 64)) & 1;
    }

private:
    std::size_t Hash(const TURIItem* p) const {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >>
                                        20) &
               mask_;
    }
    std::vector<std::uint64_t> words_;
    std::size_t mask_ = 0;
};

}  // namespace

// Takes the items out of the leaves below n where they stand, children left empty going and thin
// neighbouring leaves merged. Returns how many went below n.
std::size_t TPageSequence::eraseAllRec(Node* n, const std::unordered_set<const TURIItem*>& items,
                                       const void* filter, std::vector<TURIItem*>* taken) {
    // The filter arrives as void* because its type is local to this source file and the header
    // cannot name it.
    const auto& f = *static_cast<const TPointerFilter*>(filter);
    if (n->leaf) {
        auto* lf = static_cast<Leaf*>(n);
        // Items kept move down to w, which never passes r, so the leaf is compacted in place and
        // in order. A page that stands in several entries loses all of them and goes to taken once
        // for each.
        int w = 0;
        for (int r = 0; r < lf->n; ++r) {
            TURIItem* p = lf->items[r];
            if (f.MayHold(p) && items.contains(p)) {
                if (taken) taken->push_back(p);
                continue;
            }
            lf->items[w++] = p;
        }
        const std::size_t gone = static_cast<std::size_t>(lf->n - w);
        lf->n = static_cast<std::uint16_t>(w);
        lf->count = static_cast<std::size_t>(w);
        return gone;
    }
    auto* in = static_cast<Inner*>(n);
    std::size_t gone = 0;
    int w = 0;
    for (int c = 0; c < in->n; ++c) {
        Node* ch = in->child[c];
        gone += eraseAllRec(ch, items, filter, taken);
        if (ch->count == 0) {
            destroy(ch);
            continue;
        }
        // A thin leaf joins the one before it when both fit half a leaf.
        if (w > 0 && ch->leaf && in->child[w - 1]->leaf &&
            in->child[w - 1]->count + ch->count <= static_cast<std::size_t>(kLeafCap / 2)) {
            // The leaf before is the last one kept, so it can take in several in turn: with 20, 30
            // and 40 items left, the first two become 50, and the third stays since 90 exceeds 64.
            auto* a = static_cast<Leaf*>(in->child[w - 1]);
            auto* b = static_cast<Leaf*>(ch);
            std::memcpy(a->items + a->n, b->items, b->n * sizeof(TURIItem*));
            a->n = static_cast<std::uint16_t>(a->n + b->n);
            a->count = a->n;
            in->cnt[w - 1] = a->count;
            delete b;
            continue;
        }
        in->child[w] = ch;
        in->cnt[w] = ch->count;
        ++w;
    }
    // Set before returning, because the caller may destroy() this node when nothing is left, and
    // that must not visit children already freed.
    in->n = static_cast<std::uint16_t>(w);
    in->count -= gone;
    return gone;
}

std::size_t TPageSequence::erase_all(const std::unordered_set<const TURIItem*>& items,
                                     std::vector<TURIItem*>* taken) {
    if (!root_ || items.empty()) return 0;
    const TPointerFilter filter(items);
    const std::size_t gone = eraseAllRec(root_, items, &filter, taken);
    // Needed even when all items went: the recursion leaves an emptied root standing, and this
    // removes it.
    shrinkRoot();
    return gone;
}

// Nodes count at full size however few entries they hold; the pages themselves are not included.
std::size_t TPageSequence::memRec(const Node* n) {
    if (n->leaf) return sizeof(Leaf);
    auto* in = static_cast<const Inner*>(n);
    std::size_t s = sizeof(Inner);
    for (int c = 0; c < in->n; ++c) s += memRec(in->child[c]);
    return s;
}

std::size_t TPageSequence::memory_bytes() const {
    return root_ ? memRec(root_) : 0;
}

}  // namespace kes
