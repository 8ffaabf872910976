/*
 * Answers what a page holds for a field by finding the field in the spec table, checking that the
 * page's type is in the field's scope and calling the reader stored there; text and whole-number
 * answers have separate readers and scopes. The rest reads heading entries and turns numbers,
 * durations, ranks and dates into text in the caller's string. Two pieces of process-wide state
 * stand behind this: the attached external source, an atomic pointer, and the decimal separator, a
 * plain string that must not change while another thread formats.
 */
#include "model/page_values.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "model/field_table.h"
#include "model/page_field.h"
#include "model/uri_item.h"
#include "platform/locale_info.h"

namespace kes {

namespace {

std::atomic<const IExternalPageValues*> gExternal{nullptr};

// Filled from the locale on first use and handed out by reference, so the setter below changes the
// very string the formatters read. An empty locale answer becomes ".".
std::string& DecimalSeparatorStore() {
    static std::string sep = [] {
        std::string s = LocaleDecimalSeparator();
        return s.empty() ? std::string(".") : s;
    }();
    return sep;
}

// The number text with its "." replaced by the locale's separator.
void AssignWithSeparator(const char* buf, std::size_t n, std::string& out) {
    out.assign(buf, n);
    const std::string& sep = ValueDecimalSeparator();
    if (sep == ".") return;
    // Replaces the first "." alone, which is enough because the formats used here print at most
    // one. With "," as separator "1.234" becomes "1,234"; a text without a point, such as "inf",
    // stays as it is.
    std::size_t p = out.find('.');
    if (p != std::string::npos) out.replace(p, 1, sep);
}

bool InScope(TFieldScope scope, const TURIItem& page) {
    switch (scope) {
        case TFieldScope::All:
            return true;
        case TFieldScope::HTML:
            return page.GetPageType() == ptHTML;
        case TFieldScope::Image:
            return page.GetPageType() == ptImage;
        case TFieldScope::Redirect:
            return page.GetPageType() == ptRedirect;
        case TFieldScope::HTMLOrRedirect:
            return CountsIncomingLinks(page);
        default:
            return false;  // sorting scopes name no values
    }
}

// Both text overloads end here. On an unknown field, a field without a text reader or a page out
// of scope, v keeps its former content, so callers must look at the status before using the text.
// pf is null when the caller had only an ID.
TFieldStatus Dispatch(const TURIItem& page, TFieldID rawID, std::int32_t fieldIndex, std::string& v,
                      bool forDisplay, const TPageField* pf) {
    const TFieldID id = BaseFieldID(rawID);
    const TFieldSpec* spec = FindFieldSpec(id);
    if (!spec || !spec->text.read || !InScope(spec->text.scope, page)) return vlNA;
    return spec->text.read(page, TValueQuery{id, fieldIndex, forDisplay, pf}, v);
}

}  // namespace

void SetExternalPageValues(const IExternalPageValues* source) {
    // Pairs with the acquire load below: a thread that sees the new pointer also sees the object
    // as it was set up before. Detaching does not wait for threads that already took the pointer,
    // so the source must outlive their use.
    gExternal.store(source, std::memory_order_release);
}
const IExternalPageValues* ExternalPageValues() {
    return gExternal.load(std::memory_order_acquire);
}

TFieldStatus GetPropertyAsString(const TURIItem& page, const TPageField& pf, std::string& value,
                                 bool forDisplay) {
    return Dispatch(page, pf.FieldID(), pf.FieldIndex(), value, forDisplay, &pf);
}

TFieldStatus GetPropertyAsString(const TURIItem& page, TFieldID id, std::int32_t fieldIndex,
                                 std::string& value, bool forDisplay) {
    return Dispatch(page, id, fieldIndex, value, forDisplay, nullptr);
}

TFieldStatus GetIntProperty(const TURIItem& page, const TPageField& pf, std::int32_t& value) {
    return GetIntProperty(page, pf.FieldID(), pf.FieldIndex(), value);
}

TFieldStatus GetIntProperty(const TURIItem& page, TFieldID rawID, std::int32_t fieldIndex,
                            std::int32_t& value) {
    const TFieldID id = BaseFieldID(rawID);
    const TFieldSpec* spec = FindFieldSpec(id);
    if (!spec || !spec->number.read || !InScope(spec->number.scope, page)) return vlNA;
    return spec->number.read(page, TValueQuery{id, fieldIndex, false, nullptr}, value);
}

int HeadingEntryCount(const TURIHTML& page, int level) {
    if (level == 0) return const_cast<TURIHTML&>(page).MetaH1().Count();
    if (level < 1 || level > 5 || !page.RareData()) return 0;
    // H2 to H6 lie at level - 1 in the rare block: level 3 (H4) reads MetaH25[2]. A page without
    // that block has none.
    return static_cast<int>(page.RareData()->MetaH25[static_cast<std::size_t>(level - 1)].Count());
}

void AddPageHeadingCounts(THeadingCounts& counts, const TURIItem* page) {
    // The first call makes the counts zeros even when its page is null or not HTML, so a set of
    // images alone gives 0 and not -1.
    if (counts[0] < 0) counts.fill(0);
    if (!page || page->GetPageType() != ptHTML) return;
    const auto& h = static_cast<const TURIHTML&>(*page);
    for (int level = 0; level < 6; ++level) {
        int& n = counts[static_cast<std::size_t>(level)];
        n = std::max(n, HeadingEntryCount(h, level));
    }
}

// The text is a view into the page's own storage and lasts no longer than the heading it came
// from. A bad index answers vlMissing for H1 but vlNA for the other levels.
TFieldStatus HeadingEntry(const TURIHTML& page, int level, int index, std::string_view& text) {
    text = {};
    if (level == 0) {
        // Reading only; the container's accessor is not const.
        THashedHContainer& h1 = const_cast<TURIHTML&>(page).MetaH1();
        if (index < 0 || index >= h1.Count()) return vlMissing;
        text = h1.Slot(index)->Key();
        return vlExists;
    }
    if (level < 1 || level > 5 || !page.RareData() || index < 0) return vlNA;
    const auto& list = page.RareData()->MetaH25[static_cast<std::size_t>(level - 1)];
    if (static_cast<std::size_t>(index) >= list.Count()) return vlNA;
    const TStringWithTrigger& e = list[static_cast<std::size_t>(index)];
    text = e.Value();
    return e.IsSet() ? vlExists : vlMissing;
}

// ---- formats

const std::string& ValueDecimalSeparator() {
    return DecimalSeparatorStore();
}
void SetValueDecimalSeparator(std::string_view sep) {
    DecimalSeparatorStore().assign(sep.empty() ? "." : sep);
}

void IntToTextInto(std::int64_t v, std::string& out) {
    // The longest value, "-9223372036854775808", takes 20 characters, so the conversion cannot run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.assign(buf, static_cast<std::size_t>(r.ptr - buf));
}

void MsToSecondsInto(std::int32_t ms, std::string& out) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%.3f", ms / 1000.0);
    AssignWithSeparator(buf, static_cast<std::size_t>(n), out);
}

