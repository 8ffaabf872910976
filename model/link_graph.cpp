/*
 * Holds pages as graph nodes and the links between them as compact records that name the other
 * node by a numeric handle. A registry turns handles into nodes and answers nullptr for a removed
 * one. A link normally has an out-record at its source and an in-record at its target, with
 * counters beside the lists, so a change at one end has to be carried to the other. TNodesList
 * owns the nodes, indexes them by page ID, restores links from stored rows and removes pages in
 * batches, leaving some records for a later cleaning pass.
 */
#include "model/link_graph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/hashed_url.h"
#include "model/page_model.h"
#include "model/page_store.h"
#include "model/project_counts.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

// ---- node handles ----

namespace {

// These bits share state_ with flags such as nsRedirect and nsExternal, so a new one must not
// overlap with any of them.
constexpr std::uint32_t kStateKeepHandle = 0x80000000u;   // handle may still be referenced: never reuse
constexpr std::uint32_t kStateCrossLinked = 0x40000000u;  // in the cross-linked set
constexpr std::uint32_t kStateBulkFree = 0x20000000u;     // freed with its whole list: no unlinking
constexpr std::uint32_t kStateKeepsOut = 0x10000000u;     // holds an out-record for every link it makes
constexpr std::uint32_t kStateGoing = 0x08000000u;        // about to be removed with others
constexpr std::uint32_t kStateRooted = 0x04000000u;       // reached from the start page's skeleton

// A two-level table from handle to node: the upper bits choose a chunk and the low 16 bits a slot,
// so handle 65537 is slot 1 of chunk 1. Chunks are made on first use and neither moved nor freed,
// which is what lets Get run without the lock.
class TNodeRegistry {
public:
    static constexpr int kBits = 16;
    static constexpr std::size_t kChunk = std::size_t(1) << kBits;
    // 2^29 handles at 65536 to a chunk make 8192 chunk pointers. Register checks the same 2^29
    // limit; raising that alone would index past chunks_.
    static constexpr std::size_t kChunks = (std::size_t(1) << 29) >> kBits;

    std::uint32_t Register(TNodeBasic* n) {
        std::lock_guard<std::mutex> g(mutex_);
        std::uint32_t h;
        // Freed handles are handed out first, the latest one foremost. A record that still holds
        // such a handle would then name an unrelated node, which is what KeepHandle prevents.
        if (!free_.empty()) {
            h = free_.back();
            free_.pop_back();
        } else {
            if (next_ >= (1u << 29)) throw std::length_error("too many link-graph nodes");
            h = next_++;
        }
        std::size_t c = h >> kBits;
        auto* chunk = chunks_[c].load(std::memory_order_acquire);
        if (!chunk) {
            chunk = new std::atomic<TNodeBasic*>[kChunk];
            // The slots are nulled before the chunk is published with release order, so a reader
            // that sees the chunk also sees its slots empty.
            for (std::size_t i = 0; i < kChunk; ++i) chunk[i].store(nullptr, std::memory_order_relaxed);
            chunks_[c].store(chunk, std::memory_order_release);
        }
        chunk[h & (kChunk - 1)].store(n, std::memory_order_release);
        return h;
    }
    // With reuse false the number is retired for good: its slot stays null, and records still
    // holding it look up as nullptr.
    void Unregister(std::uint32_t h, bool reuse) {
        if (!h) return;
        std::lock_guard<std::mutex> g(mutex_);
        chunks_[h >> kBits].load(std::memory_order_acquire)[h & (kChunk - 1)].store(
            nullptr, std::memory_order_release);
        if (reuse) free_.push_back(h);
    }
    // The acquire loads pair with the release stores in Register and Unregister. The lookup does
    // not keep the node alive, so a caller needs its own guard against the node being deleted
    // meanwhile.
    TNodeBasic* Get(std::uint32_t h) const {
        if (!h) return nullptr;
        auto* chunk = chunks_[h >> kBits].load(std::memory_order_acquire);
        return chunk ? chunk[h & (kChunk - 1)].load(std::memory_order_acquire) : nullptr;
    }

private:
    std::mutex mutex_;
    std::atomic<std::atomic<TNodeBasic*>*> chunks_[kChunks] = {};
    std::vector<std::uint32_t> free_;
    std::uint32_t next_ = 1;  // 0 is "no node"
};

// Never destroyed: nodes may outlive static destruction order.
TNodeRegistry& Registry() {
    static TNodeRegistry* r = new TNodeRegistry;
    return *r;
}

// Nodes that link with a node of another owner or with a loose node. Normally empty: a crawl
// and a load add every node to the one graph before linking it.
struct TCrossLinked {
    std::mutex mutex;
    std::unordered_set<TNodeBasic*> nodes;
};
// Not destroyed at exit, for the same reason as the registry: a node's destructor may still need
// the set.
TCrossLinked& CrossLinked() {
    static TCrossLinked* c = new TCrossLinked;
    return *c;
}

// Passes over one trailing slash, so "x/y/z/" gives "z". A string with no other slash gives an
// empty result.
std::string LastSegment(std::string s) {
    if (!s.empty() && s.back() == '/') s.pop_back();
    auto p = s.rfind('/');
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

TURIRedirect* RedirectPage(TURIItem* p) {
    return p && p->GetPageType() == ptRedirect ? static_cast<TURIRedirect*>(p) : nullptr;
}

}  // namespace

TNodeBasic* TNodeBasic::FromHandle(std::uint32_t handle) {
    return Registry().Get(handle);
}

// ---- TNodeLinkRec ----

TNodeLinkRec::TNodeLinkRec(TNodeBasic* node, std::uint16_t state) {
    SetLinkedNode(node);
    SetState(state);
}

TNodeBasic* TNodeLinkRec::LinkedNode() const {
    return Registry().Get(NodeHandle());
}

// Replaces the handle bits and keeps the flag bits. A null node is stored as handle 0, which looks
// up as nullptr.
void TNodeLinkRec::SetLinkedNode(TNodeBasic* node) {
    v_ = (v_ & ~kHandleMask) | (node ? node->Handle() : 0);
}

// Translates the record's own flag bits into the nl constants, the form in which RestoreLink
// receives a stored state. SetState is the inverse and ignores other bits.
std::uint16_t TNodeLinkRec::State() const {
    return static_cast<std::uint16_t>((GetIsNoFollow() ? nlNoFollow : 0) |
                                      (GetIsSkeleton() ? nlSkeleton : 0) |
                                      (GetIsCanonical() ? nlCanonical : 0));
}

void TNodeLinkRec::SetState(std::uint16_t s) {
    SetIsNoFollow(s & nlNoFollow);
    SetIsSkeleton(s & nlSkeleton);
    SetIsCanonical(s & nlCanonical);
}

static_assert(alignof(TNodeInternal) <= 8 && alignof(TNodeRedirect) <= 8, "slab records are 8-byte aligned");

// ---- TNodeLinksList ----

void TNodeLinksList::Add(const TNodeLinkRec& r) {
    if (size_ == cap_) {
        // Capacity starts at 4 and grows by half, as in 4, 6, 9, 13, so a long run of appends
        // reallocates seldom.
        std::uint32_t n = cap_ < 4 ? 4 : cap_ + cap_ / 2;
        // realloc may move the records as plain bytes, so TNodeLinkRec has to stay trivially
        // copyable, and references into the list do not survive a growing Add. On failure data_ is
        // still the old block, and the list is unchanged.
        auto* d = static_cast<TNodeLinkRec*>(std::realloc(data_, n * sizeof(TNodeLinkRec)));
        if (!d) throw std::bad_alloc();
        data_ = d;
        cap_ = n;
    }
    data_[size_++] = r;
}

void TNodeLinksList::Clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = cap_ = 0;
}

// An empty list goes through Clear, because realloc to zero bytes has no dependable result. If
// shrinking fails, the larger block is still valid and stays in use.
void TNodeLinksList::ShrinkToFit() {
    if (size_ == cap_) return;
    if (size_ == 0) {
        Clear();
        return;
    }
    auto* d = static_cast<TNodeLinkRec*>(std::realloc(data_, size_ * sizeof(TNodeLinkRec)));
    if (d) {
        data_ = d;
        cap_ = size_;
    }
}

