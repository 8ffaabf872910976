/*
 * Keeps the statistics tree as one flat vector of nodes, where a row number is an index and the
 * links to parent and children are indexes too. The constructor adds the fixed branches with their
 * filters and remembers their row numbers. Refresh copies the counters into those rows and
 * rebuilds the children of the level and content-type branches when their keys change. Replaced
 * rows stay in the vector, marked as removed, so remembered row numbers stay valid. The tables in
 * the constructor and the counter maps in Refresh depend on each other's order.
 */
#include "ui/control/crawl_stats_rows.h"

#include <algorithm>

#include "model/field_ids.h"
#include "model/stats.h"
#include "model/uri_item.h"

namespace kes {

namespace {
using namespace chartcolour;
template <class R, class... A>
std::shared_ptr<const TFSRule> Rule(A... a) {
    return std::make_shared<R>(a...);
}
}  // namespace

TCrawlStatsTree::TCrawlStatsTree(TTranslate translate) : translate_(std::move(translate)) {
    const char* scopeKeys[3] = {"All links", "Internal", "External"};
    const TFilterSimpleIntExt scopes[3] = {fsAll, fsInternal, fsExternal};
    // typeKeys, types and colours are read with one index, and typeCounter in Refresh follows the
    // same order, so a type that is added or moved has to change in all four.
    const char* typeKeys[7] = {"HTML",     "JavaScript", "nameCSS",  "nameImages",
                               "nameDocs", "nameVideo",  "nameOther"};
    const std::uint8_t types[7] = {ptHTML, 3, 4, ptImage, 6, ptVideo, 0};
    const std::uint32_t colours[7] = {Blue, Orange, GreyGreen, Green, Gold, Red, Navy};
    for (int s = 0; s < 3; ++s) {
        scope_[s][0] = Add(-1, {.Key = scopeKeys[s], .Filter = Rule<TFSPage>(scopes[s]), .Tab = s});
        // Slot 0 holds the scope row, so type t sits at t + 1: the internal images row (s = 1, t =
        // 3) is scope_[1][4].
        for (int t = 0; t < 7; ++t)
            scope_[s][t + 1] = Add(scope_[s][0], {.Key = typeKeys[t],
                                                  .Filter = Rule<TFSPageType>(scopes[s], types[t]),
                                                  .RGB = colours[t],
                                                  .Tab = s,
                                                  .ShowPercent = true});
    }
    protocol_ = Add(-1, {.Key = "Protocol",
                         .Filter = Rule<TFSPageCode>(fsInternal, kAnyPageType, 200),
                         .RGB = Green,
                         .Tab = 3});
    http_ = Add(protocol_, {.Key = "HTTP", .Filter = Rule<TFSPageHTTP>(), .RGB = Green, .Tab = 3});
    https_ = Add(protocol_, {.Key = "HTTPS", .Filter = Rule<TFSPageHTTPS>(), .RGB = Green, .Tab = 3});
    // The count covers every scope, so the filter does too.
    codes_ = Add(-1, {.Key = "Response code", .Filter = Rule<TFSPage>(fsAll), .RGB = Green, .Tab = 0});
    // Refresh writes response-code counter i to row i with no mapping between them, so these
    // arrays have to keep the counter's order.
    const char* codeKeys[5] = {"nameTimeOut", "nameSuccessResponce", "nameRedirResponce",
                               "nameClientErrResponce", "nameServerErrResponce"};
    const char* codePrefixes[5] = {"0 ", "2xx ", "3xx ", "4xx ", "5xx "};
    const std::uint16_t codeFrom[5] = {0, 200, 300, 400, 500};
    const std::uint32_t codeColours[5] = {Gold, Green, Blue, Orange, Red};
    for (int i = 0; i < 5; ++i)
        codeRows_[i] = Add(codes_, {.Key = codeKeys[i],
                                    .Prefix = codePrefixes[i],
                                    .Filter = Rule<TFSPageCodeEx>(fsAll, kAnyPageType, codeFrom[i]),
                                    .RGB = codeColours[i]});
    // This row is given no Filter, so its pointer stays null, unlike that of the other fixed rows.
    meta_ = Add(-1, {.Key = "Meta Directives", .RGB = Green, .Tab = 1});
    // Listed in the order of metaKeys below and of metaCounter in Refresh; the three change
    // together.
    const std::shared_ptr<const TFSRule> metaRules[9] = {
        Rule<TFSInternalHTML200OnPage>(std::uint64_t{1} << 30),
        Rule<TFSInternalHTML200OnPage>(std::uint64_t{1} << 31),
        Rule<TFSValidCanonical>(),
        Rule<TFSWrongCanonical>(),
        Rule<TFSIntHTML200PropPresented>(TFieldID{fidPrev}, fspmPresented),
        Rule<TFSIntHTML200PropPresented>(TFieldID{fidNext}, fspmPresented),
        Rule<TFSIntHTML200PropPresented>(TFieldID{fidRefresh}, fspmPresented),
        Rule<TFSInternalHTML200OnPage>(std::uint64_t{1} << 44),
        Rule<TFSAlternateMediaPresent>(),
    };
    const char* metaKeys[9] = {"Noindex", "Nofollow", "Canonical",          "Wrong Canonical", "Prev",
                               "Next",    "Refresh",  "Alternate Hreflang", "Alternate Media"};
    for (int i = 0; i < 9; ++i)
        metaRows_[i] =
            Add(meta_, {.Key = metaKeys[i], .Filter = metaRules[i], .RGB = Green, .Tab = i >= 7 ? 15 : 1});
    robots_ = Add(
        -1,
        {.Key = "Robots.txt", .Filter = Rule<TFSPageType>(fsInternal, kAnyPageType), .RGB = Green, .Tab = 1});
    allowed_ = Add(robots_, {.Key = "Allowed",
                             .Filter = Rule<TFSPageOptions>(fsInternal, optRobotsBlocked, true),
                             .RGB = Green,
                             .Tab = 1,
                             .ShowPercent = true});
    disallowed_ = Add(robots_, {.Key = "Disallowed",
                                .Filter = Rule<TFSPageOptions>(fsInternal, optRobotsBlocked, false),
                                .RGB = Red,
                                .Tab = 1,
                                .ShowPercent = true});
    // This branch and the next start without children; Refresh adds them once there are counts
    // above zero.
    levels_ = Add(-1, {.Key = "Levels", .Filter = Rule<TFSInternalHTML200>(), .RGB = Green, .Tab = 1});
    contentTypes_ =
        Add(-1, {.Key = "Content Type", .Filter = Rule<TFSPage>(fsInternal), .RGB = Green, .Tab = 3});
}

// A negative parent makes a root row. The parent must already be in the tree, and whatever Parent
// the caller set in n is overwritten.
int TCrawlStatsTree::Add(int parent, TNode n) {
    n.Parent = parent;
    const int i = static_cast<int>(nodes_.size());
    // Comes before the parent's child list is looked up: growing the vector can move its nodes,
    // and a reference taken earlier would dangle.
    nodes_.push_back(std::move(n));
    (parent < 0 ? roots_ : nodes_[static_cast<std::size_t>(parent)].Children).push_back(i);
    return i;
}

// A negative row gives the roots. For other rows the reference points into nodes_, so it must not
// be kept across a Refresh that adds rows.
const std::vector<int>& TCrawlStatsTree::ChildrenOf(int row) const {
    return row < 0 ? roots_ : Node(row).Children;
}

// A missing percentage is stored as 0; whether it is displayed depends on the row's ShowPercent,
// not on what was passed here.
void TCrawlStatsTree::SetValue(int row, std::int32_t v, std::optional<float> percent) {
    auto& n = nodes_[static_cast<std::size_t>(row)];
    n.IsValue = true;
    n.Value = v;
    n.Percent = percent.value_or(0.0f);
}

// Clearing IsValue makes the row show an empty text, where setting a value of 0 would still show a
// count.
void TCrawlStatsTree::ClearValue(int row) {
    auto& n = nodes_[static_cast<std::size_t>(row)];
    n.IsValue = false;
    n.Value = 0;
    n.Percent = 0;
}

// Marks the children instead of erasing them, since erasing would shift the index of later rows.
// They still count in RowCount and keep their Parent, so a scan over all rows has to test Removed.
// Only direct children are handled, which is enough for branches one level deep.
void TCrawlStatsTree::RemoveChildren(int row) {
    auto& parent = nodes_[static_cast<std::size_t>(row)];
    for (int c : parent.Children) {
        auto& n = nodes_[static_cast<std::size_t>(c)];
        n.Removed = true;
        n.Filter.reset();
    }
    parent.Children.clear();
}

TCrawlStatsTree::TRefresh TCrawlStatsTree::Refresh(TStats& s, bool linksSet,
                                                   const TContentTypeText& contentType) {
    TRefresh result;
    TIntegerCounters* groups[3] = {&s.PageStatsTotal(), &s.PageStatsInternal(), &s.PageStatsExternal()};
    // Maps the row order to the counter order: the images row (t = 3) reads counter 1, while
    // JavaScript (t = 1) reads counter 2.
    const int typeCounter[7] = {0, 2, 3, 1, 4, 5, 6};
    for (int g = 0; g < 3; ++g) {
        // A links set has no inside and outside: those groups show no stale counts.
        if (g > 0 && linksSet) {
            for (int r : scope_[g]) ClearValue(r);
            continue;
        }
        SetValue(scope_[g][0], groups[g]->Total());
        for (int t = 0; t < 7; ++t)
            SetValue(scope_[g][t + 1], groups[g]->GetValue(typeCounter[t]),
                     groups[g]->GetPercents(typeCounter[t]));
    }
    SetValue(protocol_, static_cast<std::int32_t>(s.Protocol().Sum()));
    SetValue(http_, s.Protocol().GetValue(0));
    SetValue(https_, s.Protocol().GetValue(1));

    // Read back from the row, so it has to follow the loop above. For a links set that row was
    // just cleared, which makes this 0 and the shares below 0 as well.
    const std::int32_t internal = Node(scope_[1][0]).Value;
    const std::int32_t disallowed = s.IndexStats().GetValue(1);
    auto share = [&](std::int32_t v) {
        return internal > 0 ? static_cast<float>(v) * 100.0f / internal : 0.0f;
    };
    SetValue(robots_, internal);
    SetValue(disallowed_, disallowed, share(disallowed));
    // Kept at zero or above when more URLs are counted as disallowed than as internal: 0 internal
    // and 3 disallowed give 0, not -3.
    const std::int32_t allowed = std::max(0, internal - disallowed);
    SetValue(allowed_, allowed, share(allowed));

    SetValue(codes_, static_cast<std::int32_t>(s.PageStatsCode().Sum()));
    for (int i = 0; i < 5; ++i) SetValue(codeRows_[i], s.PageStatsCode().GetValue(i));
    SetValue(meta_, static_cast<std::int32_t>(s.MetaDirStats().Sum()));
    // Counter index for each row of metaRows_: Noindex (row 0) reads counter 6 and Next (row 5)
    // reads counter 0.
    const int metaCounter[9] = {6, 7, 8, 2, 1, 0, 3, 5, 4};
    for (int i = 0; i < 9; ++i) SetValue(metaRows_[i], s.MetaDirStats().GetValue(metaCounter[i]));

    // Levels with pages, in level order; the rows are rebuilt whenever the set of levels
    // changes, so captions and filters always name the level they count.
    s.LevelStats().Order();
    std::vector<TIntegerStats::TIntegerStatItem> levels;
    for (const auto& it : s.LevelStats().Snapshot())
        if (it.Count > 0) levels.push_back(it);
    const std::int32_t levelTotal = s.LevelStats().AllCounts();
    // 30 of 120 gives 25; an empty total gives 0 instead of a division by zero.
    auto pct = [](std::int32_t count, std::int32_t all) {
        return all > 0 ? static_cast<float>(count) * 100.0f / static_cast<float>(all) : 0.0f;
    };
    SetValue(levels_, levelTotal);
    std::vector<std::int32_t> levelKeys;
    for (const auto& it : levels) levelKeys.push_back(it.Value);
    // New counts for the same levels keep their rows. If levels 0, 1, 2 become 0, 1, 2, 3, or one
    // of them drops to no pages, the whole branch is replaced and gets new row numbers.
    if (levelKeys != levelKeys_) {
        RemoveChildren(levels_);
        for (const auto& it : levels)
            Add(levels_, {.Key = std::to_string(it.Value),
                          .Literal = true,
                          .Filter = Rule<TFSInternalHTML200Level>(it.Value),
                          .RGB = Green,
                          .Tab = 1,
                          .ShowPercent = true});
        levelKeys_ = std::move(levelKeys);
        result.StructureChanged = true;
    }
    // Child k belongs to levels[k]: the rows were either just added in this order or stand for an
    // identical key list.
    for (std::size_t k = 0; k < levels.size(); ++k)
        SetValue(Node(levels_).Children[k], levels[k].Count, pct(levels[k].Count, levelTotal));

    // Content types with pages, in the order they were first seen.
    const auto types = s.ContentTypeStats().Snapshot();
    const std::int32_t typeTotal = s.ContentTypeStats().AllCounts();
    SetValue(contentTypes_, typeTotal);
    std::vector<std::int32_t> typeKeys;
    std::vector<std::int32_t> typeCounts;
    for (const auto& it : types)
        if (it.Count > 0) {
            typeKeys.push_back(it.Value);
            typeCounts.push_back(it.Count);
        }
    // The order counts in this comparison too, because the values below are assigned by position.
    if (typeKeys != typeKeys_) {
        RemoveChildren(contentTypes_);
        // The text is asked for only when rows are built, so a caption stays as it is until the
        // list of types changes. Without a text function the index itself is the caption.
        for (std::int32_t t : typeKeys)
            Add(contentTypes_, {.Key = contentType ? contentType(t) : std::to_string(t),
                                .Literal = true,
                                .Filter = Rule<TFSInternal200ContentTypeIndex>(t),
                                .Tab = 3,
                                .ShowPercent = true});
        typeKeys_ = std::move(typeKeys);
        result.StructureChanged = true;
    }
    for (std::size_t k = 0; k < typeCounts.size(); ++k)
        SetValue(Node(contentTypes_).Children[k], typeCounts[k], pct(typeCounts[k], typeTotal));
    return result;
}

std::string TCrawlStatsTree::Caption(int row) const {
    const TNode& n = Node(row);
    // Level and content-type captions are data, so they skip the translator.
    if (n.Literal) return n.Key;
    const std::string text = translate_ ? translate_(n.Key) : n.Key;
    // With no translator the 2xx row reads "2xx (nameSuccessResponce)"; the space comes from the
    // prefix.
    return n.Prefix.empty() ? text : n.Prefix + "(" + text + ")";
}

std::string TCrawlStatsTree::FormatValue(int row, const TNumberFormat& format) const {
    const TNode& n = Node(row);
    if (!n.IsValue) return {};
    return CountText(n.Value, n.ShowPercent ? std::optional<float>(n.Percent) : std::nullopt, format);
}

// A parent of -2 matches under any parent, -1 only among the roots. Keys such as "HTML" occur once
// in each scope, so without a parent the row added first, under "All links", is found.
int TCrawlStatsTree::Find(const std::string& key, int parent) const {
    for (int i = 0; i < RowCount(); ++i) {
        const TNode& n = Node(i);
        if (!n.Removed && n.Key == key && (parent == -2 || n.Parent == parent)) return i;
    }
    return -1;
}

}  // namespace kes
