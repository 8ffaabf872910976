#include "model/sort_order.h"

#include <cstring>

#include "model/compact_string.h"
#include "model/field_ids.h"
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

// Which group a page falls in for a column, and whether pages of that group compare keys.
enum class Scope { All, HTML, Image, Redirect, SameType, Counter };
enum class Test { GE, GT, LT };

struct Group {
    int rank;
    bool keyed;
};

Group GroupOf(Scope s, const TURIItem& p) {
    std::uint8_t t = p.GetPageType();
    switch (s) {
        case Scope::All:
            return {0, true};
        case Scope::HTML:
            return t == ptHTML ? Group{1, true} : Group{0, false};
        case Scope::Image:
            return t == ptImage ? Group{1, true} : Group{0, false};
        case Scope::Redirect:
            return t == ptRedirect ? Group{1, true} : Group{0, false};
        case Scope::SameType:
            // HTML after every other type; other types each form a group of their own.
            return {t == ptHTML ? 256 : t, true};
        case Scope::Counter:
            if (!dynamic_cast<const TURIItemIncCounter*>(&p)) return {0, false};
            return {1 + t, true};
    }
    return {0, true};
}

const TURIHTML& H(const TURIItem& p) {
    return static_cast<const TURIHTML&>(p);
}

// Status (0 no record, 1 present, 2 missing) and text of the first heading of a level.
int HeadingStatus(const TURIHTML& p, int level, std::string& text) {
    text.clear();
    if (level == 0) {
        TFieldStatus st = const_cast<TURIHTML&>(p).MetaH1().GetStringValue(0, text);
        return st == vlExists ? 1 : 2;
    }
    const THTMLRareData* r = p.RareData();
    if (!r || r->MetaH25[level - 1].Count() == 0) return 0;
    const auto& first = r->MetaH25[level - 1][0];
    if (!first.IsSet()) return 2;
    text = first.Value();
    return 1;
}

int MetaStatus(const TURIHTML& p, TMetaIndex idx, std::string& text) {
    text.clear();
    return p.GetMetaString(idx, text) == vlExists ? 1 : 2;
}

int StatusTextCmp(int sa, const std::string& a, int sb, const std::string& b) {
    if (sa != sb) return Cmp(sa, sb);
    if (sa == 1) return CompareText(a, b);
    return 0;
}

int StatusLenCmp(int sa, const std::string& a, int sb, const std::string& b) {
    if (sa != sb) return Cmp(sa, sb);
    if (sa == 1) return Cmp(Utf8Length(a), Utf8Length(b));
    return 0;
}

std::string RobotsLineOf(const TURIItem& p) {
    auto& src = SortSources();
    const std::vector<std::string>* lines = src.NumberedRobotsLines ? src.NumberedRobotsLines() : nullptr;
    if (!lines) return {};
    return p.RobotsMatchLineStr(*lines);
}

std::string ScrapTextOf(const TURIItem& p, const TSortColumn& c) {
    auto& src = SortSources();
    if (!src.ScrapResultText) return {};
    return src.ScrapResultText(H(p), c.IntIndex, c.IntIndex2);
}

double IndexingDate(const TURIHTML& p) {
    return p.RareData() ? p.RareData()->IndexingCheckDate : 0;
}

double TextRatio(const TURIHTML& p) {
    return p.Size < 1 ? 0.0 : static_cast<double>(p.CharCount) / static_cast<double>(p.Size);
}

std::uint64_t MetaRobotsBits(const TURIHTML& p) {
    return p.OnPageErrors() & 0xC0000000ull;
}

int IndexabilityOf(const TURIHTML& p) {
    return (p.IsSetOnPageErrorFlag(issue::MetaNoIndex) ? 2 : 0) +
           (p.IsSetOptionFlag(optXRobotsNoIndex) ? 1 : 0);
}

