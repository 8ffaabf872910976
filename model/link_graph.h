#pragma once
// The link graph: one node per page that matters for the site's structure, with the links
// between them. A node knows its page, its click depth and its incoming links; an internal
// page's node also its outgoing links. Skeleton links form the tree by which the crawl
// reached each page.
//
// Memory: a link is held twice (out-list of the source, in-list of the target) as a 4-byte
// record: a 29-bit node handle and the three flag bits. Handles resolve through a registry
// that every node enters when made and leaves when destroyed; a removed node is first
// unlinked from every node that refers to it, so no record ever reaches a freed node.
//
// A link whose source keeps no out-record (an external or 404 node, a redirect's extra hops
// made with AppendLink, a redirect hop that was re-targeted) cannot be found from the source
// when it goes; such a source's handle is never given out again, so the target's in-record
// then looks up as nullptr. Everything that follows a record checks for that.
//
// Nodes made with CreateNode and never added to a list ("loose" nodes) are sound as well: a
// loose node that is destroyed unlinks itself from every node it links with, and a list that
// is cleared first drops the records that loose nodes hold for its nodes. The owner of a
// loose node frees it; while a crawl runs, it does so under the graph's lock.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/lock_rank.h"
#include "foundation/progress.h"
#include "foundation/slab_pool.h"
#include "model/node_link_rows.h"

namespace kes {

class TBase;
class TURIItem;
class TURIHTML;
class TURIRedirect;
class TProject;
class TNodeBasic;
class TNodeRedirect;
class TNodesList;
class TFilteredPageList;

enum : std::uint16_t { nlNoFollow = 0x04, nlSkeleton = 0x08, nlCanonical = 0x10 };

// One link as a node holds it.
class TNodeLinkRec {
public:
    TNodeLinkRec() = default;
    TNodeLinkRec(TNodeBasic* node, std::uint16_t state);

    TNodeBasic* LinkedNode() const;
    void SetLinkedNode(TNodeBasic* node);
    std::uint32_t NodeHandle() const { return v_ & kHandleMask; }
    std::uint16_t State() const;
    void SetState(std::uint16_t state);

    bool GetIsNoFollow() const { return v_ & kNoFollowBit; }
    void SetIsNoFollow(bool b) { Set(kNoFollowBit, b); }
    bool GetIsSkeleton() const { return v_ & kSkeletonBit; }
    void SetIsSkeleton(bool b) { Set(kSkeletonBit, b); }
    bool GetIsCanonical() const { return v_ & kCanonicalBit; }
    void SetIsCanonical(bool b) { Set(kCanonicalBit, b); }
    bool GetIsCountForPR() const { return !(v_ & (kNoFollowBit | kCanonicalBit)); }
    void Clear() { v_ = 0; }
    bool Empty() const { return NodeHandle() == 0; }

private:
    static constexpr std::uint32_t kHandleMask = 0x1FFFFFFFu;
    static constexpr std::uint32_t kNoFollowBit = 0x20000000u;
    static constexpr std::uint32_t kSkeletonBit = 0x40000000u;
    static constexpr std::uint32_t kCanonicalBit = 0x80000000u;
    void Set(std::uint32_t bit, bool b) { v_ = b ? (v_ | bit) : (v_ & ~bit); }
    std::uint32_t v_ = 0;
};
static_assert(sizeof(TNodeLinkRec) == 4);

// A link queued for storing, and a stored link row of an in-memory project.
struct TNodeLinkWR {
    std::int32_t PageID = 0;
    TNodeLinkRec NodeLink;
};

// A growable array of link records: 16 bytes when empty, growing by half. In the C heap, not
// the slab pool: the in-lists of all pages grow side by side, and the arrays they outgrow would
// stay in their size's free list, where the C heap merges them into larger free blocks.
class TNodeLinksList {
public:
    TNodeLinksList() = default;
    ~TNodeLinksList() { Clear(); }
    TNodeLinksList(const TNodeLinksList&) = delete;
    TNodeLinksList& operator=(const TNodeLinksList&) = delete;

    int Count() const { return static_cast<int>(size_); }
    TNodeLinkRec& operator[](int i) { return data_[i]; }
    const TNodeLinkRec& operator[](int i) const { return data_[i]; }
    TNodeLinkRec* begin() { return data_; }
    TNodeLinkRec* end() { return data_ + size_; }
    const TNodeLinkRec* begin() const { return data_; }
    const TNodeLinkRec* end() const { return data_ + size_; }
    void Add(const TNodeLinkRec& r);
    void Clear();
    void ShrinkToFit();
    // Removes the records for which pred holds; returns how many.
    template <class Pred>
    int RemoveIf(Pred pred) {
        std::uint32_t w = 0;
        for (std::uint32_t r = 0; r < size_; ++r)
            if (!pred(data_[r])) data_[w++] = data_[r];
        int removed = static_cast<int>(size_ - w);
        size_ = w;
        return removed;
    }
    std::size_t MemoryBytes() const { return cap_ * sizeof(TNodeLinkRec); }

