#include "model/sort_order.h"

#include <cstring>

#include "model/compact_string.h"
#include "model/field_ids.h"
#include "model/field_table.h"
#include "model/uri_item.h"
#include "platform/ascii.h"

namespace kes {

TSortSources& SortSources() {
    static TSortSources s;
    return s;
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

template <class T>
int Cmp(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

struct Group {
    int rank;
    bool keyed;
};

// Which group a page falls in for a column, and whether pages of that group compare keys.
Group GroupOf(TFieldScope s, const TURIItem& p) {
    std::uint8_t t = p.GetPageType();
    switch (s) {
        case TFieldScope::All:
            return {0, true};
        case TFieldScope::HTML:
            return t == ptHTML ? Group{1, true} : Group{0, false};
        case TFieldScope::Image:
            return t == ptImage ? Group{1, true} : Group{0, false};
        case TFieldScope::Redirect:
            return t == ptRedirect ? Group{1, true} : Group{0, false};
        case TFieldScope::SameType:
            // HTML after every other type; other types each form a group of their own.
            return {t == ptHTML ? 256 : t, true};
        case TFieldScope::Counter:
            if (!dynamic_cast<const TURIItemIncCounter*>(&p)) return {0, false};
            return {1 + t, true};
        default:
            break;
    }
    return {0, true};
}

const TURIHTML& H(const TURIItem& p) {
    return static_cast<const TURIHTML&>(p);
}

// The sort key row of a column; a column shown with its empty-value texts sorts as its field
// does. Null: no defined order.
const TFieldSpec::TSort* SortRule(std::uint32_t fieldID) {
    const TFieldSpec* spec =
        FindFieldSpec(static_cast<TFieldID>(fieldID & ~static_cast<std::uint32_t>(fidMetaDisplayFlag)));
    return spec && spec->sort.compare ? &spec->sort : nullptr;
}

// PageSpeed metric columns: HTML pages without a value first (newest first), then pages with
// one by status, ints by value; errors and not-available values keep newest first.
bool MetricGoesAfter(const TSortColumn& c, const TURIItem& P, const TURIItem& Q) {
    bool hp = P.GetPageType() == ptHTML, hq = Q.GetPageType() == ptHTML;
    if (hp != hq) return hp;
    if (!hp) return false;
    auto& src = SortSources();
    TMetricValue mp, mq;
    int code = src.MetricCodeOfColumn ? src.MetricCodeOfColumn(c.FieldID) : -1;
    bool ap = src.PageMetric && src.PageMetric(H(P), code, mp);
    bool aq = src.PageMetric && src.PageMetric(H(Q), code, mq);
    if (!ap) return false;
    if (!aq) return true;
    if (mp.Status != mq.Status) return mp.Status > mq.Status;
    switch (mp.Status) {
        case mvsInt:
            return mp.IntValue >= mq.IntValue;
        case mvsFloat:
            return mp.FloatValue >= mq.FloatValue;
        case mvsString:
            return CompareText(mp.StrValue, mq.StrValue) >= 0;
        default:
            return false;
    }
}

}  // namespace

bool IsSortableField(std::uint32_t fieldID) {
    return IsPageSpeedField(static_cast<TFieldID>(fieldID)) || SortRule(fieldID);
}

bool GoesAfter(const TSortColumn& col, bool inverted, const TURIItem& P, const TURIItem& Q) {
    bool r;
    const TFieldSpec::TSort* rule;
    if (IsPageSpeedField(static_cast<TFieldID>(col.FieldID))) {
        r = MetricGoesAfter(col, P, Q);
    } else if (!(rule = SortRule(col.FieldID))) {
        r = true;  // no defined order: arrival order
    } else {
        Group gp = GroupOf(rule->scope, P), gq = GroupOf(rule->scope, Q);
        if (gp.rank != gq.rank) {
            r = gp.rank > gq.rank;
        } else if (!gp.keyed) {
            r = false;
        } else {
            int k = rule->compare(col, P, Q);
            r = rule->test == TSortTest::GE ? k >= 0 : (rule->test == TSortTest::GT ? k > 0 : k < 0);
        }
    }
    return inverted ? !r : r;
}

int CompareText(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(UpperAscii(a[i]));
        auto cb = static_cast<unsigned char>(UpperAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return Cmp(a.size(), b.size());
}

int NaturalCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && IsDigit(a[ei])) ++ei;
            while (ej < b.size() && IsDigit(b[ej])) ++ej;
            // More significant digits: the larger number.
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            int d = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
            if (d != 0) return d < 0 ? -1 : 1;
            // Equal values: fewer leading zeros first, so the order stays total.
            if (si - i != sj - j) return si - i < sj - j ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        auto cb = static_cast<unsigned char>(LowerAscii(b[j]));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    return Cmp(a.size() - i, b.size() - j);
}

}  // namespace kes