// Three-way key comparison of two pages of one keyed group.
int KeyCompare(const TSortColumn& c, const TURIItem& P, const TURIItem& Q) {
    const std::uint32_t id = c.FieldID & ~static_cast<std::uint32_t>(fidMetaDisplayFlag);
    std::string a, b;
    if (id >= fidH1 && id <= fidH6) {
        int level = static_cast<int>(id - fidH1);
        int sa = HeadingStatus(H(P), level, a), sb = HeadingStatus(H(Q), level, b);
        return StatusTextCmp(sa, a, sb, b);
    }
    if (id >= fidH1Length && id <= fidH6Length) {
        int level = static_cast<int>(id - fidH1Length);
        int sa = HeadingStatus(H(P), level, a), sb = HeadingStatus(H(Q), level, b);
        return StatusLenCmp(sa, a, sb, b);
    }
    switch (id) {
        case fidURL:
            return NaturalCompare(P.URL(), Q.URL());
        case fidStatus:
            return CompareText(P.Status(), Q.Status());
        case fidContentType:
            return CompareText(P.ContentType(), Q.ContentType());
        case fidTitle:
        case fidDescription: {
            TMetaIndex m = id == fidTitle ? stIndexTitle : stIndexDescription;
            int sa = MetaStatus(H(P), m, a), sb = MetaStatus(H(Q), m, b);
            return StatusTextCmp(sa, a, sb, b);
        }
        case fidKeywords:
            return CompareText(H(P).GetStorageStringOrEmpty(stIndexKeywords),
                               H(Q).GetStorageStringOrEmpty(stIndexKeywords));
        case fidLastChange:
            return Cmp(P.LastModified - Q.LastModified, 0.0);
        case fidImgAlt:
            return CompareText(static_cast<const TURIImage&>(P).ImgAlt.view(),
                               static_cast<const TURIImage&>(Q).ImgAlt.view());
        case fidImgTitle:
            return CompareText(static_cast<const TURIImage&>(P).ImgTitle.view(),
                               static_cast<const TURIImage&>(Q).ImgTitle.view());
        case fidRedirectURL:
            return CompareText(static_cast<const TURIRedirect&>(P).LastRedirectURL(),
                               static_cast<const TURIRedirect&>(Q).LastRedirectURL());
        case fidHTMLHash:
            return CompareText(H(P).HashHTML(), H(Q).HashHTML());
        case fidMetaRobots:
            return CompareText(H(P).MetaRobots(), H(Q).MetaRobots());
        case fidMetaRobotsText:
            return CompareText(H(P).MetaRobotsText(), H(Q).MetaRobotsText());
        case fidCanonical: {
            bool ba = H(P).IsSetOnPageErrorFlag(issue::HasCanonical),
                 bb = H(Q).IsSetOnPageErrorFlag(issue::HasCanonical);
            if (ba != bb) return Cmp(ba, bb);
            return CompareText(H(P).CompressedCanonical(), H(Q).CompressedCanonical());
        }
        case fidPrev:
            return CompareText(H(P).PrevURL(), H(Q).PrevURL());
        case fidNext:
            return CompareText(H(P).NextURL(), H(Q).NextURL());
        case fidRefresh:
            return CompareText(H(P).RefreshURL(), H(Q).RefreshURL());
        case fidXRobotsTag:
            return CompareText(P.XRobots(), Q.XRobots());
        case fidServer:
            return CompareText(P.Server(), Q.Server());
        case fidSource:
            return CompareText(P.SourceURL(), Q.SourceURL());
        case fidScrapResult:
            return CompareText(ScrapTextOf(P, c), ScrapTextOf(Q, c));
        case fidMatchedRobotsLine:
            return CompareText(RobotsLineOf(P), RobotsLineOf(Q));
        case fidRowNumber:
            return Cmp(P.ID, Q.ID);
        case fidCode:
            return Cmp(P.Code, Q.Code);
        case fidPageType:
            return Cmp(P.GetPageType(), Q.GetPageType());
        case fidSize:
            return Cmp(P.Size, Q.Size);
        case fidWordsCount:
            return Cmp(H(P).WordCount, H(Q).WordCount);
        case fidLevel:
            return Cmp(H(P).MinClickDepth(), H(Q).MinClickDepth());
        case fidParsingTime:
            return Cmp(H(P).TimeParse, H(Q).TimeParse);
        case fidResponseTime:
            return Cmp(P.TimeResponseMs, Q.TimeResponseMs);
        case fidDownloadTime:
            return Cmp(H(P).TimeLoad, H(Q).TimeLoad);
        case fidInternalLinks:
            return Cmp(H(P).InternalLinks, H(Q).InternalLinks);
        case fidExternalLinks:
            return Cmp(H(P).ExternalLinks, H(Q).ExternalLinks);
        case fidMetaRobotsFlags:
            return Cmp(MetaRobotsBits(H(P)), MetaRobotsBits(H(Q)));
        case fidIndexing:
            return Cmp(H(P).Indexing(), H(Q).Indexing());
        case fidPRStatus:
            return Cmp(H(P).PageRankError(), H(Q).PageRankError());
        case fidIncomingLinks:
            return Cmp(static_cast<const TURIItemIncCounter&>(P).IncomingIntLinks(),
                       static_cast<const TURIItemIncCounter&>(Q).IncomingIntLinks());
        case fidAltLngCount:
            return Cmp(H(P).AltLngCount, H(Q).AltLngCount);
        case fidCharsCount:
            return Cmp(H(P).CharCount, H(Q).CharCount);
        case fidUniq:
            return Cmp(H(P).Uniq, H(Q).Uniq);
        case fidResults: {
            auto& src = SortSources();
            if (!src.ScrapResultCount) return 0;
            return Cmp(src.ScrapResultCount(H(P)), src.ScrapResultCount(H(Q)));
        }
        case fidIndexable:
            return Cmp(IndexabilityOf(H(P)), IndexabilityOf(H(Q)));
        case fidTextHTMLRatio:
            return Cmp(TextRatio(H(P)), TextRatio(H(Q)));
        case fidLastCheck:
            return Cmp(IndexingDate(H(P)), IndexingDate(H(Q)));
        case fidHTTPS:
            return Cmp(P.IsHTTP(), Q.IsHTTP());  // https first
        case fidInternalLink:
            return Cmp(!P.IsInternal(), !Q.IsInternal());  // internal first
        case fidURLLength:
            return Cmp(Utf8Length(P.URL()), Utf8Length(Q.URL()));
        case fidTitleLength:
            return Cmp(Utf8Length(H(P).GetStorageStringOrEmpty(stIndexTitle)),
                       Utf8Length(H(Q).GetStorageStringOrEmpty(stIndexTitle)));
        case fidDescriptionLength:
            return Cmp(Utf8Length(H(P).GetStorageStringOrEmpty(stIndexDescription)),
                       Utf8Length(H(Q).GetStorageStringOrEmpty(stIndexDescription)));
        case fidKeywordsLength:
            return Cmp(Utf8Length(H(P).GetStorageStringOrEmpty(stIndexKeywords)),
                       Utf8Length(H(Q).GetStorageStringOrEmpty(stIndexKeywords)));
        case fidPageRank:
            return Cmp(H(P).PageRank, H(Q).PageRank);
        case fidTitlePixels:
            return Cmp(H(P).GetTitlePixelLen(), H(Q).GetTitlePixelLen());
        case fidDescriptionPixels:
            return Cmp(H(P).GetDescriptionPixelLen(), H(Q).GetDescriptionPixelLen());
    }
    return 0;
}

