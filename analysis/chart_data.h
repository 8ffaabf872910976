#pragma once
// The data of two charts, built from the pages of the open project just before a chart
// window opens:
//  - relinking: for the page shares 90 %, 80 % ... 10 % and the top, the incoming internal
//    link count such a share of internal HTML pages reaches, and how many pages reach it;
//  - load time: HTML pages per load time in tenths of a second, merged into about ten
//    buckets when there are ten or more distinct times.
#include <array>
#include <cstdint>
#include <vector>

namespace kes {

class TFilteredPageList;
class TSimplePagesList;

struct TRl {
    float PagesPercents = 0;  // share of pages, 0..1
    float Value = 0;          // an incoming-link count
};

class TPercetValueList {
public:
    void Add(float percent, float valueValue) { items_.push_back({percent, valueValue}); }
    bool IsHaveValue(float valueValue) const { return IndexOfValue(valueValue) >= 0; }
    int IndexOfValue(float valueValue) const;
    void SortPercents();
    // Ceil of the value interpolated at share high between the first record above it and
    // its predecessor; 0 when no record's share is above high. low is not used.
    std::int32_t GetValue(double low, double high) const;
    const std::vector<TRl>& Items() const { return items_; }
    void Clear() { items_.clear(); }

private:
    std::vector<TRl> items_;
};

struct TRelinkChartData {
    // Point i of the categories "90%", "80%" ... "10%", "1%".
    std::array<std::int32_t, 10> Pages{};
    std::array<std::int32_t, 10> Links{};
};
inline constexpr const char* kRelinkChartLabels[10] = {"90%", "80%", "70%", "60%", "50%",
                                                       "40%", "30%", "20%", "10%", "1%"};

// From the incoming internal link counts of the internal HTML pages.
TRelinkChartData BuildRelinkChartData(const std::vector<std::int32_t>& incomingCounts);
// Reads the page store's items under its read lock.
TRelinkChartData BuildRelinkChartData(TFilteredPageList& store);

struct TValRec {
    std::int32_t Value = 0;  // load time in tenths of a second, or a bucket's upper bound
    std::int32_t Count = 0;  // pages
};

class TSpeedChartData {
public:
    void Add(std::int32_t valueValue, std::int32_t countValue = 1) {
        items_.push_back({valueValue, countValue});
    }
    void IncValue(int index) { ++items_[static_cast<std::size_t>(index)].Count; }
    bool IsHaveValue(std::int32_t valueValue) const { return IndexOfValue(valueValue) >= 0; }
    int IndexOfValue(std::int32_t valueValue) const;
    void SortValues();
    int Count() const { return static_cast<int>(items_.size()); }
    const TValRec& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
    const std::vector<TValRec>& Items() const { return items_; }
    void Clear() { items_.clear(); }

private:
    std::vector<TValRec> items_;
};

// From the load times (ms) of the HTML pages.
TSpeedChartData BuildSpeedChartData(const std::vector<std::int32_t>& loadTimesMs);
// Reads the page store's items under its read lock.
TSpeedChartData BuildSpeedChartData(TFilteredPageList& store);

// Which series a load-time bar belongs to: 0 fast (0.1 s or less), 1 average (0.2-0.3 s),
// 2 slow (0.4 s and more).
int SpeedChartSeries(std::int32_t tenths);

}  // namespace kes