void TNodeLinksList::AddNode(TNodeBasic* nodeValue, bool skeletonValue, bool noFollow, bool canonicalValue) {
    TNodeLinkRec r;
    r.SetLinkedNode(nodeValue);
    r.SetIsSkeleton(skeletonValue);
    r.SetIsNoFollow(noFollow);
    r.SetIsCanonical(canonicalValue);
    Add(r);
}

void TNodeLinksList::AddNode(TNodeBasic* nodeValue) {
    AddNode(nodeValue, false, false, false);
}

int TNodeLinksList::CalculateSkeletonLinks() const {
    int n = 0;
    for (const auto& r : *this) n += r.GetIsSkeleton() ? 1 : 0;
    return n;
}

// Counts by page ID: the hops of one redirect chain share a page and count once, and nodes without
// a page all count together under -1. Records of removed nodes are passed over.
int TNodeLinksList::CalculateUniqueTargets() const {
    std::unordered_set<std::int32_t> ids;
    for (const auto& r : *this)
        if (TNodeBasic* n = r.LinkedNode()) ids.insert(n->PageID());
    return static_cast<int>(ids.size());
}

// Marks the records that lead to the target and unmarks the others; a null target unmarks them
// all. The counters kept by the owning node are not touched.
void TNodeLinksList::SetSingleSkeletonLink(const TNodeBasic* targetNode) {
    std::uint32_t h = targetNode ? targetNode->Handle() : 0;
    for (auto& r : *this) r.SetIsSkeleton(h != 0 && r.NodeHandle() == h);
}

// Changes flags but not the counter the owning node keeps beside the list. ResetInSkeletonLink and
// ResetOutSkeletonLink recount after calling it.
void TNodeLinksList::ResetSkeletonLink(const TNodeBasic* nodeValue) {
    if (!nodeValue) return;
    for (auto& r : *this)
        if (r.NodeHandle() == nodeValue->Handle()) r.SetIsSkeleton(false);
}

void TNodeLinksList::ResetTargetSkeletonLinks() {
    // Only a link that was a skeleton link counted in its target's skeleton count.
    for (auto& r : *this) {
        if (!r.GetIsSkeleton()) continue;
        r.SetIsSkeleton(false);
        if (TNodeBasic* t = r.LinkedNode()) t->DecIncomingSkeletonLinksCount();
    }
}

int TNodeLinksList::FindLink(const std::string& targetURL) const {
    for (std::uint32_t i = 0; i < size_; ++i)
        if (TNodeBasic* n = data_[i].LinkedNode(); n && n->URL() == targetURL) return static_cast<int>(i);
    return -1;
}

// ---- TNodeBasic ----

TNodeBasic::TNodeBasic() {
    handle_ = Registry().Register(this);
}

TNodeBasic::TNodeBasic(TURIItem* pageValue) : TNodeBasic() {
    page_ = pageValue;
}

// By now the derived part is gone and the casts in Unlink no longer match. TNodeInternal and
// TNodeRedirect therefore unlink in their own destructors, while their out-records still exist;
// for them this second call finds nothing left.
TNodeBasic::~TNodeBasic() {
    // Out-links were dropped by the derived destructor; in-links here.
    if (!(state_ & kStateBulkFree)) Unlink();
    // The node has to leave the set before its memory goes, or DropCrossLinks would later walk a
    // dangling pointer.
    if (state_ & kStateCrossLinked) {
        auto& c = CrossLinked();
        std::lock_guard<std::mutex> g(c.mutex);
        c.nodes.erase(this);
    }
    Registry().Unregister(handle_, !(state_ & kStateKeepHandle));
}

// The state bit makes a repeated call return without the lock, and tells the destructor whether
// there is a set entry to erase.
void TNodeBasic::NoteCrossLink() {
    if (state_ & kStateCrossLinked) return;
    auto& c = CrossLinked();
    std::lock_guard<std::mutex> g(c.mutex);
    c.nodes.insert(this);
    state_ |= kStateCrossLinked;
}

bool TNodeBasic::IsRooted() const {
    return state_ & kStateRooted;
}

void TNodeBasic::SetRooted(bool rooted) {
    state_ = rooted ? (state_ | kStateRooted) : (state_ & ~kStateRooted);
}

// Nothing in the graph code takes this bit back. Set it whenever a record elsewhere may outlive
// the node, so that the record comes to look up as nullptr and not as some later node.
void TNodeBasic::KeepHandle() {
    state_ |= kStateKeepHandle;
}

// Takes the node out of the graph in both directions. The in-list tells which sources hold
// out-records of it, the out-list which targets hold in-records. Each neighbour is cleaned once,
// however many parallel links there are. Self-links need no visit, since both own lists are
// emptied at the end. A target without an out-record on this side cannot be found from here.
void TNodeBasic::Unlink() {
    const std::uint32_t h = handle_;
    // Records of other nodes that point at this node: out-records of its sources...
    std::unordered_set<TNodeBasic*> done;
    for (const auto& r : inLinks_) {
        TNodeBasic* s = r.LinkedNode();
        if (!s || s == this || !done.insert(s).second) continue;
        if (auto* si = dynamic_cast<TNodeInternal*>(s)) {
            si->OutLinks().RemoveIf([&](const TNodeLinkRec& x) { return x.NodeHandle() == h; });
            si->RecountOut();
        } else if (auto* sr = dynamic_cast<TNodeRedirect*>(s)) {
            if (sr->OutLink().NodeHandle() == h) sr->OutLink().Clear();
        }
    }
    // ...and in-records of its targets.
    auto dropIn = [&](TNodeBasic* t) {
        if (!t || t == this) return;
        t->InLinks().RemoveIf([&](const TNodeLinkRec& x) { return x.NodeHandle() == h; });
        // Recounted and not decremented, because RemoveIf may have taken out several records of
        // this node, skeleton and plain ones mixed.
        t->SetIncomingSkeletonLinks(t->InLinks().CalculateSkeletonLinks());
    };
    done.clear();
    if (auto* in = dynamic_cast<TNodeInternal*>(this)) {
        for (const auto& r : in->OutLinks())
            if (TNodeBasic* t = r.LinkedNode(); t && done.insert(t).second) dropIn(t);
        in->OutLinks().Clear();
        in->RecountOut();
    } else if (auto* rn = dynamic_cast<TNodeRedirect*>(this)) {
        dropIn(rn->OutLink().LinkedNode());
        rn->OutLink().Clear();
    }
    inLinks_.Clear();
    inSkeleton_ = 0;
}

std::string TNodeBasic::GetURL() const {
    return page_ ? page_->URL() : std::string();
}

std::string TNodeBasic::GetDisplayText() const {
    if (page_ && page_->GetPageType() == ptHTML) {
        TProtocol proto;
        if (THashedURL::IsCompressedHomeURL(page_->CompressedURL(), proto)) {
            std::string u = page_->URL();
            auto p = u.find("://");
            return p == std::string::npos ? u : u.substr(p + 3);
        }
    }
    return LastSegment(GetURL());
}

bool TNodeBasic::IsNoIncomingLinks() const {
    return page_ && page_->GetPageType() == ptHTML && static_cast<TURIHTML*>(page_)->IncomingIntLinks() == 0;
}

TURIHTML* TNodeBasic::HTMLPage() const {
    return page_ && page_->GetPageType() == ptHTML ? static_cast<TURIHTML*>(page_) : nullptr;
}

std::int32_t TNodeBasic::PageID() const {
    return page_ ? page_->ID : -1;
}

// Writes both ends of the link: an in-record at the target and, through AddOutLink, an out-record
// here where the class keeps one. The target's skeleton counter moves together with the flag in
// its in-record. An existing link is not looked for, so a second call adds a second pair of
// records.
TNodeLinkRec TNodeBasic::LinkTo(TNodeBasic* targetValue, bool skeletonLink, bool noFollow,
                                bool canonicalValue) {
    if (!targetValue) return {};
    BeforeLink(targetValue);
    // Without an out-record, Unlink cannot find the target's in-record. Retiring the handle makes
    // that record look up as nullptr once this node is gone.
    if (!(state_ & kStateKeepsOut)) KeepHandle();
    TNodeLinkRec r(targetValue, static_cast<std::uint16_t>((noFollow ? nlNoFollow : 0) |
                                                           (canonicalValue ? nlCanonical : 0)));
    targetValue->inLinks_.AddNode(this, skeletonLink, noFollow, canonicalValue);
    if (skeletonLink) {
        ++targetValue->inSkeleton_;
        r.SetIsSkeleton(true);
    }
    AddOutLink(r);
    return r;
}

