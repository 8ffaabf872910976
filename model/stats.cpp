/*
 * Keeps crawl tallies in two forms: fixed arrays of atomic counters addressed by slot, and
 * histograms that grow an item for each new value. Counter calls take no lock and ignore a slot
 * outside the array, while histogram calls lock, and reads by position throw on a bad index. The
 * total beside a counter array moves through its own calls, not through slot changes, and is the
 * base for percentages. TStats groups both kinds so that a whole set can be cleared or copied.
 */
#include "model/stats.h"

#include <algorithm>
#include <stdexcept>

namespace kes {

// A negative count becomes zero slots; cast straight to size_t it would ask for a huge array.
TIntegerCounters::TIntegerCounters(int count, std::string name)
    : TNamedCounters(std::move(name)), n_(count > 0 ? static_cast<std::size_t>(count) : 0) {
    data_ = std::make_unique<std::atomic<std::int32_t>[]>(n_);
    for (std::size_t i = 0; i < n_; ++i) data_[i].store(0, std::memory_order_relaxed);
}

std::int32_t TIntegerCounters::GetValue(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= n_) return 0;
    return data_[i].load(std::memory_order_relaxed);
}

void TIntegerCounters::SetValue(int i, std::int32_t v) {
    if (i < 0 || static_cast<std::size_t>(i) >= n_) return;
    data_[i].store(v, std::memory_order_relaxed);
}

void TIntegerCounters::AdjVal(int i, std::int32_t shift) {
    if (i < 0 || static_cast<std::size_t>(i) >= n_) return;
    // One atomic step, so two workers adding 1 to a slot at 5 leave 7; relaxed order gives no
    // ordering for other data.
    data_[i].fetch_add(shift, std::memory_order_relaxed);
}

// Adds in 64 bits because several 32-bit slots together can exceed 32 bits; total_ takes no part.
std::int64_t TIntegerCounters::GetSum() const {
    std::int64_t s = 0;
    for (std::size_t i = 0; i < n_; ++i) s += data_[i].load(std::memory_order_relaxed);
    return s;
}

float TIntegerCounters::GetPercents(int i) const {
    std::int32_t t = Total();
    // A slot at 3 with a total of 12 gives 25; a total of zero or below gives 0 instead of a
    // division by zero.
    if (t <= 0) return 0.0f;
    return static_cast<float>(GetValue(i)) / static_cast<float>(t) * 100.0f;
}

void TIntegerCounters::Clear() {
    total_.store(0, std::memory_order_relaxed);
    for (std::size_t i = 0; i < n_; ++i) data_[i].store(0, std::memory_order_relaxed);
}

void TIntegerCounters::Assign(const TIntegerCounters& other) {
    total_.store(other.Total(), std::memory_order_relaxed);
    // The bounds-checked getter lets sizes differ: a shorter source leaves zeros in the remaining
    // slots, a longer one loses its surplus.
    for (std::size_t i = 0; i < n_; ++i)
        data_[i].store(other.GetValue(static_cast<int>(i)), std::memory_order_relaxed);
}

std::string TIntegerCounters::GetStringValue(int index) const {
    return std::to_string(GetValue(index));
}

void TIntegerStats::CountValue(std::int32_t v) {
    std::lock_guard g(lock_);
    ++allCounts_;
    for (auto& it : items_) {
        if (it.Value == v) {
            ++it.Count;
            return;
        }
    }
    items_.push_back({v, 1});
}

void TIntegerStats::DecCountValue(std::int32_t v) {
    std::lock_guard g(lock_);
    --allCounts_;
    // The item of v that still has a count loses one; value 0 (home pages) is a value like
    // any other.
    for (auto& it : items_) {
        if (it.Value == v && it.Count > 0) {
            // The item stays in the list at count 0, so other positions hold and CountValue can
            // reuse it.
            --it.Count;
            return;
        }
    }
}

int TIntegerStats::GetValueIndex(std::int32_t v) const {
    std::lock_guard g(lock_);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Value == v) return static_cast<int>(i);
    return -1;
}

void TIntegerStats::Order() {
    std::lock_guard g(lock_);
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TIntegerStatItem& a, const TIntegerStatItem& b) { return a.Value < b.Value; });
}

void TIntegerStats::Clear() {
    std::lock_guard g(lock_);
    items_.clear();
    allCounts_ = 0;
}

void TIntegerStats::Assign(const TIntegerStats& other) {
    // Without this return, self-assignment would lock the same mutex twice.
    if (&other == this) return;
    // Takes both mutexes with deadlock avoidance, so two threads assigning in opposite directions
    // can't block each other.
    std::scoped_lock g(lock_, other.lock_);
    items_ = other.items_;
    allCounts_ = other.allCounts_;
}

std::int32_t TIntegerStats::GetValue(int i) const {
    std::lock_guard g(lock_);
    return items_.at(static_cast<std::size_t>(i)).Value;
}

std::int32_t TIntegerStats::GetCounter(int i) const {
    std::lock_guard g(lock_);
    return items_.at(static_cast<std::size_t>(i)).Count;
}

float TIntegerStats::GetPercentage(int i) const {
    std::lock_guard g(lock_);
    const auto& it = items_.at(static_cast<std::size_t>(i));
    if (allCounts_ <= 0) return 0.0f;
    return static_cast<float>(it.Count) / static_cast<float>(allCounts_) * 100.0f;
}

int TIntegerStats::GetCount() const {
    std::lock_guard g(lock_);
    return static_cast<int>(items_.size());
}

std::int32_t TIntegerStats::AllCounts() const {
    std::lock_guard g(lock_);
    return allCounts_;
}

// Separate GetValue and GetCounter calls lock one at a time, so an Order between them can shift
// positions; one copy keeps pairs together.
std::vector<TIntegerStats::TIntegerStatItem> TIntegerStats::Snapshot() const {
    std::lock_guard g(lock_);
    return items_;
}

TStats::TStats() {
    imagesStats_.SetNames({"Broken", "NoAlt", "NoTitle", "Maxsize"});
    // Points into this object, so the section lives exactly as long as the set.
    sections_.push_back(&imagesStats_);
}

void TStats::Clear() {
    for (TIntegerCounters* c :
         {&pageStatsTotal_, &pageStatsInternal_, &pageStatsExternal_, &pageStatsCode_, &imagesStats_, &links_,
          &metaDirStats_, &indexStats_, &onPage_, &redirects_, &localisation_, &pr_, &protocol_})
        c->Clear();
    levelStats_.Clear();
    contentTypeStats_.Clear();
}

void TStats::Assign(const TStats& other) {
    // A counter section added to the class must be listed here and in Clear, or it keeps its old
    // counts.
    static constexpr TIntegerCounters TStats::*kCounters[] = {
        &TStats::pageStatsTotal_, &TStats::pageStatsInternal_, &TStats::pageStatsExternal_,
        &TStats::pageStatsCode_,  &TStats::imagesStats_,       &TStats::links_,
        &TStats::metaDirStats_,   &TStats::indexStats_,        &TStats::onPage_,
        &TStats::redirects_,      &TStats::localisation_,      &TStats::pr_,
        &TStats::protocol_};
    for (TIntegerCounters TStats::*c : kCounters) (this->*c).Assign(other.*c);
    levelStats_.Assign(other.levelStats_);
    contentTypeStats_.Assign(other.contentTypeStats_);
}

}  // namespace kes
