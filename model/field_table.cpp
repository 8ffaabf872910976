/*
 * Maps a field ID to a fixed row that tells how the value is captioned, laid out, turned into
 * text, read as a number and compared for sorting. The rows are compile-time constants made of
 * small reader and comparison functions, many of them templates over a key that reads one value of
 * a page. Each reader or comparison is paired with a scope naming the kinds of page it may be
 * called on, since many cast the page without checking. Readers answer with a status and may leave
 * the output untouched when there is no value. An index built at compile time finds a row directly
 * from its ID.
 */
#include "model/field_table.h"

#include <array>
#include <string_view>

#include "foundation/lang_msg.h"
#include "foundation/scraping_engine.h"
#include "foundation/text_helpers.h"
#include "model/compact_string.h"
#include "model/filter_rules.h"
#include "model/page_model.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/shown_status.h"
#include "model/sort_order.h"
#include "model/task_items.h"
#include "model/uri_item.h"

namespace kes {

namespace {

using S = TFieldScope;
using T = TSortTest;
constexpr TAlignment L = taLeftJustify, R = taRightJustify, C = taCenter;

// A heading text column: room for a usual heading, the URL column stays the widest.
constexpr std::int32_t kHeadingTextWidth = 260;

// The cast is unchecked, so the page must really be an HTML page. The rows that read through it
// carry the HTML scope for this reason; code called outside the table has to test the page type
// first, as ScrapRuleCutOnPage does.
const TURIHTML& H(const TURIItem& p) {
    return static_cast<const TURIHTML&>(p);
}
// Unchecked like H(), but for the base type that HTML pages and redirects share. Rows using it are
// limited to the HTMLOrRedirect or Counter scope; a row with a wider scope would read members the
// page does not have.
const TURIItemIncCounter& Counter(const TURIItem& p) {
    return static_cast<const TURIItemIncCounter&>(p);
}

// Three-way result from operator< alone: 3 against 5 gives -1, equal values give 0. For booleans
// false comes before true, which several keys below rely on.
template <class V>
int Cmp(const V& a, const V& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A negative index means that no particular entry was asked for, and the first one is read.
int IndexOrFirst(std::int32_t fieldIndex) {
    return fieldIndex < 0 ? 0 : fieldIndex;
}

// ---- row building blocks: Key reads a value of a page (any page, or an HTML page for the
// HTML forms).

template <auto Key>
TFieldStatus IntText(const TURIItem& p, const TValueQuery&, std::string& v) {
    IntToTextInto(Key(p), v);
    return vlExists;
}
template <auto Key>
TFieldStatus HTMLIntText(const TURIItem& p, const TValueQuery&, std::string& v) {
    IntToTextInto(Key(H(p)), v);
    return vlExists;
}
// Only the text is in seconds. The number and sort functions of the same row read the key as it
// is, so they work in milliseconds.
template <auto Key>
TFieldStatus HTMLSecondsText(const TURIItem& p, const TValueQuery&, std::string& v) {
    MsToSecondsInto(Key(H(p)), v);
    return vlExists;
}
template <auto Key>
TFieldStatus HTMLText(const TURIItem& p, const TValueQuery&, std::string& v) {
    v = Key(H(p));
    return vlExists;
}
template <auto Key>
TFieldStatus ItemText(const TURIItem& p, const TValueQuery&, std::string& v) {
    v = Key(p);
    return vlExists;
}

// The numeric twin of IntText: it takes the same kind of key but hands the value over as a 32-bit
// number instead of text.
template <auto Key>
TFieldStatus Int(const TURIItem& p, const TValueQuery&, std::int32_t& v) {
    v = static_cast<std::int32_t>(Key(p));
    return vlExists;
}
template <auto Key>
TFieldStatus HTMLInt(const TURIItem& p, const TValueQuery&, std::int32_t& v) {
    v = static_cast<std::int32_t>(Key(H(p)));
    return vlExists;
}
// -1 means no number (not measured, never reached, nothing to measure).
template <auto Key>
TFieldStatus HTMLIntOrNA(const TURIItem& p, const TValueQuery&, std::int32_t& v) {
    // The value is written even when the answer is vlNA, so the caller has to go by the status: -1
    // gives vlNA, while 0 is a real number and gives vlExists.
    v = static_cast<std::int32_t>(Key(H(p)));
    return v >= 0 ? vlExists : vlNA;
}

// The column argument is not needed because the key is fixed at compile time. Comparisons that
// serve several columns, such as HeadingCompare, read it instead.
template <auto Key>
int ByKey(const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
    return Cmp(Key(P), Key(Q));
}
template <auto Key>
int ByHTMLKey(const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
    return Cmp(Key(H(P)), Key(H(Q)));
}
// A key may return a string by value: the temporaries live until CompareText has returned, so
// views into them stay valid for the call.
template <auto Key>
int ByText(const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
    return CompareText(Key(P), Key(Q));
}
template <auto Key>
int ByHTMLText(const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
    return CompareText(Key(H(P)), Key(H(Q)));
}

// One function serves all the metric columns, because the source picks the metric by q.id. With no
// source attached the answer is vlNA and v is left as it was.
TFieldStatus ExternalOrNA(const TURIItem& p, const TValueQuery& q, std::string& v) {
    const IExternalPageValues* ext = ExternalPageValues();
    return ext ? ext->PageSpeed(H(p), q.id, v, q.forDisplay) : vlNA;
}

// ---- headings

TFieldStatus HeadingText(const TURIItem& p, const TValueQuery& q, std::string& v) {
    // The level comes from the ID, so one function serves H1 to H6. A missing H1 gives an empty
    // text together with vlMissing; for the other levels the text that HeadingEntry supplied is
    // passed on. With vlNA v is not touched.
    const int level = HeadingLevelOf(q.id);
    std::string_view t;
    TFieldStatus st = HeadingEntry(H(p), level, IndexOrFirst(q.fieldIndex), t);
    if (level == 0 && st == vlMissing)
        v.clear();
    else if (st != vlNA)
        v.assign(t);
    return st;
}

// A missing or empty heading gives an empty cell rather than a 0, while the status of the entry is
// still passed on unchanged.
TFieldStatus HeadingLengthText(const TURIItem& p, const TValueQuery& q, std::string& v) {
    std::string_view t;
    TFieldStatus st = HeadingEntry(H(p), HeadingLevelOf(q.id), IndexOrFirst(q.fieldIndex), t);
    if (st == vlExists && !t.empty())
        IntToTextInto(static_cast<std::int64_t>(Utf8Length(t)), v);
    else
        v.clear();
    return st;
}

// Unlike HeadingLengthText this answers vlExists in every case and puts the absence into the
// number itself: -1 stands for no heading entry and for a missing H1.
TFieldStatus HeadingLength(const TURIItem& p, const TValueQuery& q, std::int32_t& v) {
    const int level = HeadingLevelOf(q.id);
    std::string_view t;
    TFieldStatus st = HeadingEntry(H(p), level, IndexOrFirst(q.fieldIndex), t);
    v = st == vlNA ? -1 : static_cast<std::int32_t>(Utf8Length(t));
    // Has to follow the line above, which would otherwise leave the length of the entry's text as
    // the result for a missing H1. Missing headings of the lower levels keep that length.
    if (level == 0 && st == vlMissing) v = -1;
    return vlExists;
}

// Status (0 no record, 1 present, 2 missing) and text of the first heading of a level.
int HeadingStatus(const TURIHTML& p, int level, std::string& text) {
    // Cleared first so that the text is empty for statuses 0 and 2. The level must be 0 to 5: a
    // field that is no heading gives -1 from HeadingLevelOf, which would index outside the array
    // below.
    text.clear();
    if (level == 0) {
        TFieldStatus st = const_cast<TURIHTML&>(p).MetaH1().GetStringValue(0, text);
        // H1 knows only two outcomes here: whatever is not vlExists counts as missing. Status 0
        // therefore comes up for H2 to H6 alone.
        return st == vlExists ? 1 : 2;
    }
    const THTMLRareData* r = p.RareData();
    // The array starts at H2, so level 1 (H2) is entry 0 and level 5 (H6) is entry 4. A page
    // without rare data has no such headings at all.
    if (!r || r->MetaH25[level - 1].Count() == 0) return 0;
    const auto& first = r->MetaH25[level - 1][0];
    if (!first.IsSet()) return 2;
    text = first.Value();
    return 1;
}

// The status decides first, the text only between two present values. The order is thus no record
// (0), present (1), missing (2): a page with the heading "Zoo" still comes before one whose
// heading is missing. Two pages of equal status other than 1 tie.
int StatusTextCmp(int sa, const std::string& a, int sb, const std::string& b) {
    if (sa != sb) return Cmp(sa, sb);
    if (sa == 1) return CompareText(a, b);
    return 0;
}

// The same status order as StatusTextCmp, with the length in characters deciding between present
// values. "abc" (3) comes before "hello" (5), and a missing value comes after both.
int StatusLenCmp(int sa, const std::string& a, int sb, const std::string& b) {
    if (sa != sb) return Cmp(sa, sb);
    if (sa == 1) return Cmp(Utf8Length(a), Utf8Length(b));
    return 0;
}

// The level is taken from the column's field ID: 0x1000E has the number 14, and 14 - 12 gives
// level 2, which is H3. Only the first heading of the level takes part, whatever entry a cell
// shows.
int HeadingCompare(const TSortColumn& c, const TURIItem& P, const TURIItem& Q) {
    const int level = HeadingLevelOf(static_cast<TFieldID>(c.FieldID));
    std::string a, b;
    int sa = HeadingStatus(H(P), level, a), sb = HeadingStatus(H(Q), level, b);
    return StatusTextCmp(sa, a, sb, b);
}

// HeadingLevelOf ignores the value type, so length IDs work as well: 0x50011 has the number 17 and
// gives level 5, which is H6.
int HeadingLengthCompare(const TSortColumn& c, const TURIItem& P, const TURIItem& Q) {
    const int level = HeadingLevelOf(static_cast<TFieldID>(c.FieldID));
    std::string a, b;
    int sa = HeadingStatus(H(P), level, a), sb = HeadingStatus(H(Q), level, b);
    return StatusLenCmp(sa, a, sb, b);
}

// ---- title, description and keywords

// Whether the page has the meta value at all, and its text.
bool MetaValue(const TURIHTML& p, TMetaIndex m, std::string_view& t) {
    // The view points into storage owned by the page or its string slot, so it must be used before
    // that value changes. True with an empty text means a value that is present but empty; false
    // leaves the view empty. KeyWordsSet() has to imply that the rare data exists, because it is
    // then read without a null check. An index other than keywords or title reads the description.
    t = {};
    if (m == stIndexKeywords) {
        if (!p.KeyWordsSet()) return false;
        t = p.RareData()->KeyWords.Value();
        return true;
    }
    const TStringHashSlot* s = m == stIndexTitle ? p.MetaTitleSlot() : p.MetaDescrSlot();
    if (!s) return false;
    t = s->Key();
    return true;
}

// A page without the value answers vlMissing and leaves v as it was; a present but empty value
// answers vlExists with an empty text.
template <TMetaIndex M>
TFieldStatus MetaText(const TURIItem& p, const TValueQuery&, std::string& v) {
    std::string_view t;
    if (!MetaValue(H(p), M, t)) return vlMissing;
    v.assign(t);
    return vlExists;
}

// No value or an empty one: an empty cell.
template <TMetaIndex M>
TFieldStatus MetaLengthText(const TURIItem& p, const TValueQuery&, std::string& v) {
    std::string_view t;
    // The result can be ignored: MetaValue empties the view when there is no value, so both cases
    // reach the empty branch below.
    MetaValue(H(p), M, t);
    if (t.empty())
        v.clear();
    else
        IntToTextInto(static_cast<std::int64_t>(Utf8Length(t)), v);
    return vlExists;
}

// Here absent and empty differ, unlike in the text form: an absent value answers vlMissing, an
// empty one gives 0 with vlExists.
template <TMetaIndex M>
TFieldStatus MetaLength(const TURIItem& p, const TValueQuery&, std::int32_t& v) {
    std::string_view t;
    if (!MetaValue(H(p), M, t)) return vlMissing;
    // Keywords supply their own length; titles and descriptions are counted from the UTF-8 text,
    // in characters and not in bytes.
    v = M == stIndexKeywords ? static_cast<std::int32_t>(H(p).RareData()->KeyWords.Length())
                             : static_cast<std::int32_t>(Utf8Length(t));
    return vlExists;
}

// Statuses are limited to 1 and 2, so pages that have the value come first in text order, and
// pages without it follow as ties.
template <TMetaIndex M>
int MetaCompare(const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
    std::string a, b;
    const int sa = H(P).GetMetaString(M, a) == vlExists ? 1 : 2;
    const int sb = H(Q).GetMetaString(M, b) == vlExists ? 1 : 2;
    return StatusTextCmp(sa, a, sb, b);
}

// An absent value is read as an empty string and so has length 0. Such pages tie with those whose
// value is empty and come before any longer one, whereas HeadingLengthCompare puts missing
// headings last.
template <TMetaIndex M>
int MetaLengthCompare(const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
    return Cmp(Utf8Length(H(P).GetStorageStringOrEmpty(M)), Utf8Length(H(Q).GetStorageStringOrEmpty(M)));
}

// ---- other values with rules of their own

TFieldStatus URLText(const TURIItem& p, const TValueQuery&, std::string& v) {
    THashedURL::RenderURLInto(p.CompressedURL(), v);
    return vlExists;
}

TFieldStatus LastChangeText(const TURIItem& p, const TValueQuery&, std::string& v) {
    // Zero or a negative date means that no modification date is known.
    if (p.LastModified <= 0) return vlMissing;
    DateTimeToTextInto(p.LastModified, v);
    return vlExists;
}

TFieldStatus SourceText(const TURIItem& p, const TValueQuery&, std::string& v) {
    if (!p.SourcePage()) return vlNA;
    THashedURL::RenderURLInto(p.SourcePage()->CompressedURL(), v);
    return vlExists;
}

// Without a robots line list the cell is empty but still counts as existing. The list is passed
// along because the page's line text is looked up in it.
TFieldStatus RobotsLineText(const TURIItem& p, const TValueQuery&, std::string& v) {
    const IExternalPageValues* ext = ExternalPageValues();
    const std::vector<std::string>* lines = ext ? ext->NumberedRobotsLines() : nullptr;
    if (lines)
        v = p.RobotsMatchLineStr(*lines);
    else
        v.clear();
    return vlExists;
}

// The sort takes the lines from SortSources(), while the cell takes them from
// ExternalPageValues(). Both have to supply the same list for the order to match what is shown.
// With no list every page gives an empty text and all tie.
std::string RobotsLineOf(const TURIItem& p) {
    auto& src = SortSources();
    const std::vector<std::string>* lines = src.NumberedRobotsLines ? src.NumberedRobotsLines() : nullptr;
    if (!lines) return {};
    return p.RobotsMatchLineStr(*lines);
}

TFieldStatus CanonicalText(const TURIItem& p, const TValueQuery&, std::string& v) {
    THashedURL::RenderURLInto(H(p).CompressedCanonical(), v);
    return vlExists;
}

// Pages without the canonical flag come first, as false is less than true. Within each group the
// compressed forms are compared directly, without rendering either URL.
int CanonicalCompare(const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
    bool ba = H(P).IsSetOnPageErrorFlag(issue::HasCanonical),
         bb = H(Q).IsSetOnPageErrorFlag(issue::HasCanonical);
    if (ba != bb) return Cmp(ba, bb);
    return CompareText(H(P).CompressedCanonical(), H(Q).CompressedCanonical());
}

// A page without rare data is treated like one whose member is empty: the text is empty and the
// status is vlExists. RareTriggerText, in contrast, reports an unset value as vlMissing.
template <std::string THTMLRareData::*Member>
TFieldStatus RareText(const TURIItem& p, const TValueQuery&, std::string& v) {
    const THTMLRareData* r = H(p).RareData();
    v.assign(r ? std::string_view(r->*Member) : std::string_view());
    return vlExists;
}

template <TStringWithTrigger THTMLRareData::*Member>
TFieldStatus RareTriggerText(const TURIItem& p, const TValueQuery&, std::string& v) {
    const THTMLRareData* r = H(p).RareData();
    if (!r || !(r->*Member).IsSet()) return vlMissing;
    v.assign((r->*Member).Value());
    return vlExists;
}

// The text has two possible sources. Matches held in the record win and are formatted by the
// current search rules; StoredText is used only when there are no matches. If both are empty, or
// there is no record, the answer is vlMissing.
TFieldStatus ContentText(const TURIItem& p, const TValueQuery&, std::string& v) {
    const THTMLRareData* r = H(p).RareData();
    const TCustomSearchMatch* m = r ? r->MatchedCustomSearch.get() : nullptr;
    if (!m || (m->empty() && m->StoredText.empty())) return vlMissing;
    v = m->empty() ? m->StoredText : CustomSearchRules().ColumnText(*m);
    return vlExists;
}

// The scraping record of a page (null: none), read as the cells read it.
std::shared_ptr<const TURLScrapingTaskInfo> ScrapRecordOf(const TURIItem& p) {
    // A negative index means that the page has no record, and Get may also find none, so callers
    // test the result for null. The shared pointer keeps the record alive while they read it.
    const THTMLRareData* r = H(p).RareData();
    return r && r->ScraperDataIndex >= 0 ? ProjectData().ScrapingReport.Get(r->ScraperDataIndex) : nullptr;
}

TFieldStatus ScrapResultText(const TURIItem& p, const TValueQuery& q, std::string& v) {
    // A page without a scraping report entry shows nothing.
    const auto task = q.pf ? ScrapRecordOf(p) : nullptr;
    if (!task) return vlNA;
    // IntIndex is the rule and IntIndex2 the place among its values, both taken from the column
    // being shown. Without such a column there is nothing to look up, hence the vlNA above.
    v = task->GetResultText(q.pf->IntIndex(), q.pf->IntIndex2());
    // A rule that failed on the page shows why in its first column.
    if (q.pf->IntIndex2() == 0 && v.empty()) {
        // Looked up only when the first column is empty, so the message never replaces a result
        // that was found.
        const std::string error = task->RuleError(q.pf->IntIndex());
        if (!error.empty()) v = ScrapRuleErrorCellText(error);
    }
    return vlExists;
}

// A page sorts by the value its cell shows: the rule's value at that place.
int ScrapResultCompare(const TSortColumn& c, const TURIItem& P, const TURIItem& Q) {
    // A page without a record compares as an empty text. So does a rule that gave no value: the
    // error message its cell may show takes no part in the order.
    const auto p = ScrapRecordOf(P), q = ScrapRecordOf(Q);
    return CompareText(p ? p->GetResultText(c.IntIndex, c.IntIndex2) : std::string(),
                       q ? q->GetResultText(c.IntIndex, c.IntIndex2) : std::string());
}

// A page without a record shows 0 here and not an empty cell, which agrees with ResultsCompare,
// where it counts as 0 too.
TFieldStatus ResultsText(const TURIItem& p, const TValueQuery&, std::string& v) {
    const auto task = ScrapRecordOf(p);
    IntToTextInto(task ? task->RulesResult.TotalCount : 0, v);
    return vlExists;
}

int ResultsCompare(const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
    const auto p = ScrapRecordOf(P), q = ScrapRecordOf(Q);
    return Cmp(p ? p->RulesResult.TotalCount : 0, q ? q->RulesResult.TotalCount : 0);
}

// A negative depth means that no depth is known. The number is written to v even then, and only
// the vlNA status tells the caller not to use it.
TFieldStatus LevelText(const TURIItem& p, const TValueQuery&, std::string& v) {
    const std::int32_t d = Counter(p).MinClickDepth();
    IntToTextInto(d, v);
    return d >= 0 ? vlExists : vlNA;
}

TFieldStatus IndexingText(const TURIItem& p, const TValueQuery& q, std::string& v) {
    if (q.forDisplay) {
        v.clear();  // the grid draws the state itself
        return vlExists;
    }
    switch (H(p).Indexing()) {
        // The only state that gives both a text and vlNA, so the status rather than the text shows
        // that nothing is known.
        case ndxNA:
            v.assign("n/a");
            return vlNA;
        case ndxIndexed:
            v.assign("+");
            return vlExists;
        case ndxNotIndexed:
            v.assign("-");
            return vlExists;
        default:
            v.assign("?");
            return vlExists;
    }
}

// Names set in the project data take precedence over the language messages for two of the states.
// Any state not listed reads as "OK".
TFieldStatus PRStatusText(const TURIItem& p, const TValueQuery&, std::string& v) {
    const TPageModel& m = ProjectData();
    switch (H(p).PageRankError()) {
        case prerrHanging:
            v = m.PRStatusHanging.empty() ? GetLangMsg("nameHanging") : m.PRStatusHanging;
            break;
        case prerrRedirect:
            v.assign("Redirect");
            break;
        case prerrNoLinks:
            v = m.PRStatusNoLinks.empty() ? GetLangMsg("nameNoLinks") : m.PRStatusNoLinks;
            break;
        default:
            v.assign("OK");
    }
    return vlExists;
}

// The text form answers vlExists with "n/a" for an unmeasured page, while the number form of the
// same row answers vlNA. A measured 0 is shown as a number.
TFieldStatus UniqText(const TURIItem& p, const TValueQuery&, std::string& v) {
    if (H(p).Uniq < 0)
        v.assign("n/a");
    else
        IntToTextInto(H(p).Uniq, v);
    return vlExists;
}

// Packs two independent bans into a sort key from 0 to 3: 0 for neither, 1 for the X-Robots one
// alone, 2 for the meta tag alone, 3 for both. Pages without a ban therefore have the lowest key.
int IndexabilityOf(const TURIHTML& p) {
    return (p.IsSetOnPageErrorFlag(issue::MetaNoIndex) ? 2 : 0) +
           (p.IsSetOptionFlag(optXRobotsNoIndex) ? 1 : 0);
}

// The guard avoids a division by zero for empty pages. The sort uses this fraction, for example
// 500 / 2000 = 0.25, and not the percentage in the cell, so pages that show the same percentage
// can still be put in order.
double TextRatio(const TURIHTML& p) {
    return p.Size < 1 ? 0.0 : static_cast<double>(p.CharCount) / static_cast<double>(p.Size);
}

// 0 stands for a page that was not checked. It is the lowest sort key, and LastCheckText turns it
// into an empty cell.
double IndexingDate(const TURIHTML& p) {
    return p.RareData() ? p.RareData()->IndexingCheckDate : 0;
}

TFieldStatus LastCheckText(const TURIItem& p, const TValueQuery&, std::string& v) {
    const double d = IndexingDate(H(p));
    if (d != 0)
        DateTimeToTextInto(d, v);
    else
        v.clear();
    return vlExists;
}

TFieldStatus PageRankText(const TURIItem& p, const TValueQuery&, std::string& v) {
    PageRankToTextInto(H(p).PageRank, v);
    return vlExists;
}

// The width is asked for only when a title exists; otherwise the answer is vlNA and v is not
// touched. The description works the same way.
TFieldStatus TitlePixelsText(const TURIItem& p, const TValueQuery&, std::string& v) {
    if (!H(p).MetaTitleSlot()) return vlNA;
    IntToTextInto(H(p).GetTitlePixelLen(), v);
    return vlExists;
}

TFieldStatus DescriptionPixelsText(const TURIItem& p, const TValueQuery&, std::string& v) {
    if (!H(p).MetaDescrSlot()) return vlNA;
    IntToTextInto(H(p).GetDescriptionPixelLen(), v);
    return vlExists;
}

// ---- the table

// No value of its own (the grid or another table shows it), or no key to sort by.
constexpr TFieldSpec::TText kNoText{};
constexpr TFieldSpec::TNumber kNoNumber{};
constexpr TFieldSpec::TSort kNoSort{};

// The row needs nothing but the ID, because the functions derive the heading level from it. It
// must therefore be one of the H1 to H6 text IDs.
constexpr TFieldSpec Heading(TFieldID id) {
    return {id,
            nullptr,
            kHeadingTextWidth,
            L,
            {S::HTML, HeadingText},
            kNoNumber,
            {S::HTML, T::GE, HeadingCompare}};
}
constexpr TFieldSpec HeadingLengthRow(TFieldID id) {
    return {id,
            nullptr,
            80,
            R,
            {S::HTML, HeadingLengthText},
            {S::HTML, HeadingLength},
            {S::HTML, T::GE, HeadingLengthCompare}};
}
// A page-speed value: text from the attached source; sorted by the metric rule.
constexpr TFieldSpec PageSpeedRow(TFieldID id, const char* caption) {
    // The metric values are not stored on the page, so the row offers neither a number nor a
    // comparison of its own, only the text that ExternalOrNA fetches.
    return {id, caption, 120, R, {S::HTML, ExternalOrNA}, kNoNumber, kNoSort};
}
// A column whose values come from elsewhere.
constexpr TFieldSpec Listed(TFieldID id, const char* caption, std::int32_t width, TAlignment align) {
    return {id, caption, width, align, kNoText, kNoNumber, kNoSort};
}

// A text read the same way for display and for sorting, on the pages of a scope.
template <auto Key>
constexpr TFieldSpec TextRow(TFieldID id, const char* caption, std::int32_t width, TAlignment align,
                             TFieldScope scope) {
    // A key that casts to a derived page type needs the scope of that type: the image rows pass
    // S::Image and the redirect row S::Redirect. With S::All such a key would read foreign memory.
    return {id, caption, width, align, {scope, ItemText<Key>}, kNoNumber, {scope, T::GE, ByText<Key>}};
}
template <auto Key>
constexpr TFieldSpec HTMLTextRow(TFieldID id, const char* caption, std::int32_t width, TAlignment align) {
    return {
        id, caption, width, align, {S::HTML, HTMLText<Key>}, kNoNumber, {S::HTML, T::GE, ByHTMLText<Key>}};
}
// A whole number of HTML pages: shown, filtered and sorted as it is.
template <auto Key>
constexpr TFieldSpec HTMLCountRow(TFieldID id, const char* caption, std::int32_t width, TAlignment align) {
    return {id,
            caption,
            width,
            align,
            {S::HTML, HTMLIntText<Key>},
            {S::HTML, HTMLInt<Key>},
            {S::HTML, T::GE, ByHTMLKey<Key>}};
}
// Milliseconds of HTML pages, shown as seconds.
template <auto Key>
constexpr TFieldSpec HTMLTimeRow(TFieldID id, const char* caption, std::int32_t width) {
    return {id,
            caption,
            width,
            R,
            {S::HTML, HTMLSecondsText<Key>},
            {S::HTML, HTMLInt<Key>},
            {S::HTML, T::GE, ByHTMLKey<Key>}};
}

// Lookup goes through the index below, so the rows may stand in any order, but FieldTable()
// exposes them in this one. An ID may appear only once and carries no display flag. Scopes are
// given separately for text, number and sort, so a column can be shown on more pages than it
// filters by. The robots flags row sorts on bits 30 and 31 of the on-page error bits alone.
constexpr TFieldSpec kRows[] = {
    // Text fields.
    {fidURL, "URL", 460, L, {S::All, URLText}, kNoNumber,
     {S::All, T::GE, [](const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
          return NaturalCompare(P.URL(), Q.URL());
      }}},
    TextRow<[](const TURIItem& p) { return ShownStatus(p); }>(fidStatus, "Status", 160, L, S::All),
    TextRow<[](const TURIItem& p) { return p.ContentType(); }>(fidContentType, "Content Type", 160, L, S::All),
    {fidTitle, "Title", 360, L, {S::HTML, MetaText<stIndexTitle>}, kNoNumber,
     {S::HTML, T::GE, MetaCompare<stIndexTitle>}},
    {fidDescription, "Description", 400, L, {S::HTML, MetaText<stIndexDescription>}, kNoNumber,
     {S::HTML, T::GE, MetaCompare<stIndexDescription>}},
    {fidKeywords, "Keywords", 300, L, {S::HTML, MetaText<stIndexKeywords>}, kNoNumber,
     {S::HTML, T::GE,
      ByHTMLText<[](const TURIHTML& p) { return p.GetStorageStringOrEmpty(stIndexKeywords); }>}},
    Heading(fidH1),
    Heading(fidH2),
    Heading(fidH3),
    Heading(fidH4),
    Heading(fidH5),
    Heading(fidH6),
    {fidLastChange, "Last change", 120, L, {S::All, LastChangeText}, kNoNumber,
     {S::All, T::GE, [](const TSortColumn&, const TURIItem& P, const TURIItem& Q) {
          return Cmp(P.LastModified - Q.LastModified, 0.0);
      }}},
    TextRow<[](const TURIItem& p) { return static_cast<const TURIImage&>(p).ImgAlt.view(); }>(
        fidImgAlt, "IMG alt", 120, L, S::Image),
    TextRow<[](const TURIItem& p) { return static_cast<const TURIImage&>(p).ImgTitle.view(); }>(
        fidImgTitle, "IMG title", 120, L, S::Image),
    {fidHrefLang, "HrefLang", 80, L, {S::HTML, RareText<&THTMLRareData::HrefLang>}, kNoNumber, kNoSort},
    {fidHrefLangURL, "HrefLang URL", 300, L, {S::HTML, RareText<&THTMLRareData::HrefLangURL>}, kNoNumber, kNoSort},
    TextRow<[](const TURIItem& p) { return static_cast<const TURIRedirect&>(p).LastRedirectURL(); }>(
        fidRedirectURL, "Redirect URL", 160, L, S::Redirect),
    HTMLTextRow<[](const TURIHTML& p) { return p.HashHTML(); }>(fidHTMLHash, "HTML Hash", 230, L),
    HTMLTextRow<[](const TURIHTML& p) { return p.MetaRobots(); }>(fidMetaRobots, "Meta Robots", 160, L),
    HTMLTextRow<[](const TURIHTML& p) { return p.MetaRobotsText(); }>(fidMetaRobotsText, "Meta Robots (text)", 300,
                                                                       L),
    {fidCanonical, "Canonical URL", 160, L, {S::HTML, CanonicalText}, kNoNumber, {S::HTML, T::GE, CanonicalCompare}},
    HTMLTextRow<[](const TURIHTML& p) { return p.PrevURL(); }>(fidPrev, "Prev", 160, L),
    HTMLTextRow<[](const TURIHTML& p) { return p.NextURL(); }>(fidNext, "Next", 160, L),
    HTMLTextRow<[](const TURIHTML& p) { return p.RefreshURL(); }>(fidRefresh, "Refresh", 160, C),
    {fidAlternateMedia, "Alternate Media", 80, L, {S::HTML, RareTriggerText<&THTMLRareData::AlternateMedia>},
     kNoNumber, kNoSort},
    {fidMediaURL, "Media URL", 300, L, {S::HTML, RareTriggerText<&THTMLRareData::AlternateMediaURL>}, kNoNumber,
     kNoSort},
    TextRow<[](const TURIItem& p) { return p.XRobots(); }>(fidXRobotsTag, "X-Robots Tag", 80, L, S::All),
    TextRow<[](const TURIItem& p) { return p.Server(); }>(fidServer, "Server", 80, L, S::All),
    {fidSource, "Source", 300, L, {S::All, SourceText}, kNoNumber,
     {S::SameType, T::GE, ByText<[](const TURIItem& p) { return p.SourceURL(); }>}},
    Listed(fidDestination, "nameDestination", 300, L),
    Listed(fidDomain, "nameDomain", 300, L),
    {fidContent, "Content", 300, L, {S::HTML, ContentText}, kNoNumber, kNoSort},
    Listed(fidAnchor, "nameAnchor", 300, L),
    Listed(fidLinkTo, "nameLinkTo", 300, L),
    {fidMatchedRobotsLine, "nameMatchedRobotsLine", 100, L, {S::All, RobotsLineText}, kNoNumber,
     {S::All, T::GE, ByText<RobotsLineOf>}},
    // The scraping column is named after its rule by the tab that shows it.
    {fidScrapResult, nullptr, 0, L, {S::HTML, ScrapResultText}, kNoNumber, {S::HTML, T::GE, ScrapResultCompare}},

    // Whole numbers.
    {fidRowNumber, "\xE2\x84\x96", 60, R, kNoText, kNoNumber,
     {S::All, T::GE, ByKey<[](const TURIItem& p) { return p.ID; }>}},
    {fidCode, "Response code", 80, C, {S::All, IntText<[](const TURIItem& p) { return p.Code; }>},
     {S::All, Int<[](const TURIItem& p) { return p.Code; }>},
     {S::All, T::GE, ByKey<[](const TURIItem& p) { return p.Code; }>}},
    {fidPageType, nullptr, 120, R, kNoText, kNoNumber,
     {S::All, T::GE, ByKey<[](const TURIItem& p) { return p.GetPageType(); }>}},
    {fidSize, "Size", 120, R,
     {S::All,
      [](const TURIItem& p, const TValueQuery&, std::string& v) {
          v = SizeToText(p.Size, ValueDecimalSeparator());
          return vlExists;
      }},
     {S::All, Int<[](const TURIItem& p) { return p.Size; }>},
     {S::All, T::GE, ByKey<[](const TURIItem& p) { return p.Size; }>}},
    HTMLCountRow<[](const TURIHTML& p) { return p.WordCount; }>(fidWordsCount, "Words count", 120, R),
    // The click depth, shown (and sorted by) wherever links give one: also for a redirect and a
    // fetch that failed; only HTML pages filter by it, as with the incoming links.
    {fidLevel, "Level", 80, R, {S::HTMLOrRedirect, LevelText},
     {S::HTML, HTMLIntOrNA<[](const TURIHTML& p) { return p.MinClickDepth(); }>},
     {S::Counter, T::GE, ByKey<[](const TURIItem& p) { return Counter(p).MinClickDepth(); }>}},
    HTMLTimeRow<[](const TURIHTML& p) { return p.TimeParse; }>(fidParsingTime, "Parsing time", 80),
    {fidResponseTime, "Response time", 120, R,
     {S::All,
      [](const TURIItem& p, const TValueQuery&, std::string& v) {
          MsToSecondsInto(p.TimeResponseMs, v);
          return vlExists;
      }},
     {S::All, Int<[](const TURIItem& p) { return p.TimeResponseMs; }>},
     {S::All, T::GE, ByKey<[](const TURIItem& p) { return p.TimeResponseMs; }>}},
    HTMLTimeRow<[](const TURIHTML& p) { return p.TimeLoad; }>(fidDownloadTime, "Download time", 120),
    HTMLCountRow<[](const TURIHTML& p) { return p.InternalLinks; }>(fidInternalLinks, "InternalLinks", 80, R),
    HTMLCountRow<[](const TURIHTML& p) { return p.ExternalLinks; }>(fidExternalLinks, "ExternalLinks", 80, R),
    // Sorts by the robots meta flags.
    {fidMetaRobotsFlags, nullptr, 120, R, kNoText, kNoNumber,
     {S::HTML, T::GE, ByHTMLKey<[](const TURIHTML& p) { return p.OnPageErrors() & 0xC0000000ull; }>}},
    {fidIndexing, "Indexing", 160, C, {S::HTML, IndexingText}, kNoNumber,
     {S::HTML, T::GE, ByHTMLKey<[](const TURIHTML& p) { return p.Indexing(); }>}},
    {fidPRStatus, "PR Status", 150, C, {S::HTML, PRStatusText},
     {S::HTML, HTMLInt<[](const TURIHTML& p) { return p.PageRankError(); }>},
     {S::HTML, T::GE, ByHTMLKey<[](const TURIHTML& p) { return p.PageRankError(); }>}},
    // Redirects count incoming links too, but only HTML pages filter by the number.
    {fidIncomingLinks, "IncomingLinks", 150, C,
     {S::HTMLOrRedirect, IntText<[](const TURIItem& p) { return Counter(p).IncomingIntLinks(); }>},
     {S::HTML, HTMLInt<[](const TURIHTML& p) { return p.IncomingIntLinks(); }>},
     {S::Counter, T::GE, ByKey<[](const TURIItem& p) { return Counter(p).IncomingIntLinks(); }>}},
    {fidAltLngCount, "AltLngCount", 150, C, {S::HTML, HTMLIntText<[](const TURIHTML& p) { return p.AltLngCount; }>},
     kNoNumber, {S::HTML, T::GE, ByHTMLKey<[](const TURIHTML& p) { return p.AltLngCount; }>}},
    Listed(fidLinksToDomain, "nameLinksToDomain", 150, R),
    HTMLCountRow<[](const TURIHTML& p) { return p.CharCount; }>(fidCharsCount, "nameCharsCount", 120, R),
    // -1: not checked, or a text too short to measure; no number to filter or sort by.
    {fidUniq, "nameUniq", 120, R, {S::HTML, UniqText}, {S::HTML, HTMLIntOrNA<[](const TURIHTML& p) { return p.Uniq; }>},
     {S::HTML, T::GE, ByHTMLKey<[](const TURIHTML& p) { return p.Uniq; }>}},
    PageSpeedRow(fidScore, "Score"),
    PageSpeedRow(fidFCP, "FCP"),
    PageSpeedRow(fidSI, "SI"),
    PageSpeedRow(fidLCP, "LCP"),
    PageSpeedRow(fidTTI, "TTI"),
    PageSpeedRow(fidTBT, "TBT"),
    PageSpeedRow(fidSizeHTML, "HTML"),
    PageSpeedRow(fidSizeCSS, "CSS"),
    PageSpeedRow(fidSizeJS, "JS"),
    PageSpeedRow(fidSizeImages, "Images"),
    PageSpeedRow(fidSizeFonts, "Fonts"),
    PageSpeedRow(fidSizeTotal, "Total"),
    {fidResults, "nameResults", 120, R, {S::HTML, ResultsText}, kNoNumber, {S::HTML, T::GE, ResultsCompare}},
    Listed(fidRep, "nameRep", 120, R),
    {fidIndexable, "nameIndexable", 200, R,
     {S::HTML, HTMLText<[](const TURIHTML& p) { return p.GetIndexabilityText(); }>}, kNoNumber,
     {S::HTML, T::GE, ByHTMLKey<IndexabilityOf>}},
    {fidTextHTMLRatio, "Text/HTML, %", 120, R,
     {S::HTML, HTMLIntText<[](const TURIHTML& p) { return p.TextHTMLRatioPercent(); }>},
     {S::HTML, HTMLInt<[](const TURIHTML& p) { return p.TextHTMLRatioPercent(); }>},
     {S::HTML, T::GE, ByHTMLKey<TextRatio>}},

    // Date.
    {fidLastCheck, "Last Check", 160, C, {S::HTML, LastCheckText}, kNoNumber, {S::HTML, T::GT, ByHTMLKey<IndexingDate>}},

    // Yes/no.
    {fidHTTPS, "HTTPS", 80, C, kNoText, kNoNumber,
     {S::All, T::GE, ByKey<[](const TURIItem& p) { return p.IsHTTP(); }>}},  // https first
    {fidInternalLink, "InternalLink", 80, C, kNoText, kNoNumber,
     {S::All, T::GE, ByKey<[](const TURIItem& p) { return !p.IsInternal(); }>}},  // internal first
    Listed(fidOpenInBrowser, "nameOpenBrws", 120, C),
    Listed(fidQuestion, "nameSimilarCaption", 120, C),
    Listed(fidNoFollow, "NoFollow", 120, C),

    // Lengths in characters.
    {fidURLLength, "URL length", 80, R, {S::All, IntText<[](const TURIItem& p) { return p.URLLength(); }>},
     {S::All, Int<[](const TURIItem& p) { return p.URLLength(); }>},
     {S::All, T::GE, ByKey<[](const TURIItem& p) { return Utf8Length(p.URL()); }>}},
    {fidTitleLength, "Title length", 80, R, {S::HTML, MetaLengthText<stIndexTitle>},
     {S::HTML, MetaLength<stIndexTitle>}, {S::HTML, T::GE, MetaLengthCompare<stIndexTitle>}},
    {fidDescriptionLength, "Description length", 80, R, {S::HTML, MetaLengthText<stIndexDescription>},
     {S::HTML, MetaLength<stIndexDescription>}, {S::HTML, T::GE, MetaLengthCompare<stIndexDescription>}},
    {fidKeywordsLength, "Keywords length", 80, R, {S::HTML, MetaLengthText<stIndexKeywords>},
     {S::HTML, MetaLength<stIndexKeywords>}, {S::HTML, T::GE, MetaLengthCompare<stIndexKeywords>}},
    HeadingLengthRow(fidH1Length),
    HeadingLengthRow(fidH1Length + 1),
    HeadingLengthRow(fidH1Length + 2),
    HeadingLengthRow(fidH1Length + 3),
    HeadingLengthRow(fidH1Length + 4),
    HeadingLengthRow(fidH6Length),

    // Real numbers.
    {fidPageRank, "Page Rank", 100, R, {S::HTML, PageRankText}, kNoNumber,
     {S::HTML, T::LT, ByHTMLKey<[](const TURIHTML& p) { return p.PageRank; }>}},
    {fidCLS, "CLS", 100, R, {S::HTML, ExternalOrNA}, kNoNumber, kNoSort},

    // Widths in pixels.
    {fidTitlePixels, "nameTitlePxLen", 100, R, {S::HTML, TitlePixelsText},
     {S::HTML, HTMLIntOrNA<[](const TURIHTML& p) { return p.GetTitlePixelLen(); }>},
     {S::HTML, T::LT, ByHTMLKey<[](const TURIHTML& p) { return p.GetTitlePixelLen(); }>}},
    {fidDescriptionPixels, "nameDescrPxLen", 100, R, {S::HTML, DescriptionPixelsText},
     {S::HTML, HTMLIntOrNA<[](const TURIHTML& p) { return p.GetDescriptionPixelLen(); }>},
     {S::HTML, T::LT, ByHTMLKey<[](const TURIHTML& p) { return p.GetDescriptionPixelLen(); }>}},
};

// Rows by ID: value types 0..7 times field numbers 0..127; 0 is no row, otherwise row + 1.
constexpr int kNumbers = 128;
using TRowIndex = std::array<std::uint8_t, 8 * kNumbers>;

// The value type picks a block of 128 slots and the field number the place in it: 0x10009 gives 1
// * 128 + 9 = 137, and 0x50009 gives 5 * 128 + 9 = 649. IDs with the display flag, such as
// 0x110009, exceed the limit and give -1, so they have to go through BaseFieldID first. The
// content-search ID is negative and has no slot either.
constexpr int SlotOf(TFieldID id) {
    if (id < 0 || id > 0x7FFFF) return -1;
    const TFieldID number = FieldNumber(id);
    // Without this test a large number would run into the block of the next type: type 1 with
    // number 200 would give 328, the slot of type 2 with number 72.
    if (number >= kNumbers) return -1;
    return static_cast<int>((FieldType(id) >> 16) * kNumbers + number);
}

constexpr TRowIndex BuildRowIndex() {
    // The index stores row + 1 in one byte, so the row count has to stay within what a byte can
    // hold.
    static_assert(std::size(kRows) < 255);
    TRowIndex index{};
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const int slot = SlotOf(kRows[i].id);
        // Compilation stops here when an ID does not fit the index or has two rows.
        if (slot < 0 || index[static_cast<std::size_t>(slot)] != 0)
            throw "field ID without a slot of its own";
        // Shifted by one so that the zeros the index starts with can mean "no row"; the first row
        // is stored as 1.
        index[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(i + 1);
    }
    return index;
}

// Being constexpr forces the whole build into compilation, so the throw above can only appear as a
// compile error. The index also needs no initialisation at start-up and can be used by other
// static initialisers.
constexpr TRowIndex kRowIndex = BuildRowIndex();

}  // namespace

// Returns null for an ID without a row, including IDs that still carry the display flag. For
// 0x10004 the slot is 132, which holds 1, so the result is kRows[0], the URL row. The pointer
// refers to static data and stays valid for the whole run.
const TFieldSpec* FindFieldSpec(TFieldID id) {
    const int slot = SlotOf(id);
    if (slot < 0) return nullptr;
    const std::uint8_t row = kRowIndex[static_cast<std::size_t>(slot)];
    return row ? &kRows[row - 1] : nullptr;
}

// A view of the static rows in their declared order; nothing is copied and the caller owns
// nothing.
std::span<const TFieldSpec> FieldTable() {
    return kRows;
}

// The type test must come before the cast in H(). Other page types, pages without a record and
// records no longer in the report all give false, so true means that a record was found and
// reports this rule as cut.
bool ScrapRuleCutOnPage(const TURIItem& page, int rule) {
    if (page.GetPageType() != ptHTML) return false;
    const THTMLRareData* r = H(page).RareData();
    if (!r || r->ScraperDataIndex < 0) return false;
    auto task = ProjectData().ScrapingReport.Get(r->ScraperDataIndex);
    return task && task->RuleCut(rule);
}

}  // namespace kes