// The base class makes no link when it is not told whether the link is a skeleton one;
// TNodeInternal works that out from the click depths.
TNodeLinkRec TNodeBasic::LinkTo(TNodeBasic*, bool, bool) {
    return {};
}

TNodeLinkRec TNodeBasic::SkeletonLinkTo(TNodeBasic* targetValue, bool noFollow, bool canonicalValue) {
    return LinkTo(targetValue, true, noFollow, canonicalValue);
}

// With several skeleton in-records the last one in the list sets the depth, which is why
// FilterIncomingSkeletonLinks thins them out before calling this.
void TNodeBasic::UpdateClickDepthBySkeleton() {
    for (const auto& r : inLinks_)
        if (r.GetIsSkeleton())
            if (TNodeBasic* s = r.LinkedNode()) SetClickDepth(s->ClickDepth() + 1);
}

// Clears the flag in the out-records held by internal sources. Redirect sources and this node's
// own in-records stay as they are, so AdjustSkeletonRedirects sets the in-records separately.
void TNodeBasic::ResetSkeletonLinks() {
    for (const auto& r : inLinks_)
        if (auto* s = dynamic_cast<TNodeInternal*>(r.LinkedNode())) s->OutLinks().ResetSkeletonLink(this);
}

void TNodeBasic::ResetInSkeletonLink(const TNodeBasic* nodeValue) {
    inLinks_.ResetSkeletonLink(nodeValue);
    inSkeleton_ = inLinks_.CalculateSkeletonLinks();
}

void TNodeBasic::DecIncomingSkeletonLinksCount() {
    if (inSkeleton_ > 0) --inSkeleton_;
}

// Finds the in-record whose source is nearest in click depth, the earlier one on a tie. For a node
// at depth 3 with sources at 1, 2 and 4 the distances are 2, 1 and 1, so the result is index 1. It
// is -1 when no source is left. The 64-bit subtraction cannot overflow.
int TNodeBasic::CalculateMinIcomingClickDistIndex() const {
    std::int64_t best = 9999;
    int idx = -1;
    for (int i = 0; i < inLinks_.Count(); ++i) {
        TNodeBasic* s = inLinks_[i].LinkedNode();
        if (!s) continue;  // its source was removed
        std::int64_t d = std::abs(std::int64_t(s->ClickDepth()) - ClickDepth());
        if (d < best) {
            best = d;
            idx = i;
        }
    }
    return idx;
}

// -1 means that nothing was gathered in this round, so the first value replaces it and later ones
// add up: 0.25 and then 0.5 give 0.75.
void TNodeBasic::AddNewPR(float val) {
    PRNew = PRNew == -1 ? val : PRNew + val;
}

// Ends a round. A node that gathered nothing keeps its old PR, and PRNew goes back to -1 so that
// the next round starts afresh.
void TNodeBasic::CopyNewPR() {
    if (PRNew == -1) return;
    PR = PRNew;
    PRNew = -1;
    if (TURIHTML* h = HTMLPage()) h->PageRank = PR;
}

void TNodeBasic::CopyPR() {
    if (TURIHTML* h = HTMLPage()) h->PageRank = PR;
}

// ---- TNodeInternal ----

TNodeInternal::TNodeInternal() {
    // Out-records are kept here, so Unlink can reach the targets and LinkTo need not retire the
    // handle.
    state_ |= kStateKeepsOut;
}

TNodeInternal::TNodeInternal(TURIItem* pageValue) : TNodeBasic(pageValue) {
    state_ |= kStateKeepsOut;
}

TNodeInternal::~TNodeInternal() {
    if (!(state_ & kStateBulkFree)) Unlink();
}

// Hanging pages take 3, and depths 0 to 10 map to 4 to 14. Deeper pages and those with a negative
// depth share 14 with depth 10.
int TNodeInternal::GetColorIndex() const {
    if (IsHanging()) return 3;
    int d = ClickDepth();
    return d >= 0 && d <= 10 ? d + 4 : 14;
}

// The counters are read off the record as it is added, so its flags must be final by then. Code
// that changes flags or removes records later has to recount.
void TNodeInternal::AddOutLink(const TNodeLinkRec& outLink) {
    outLinks_.Add(outLink);
    if (outLink.GetIsCountForPR()) ++outForPR_;
    if (outLink.GetIsSkeleton()) ++outSkeleton_;
}

TNodeLinkRec TNodeInternal::LinkTo(TNodeBasic* targetValue, bool noFollow, bool canonicalValue) {
    if (!targetValue) return {};
    // The link becomes a skeleton link when it leads deeper and the target has no skeleton parent
    // yet. Of two links from depth 1 to a page at depth 3, the first one claims it and the second
    // stays plain.
    bool skeleton = ClickDepth() < targetValue->ClickDepth() && targetValue->IncomingSkeletonLinks() == 0;
    return LinkTo(targetValue, skeleton, noFollow, canonicalValue);
}

void TNodeInternal::ResetOutSkeletonLink(const TNodeBasic* nodeValue) {
    outLinks_.ResetSkeletonLink(nodeValue);
    outSkeleton_ = outLinks_.CalculateSkeletonLinks();
}

// Rebuilds both counters from the records, for use after RemoveIf or Clear, which do not keep them
// in step.
void TNodeInternal::RecountOut() {
    outSkeleton_ = outForPR_ = 0;
    for (const auto& r : outLinks_) {
        if (r.GetIsSkeleton()) ++outSkeleton_;
        if (r.GetIsCountForPR()) ++outForPR_;
    }
}

// Counts the pages below this one by following skeleton links to deeper internal nodes. The list
// serves to clear the visited marks of an earlier call, so it must contain the nodes that can be
// reached; a mark left on one would cut off its branch.
int TNodeInternal::ChildrenURLs(TNodesList& list) {
    for (int i = 0; i < list.Count(); ++i) list.Items(i)->ResetChildsCalculated();
    // An explicit stack: skeleton trees can be far deeper than the call stack allows. The
    // starting node keeps its own click depth.
    int count = 0;
    std::vector<TNodeBasic*> stack{this};
    while (!stack.empty()) {
        TNodeBasic* n = stack.back();
        stack.pop_back();
        auto* in = dynamic_cast<TNodeInternal*>(n);
        bool seen = n->IsChildsCalculated();
        n->SetChildsCalculated();
        if (seen || !in) continue;
        for (const auto& r : in->outLinks_) {
            if (!r.GetIsSkeleton()) continue;
            auto* t = dynamic_cast<TNodeInternal*>(r.LinkedNode());
            if (t && t->ClickDepth() > in->ClickDepth()) {
                // Counted for each skeleton link followed, so the result is the number of pages as
                // long as each has one skeleton parent.
                ++count;
                stack.push_back(t);
            }
        }
    }
    return count;
}

// ---- TNodeRedirect ----

TNodeRedirect::TNodeRedirect() {
    state_ |= nsRedirect;
}

TNodeRedirect::TNodeRedirect(TURIItem* pageValue) : TNodeBasic(pageValue) {
    state_ |= nsRedirect;
}

TNodeRedirect::~TNodeRedirect() {
    if (!(state_ & kStateBulkFree)) Unlink();
}

std::string TNodeRedirect::GetURL() const {
    std::string u = page_ ? page_->URL() : std::string();
    return u.empty() ? GetTargetURL() : u;
}

std::string TNodeRedirect::GetDisplayText() const {
    return LastSegment(IsFirst() ? (page_ ? page_->URL() : std::string()) : GetTargetURL());
}

// A redirect has one out-record, so a new link takes the place of the old one instead of joining a
// list. The canonical flag is ignored at both ends.
TNodeLinkRec TNodeRedirect::LinkTo(TNodeBasic* targetValue, bool skeletonLink, bool noFollow,
                                   bool /*canonicalValue*/) {
    if (!targetValue) return {};
    BeforeLink(targetValue);
    // The hop's former target keeps an in-record this node can no longer find.
    if (!outLink_.Empty() && outLink_.NodeHandle() != targetValue->Handle()) KeepHandle();
    // The out-record of a followed hop is marked skeleton whatever skeletonLink says, while the
    // target's in-record and counter go by skeletonLink. A nofollow hop gets the mark only through
    // skeletonLink.
    TNodeLinkRec r(targetValue, noFollow ? nlNoFollow : nlSkeleton);
    targetValue->InLinks().AddNode(this, skeletonLink, noFollow, false);
    if (skeletonLink) {
        targetValue->SetIncomingSkeletonLinks(targetValue->IncomingSkeletonLinks() + 1);
        r.SetIsSkeleton(true);
    }
    outLink_ = r;
    return r;
}

