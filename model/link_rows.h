#pragma once
// TLinkRows: the out-links of a page packed into one buffer, in the form the page writer and
// an in-memory project's links list keep them: what a links-table row holds (target, texts,
// nofollow, internal), the source page, the link type and options. A link costs its texts
// plus about 5 bytes here (a flag byte says which texts follow; the source page is written
// only when it changes), against some 300 as a TLink; the page writer may hold thousands of
// pages' links while the database catches up, and an in-memory project keeps all of them.
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/links.h"
#include "model/text_pool.h"

namespace kes {

class TURIItem;

class TLinkRows {
public:
    // One link, viewing the buffer (valid while the rows are unchanged).
    struct TRow {
        TURIItem* SrcPage = nullptr;
        std::uint8_t LinkType = ltLink;
        TLinkOptions Options = 0;
        bool IsLinkFromHEAD = false;
        bool Internal = false;
        // The target as the links table stores it: the compressed URL followed by its '#' part.
        std::string_view To;
        std::size_t HashAt = 0;  // where the '#' part begins in To
        std::string_view Anchor, Title, Alt, Hreflang;

        std::string_view CompressedURL() const { return To.substr(0, HashAt); }
        std::string_view HashAnchor() const { return To.substr(HashAt); }
        bool IsNoFollow() const { return Options & lnkNoFollow; }
        std::int32_t SrcURLID() const;
        // The link as a TLink (queue-only fields such as click depth and counters are not kept).
        std::unique_ptr<TLink> ToLink() const;
    };

    // Rejected links are left out.
    void Add(const TLink& linkValue);
    void AddAll(const TSimpleLinkList& linksValue);
    int Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    std::size_t Bytes() const { return data_.capacity(); }
    void Clear();
    void ShrinkToFit() { data_.shrink_to_fit(); }

    template <class F>
    void ForEach(F&& fn) const {
        std::size_t pos = 0;
        TRow row;
        while (pos < data_.size()) {
            pos = Decode(pos, row);
            fn(static_cast<const TRow&>(row));
        }
    }

    // Drops the rows drop picks; returns how many went.
    template <class F>
    int RemoveIf(F&& drop) {
        std::string kept;
        TURIItem* lastSrc = nullptr;
        bool haveSrc = false;
        int removed = 0;
        std::size_t pos = 0;
        TRow row;
        while (pos < data_.size()) {
            pos = Decode(pos, row);
            if (drop(static_cast<const TRow&>(row)))
                ++removed;
            else
                // Written again: the row that gave its source may have been dropped.
                Put(kept, row, row.CompressedURL(), row.HashAnchor(), lastSrc, haveSrc);
        }
        if (removed > 0) {
            data_ = std::move(kept);
            count_ -= removed;
            lastSrc_ = lastSrc;
            haveSrc_ = haveSrc;
        }
        return removed;
    }

private:
    std::size_t Decode(std::size_t pos, TRow& row) const;
    static void Put(std::string& out, const TRow& row, std::string_view url, std::string_view hash,
                    TURIItem*& lastSrc, bool& haveSrc);
    std::string data_;
    TURIItem* lastSrc_ = nullptr;
    bool haveSrc_ = false;
    int count_ = 0;
};

// The links of an in-memory project, in place of its links table, in the order they were
// written. The texts of a row (target, anchor, title, alt, hreflang) are kept once each in a
// text pool and the row holds their numbers: a site's links repeat the same targets and
// anchors, so a link costs about 10 bytes here against some 40 with its texts inline. The page
// writer appends while the page-details thread reads, so every use goes through the lock.
class TSharedLinkList {
public:
    void AddDup(const TLink& linkValue);
    // Takes a page's rows over under one lock.
    void Add(TLinkRows&& rowsValue);
    void Clear();
    int Count() const;
    // Bytes held: the rows and the text pool.
    std::size_t MemoryBytes() const;
    // Drops, under the write lock, the rows drop picks; returns how many went.
    template <class F>
    int RemoveIf(F&& drop) {
        std::unique_lock g(lock_);
        return RemoveIfLocked(std::function<bool(const TLinkRows::TRow&)>(std::forward<F>(drop)));
    }
    // Runs fn on every row under the read lock.
    template <class F>
    void ForEach(F&& fn) const {
        std::shared_lock g(lock_);
        TLinkRows::TRow row;
        TTextIds ids;
        for (const std::string& block : blocks_)
            for (std::size_t pos = 0; pos < block.size();) {
                pos = Decode(block, pos, row, ids);
                fn(static_cast<const TLinkRows::TRow&>(row));
            }
    }

private:
    // A row's text numbers as its block holds them.
    struct TTextIds {
        std::uint32_t To = 0, HashLen = 0, Anchor = 0, Title = 0, Alt = 0, Hreflang = 0;
    };
    std::size_t Decode(const std::string& block, std::size_t pos, TLinkRows::TRow& row, TTextIds& ids) const;
    static void Put(std::string& out, const TLinkRows::TRow& row, const TTextIds& ids, TURIItem*& lastSrc,
                    bool& haveSrc);
    void Append(const TLinkRows::TRow& row);
    int RemoveIfLocked(const std::function<bool(const TLinkRows::TRow&)>& drop);

    mutable std::shared_mutex lock_;
    TTextPool texts_;
    // Rows in blocks of about 64 KB, none split between two; the first row of a block names
    // its source, so each block reads on its own.
    std::vector<std::string> blocks_;
    TURIItem* lastSrc_ = nullptr;
    bool haveSrc_ = false;
    int count_ = 0;
};

}  // namespace kes
