#pragma once
// TLinkRows: the out-links of a page packed into one buffer, in the form the page writer and
// an in-memory project's links list keep them: what a links-table row holds (target, texts,
// nofollow, internal), the source page, the link type and options. A link costs its texts
// plus about 5 bytes here (a flag byte says which texts follow; the source page is written
// only when it changes), against some 300 as a TLink; the page writer may hold thousands of
// pages' links while the database catches up, and an in-memory project keeps all of them.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/links.h"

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

// The links of an in-memory project, in place of its links table, as packed rows in the order
// they were written. The page writer appends while the page-details thread reads, so every use
// goes through the lock.
class TSharedLinkList {
public:
    void AddDup(const TLink& linkValue);
    // Takes a page's rows over under one lock.
    void Add(TLinkRows&& rowsValue);
    void Clear();
    int Count() const;
    // Drops, under the write lock, the rows drop picks; returns how many went.
    template <class F>
    int RemoveIf(F&& drop) {
        std::unique_lock g(lock_);
        int removed = 0;
        for (TLinkRows& r : rows_) removed += r.RemoveIf(drop);
        count_ -= removed;
        return removed;
    }
    // Runs fn on every row under the read lock.
    template <class F>
    void ForEach(F&& fn) const {
        std::shared_lock g(lock_);
        for (const TLinkRows& r : rows_) r.ForEach(fn);
    }

private:
    mutable std::shared_mutex lock_;
    std::vector<TLinkRows> rows_;
    int count_ = 0;
};

}  // namespace kes