TNodeLinkRec TNodeRedirect::AppendLink(TNodeBasic* targetValue, bool skeletonLink, bool noFollow) {
    // The target's in-record cannot be found from this node: its handle is never reused.
    KeepHandle();
    // The qualified call goes round this class's own LinkTo, which would replace outLink_.
    return TNodeBasic::LinkTo(targetValue, skeletonLink, noFollow, false);
}

std::string TNodeRedirect::GetRedirects(int Index) const {
    TURIRedirect* r = RedirectPage(page_);
    return r ? r->GetRedirects(Index) : std::string();
}

int TNodeRedirect::RedirectCount() const {
    TURIRedirect* r = RedirectPage(page_);
    return r ? r->RedirectCount() : 0;
}

std::string TNodeRedirect::LastRedirectURL() const {
    TURIRedirect* r = RedirectPage(page_);
    return r ? r->LastRedirectURL() : std::string();
}

// The page lists its redirects in order, and hop i answers entry i. With three redirects, hops 0
// and 1 give entries 0 and 1, while the first node, whose index is -1, gives the final entry 2.
std::string TNodeRedirect::GetTargetURL() const {
    int n = RedirectCount();
    if (n == 0) return {};
    if (chainIndex_ < 0 || chainIndex_ >= n - 1) return GetRedirects(n - 1);
    return GetRedirects(chainIndex_);
}

// The first node has index -1 and the hops count from 0, so a chain of n redirects ends at index n
// - 2. A single redirect ends at the first node itself, three redirects at hop 1.
bool TNodeRedirect::IsLastTarget() const {
    TURIRedirect* r = RedirectPage(page_);
    return r && r->RedirectCount() == chainIndex_ + 2;
}

// ---- TNode400x ----

TNode400x::TNode400x(TURIItem* pageValue) : TNodeBasic(pageValue) {
    if (pageValue && !pageValue->IsInternal()) state_ |= nsExternal;
}

// ---- TNodeIdIndex ----

TNodeIdIndex::TNodeIdIndex() : blocks_(new std::atomic<std::atomic<TNodeBasic*>*>[kBlocks]) {
    for (std::size_t i = 0; i < kBlocks; ++i) blocks_[i].store(nullptr, std::memory_order_relaxed);
}

TNodeIdIndex::~TNodeIdIndex() {
    Clear();
}

// IDs of zero or below are not indexed. Writers must be serialised, as Add and Sort do with
// mutex_, because two of them could both find the block missing and each make one. Readers need no
// lock, since a block is published after its slots are nulled.
void TNodeIdIndex::Set(std::int32_t id, TNodeBasic* node) {
    if (id <= 0) return;
    auto u = static_cast<std::size_t>(id);
    auto& slotBlock = blocks_[u >> kBlockBits];
    auto* b = slotBlock.load(std::memory_order_acquire);
    if (!b) {
        b = new std::atomic<TNodeBasic*>[kBlock];
        for (std::size_t i = 0; i < kBlock; ++i) b[i].store(nullptr, std::memory_order_relaxed);
        slotBlock.store(b, std::memory_order_release);
        blockCount_.fetch_add(1, std::memory_order_relaxed);
    }
    auto& slot = b[u & (kBlock - 1)];
    // The first node of a page keeps the slot (a redirect chain's later nodes share its ID).
    if (!slot.load(std::memory_order_relaxed)) slot.store(node, std::memory_order_release);
}

void TNodeIdIndex::Erase(std::int32_t id, const TNodeBasic* node) {
    if (id <= 0) return;
    auto u = static_cast<std::size_t>(id);
    auto* b = blocks_[u >> kBlockBits].load(std::memory_order_acquire);
    if (!b) return;
    auto& slot = b[u & (kBlock - 1)];
    // The slot is cleared when it still names this very node, so removing a later hop does not
    // unindex the node that holds the page's ID.
    if (slot.load(std::memory_order_relaxed) == node) slot.store(nullptr, std::memory_order_release);
}

TNodeBasic* TNodeIdIndex::Get(std::int32_t id) const {
    if (id <= 0) return nullptr;
    auto u = static_cast<std::size_t>(id);
    auto* b = blocks_[u >> kBlockBits].load(std::memory_order_acquire);
    return b ? b[u & (kBlock - 1)].load(std::memory_order_acquire) : nullptr;
}

// The blocks are freed at once, so no Get may be running on another thread meanwhile.
void TNodeIdIndex::Clear() {
    for (std::size_t i = 0; i < kBlocks; ++i) {
        auto* b = blocks_[i].exchange(nullptr);
        delete[] b;
    }
    blockCount_.store(0);
}

std::size_t TNodeIdIndex::MemoryBytes() const {
    return kBlocks * sizeof(void*) + blockCount_.load() * kBlock * sizeof(void*);
}

// ---- TNodesList ----

TNodesList::TNodesList() {
    // The hook is static and captures nothing, so it serves every list alike and setting it again
    // for each new list changes nothing.
    TURIRedirect::CopyClickDepthToNode = [](TNodeBasic* n, std::int32_t d) { n->SetClickDepth(d); };
}

TNodesList::~TNodesList() {
    Clear();
}

// The cached pointers own nothing and have to be dropped whenever nodes may have been deleted.
void TNodesList::ResetCache() {
    cachedSourceID_ = cachedTargetID_ = -1;
    cachedSource_ = cachedTarget_ = nullptr;
}

void TNodesList::Clear() {
    // The nodes are deleted after ClearTakingNodes has released the lock. They carry
    // kStateBulkFree, so their destructors skip Unlink and do not visit neighbours one by one.
    for (TNodeBasic* n : ClearTakingNodes()) delete n;
}

// Empties the list and hands its nodes to the caller, who then has to delete them. Pages and nodes
// of other owners let go of these nodes here, while handles and owner_ still identify them.
std::vector<TNodeBasic*> TNodesList::ClearTakingNodes() {
    std::lock_guard<TRankedMutex> g(mutex_);
    notFound_.clear();
    redirects_.clear();
    noIncoming_.clear();
    holdersOfRemoved_.clear();
    skeletonDerived_ = false;
    orphans_.clear();
    byID_.Clear();
    for (TNodeBasic* n : nodes_) {
        // The hops of a chain share one page, whose pointer names a single node, so each node
        // clears the pointer just when it is its own.
        if (n->URIItem() && n->URIItem()->GetNode() == n) n->URIItem()->SetNode(nullptr);
    }
    DropCrossLinks();
    // Links among the list's own nodes go with them: no one-by-one unlinking.
    for (TNodeBasic* n : nodes_) n->state_ |= kStateBulkFree;
    std::vector<TNodeBasic*> taken;
    taken.swap(nodes_);
    sourceNode_ = nullptr;
    ResetCache();
    return taken;
}

void TNodesList::SetProject(TProject* project) {
    project_ = project;
    // An in-memory project gets an empty table name, which the row-deleting methods take as having
    // nothing to do.
    tableName_ = (project && !project->InMemory()) ? "nd" + std::to_string(project->ID) : std::string();
}

// Takes the records of this list's nodes out of nodes that belong elsewhere and rebuilds their
// counters. It must run before this list's nodes are deleted: the test looks up each record's node
// to read its owner_, and a deleted one would no longer match.
void TNodesList::DropCrossLinks() {
    auto& c = CrossLinked();
    std::lock_guard<std::mutex> g(c.mutex);
    auto ours = [this](const TNodeLinkRec& x) {
        TNodeBasic* n = x.LinkedNode();
        return n && n->owner_ == this;
    };
    for (TNodeBasic* L : c.nodes) {
        if (L->owner_ == this) continue;
        L->inLinks_.RemoveIf(ours);
        L->inSkeleton_ = L->inLinks_.CalculateSkeletonLinks();
        if (auto* li = dynamic_cast<TNodeInternal*>(L)) {
            li->OutLinks().RemoveIf(ours);
            li->RecountOut();
        } else if (auto* lr = dynamic_cast<TNodeRedirect*>(L)) {
            if (ours(lr->OutLink())) lr->OutLink().Clear();
        }
    }
}