    void AddNode(TNodeBasic* nodeValue, bool skeletonValue, bool noFollow, bool canonical);
    void AddNode(TNodeBasic* nodeValue);
    int CalculateSkeletonLinks() const;
    int CalculateUniqueTargets() const;
    void SetSingleSkeletonLink(const TNodeBasic* targetNode);
    void ResetSkeletonLink(const TNodeBasic* nodeValue);
    void ResetTargetSkeletonLinks();
    // Index of the first record whose node's URL is targetURL, or -1.
    int FindLink(const std::string& targetURL) const;

private:
    TNodeLinkRec* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;
};

// Node state flags.
enum : std::uint32_t {
    nsRoot = 0x001,
    nsCalculated = 0x008,
    nsSkipped = 0x010,
    nsChildsCalculated = 0x020,
    nsRedirect = 0x100,
    nsExternal = 0x400,
    nsHanging = 0x800,
};

class TNodeBasic : public TSlabAllocated {
public:
    TNodeBasic();
    explicit TNodeBasic(TURIItem* pageValue);
    virtual ~TNodeBasic();
    TNodeBasic(const TNodeBasic&) = delete;
    TNodeBasic& operator=(const TNodeBasic&) = delete;

    virtual bool GetIsExternal() const { return state_ & nsExternal; }
    virtual int GetColorIndex() const { return 0; }
    virtual std::string GetURL() const;
    virtual std::string GetDisplayText() const;
    virtual void AddOutLink(const TNodeLinkRec&) {}
    virtual TNodeLinkRec LinkTo(TNodeBasic* targetValue, bool skeletonLink, bool noFollow, bool canonical);
    // Decides the skeleton mark itself (internal nodes); links nothing here.
    virtual TNodeLinkRec LinkTo(TNodeBasic* targetValue, bool noFollow, bool canonical);
    virtual TNodeLinkRec SkeletonLinkTo(TNodeBasic* targetValue, bool noFollow, bool canonical);

    std::string URL() const { return GetURL(); }
    std::string DisplayText() const { return GetDisplayText(); }
    int ColorIndex() const { return GetColorIndex(); }
    bool IsExternal() const { return GetIsExternal(); }
    bool IsInternal() const { return !GetIsExternal(); }
    bool IsNoIncomingLinks() const;
    TURIHTML* HTMLPage() const;
    TURIItem* URIItem() const { return page_; }
    void SetURIItem(TURIItem* p) { page_ = p; }
    std::int32_t PageID() const;
    std::uint32_t Handle() const { return handle_; }

    std::int32_t ClickDepth() const { return clickDepth_.load(std::memory_order_relaxed); }
    void SetClickDepth(std::int32_t d) { clickDepth_.store(d, std::memory_order_relaxed); }
    std::int32_t IncomingSkeletonLinks() const { return inSkeleton_; }
    void SetIncomingSkeletonLinks(std::int32_t v) { inSkeleton_ = v; }
    TNodeLinksList& InLinks() { return inLinks_; }
    const TNodeLinksList& InLinks() const { return inLinks_; }
    std::uint32_t State() const { return state_; }

    bool IsRoot() const { return state_ & nsRoot; }
    bool IsCalculated() const { return state_ & nsCalculated; }
    bool IsSkipped() const { return state_ & nsSkipped; }
    bool IsChildsCalculated() const { return state_ & nsChildsCalculated; }
    bool IsRedirect() const { return state_ & nsRedirect; }
    // The skeleton's last derivation reached the node from the start page (model/link_skeleton).
    bool IsRooted() const;
    void SetRooted(bool rooted);
    void SetCalculated() { state_ |= nsCalculated; }
    void ResetCalculated() { state_ &= ~nsCalculated; }
    void SetSkipped() { state_ |= nsSkipped; }
    void ResetSkipped() { state_ &= ~nsSkipped; }
    void SetChildsCalculated() { state_ |= nsChildsCalculated; }
    void ResetChildsCalculated() { state_ &= ~nsChildsCalculated; }