void PageRankToTextInto(double pr, std::string& out) {
    char buf[64];
    double v = pr;
    // Rounds by printing and reading back: 0.123456 becomes "1.235e-01", then 0.1235, and is shown
    // as "0.123500". Zero and non-finite values skip this.
    if (std::isfinite(v) && v != 0) {
        char sig[32];
        std::snprintf(sig, sizeof sig, "%.3e", v);  // four significant digits
        v = std::strtod(sig, nullptr);
    }
    int n = std::snprintf(buf, sizeof buf, "%.6f", v);
    if (n < 0) n = 0;
    // snprintf returns the length it would have needed, which for a huge value exceeds the buffer;
    // the cap keeps the copy inside it.
    AssignWithSeparator(buf, static_cast<std::size_t>(std::min<int>(n, static_cast<int>(sizeof buf) - 1)),
                        out);
}

namespace {

// The user's time locale (LC_ALL, LC_TIME, LANG), or none when it is C, POSIX or unknown.
locale_t UserTimeLocale() {
    static const locale_t loc = [] {
        const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
        // The first variable that is set decides, so LC_ALL=C ends the search even when LANG names
        // a real locale. An unknown name makes newlocale return null, which gives the ISO format
        // below.
        for (const char* n : names) {
            const char* v = std::getenv(n);
            if (!v || !*v) continue;
            std::string s(v);
            if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return static_cast<locale_t>(nullptr);
            return newlocale(LC_TIME_MASK, s.c_str(), static_cast<locale_t>(nullptr));
        }
        return static_cast<locale_t>(nullptr);
    }();
    return loc;
}

}  // namespace

void DateTimeToTextInto(double dt, std::string& out) {
    // Days since 1899-12-30; 25569 is 1970-01-01.
    if (!std::isfinite(dt) || dt < -693593 || dt > 2958466) {
        out.clear();
        return;
    }
    // Rounded to whole seconds because a day fraction is seldom exact in binary and cutting it
    // could show a second too few. 25570.5 gives 129600, which is 1970-01-02 12:00:00. The value
    // is wall-clock time already, hence gmtime_r and no zone shift.
    const double secs = std::nearbyint((dt - 25569.0) * 86400.0);
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) {
        out.clear();
        return;
    }
    const bool midnight = tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0;
    char buf[96];
    std::size_t n;
    if (locale_t loc = UserTimeLocale())
        n = strftime_l(buf, sizeof buf, midnight ? "%x" : "%x %X", &tm, loc);
    else
        n = std::strftime(buf, sizeof buf, midnight ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S", &tm);
    out.assign(buf, n);
}

}  // namespace kes