// The list owns the node from here on. IntIndex must equal the position in nodes_, because removal
// finds nodes by it. A new node also has no place in a skeleton derived earlier, hence the reset
// of skeletonDerived_.
void TNodesList::Add(TNodeBasic* nodeValue) {
    if (!nodeValue) return;
    std::lock_guard<TRankedMutex> g(mutex_);
    nodeValue->owner_ = this;
    skeletonDerived_ = false;
    nodeValue->IntIndex = Count();
    nodes_.push_back(nodeValue);
    auto* r = dynamic_cast<TNodeRedirect*>(nodeValue);
    if (r) redirects_.push_back(r);
    // The intermediate hops of a chain share the redirect page; its own node keeps the ID.
    const bool hop = r && r->ChainRedirectIndex() >= 0;
    if (TURIItem* page = nodeValue->URIItem()) {
        if (!hop) {
            // The page knows its node (where its class keeps one), so removing the page
            // removes the node with it.
            if (page->GetNode() != nodeValue) page->SetNode(nodeValue);
            byID_.Set(page->ID, nodeValue);
        } else if (!byID_.Get(page->ID)) {
            byID_.Set(page->ID, nodeValue);
        }
    }
}

std::unique_ptr<TNodeBasic> TNodesList::CreateNode(TURIHTML* pageValue) {
    std::unique_ptr<TNodeBasic> n;
    // The code is tested before the site, so a page answering 404 gets a TNode400x whether it is
    // internal or not.
    if (pageValue->Code == 404) {
        n = std::make_unique<TNode400x>(pageValue);
    } else if (pageValue->IsInternal()) {
        auto in = std::make_unique<TNodeInternal>(pageValue);
        in->SetHanging(pageValue->IsSetOnPageErrorFlag(issue::Hanging));
        n = std::move(in);
    } else {
        n = std::make_unique<TNodeExternal>(pageValue);
    }
    pageValue->SetNode(n.get());
    n->SetClickDepth(pageValue->MinClickDepth());
    return n;
}

std::unique_ptr<TNodeRedirect> TNodesList::CreateNode(TURIRedirect* pageValue) {
    auto n = std::make_unique<TNodeRedirect>(pageValue);
    pageValue->SetNode(n.get());
    n->SetClickDepth(pageValue->MinClickDepth());
    return n;
}

TNodeBasic* TNodesList::AddNewNode(TURIHTML* pageValue) {
    if (!pageValue) return nullptr;
    // release passes the node on to the list, which deletes it in Clear or RemoveNodes.
    TNodeBasic* n = CreateNode(pageValue).release();
    Add(n);
    return n;
}

TNodeBasic* TNodesList::AddNewNode(TURIRedirect* pageValue) {
    if (!pageValue) return nullptr;
    TNodeBasic* n = CreateNode(pageValue).release();
    Add(n);
    return n;
}

TNodeBasic* TNodesList::AddNewNode(TURIItem* pageValue) {
    if (!pageValue) return nullptr;
    switch (pageValue->GetPageType()) {
        case ptHTML:
            return AddNewNode(static_cast<TURIHTML*>(pageValue));
        case ptRedirect:
            if (pageValue->IsInternal()) return AddNewNode(static_cast<TURIRedirect*>(pageValue));
            {
                auto* n = new TNodeExternal(pageValue);
                Add(n);
                return n;
            }
        // Pages of other types take no part in the graph, so a caller must be ready for nullptr.
        default:
            return nullptr;
    }
}

void TNodesList::Reindex() {
    for (std::size_t i = 0; i < nodes_.size(); ++i) nodes_[i]->IntIndex = static_cast<std::int32_t>(i);
}

// Rebuilds the ID index and leaves nodes_ in its order. Page IDs changed since Add are picked up
// this way. A hop does not compete for an ID that already has a node.
void TNodesList::Sort() {
    std::lock_guard<TRankedMutex> g(mutex_);
    byID_.Clear();
    for (TNodeBasic* n : nodes_) {
        if (!n->URIItem()) continue;
        auto* r = dynamic_cast<TNodeRedirect*>(n);
        if (r && r->ChainRedirectIndex() >= 0 && byID_.Get(n->URIItem()->ID)) continue;
        byID_.Set(n->URIItem()->ID, n);
    }
}

void TNodesList::ClearFlags() {
    for (TNodeBasic* n : nodes_) {
        n->ResetCalculated();
        n->ResetSkipped();
    }
}

// The page's current ID is checked against the one asked for, so an index entry made under an
// earlier ID gives nullptr and not the wrong node.
TNodeBasic* TNodesList::BinaryFindNode(std::int32_t pageID) const {
    TNodeBasic* n = byID_.Get(pageID);
    return n && n->URIItem() && n->URIItem()->ID == pageID ? n : nullptr;
}

// Gives the node whose out-link leaves the page: for a redirect chain its last hop, otherwise the
// page's own node. With three redirects hops is 2, and the walk goes from the first node over hop
// 0 to hop 1.
TNodeBasic* TNodesList::OutLinksNode(std::int32_t pageID) const {
    TNodeBasic* n = BinaryFindNode(pageID);
    auto* r = dynamic_cast<TNodeRedirect*>(n);
    if (!r || !r->IsFirst() || r->IsExternal()) return n;
    const int hops = r->RedirectCount() - 1;
    for (int i = 0; i < hops; ++i) {
        auto* next = dynamic_cast<TNodeRedirect*>(r->OutLink().LinkedNode());
        // A missing hop, or one whose index is out of step, ends the walk at the last hop reached
        // in order.
        if (!next || next->ChainRedirectIndex() != i) break;
        r = next;
    }
    return r;
}

// Goes through the page store and the page's own pointer, not through byID_. A page that keeps no
// node pointer gives nullptr here even when the index knows its node; NodeOfPage covers that case.
TNodeBasic* TNodesList::FindNode(std::int32_t pageID) const {
    TFilteredPageList* store = PageStore();
    if (!store) return nullptr;
    TURIItem* p = store->ItemByID(pageID);
    return p ? p->GetNode() : nullptr;
}

TNodeBasic* TNodesList::FindNode(const std::string& AURL) const {
    for (TNodeBasic* n : nodes_)
        if (n->URIItem() && n->URIItem()->URL() == AURL) return n;
    return nullptr;
}

TNodeBasic* TNodesList::FindNode(const TURIItem* pageValue) const {
    return pageValue ? pageValue->GetNode() : nullptr;
}

TNodeBasic* TNodesList::FindRootNode() const {
    for (TNodeBasic* n : nodes_) {
        bool kind = dynamic_cast<TNodeInternal*>(n) || dynamic_cast<TNodeRedirect*>(n);
        if (kind && n->URIItem() && n->URIItem()->IsSetOptionFlag(optInit)) return n;
    }
    return nullptr;
}

TNodeRedirect* TNodesList::FindRedirectNode(const std::string& targetURL) const {
    for (TNodeRedirect* r : redirects_)
        if (r->GetTargetURL() == targetURL) return r;
    return nullptr;
}

TNodeRedirect* TNodesList::FindRedirectNode(const std::string& AURL, std::int32_t index) const {
    for (TNodeRedirect* r : redirects_)
        if (r->ChainRedirectIndex() == index && r->GetTargetURL() == AURL) return r;
    return nullptr;
}

TNodeRedirect* TNodesList::FindFirstRedirectInChain(const TURIItem* AURLItem) const {
    for (TNodeRedirect* r : redirects_)
        if (r->URIItem() == AURLItem && r->ChainRedirectIndex() == -1) return r;
    return nullptr;
}

TNodeRedirect* TNodesList::FindRedirectByURL(const std::string& AURL) const {
    for (TNodeRedirect* r : redirects_)
        if (r->GetURL() == AURL) return r;
    return nullptr;
}

void TNodesList::ListAllRedirectByURL(const std::string& AURL, std::vector<TNodeRedirect*>& nodesList) const {
    for (TNodeRedirect* r : redirects_)
        if (r->GetURL() == AURL) nodesList.push_back(r);
}