    void UpdateClickDepthBySkeleton();
    void ResetSkeletonLinks();
    void ResetInSkeletonLink(const TNodeBasic* nodeValue);
    void DecIncomingSkeletonLinksCount();
    int CalculateMinIcomingClickDistIndex() const;
    void AddNewPR(float val);
    void CopyNewPR();
    void CopyPR();

    std::int32_t IntIndex = -1;
    float PRNew = -1;
    float PR = -1;

    // The node with a handle, or nullptr.
    static TNodeBasic* FromHandle(std::uint32_t handle);
    // The list that owns the node (nullptr for a loose node).
    TNodesList* Owner() const { return owner_; }
    // Drops every record of other nodes that refers to this node, and this node's own links.
    void Unlink();

protected:
    friend class TNodesList;
    // Records that this node links with a node of another owner (or a loose one), so that
    // clearing either owner can find and drop the records between them.
    void NoteCrossLink();
    // Before a link from this node to targetValue is recorded.
    void BeforeLink(TNodeBasic* targetValue) {
        if (owner_ != targetValue->owner_ || !owner_) {
            NoteCrossLink();
            targetValue->NoteCrossLink();
        }
    }
    // This node's link records are not all reachable from it: never reuse its handle.
    void KeepHandle();

    std::uint32_t state_ = 0;
    std::int32_t inSkeleton_ = 0;
    TNodeLinksList inLinks_;
    TURIItem* page_ = nullptr;
    // Full-width click depth (a crawl may go deeper than 32767 clicks); atomic because the
    // queue reads it while a worker may set it.
    std::atomic<std::int32_t> clickDepth_{-1};
    std::uint32_t handle_ = 0;
    TNodesList* owner_ = nullptr;
};

class TNodeInternal : public TNodeBasic {
public:
    TNodeInternal();
    explicit TNodeInternal(TURIItem* pageValue);
    ~TNodeInternal() override;
    using TNodeBasic::LinkTo;

    bool GetIsExternal() const override { return false; }
    int GetColorIndex() const override;
    void AddOutLink(const TNodeLinkRec& outLink) override;
    TNodeLinkRec LinkTo(TNodeBasic* targetValue, bool noFollow, bool canonical) override;

    bool IsHanging() const { return state_ & nsHanging; }
    void SetHanging(bool b) { state_ = b ? (state_ | nsHanging) : (state_ & ~nsHanging); }
    void ResetOutSkeletonLink(const TNodeBasic* nodeValue);
    void IncOutSkeletonLinksCount() { ++outSkeleton_; }
    std::int32_t OutSkeletonLinksCount() const { return outSkeleton_; }
    std::int32_t OutLinksCountForPR() const { return outForPR_; }
    TNodeLinksList& OutLinks() { return outLinks_; }
    const TNodeLinksList& OutLinks() const { return outLinks_; }
    // Pages below this one in the skeleton tree. Uses and clears the children-calculated
    // marks of the nodes of list, the graph this node is in.
    int ChildrenURLs(class TNodesList& list);
    // Recounts the two out-link counters from the records.
    void RecountOut();

private:
    std::int32_t outSkeleton_ = 0;
    std::int32_t outForPR_ = 0;
    TNodeLinksList outLinks_;
};

class TNodeRedirect : public TNodeBasic {
public:
    TNodeRedirect();
    explicit TNodeRedirect(TURIItem* pageValue);
    ~TNodeRedirect() override;
    using TNodeBasic::LinkTo;

    int GetColorIndex() const override { return 2; }
    std::string GetURL() const override;
    std::string GetDisplayText() const override;
    TNodeLinkRec LinkTo(TNodeBasic* targetValue, bool skeletonLink, bool noFollow, bool canonical) override;