bool RuleOf(std::uint32_t id, Scope& scope, Test& test) {
    // A column shown with its empty-value texts sorts as its field does.
    id &= ~static_cast<std::uint32_t>(fidMetaDisplayFlag);
    test = Test::GE;
    scope = Scope::HTML;
    if ((id >= fidH1 && id <= fidH6) || (id >= fidH1Length && id <= fidH6Length)) return true;
    switch (id) {
        case fidURL:
        case fidStatus:
        case fidContentType:
        case fidLastChange:
        case fidXRobotsTag:
        case fidServer:
        case fidMatchedRobotsLine:
        case fidRowNumber:
        case fidCode:
        case fidPageType:
        case fidSize:
        case fidResponseTime:
        case fidHTTPS:
        case fidInternalLink:
        case fidURLLength:
            scope = Scope::All;
            return true;
        case fidImgAlt:
        case fidImgTitle:
            scope = Scope::Image;
            return true;
        case fidRedirectURL:
            scope = Scope::Redirect;
            return true;
        case fidSource:
            scope = Scope::SameType;
            return true;
        case fidIncomingLinks:
            scope = Scope::Counter;
            return true;
        case fidLastCheck:
            test = Test::GT;
            return true;
        case fidPageRank:
        case fidTitlePixels:
        case fidDescriptionPixels:
            test = Test::LT;
            return true;
        case fidTitle:
        case fidDescription:
        case fidKeywords:
        case fidHTMLHash:
        case fidMetaRobots:
        case fidMetaRobotsText:
        case fidCanonical:
        case fidPrev:
        case fidNext:
        case fidRefresh:
        case fidScrapResult:
        case fidWordsCount:
        case fidLevel:
        case fidParsingTime:
        case fidDownloadTime:
        case fidInternalLinks:
        case fidExternalLinks:
        case fidMetaRobotsFlags:
        case fidIndexing:
        case fidPRStatus:
        case fidAltLngCount:
        case fidCharsCount:
        case fidUniq:
        case fidResults:
        case fidIndexable:
        case fidTextHTMLRatio:
        case fidTitleLength:
        case fidDescriptionLength:
        case fidKeywordsLength:
            return true;
    }
    return false;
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
    Scope s;
    Test t;
    return IsPageSpeedField(fieldID) || RuleOf(fieldID, s, t);
}

bool GoesAfter(const TSortColumn& col, bool inverted, const TURIItem& P, const TURIItem& Q) {
    bool r;
    Scope scope;
    Test test;
    if (IsPageSpeedField(col.FieldID)) {
        r = MetricGoesAfter(col, P, Q);
    } else if (!RuleOf(col.FieldID, scope, test)) {
        r = true;  // no defined order: arrival order
    } else {
        Group gp = GroupOf(scope, P), gq = GroupOf(scope, Q);
        if (gp.rank != gq.rank) {
            r = gp.rank > gq.rank;
        } else if (!gp.keyed) {
            r = false;
        } else {
            int k = KeyCompare(col, P, Q);
            r = test == Test::GE ? k >= 0 : (test == Test::GT ? k > 0 : k < 0);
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