// The result holds plain pointers. RemoveNodes filters it and ClearTakingNodes empties it, but
// nodes added later appear after another build.
void TNodesList::BuildNoIncomingList() {
    noIncoming_.clear();
    for (TNodeBasic* n : nodes_)
        if (n->IsNoIncomingLinks() && !n->IsRoot()) noIncoming_.push_back(n);
}

void TNodesList::AdjustSkeletonRedirects() {
    TFilteredPageList* store = PageStore();
    AdjustSkeletonRedirects([store](const std::string& compressed) -> TURIItem* {
        return store ? store->FindInItemsLocked(compressed) : nullptr;
    });
}

// Gives the compressed URLs that AdjustSkeletonRedirects may ask pageOf for, so a caller can look
// the pages up beforehand.
std::vector<std::string> TNodesList::LastRedirectTargets() const {
    std::vector<std::string> out;
    for (const TNodeRedirect* r : redirects_)
        if (r->IsLastTarget()) out.push_back(THashedURL::CompressURL(r->LastRedirectURL()));
    return out;
}

// Fits the end of each redirect chain into the skeleton. Where the last hop already leads to an
// ordinary node, the existing records are adjusted; otherwise the final page is looked up through
// pageOf and linked if it has a node and is not itself a redirect.
void TNodesList::AdjustSkeletonRedirects(const std::function<TURIItem*(const std::string&)>& pageOf) {
    for (std::size_t i = 0; i < redirects_.size(); ++i) {
        TNodeRedirect* r = redirects_[i];
        if (!r->IsLastTarget()) continue;
        TNodeBasic* t = r->OutLink().LinkedNode();
        if (t && !dynamic_cast<TNodeRedirect*>(t)) {
            // A target that is no deeper than the redirect keeps the skeleton parents it has.
            if (t->ClickDepth() > r->ClickDepth()) {
                // The in-records are set first, leaving the redirect as the one skeleton source.
                // ResetSkeletonLinks then clears the flag in the internal sources' out-records,
                // and does not touch the redirect's own.
                t->InLinks().SetSingleSkeletonLink(r);
                t->ResetSkeletonLinks();
            }
            continue;
        }
        TURIItem* page = pageOf(THashedURL::CompressURL(r->LastRedirectURL()));
        if (!page || page->GetPageType() == ptRedirect) continue;
        TNodeBasic* n = BinaryFindNode(page->ID);
        if (!n) continue;
        // A page nearer to the start than the redirect does not hang from it, so the redirect's
        // out-record loses its mark. At equal or greater depth the redirect takes over as parent.
        if (n->ClickDepth() < r->ClickDepth()) {
            r->OutLink().SetIsSkeleton(false);
        } else {
            n->ResetSkeletonLinks();
            r->LinkTo(n, true, false, false);
        }
    }
}

// Remembers the last ID on each side, found or not. A miss is also kept in notFound_ and not
// looked up again until that set is cleared, so the pages must be in the store before rows are
// restored.
TNodeBasic* TNodesList::LookupCached(std::int32_t id, std::int32_t& cachedID, TNodeBasic*& cachedNode) {
    if (id == cachedID) return cachedNode;
    TNodeBasic* n = nullptr;
    if (!notFound_.count(id)) {
        n = FindNode(id);
        if (!n) notFound_.insert(id);
    }
    cachedID = id;
    cachedNode = n;
    return n;
}

// Turns one stored row into links between nodes that already exist; a row whose source or target
// has no node is passed over. The last source and the caches are shared state, and DBLoadLinkNodes
// calls this with mutex_ held.
void TNodesList::RestoreLink(std::int32_t S, std::int32_t T, std::uint16_t stateValue) {
    TNodeBasic* src;
    if (sourceNode_ && sourceNode_->PageID() == S)
        src = sourceNode_;
    else
        src = LookupCached(S, cachedSourceID_, cachedSource_);
    sourceNode_ = src;
    if (!src) return;
    TNodeBasic* tgt = LookupCached(T, cachedTargetID_, cachedTarget_);
    if (!tgt) return;
    bool skeleton = stateValue & nlSkeleton, nofollow = stateValue & nlNoFollow,
         canonical = stateValue & nlCanonical;
    if (auto* si = dynamic_cast<TNodeInternal*>(src)) {
        auto* tr = dynamic_cast<TNodeRedirect*>(tgt);
        if (!tr) {
            si->LinkTo(tgt, skeleton, nofollow, canonical);
            return;
        }
        // Every page that links to a redirect leads to it (its PageRank passes on through it),
        // as in the crawl that stored the row.
        if (!skeleton) {
            if (tr->ClickDepth() != -1) si->LinkTo(tr, false, nofollow, canonical);
            return;
        }
        if (tr->ClickDepth() != -1) {
            si->LinkTo(tr, true, nofollow, canonical);
        } else if (tr->ChainRedirectIndex() >= 0) {
            // The row names a hop of a chain without a click depth, so the link goes to the
            // chain's first node, placed one click below the source: a source at depth 2 puts it
            // at 3. The row's nofollow and canonical flags are not carried over.
            if (TNodeRedirect* first = FindFirstRedirectInChain(tr->URIItem())) {
                first->SetClickDepth(si->ClickDepth() + 1);
                si->SkeletonLinkTo(first, false, false);
            }
        }
        return;
    }
    if (auto* sr = dynamic_cast<TNodeRedirect*>(src)) {
        // For a redirect source no link is made. Its click depth is passed along the hops of the
        // same page that have none (-1), all at the same depth. The set ends the walk if the chain
        // loops back, and a node of another page ends it too.
        std::unordered_set<const TNodeBasic*> seen;
        TNodeBasic* n = sr->OutLink().LinkedNode();
        while (auto* nr = dynamic_cast<TNodeRedirect*>(n)) {
            if (nr->URIItem() != sr->URIItem() || !seen.insert(nr).second) break;
            if (nr->ClickDepth() == -1) nr->SetClickDepth(sr->ClickDepth());
            TNodeBasic* next = nr->OutLink().LinkedNode();
            if (next == nr) break;
            n = next;
        }
    }
}

// Links nodes that are already in the list, so the pages and their nodes must be loaded first.
// Rows come from memRows_ for an in-memory project and from its table otherwise.
void TNodesList::DBLoadLinkNodes(const TProgressBarEvent& ProgressEvent) {
    if (!project_) return;
    // The database's lock before the graph's, in the order of locks.
    TBaseLock dbFirst(GlobalBase());
    std::lock_guard<TRankedMutex> g(mutex_);
    sourceNode_ = nullptr;
    ResetCache();
    const bool inMemory = project_->InMemory();
    if (project_->Metrics.NodesListCount.load() < 1) CountGraphRows(*project_, GlobalBase(), memRows_);
    const std::int64_t n = project_->Metrics.NodesListCount.load();
    if (n > 0) {
        notFound_.clear();
        if (ProgressEvent) ProgressEvent(pbSetMax, static_cast<std::int32_t>(n / 20));
    }
    if (inMemory) {
        if (memRows_)
            memRows_->ForEach([this](const TNodeLinkListRec& r) {
                if (r.PageID > 0) RestoreLink(r.PageID, r.InOutID, r.State);
            });
        return;
    }
    if (tableName_.empty()) return;
    auto& cancelled = ProjectData().ProjectLoadCancelled;
    TBaseLock dbLock;
    // The order keeps the rows of one source together, so RestoreLink finds the source in
    // sourceNode_ for all but the first of them.
    TFastQuery q("SELECT page_id, inout_id, state FROM " + QuoteIdent(tableName_) + " ORDER BY page_id");
    q.Open();
    std::int64_t rows = 0;
    while (!q.Eof()) {
        // Cancelling ends the loop and leaves the links restored so far in place.
        if (cancelled.load()) break;
        // One step per 21 rows against a maximum of n / 20: 2100 rows make 100 steps of 105, so
        // the bar does not overrun while the row count is right.
        if (++rows % 21 == 0 && ProgressEvent) ProgressEvent(pbStep2, 1);
        auto pid = static_cast<std::int32_t>(q.AsInt(0));
        if (pid > 0)
            RestoreLink(pid, static_cast<std::int32_t>(q.AsInt(1)), static_cast<std::uint16_t>(q.AsInt(2)));
        q.Next();
    }
    q.CloseQuery();
    notFound_.clear();
}

void TNodesList::DBRemovePage(const TURIItem* pageValue) {
    if (!pageValue) return;
    try {
        DeletePageRows(*pageValue, GlobalBase());
    } catch (...) {
        // A failed delete leaves rows whose page is gone; loading skips them.
    }
}