    TNodeLinkRec AppendLink(TNodeBasic* targetValue, bool skeletonLink, bool noFollow);
    std::string GetTargetURL() const;
    std::string TargetURL() const { return GetTargetURL(); }
    std::string GetRedirects(int Index) const;
    int RedirectCount() const;
    std::string LastRedirectURL() const;
    bool IsFirst() const { return chainIndex_ < 0; }
    bool IsLastTarget() const;
    std::int32_t ChainRedirectIndex() const { return chainIndex_; }
    void SetChainRedirectIndex(std::int32_t i) { chainIndex_ = i; }
    TNodeLinkRec& OutLink() { return outLink_; }
    const TNodeLinkRec& OutLink() const { return outLink_; }

private:
    std::int32_t chainIndex_ = -1;
    TNodeLinkRec outLink_;
};

class TNodeExternal : public TNodeBasic {
public:
    using TNodeBasic::TNodeBasic;
    bool GetIsExternal() const override { return true; }
    int GetColorIndex() const override { return 1; }
};

class TNode400x : public TNodeBasic {
public:
    explicit TNode400x(TURIItem* pageValue);
    int GetColorIndex() const override { return 0; }
};

// Node per page ID, readable without a lock while the graph's owner appends under its lock:
// a two-level table of atomic pointers whose blocks never move.
class TNodeIdIndex {
public:
    TNodeIdIndex();
    ~TNodeIdIndex();
    TNodeIdIndex(const TNodeIdIndex&) = delete;
    TNodeIdIndex& operator=(const TNodeIdIndex&) = delete;
    // Writers hold the graph lock.
    void Set(std::int32_t id, TNodeBasic* node);
    void Erase(std::int32_t id, const TNodeBasic* node);
    void Clear();
    TNodeBasic* Get(std::int32_t id) const;
    std::size_t MemoryBytes() const;

private:
    static constexpr int kBlockBits = 16;
    static constexpr std::size_t kBlock = std::size_t(1) << kBlockBits;
    static constexpr std::size_t kBlocks = (std::size_t(1) << 31) >> kBlockBits;
    std::unique_ptr<std::atomic<std::atomic<TNodeBasic*>*>[]> blocks_;
    std::atomic<std::size_t> blockCount_{0};
};

class TNodesList {
public:
    TNodesList();
    ~TNodesList();
    TNodesList(const TNodesList&) = delete;
    TNodesList& operator=(const TNodesList&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    void Clear();
    // The same without freeing the nodes, which become the caller's (see FreeApart). They no
    // longer point at the pages nor the pages at them, and are freed without unlinking.
    std::vector<TNodeBasic*> ClearTakingNodes();
    void ResetCache();

    // The project whose nodes table the loader reads; also sets TableName.
    void SetProject(TProject* projectValue);
    TProject* Project() const { return project_; }
    const std::string& TableName() const { return tableName_; }
    // Where FindNode by page ID looks pages up: the project data's store (none by default).
    void SetPageStore(TFilteredPageList* store) { pages_ = store; }
    TFilteredPageList* PageStore() const { return pages_; }
    // The graph links of an in-memory project (what its nodes table would hold).
    void SetInMemoryRows(const TNodeLinkRows* rows) { memRows_ = rows; }

    int Count() const { return static_cast<int>(nodes_.size()); }
    TNodeBasic* Items(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
    const std::vector<TNodeRedirect*>& RedirectNodes() const { return redirects_; }
    const std::vector<TNodeBasic*>& NoIncomingList() const { return noIncoming_; }

    // Takes ownership.
    void Add(TNodeBasic* nodeValue);
    TNodeBasic* AddNewNode(TURIItem* pageValue);
    TNodeBasic* AddNewNode(TURIHTML* pageValue);
    TNodeBasic* AddNewNode(TURIRedirect* pageValue);
    static std::unique_ptr<TNodeBasic> CreateNode(TURIHTML* pageValue);
    static std::unique_ptr<TNodeRedirect> CreateNode(TURIRedirect* pageValue);

    void Reindex();
    // Re-files every node under its page's current ID (the index is always in ID order).
    void Sort();
    void ClearFlags();

    // O(1); safe while workers add nodes under the lock.
    TNodeBasic* BinaryFindNode(std::int32_t pageID) const;
    // The node a page's links leave from: its own, or for an internal redirect chain of two or
    // more hops the last hop, as the crawl links the chain's target.
    TNodeBasic* OutLinksNode(std::int32_t pageID) const;
    // The node the ID index files under the ID, as it stands: nothing it points at is read.
    TNodeBasic* NodeFiledUnder(std::int32_t pageID) const { return byID_.Get(pageID); }
    TNodeBasic* FindNode(std::int32_t pageID) const;
    TNodeBasic* FindNode(const std::string& AURL) const;
    TNodeBasic* FindNode(const TURIItem* pageValue) const;
    TNodeBasic* FindRootNode() const;
    TNodeRedirect* FindRedirectNode(const std::string& targetURL) const;
    TNodeRedirect* FindRedirectNode(const std::string& AURL, std::int32_t indexValue) const;
    TNodeRedirect* FindFirstRedirectInChain(const TURIItem* AURLItem) const;
    TNodeRedirect* FindRedirectByURL(const std::string& AURL) const;
    void ListAllRedirectByURL(const std::string& AURL, std::vector<TNodeRedirect*>& nodesList) const;

    void BuildNoIncomingList();
    // Looks the chains' last targets up in the page store under its read lock.
    void AdjustSkeletonRedirects();
    // The same with the pages found by pageOf (compressed URL): for a caller that holds the
    // graph's lock and not the store's, which it may not take then (foundation/lock_rank.h).
    void AdjustSkeletonRedirects(const std::function<TURIItem*(const std::string&)>& pageOf);
    // The compressed URLs AdjustSkeletonRedirects looks up.
    std::vector<std::string> LastRedirectTargets() const;
    void RestoreLink(std::int32_t S, std::int32_t T, std::uint16_t stateValue);
    // Rebuilds the links of a saved project from its stored rows (the nodes exist already).
    void DBLoadLinkNodes(const TProgressBarEvent& ProgressEvent);
    void DBRemovePage(const TURIItem* pageValue);
    // The same delete on base, raising its error (for a removal that is whole or not at all).
    // keepIncoming: the links to the page stay, skeleton marks and all (the page is crawled
    // again under its ID; its source's row is not written again).
    // Returns how many rows went.
    std::int64_t DeletePageRows(const TURIItem& page, TBase& base, bool keepIncoming = false) const;
    // The rows of several pages (by ID) in one statement per few hundred pages: until the table's
    // indexes are built after a crawl, each statement reads the table whole.
    std::int64_t DeletePagesRows(const std::vector<std::int32_t>& pageIDs, TBase& base,
                                 bool keepIncoming = false) const;
    // Removes each page's node (a redirect's with its chain's hops) and every other node of the
    // page, at a cost that does not grow with the graph: the list closes up once, and the nodes
    // that stay keep their records of the removed ones (which look up as nullptr, their handles
    // never given again) until DropRecordsOfRemovedNodes, so a removal in many parts cleans a
    // page linked from every page once, not once a part. Every removal ends with that pass.
    // Returns how many internal or 404 nodes went.
    int RemoveLinkedNodes(std::span<TURIItem* const> pages);
    // The records of removed nodes that the nodes staying still hold go, each node cleaned once,
    // with its counts (a Clear drops them too).
    void DropRecordsOfRemovedNodes();
    bool HoldsRecordsOfRemovedNodes() const { return !holdersOfRemoved_.empty(); }
    // What the skeleton's derivation (model/link_skeleton) keeps between its runs: whether it
    // has run since a node was last added, and the nodes whose skeleton parent went since. The
    // caller holds the graph's lock.
    bool SkeletonDerived() const { return skeletonDerived_; }
    void SetSkeletonDerived();
    const std::unordered_set<TNodeBasic*>& SkeletonOrphans() const { return orphans_; }
    // The page's node: its own pointer, else the node filed under its ID for it.
    TNodeBasic* NodeOfPage(const TURIItem* pageValue) const;
    void FilterIncomingSkeletonLinks(TNodeBasic* nodeValue);
    void FilterIncomingRedirectSkeletonLinks(TNodeBasic* nodeValue);

    // Bytes held by nodes, link records and indexes (the page records not counted).
    std::size_t MemoryBytes() const;
    std::size_t LinkRecordBytes() const;

private:
    TNodeBasic* LookupCached(std::int32_t id, std::int32_t& cachedID, TNodeBasic*& cachedNode);
    // Unlinks each node of the list (each once, all in this list) from every other node, index
    // and list, then frees it; the records of it that nodes staying hold as for RemoveLinkedNodes.
    void RemoveNodes(const std::vector<TNodeBasic*>& going);
    // Drops the records that nodes of other owners hold for this list's nodes.
    void DropCrossLinks();

    TRankedMutex mutex_{TLockRank::LinkGraph, "the link graph's lock"};
    TNodeBasic* sourceNode_ = nullptr;
    std::int32_t cachedSourceID_ = -1, cachedTargetID_ = -1;
    TNodeBasic* cachedSource_ = nullptr;
    TNodeBasic* cachedTarget_ = nullptr;
    std::unordered_set<std::int32_t> notFound_;
    TProject* project_ = nullptr;
    std::vector<TNodeBasic*> nodes_;
    std::vector<TNodeRedirect*> redirects_;
    TNodeIdIndex byID_;
    std::string tableName_;
    std::vector<TNodeBasic*> noIncoming_;
    // Nodes that hold records of nodes removed with their records left for later.
    std::unordered_set<TNodeBasic*> holdersOfRemoved_;
    bool skeletonDerived_ = false;
    std::unordered_set<TNodeBasic*> orphans_;
    TFilteredPageList* pages_ = nullptr;
    const TNodeLinkRows* memRows_ = nullptr;
};

}  // namespace kes
