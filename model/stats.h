#pragma once
// Crawl statistics: fixed counter sections and value histograms, in two complete sets
// (plain and canonical-aware). Workers count pages in from many threads at once: counters
// change by atomic adds, histograms under their own lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kes {

class TNamedCounters {
public:
    explicit TNamedCounters(std::string name = {}) : name_(std::move(name)) {}
    virtual ~TNamedCounters() = default;
    const std::string& Name() const { return name_; }
    const std::vector<std::string>& Names() const { return names_; }
    void SetNames(std::vector<std::string> names) { names_ = std::move(names); }
    virtual std::string GetStringValue(int index) const = 0;
    virtual int GetCount() const = 0;
    int Count() const { return GetCount(); }

private:
    std::string name_;
    std::vector<std::string> names_;
};

class TIntegerCounters : public TNamedCounters {
public:
    explicit TIntegerCounters(int count, std::string name = {});
    std::int32_t GetValue(int i) const;
    void SetValue(int i, std::int32_t v);
    void AdjVal(int i, std::int32_t shift);
    void IncVal(int i) { AdjVal(i, 1); }
    void DecVal(int i) { AdjVal(i, -1); }
    std::int32_t Total() const { return total_.load(std::memory_order_relaxed); }
    void AdjTotal(std::int32_t shift) { total_.fetch_add(shift, std::memory_order_relaxed); }
    void IncTotal() { AdjTotal(1); }
    void DecTotal() { AdjTotal(-1); }
    std::int64_t GetSum() const;
    std::int64_t Sum() const { return GetSum(); }
    float GetPercents(int i) const;
    void Clear();
    // Takes the values of another set of the same size (counted apart, e.g. on a worker).
    void Assign(const TIntegerCounters& other);
    std::string GetStringValue(int index) const override;
    int GetCount() const override { return static_cast<int>(n_); }

private:
    std::unique_ptr<std::atomic<std::int32_t>[]> data_;
    std::size_t n_;
    std::atomic<std::int32_t> total_{0};
};

// A histogram of whole-number values, items in first-seen order until Order sorts them.
// Every access takes the histogram's lock, so a reader never sees the item list while
// another thread appends to it.
class TIntegerStats {
public:
    struct TIntegerStatItem {
        std::int32_t Value;
        std::int32_t Count;
    };
    void CountValue(std::int32_t v);
    void DecCountValue(std::int32_t v);
    int GetValueIndex(std::int32_t v) const;
    void Order();
    void Clear();
    void Assign(const TIntegerStats& other);
    // Throw std::out_of_range outside the list.
    std::int32_t GetValue(int i) const;
    std::int32_t GetCounter(int i) const;
    float GetPercentage(int i) const;
    int GetCount() const;
    int Count() const { return GetCount(); }
    std::int32_t AllCounts() const;
    // A consistent copy of the items, for readers that walk them all.
    std::vector<TIntegerStatItem> Snapshot() const;

private:
    mutable std::mutex lock_;
    std::int32_t allCounts_ = 0;
    std::vector<TIntegerStatItem> items_;
};

class TStats {
public:
    TStats();
    void Clear();
    // Takes every count of another set, so a recount made apart replaces the shown one at once.
    void Assign(const TStats& other);

    TIntegerCounters& PageStatsTotal() { return pageStatsTotal_; }
    TIntegerCounters& PageStatsInternal() { return pageStatsInternal_; }
    TIntegerCounters& PageStatsExternal() { return pageStatsExternal_; }
    TIntegerCounters& PageStatsCode() { return pageStatsCode_; }
    TIntegerStats& LevelStats() { return levelStats_; }
    TIntegerStats& ContentTypeStats() { return contentTypeStats_; }
    TIntegerCounters& ImagesStats() { return imagesStats_; }
    TIntegerCounters& Links() { return links_; }
    TIntegerCounters& MetaDirStats() { return metaDirStats_; }
    TIntegerCounters& IndexStats() { return indexStats_; }
    TIntegerCounters& OnPage() { return onPage_; }
    TIntegerCounters& Redirects() { return redirects_; }
    TIntegerCounters& Localisation() { return localisation_; }
    TIntegerCounters& PR() { return pr_; }
    TIntegerCounters& Protocol() { return protocol_; }
    const std::vector<TNamedCounters*>& Sections() const { return sections_; }

private:
    std::vector<TNamedCounters*> sections_;
    TIntegerCounters pageStatsTotal_{7, "Pages.Total"};
    TIntegerCounters pageStatsInternal_{7, "Pages.Internal"};
    TIntegerCounters pageStatsExternal_{7, "Pages.External"};
    TIntegerCounters pageStatsCode_{5, "Codes"};
    TIntegerStats levelStats_;
    TIntegerStats contentTypeStats_;
    TIntegerCounters imagesStats_{4, "Images"};
    TIntegerCounters links_{9, "Links"};
    TIntegerCounters metaDirStats_{9, "Meta"};
    TIntegerCounters indexStats_{7};
    TIntegerCounters onPage_{23};
    TIntegerCounters redirects_{14};
    TIntegerCounters localisation_{3};
    TIntegerCounters pr_{2};
    TIntegerCounters protocol_{2};
};

}  // namespace kes