// With keepIncoming just the rows in which the page is the source are deleted, and the links of
// other pages to it stay stored.
std::int64_t TNodesList::DeletePageRows(const TURIItem& page, TBase& base, bool keepIncoming) const {
    if (tableName_.empty()) return 0;
    TBaseLock dbLock(base);
    if (keepIncoming) {
        TFastQuery q("DELETE FROM " + QuoteIdent(tableName_) + " WHERE page_id=?", base);
        return q.BindInt(0, page.ID).ExecSQL();
    }
    TFastQuery q("DELETE FROM " + QuoteIdent(tableName_) + " WHERE (page_id=?) OR (inout_id=?)", base);
    return q.BindInt(0, page.ID).BindInt(1, page.ID).ExecSQL();
}

std::int64_t TNodesList::DeletePagesRows(const std::vector<std::int32_t>& ids, TBase& base,
                                         bool keepIncoming) const {
    if (tableName_.empty() || ids.empty()) return 0;
    // Batches bound the number of parameters: 1000 IDs go as 400, 400 and 200, and a full batch
    // binds 800 when both columns are matched.
    constexpr std::size_t kPerStatement = 400;
    TBaseLock dbLock(base);
    std::int64_t deleted = 0;
    for (std::size_t from = 0; from < ids.size(); from += kPerStatement) {
        const std::size_t n = std::min(kPerStatement, ids.size() - from);
        std::string list;
        for (std::size_t i = 0; i < n; ++i) list += i ? ",?" : "?";
        std::string sql = "DELETE FROM " + QuoteIdent(tableName_) + " WHERE page_id IN (" + list + ")";
        if (!keepIncoming) sql += " OR inout_id IN (" + list + ")";
        TFastQuery q(sql, base);
        for (std::size_t i = 0; i < n; ++i) {
            q.BindInt(static_cast<int>(i), ids[from + i]);
            // The second list's parameters follow the n of the first. With three IDs, the first is
            // bound at 0 and again at 3.
            if (!keepIncoming) q.BindInt(static_cast<int>(n + i), ids[from + i]);
        }
        // No transaction is opened here. If a later batch throws, the earlier ones stay deleted
        // unless the caller has a transaction to roll back.
        deleted += q.ExecSQL();
    }
    return deleted;
}

// Deletes a batch of nodes with one look at each node's own links. The caller holds mutex_, and
// every node must be in this list once, since each is found by its IntIndex and deleted at the
// end; RemoveLinkedNodes sees to both.
void TNodesList::RemoveNodes(const std::vector<TNodeBasic*>& going) {
    if (going.empty()) return;
    // The whole batch is marked before any link is looked at, so links between two going nodes are
    // recognised and cost no cleaning.
    for (TNodeBasic* n : going) n->state_ |= kStateGoing;
    const auto staying = [](const TNodeBasic* n) { return n && !(n->state_ & kStateGoing); };
    // A record names a going node by its handle: compared as it stands, the records of the nodes
    // that stay are cleaned without a look at every node they name (a page linked from every page
    // has a record in each of them).
    std::unordered_set<std::uint32_t> goingHandles;
    goingHandles.reserve(going.size());
    for (const TNodeBasic* n : going)
        if (n->Handle()) goingHandles.insert(n->Handle());
    const auto gone = [&goingHandles](const TNodeLinkRec& x) {
        const std::uint32_t h = x.NodeHandle();
        return h != 0 && goingHandles.contains(h);
    };
    // The nodes that stay and hold records of going ones, each cleaned in one pass (or later).
    std::unordered_set<TNodeBasic*> sources, targets;
    for (TNodeBasic* n : going) {
        // The node may still be waiting for the end pass after an earlier removal. Left in the
        // set, it would be a dangling pointer there.
        holdersOfRemoved_.erase(n);
        for (const auto& r : n->inLinks_)
            if (TNodeBasic* s = r.LinkedNode(); staying(s)) {
                // A redirect's one link is cleared at once.
                if (auto* sr = dynamic_cast<TNodeRedirect*>(s)) {
                    if (gone(sr->OutLink())) sr->OutLink().Clear();
                } else if (dynamic_cast<TNodeInternal*>(s)) {
                    sources.insert(s);
                }
            }
        if (auto* in = dynamic_cast<TNodeInternal*>(n)) {
            for (const auto& r : in->OutLinks())
                if (TNodeBasic* t = r.LinkedNode(); staying(t)) targets.insert(t);
        } else if (auto* rn = dynamic_cast<TNodeRedirect*>(n)) {
            if (TNodeBasic* t = rn->OutLink().LinkedNode(); staying(t)) targets.insert(t);
        }
    }
    // The records left look up as nullptr: the going handles are never given again. A node of
    // no list (or of another) may be freed before the end pass: it lets go of them at once.
    for (TNodeBasic* n : going) n->KeepHandle();
    for (TNodeBasic* s : sources) {
        // Nodes of this list wait for DropRecordsOfRemovedNodes, so several removals share one
        // pass over each of them. Until then their lists hold records that look up as nullptr,
        // which readers must pass over.
        if (s->Owner() == this) {
            holdersOfRemoved_.insert(s);
            continue;
        }
        // The cast needs no check, because just TNodeInternal nodes were put into sources.
        auto* si = static_cast<TNodeInternal*>(s);
        si->OutLinks().RemoveIf(gone);
        si->RecountOut();
    }
    for (TNodeBasic* t : targets) {
        if (t->Owner() == this) {
            holdersOfRemoved_.insert(t);
            continue;
        }
        t->InLinks().RemoveIf(gone);
        t->SetIncomingSkeletonLinks(t->InLinks().CalculateSkeletonLinks());
    }
    // The going nodes' own records point only at each other now (or at nothing).
    for (TNodeBasic* n : going) {
        // With both lists emptied, the Unlink in each destructor finds no neighbours left to walk.
        if (auto* in = dynamic_cast<TNodeInternal*>(n)) {
            in->OutLinks().Clear();
            in->RecountOut();
        } else if (auto* rn = dynamic_cast<TNodeRedirect*>(n)) {
            rn->OutLink().Clear();
        }
        n->inLinks_.Clear();
        n->inSkeleton_ = 0;
        if (TURIItem* page = n->URIItem()) {
            byID_.Erase(page->ID, n);
            if (page->GetNode() == n) page->SetNode(nullptr);
        }
        if (sourceNode_ == n) sourceNode_ = nullptr;
    }
    const auto isGoing = [](const TNodeBasic* n) { return (n->state_ & kStateGoing) != 0; };
    std::erase_if(redirects_, isGoing);
    std::erase_if(noIncoming_, isGoing);
    // Otherwise LookupCached could hand out a node deleted below.
    ResetCache();
    // The list closes up from the first going node on: the nodes before it stay where they are.
    std::size_t first = nodes_.size();
    // Removing the nodes at positions 7 and 3 gives first = 3: positions 0 to 2 are neither moved
    // nor renumbered.
    for (TNodeBasic* n : going) first = std::min(first, static_cast<std::size_t>(n->IntIndex));
    nodes_.erase(std::remove_if(nodes_.begin() + static_cast<std::ptrdiff_t>(first), nodes_.end(), isGoing),
                 nodes_.end());
    for (std::size_t i = first; i < nodes_.size(); ++i) nodes_[i]->IntIndex = static_cast<std::int32_t>(i);
    // Deletion comes last, since isGoing reads the state of these nodes while the lists above are
    // filtered.
    for (TNodeBasic* n : going) delete n;
}

// A skeleton derived as a whole leaves no node waiting for a new parent, so the orphans are
// forgotten. A later Add takes the mark back.
void TNodesList::SetSkeletonDerived() {
    skeletonDerived_ = true;
    orphans_.clear();
}

// The end pass for what RemoveNodes left behind. A removed node shows as a non-zero handle that
// looks up as nullptr, which holds because RemoveNodes retired those handles. Counters are rebuilt
// where a record was dropped.
void TNodesList::DropRecordsOfRemovedNodes() {
    std::lock_guard<TRankedMutex> g(mutex_);
    const auto removed = [](const TNodeLinkRec& x) { return x.NodeHandle() != 0 && !x.LinkedNode(); };
    for (TNodeBasic* n : holdersOfRemoved_) {
        // A redirect needs no work on its out-record here, because RemoveNodes cleared that at
        // once.
        if (auto* in = dynamic_cast<TNodeInternal*>(n)) {
            if (in->OutLinks().RemoveIf(removed)) in->RecountOut();
        }
        if (n->InLinks().RemoveIf(removed))
            n->SetIncomingSkeletonLinks(n->InLinks().CalculateSkeletonLinks());
    }
    holdersOfRemoved_.clear();
}

// Gathers the nodes of the given pages, a redirect page with all its hops, and removes them
// together. kStateGoing is set as a node is taken, so a page named twice, a shared hop or a
// looping chain adds it once. The result leaves out redirect nodes and TNodeExternal nodes.
int TNodesList::RemoveLinkedNodes(std::span<TURIItem* const> pages) {
    std::lock_guard<TRankedMutex> g(mutex_);
    auto inList = [&](const TNodeBasic* n) {
        // A loose node or one of another list may carry a valid-looking index, so the slot must
        // also hold this same pointer.
        return n->IntIndex >= 0 && n->IntIndex < Count() &&
               nodes_[static_cast<std::size_t>(n->IntIndex)] == n && !(n->state_ & kStateGoing);
    };
    std::vector<TNodeBasic*> going;
    const auto take = [&](TNodeBasic* n) {
        n->state_ |= kStateGoing;
        going.push_back(n);
    };
    int removed = 0;
    std::unordered_set<const TURIItem*> redirectPages;
    std::vector<TURIItem*> withNodes;
    // The nodes the removed ones were the skeleton parents of.
    std::vector<TNodeBasic*> lostParent;
    const auto skeletonChildren = [&](TNodeBasic* n) {
        if (auto* in = dynamic_cast<TNodeInternal*>(n)) {
            for (const TNodeLinkRec& l : in->OutLinks())
                if (l.GetIsSkeleton() && l.LinkedNode()) lostParent.push_back(l.LinkedNode());
        } else if (auto* r = dynamic_cast<TNodeRedirect*>(n)) {
            if (r->OutLink().GetIsSkeleton() && r->OutLink().LinkedNode())
                lostParent.push_back(r->OutLink().LinkedNode());
        }
    };
    for (TURIItem* page : pages) {
        TNodeBasic* node = page ? NodeOfPage(page) : nullptr;
        if (!node) continue;
        withNodes.push_back(page);
        if (dynamic_cast<TNodeRedirect*>(node)) {
            // The chain's hops, as far as they are this list's.
            TNodeBasic* cur = node;
            while (auto* r = dynamic_cast<TNodeRedirect*>(cur)) {
                if (r->state_ & kStateGoing) break;
                TNodeBasic* next = r->OutLink().LinkedNode();
                if (r->URIItem() && r->URIItem()->GetNode() == r) r->URIItem()->SetNode(nullptr);
                if (!inList(r)) break;
                skeletonChildren(r);
                take(r);
                cur = next;
            }
        } else {
            skeletonChildren(node);
            // This must come after skeletonChildren, which reads the very flags cleared here. The
            // children's counters drop at once, though their in-records may wait for the end pass.
            if (auto* in = dynamic_cast<TNodeInternal*>(node)) in->OutLinks().ResetTargetSkeletonLinks();
            if (page->GetNode() == node) page->SetNode(nullptr);
            if (inList(node)) {
                if (!dynamic_cast<TNodeExternal*>(node)) ++removed;
                take(node);
            }
        }
        if (page->GetPageType() == ptRedirect) redirectPages.insert(page);
    }
    // Hops the chain walks did not reach (their links re-targeted by other chains) go too.
    if (!redirectPages.empty())
        for (TNodeRedirect* r : redirects_)
            if (redirectPages.contains(r->URIItem()) && inList(r)) {
                skeletonChildren(r);
                take(r);
            }
    // A page's pointer and the ID index may name different nodes. With the pointer cleared above,
    // NodeOfPage now answers from the index, and a node not yet taken goes as well.
    for (TURIItem* page : withNodes)
        if (TNodeBasic* n = NodeOfPage(page); n && inList(n)) {
            skeletonChildren(n);
            take(n);
        }
    for (TNodeBasic* n : lostParent)
        if (!(n->state_ & kStateGoing) && n->Owner() == this) orphans_.insert(n);
    // Nodes orphaned by an earlier removal may be going now, and have to leave the set before
    // RemoveNodes deletes them.
    for (TNodeBasic* n : going) orphans_.erase(n);
    RemoveNodes(going);
    return removed;
}

TNodeBasic* TNodesList::NodeOfPage(const TURIItem* pageValue) const {
    if (!pageValue) return nullptr;
    if (TNodeBasic* n = pageValue->GetNode()) return n;
    // Records of some kinds keep no node, and a record may have lost its pointer: the ID index
    // still knows the node.
    TNodeBasic* n = byID_.Get(pageValue->ID);
    // The page is compared as well, so an index entry that belongs to another page under this ID
    // is not returned.
    return n && n->URIItem() == pageValue ? n : nullptr;
}

// Thins several skeleton parents down to the source nearest in click depth, clears the flag at
// both ends of the others, and sets the depth anew. For a node at depth 5 with skeleton sources at
// 1, 4 and 7 the distances are 4, 1 and 2: the second stays, and the depth becomes 4 + 1 = 5.
void TNodesList::FilterIncomingSkeletonLinks(TNodeBasic* nodeValue) {
    if (!nodeValue || nodeValue->IncomingSkeletonLinks() < 2) return;
    int keep = nodeValue->CalculateMinIcomingClickDistIndex();
    if (keep < 0) return;
    auto& in = nodeValue->InLinks();
    for (int i = 0; i < in.Count(); ++i) {
        if (i == keep || !in[i].GetIsSkeleton()) continue;
        in[i].SetIsSkeleton(false);
        nodeValue->DecIncomingSkeletonLinksCount();
        if (auto* s = dynamic_cast<TNodeInternal*>(in[i].LinkedNode())) s->ResetOutSkeletonLink(nodeValue);
    }
    nodeValue->UpdateClickDepthBySkeleton();
}

// Thins skeleton records that come from redirects and leaves those from internal pages alone.
// Unlike FilterIncomingSkeletonLinks it changes neither the sources' out-records nor the node's
// click depth.
void TNodesList::FilterIncomingRedirectSkeletonLinks(TNodeBasic* nodeValue) {
    if (!nodeValue || nodeValue->IncomingSkeletonLinks() < 2) return;
    auto& in = nodeValue->InLinks();
    int best = -1;
    std::int64_t bestDist = 0;
    for (int i = 0; i < in.Count(); ++i) {
        // A record whose source was removed looks up as nullptr and is passed over.
        auto* s = dynamic_cast<TNodeRedirect*>(in[i].LinkedNode());
        if (!s) continue;
        std::int64_t d = std::abs(std::int64_t(s->ClickDepth()) - nodeValue->ClickDepth());
        // The first redirect is taken whatever its distance, and a later one must be strictly
        // nearer, so the earlier record wins a tie.
        if (best < 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    if (best < 0) return;
    for (int i = 0; i < in.Count(); ++i) {
        if (i == best || !in[i].GetIsSkeleton() || !dynamic_cast<TNodeRedirect*>(in[i].LinkedNode()))
            continue;
        in[i].SetIsSkeleton(false);
        nodeValue->DecIncomingSkeletonLinksCount();
    }
}

std::size_t TNodesList::LinkRecordBytes() const {
    std::size_t b = 0;
    for (TNodeBasic* n : nodes_) {
        b += n->InLinks().MemoryBytes();
        if (auto* in = dynamic_cast<TNodeInternal*>(n)) b += in->OutLinks().MemoryBytes();
    }
    return b;
}

// An estimate: nodes that are not TNodeInternal are charged at the size of a TNodeRedirect, and
// the pages and the handle registry are left out.
std::size_t TNodesList::MemoryBytes() const {
    std::size_t b = LinkRecordBytes() + nodes_.capacity() * sizeof(void*) +
                    redirects_.capacity() * sizeof(void*) + byID_.MemoryBytes();
    for (TNodeBasic* n : nodes_)
        b += dynamic_cast<TNodeInternal*>(n) ? sizeof(TNodeInternal) : sizeof(TNodeRedirect);
    return b;
}

}  // namespace kes
