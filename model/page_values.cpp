#include "model/page_values.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "foundation/lang_msg.h"
#include "foundation/scraping_engine.h"
#include "foundation/text_helpers.h"
#include "model/compact_string.h"
#include "model/filter_rules.h"
#include "model/page_field.h"
#include "model/page_model.h"
#include "model/task_items.h"
#include "model/uri_item.h"
#include "platform/locale_info.h"

namespace kes {

namespace {

std::atomic<const IExternalPageValues*> gExternal{nullptr};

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
    std::size_t p = out.find('.');
    if (p != std::string::npos) out.replace(p, 1, sep);
}

int IndexOrFirst(std::int32_t fieldIndex) {
    return fieldIndex < 0 ? 0 : fieldIndex;
}

// ---- TURIItem

TFieldStatus ItemString(const TURIItem& p, TFieldID id, std::string& v) {
    switch (id) {
        case fidURL:
            THashedURL::RenderURLInto(p.CompressedURL(), v);
            return vlExists;
        case fidStatus:
            v = p.Status();
            return vlExists;
        case fidContentType:
            v = p.ContentType();
            return vlExists;
        case fidLastChange:
            if (p.LastModified <= 0) return vlMissing;
            DateTimeToTextInto(p.LastModified, v);
            return vlExists;
        case fidXRobotsTag:
            v = p.XRobots();
            return vlExists;
        case fidServer:
            v = p.Server();
            return vlExists;
        case fidSource:
            if (!p.SourcePage()) return vlNA;
            THashedURL::RenderURLInto(p.SourcePage()->CompressedURL(), v);
            return vlExists;
        case fidMatchedRobotsLine: {
            const IExternalPageValues* ext = ExternalPageValues();
            const std::vector<std::string>* lines = ext ? ext->NumberedRobotsLines() : nullptr;
            if (lines)
                v = p.RobotsMatchLineStr(*lines);
            else
                v.clear();
            return vlExists;
        }
        case fidCode:
            IntToTextInto(p.Code, v);
            return vlExists;
        case fidSize:
            v = SizeToText(p.Size, ValueDecimalSeparator());
            return vlExists;
        case fidResponseTime:
            MsToSecondsInto(p.TimeResponseMs, v);
            return vlExists;
        case fidURLLength:
            IntToTextInto(p.URLLength(), v);
            return vlExists;
        default:
            return vlNA;
    }
}

TFieldStatus ItemInt(const TURIItem& p, TFieldID id, std::int32_t& v) {
    switch (id) {
        case fidCode:
            v = p.Code;
            return vlExists;
        case fidSize:
            v = static_cast<std::int32_t>(p.Size);
            return vlExists;
        case fidResponseTime:
            v = p.TimeResponseMs;
            return vlExists;
        case fidURLLength:
            v = p.URLLength();
            return vlExists;
        default:
            return vlNA;
    }
}

TFieldStatus IncCounterString(const TURIItemIncCounter& p, TFieldID id, std::string& v) {
    if (id == fidIncomingLinks) {
        IntToTextInto(p.IncomingIntLinks(), v);
        return vlExists;
    }
    return ItemString(p, id, v);
}

TFieldStatus RedirectString(const TURIRedirect& p, TFieldID id, std::string& v) {
    if (id == fidRedirectURL) {
        v = p.LastRedirectURL();
        return vlExists;
    }
    return IncCounterString(p, id, v);
}

TFieldStatus ImageString(const TURIImage& p, TFieldID id, std::string& v) {
    if (id == fidImgAlt) {
        v = p.ImgAlt.view();
        return vlExists;
    }
    if (id == fidImgTitle) {
        v = p.ImgTitle.view();
        return vlExists;
    }
    return ItemString(p, id, v);
}

// ---- TURIHTML

TFieldStatus HeadingText(const TURIHTML& p, int level, std::int32_t fieldIndex, std::string& v) {
    std::string_view t;
    TFieldStatus st = HeadingEntry(p, level, IndexOrFirst(fieldIndex), t);
    if (level == 0 && st == vlMissing)
        v.clear();
    else if (st != vlNA)
        v.assign(t);
    return st;
}

TFieldStatus HeadingLengthText(const TURIHTML& p, int level, std::int32_t fieldIndex, std::string& v) {
    std::string_view t;
    TFieldStatus st = HeadingEntry(p, level, IndexOrFirst(fieldIndex), t);
    if (st == vlExists && !t.empty())
        IntToTextInto(static_cast<std::int64_t>(Utf8Length(t)), v);
    else
        v.clear();
    return st;
}

TFieldStatus ExternalOrNA(const TURIHTML& p, TFieldID id, std::string& v) {
    const IExternalPageValues* ext = ExternalPageValues();
    return ext ? ext->PageSpeed(p, id, v) : vlNA;
}

TFieldStatus HTMLString(const TURIHTML& p, TFieldID id, std::int32_t fieldIndex, std::string& v,
                        bool forDisplay, const TPageField* pf) {
    const TFieldID type = FieldType(id);
    if (type == ftText) {
        if (const int level = HeadingLevelOf(id); level >= 0) return HeadingText(p, level, fieldIndex, v);
        switch (id) {
            case fidTitle:
            case fidDescription: {
                const TStringHashSlot* s = id == fidTitle ? p.MetaTitleSlot() : p.MetaDescrSlot();
                if (!s) return vlMissing;
                v.assign(s->Key());
                return vlExists;
            }
            case fidKeywords:
                if (!p.KeyWordsSet()) return vlMissing;
                v.assign(p.RareData()->KeyWords.Value());
                return vlExists;
            case fidHrefLang:
                v.assign(p.RareData() ? std::string_view(p.RareData()->HrefLang) : std::string_view());
                return vlExists;
            case fidHrefLangURL:
                v.assign(p.RareData() ? std::string_view(p.RareData()->HrefLangURL) : std::string_view());
                return vlExists;
            case fidHTMLHash:
                v = p.HashHTML();
                return vlExists;
            case fidMetaRobots:
                v = p.MetaRobots();
                return vlExists;
            case fidMetaRobotsText:
                v = p.MetaRobotsText();
                return vlExists;
            case fidCanonical:
                THashedURL::RenderURLInto(p.CompressedCanonical(), v);
                return vlExists;
            case fidPrev:
                v.assign(p.PrevURL());
                return vlExists;
            case fidNext:
                v.assign(p.NextURL());
                return vlExists;
            case fidRefresh:
                v.assign(p.RefreshURL());
                return vlExists;
            case fidAlternateMedia:
            case fidMediaURL: {
                const THTMLRareData* r = p.RareData();
                const TStringWithTrigger* t = !r                        ? nullptr
                                              : id == fidAlternateMedia ? &r->AlternateMedia
                                                                        : &r->AlternateMediaURL;
                if (!t || !t->IsSet()) return vlMissing;
                v.assign(t->Value());
                return vlExists;
            }
            case fidContent: {
                const THTMLRareData* r = p.RareData();
                const TCustomSearchMatch* m = r ? r->MatchedCustomSearch.get() : nullptr;
                if (!m || (m->empty() && m->StoredText.empty())) return vlMissing;
                v = m->empty() ? m->StoredText : CustomSearchRules().ColumnText(*m);
                return vlExists;
            }
            case fidScrapResult: {
                // A page without a scraping report entry shows nothing.
                const THTMLRareData* r = p.RareData();
                if (!pf || !r || r->ScraperDataIndex < 0) return vlNA;
                auto task = ScrapingReport().Get(r->ScraperDataIndex);
                if (!task) return vlNA;
                v = task->GetResultText(pf->IntIndex(), pf->IntIndex2());
                return vlExists;
            }
            default:
                return IncCounterString(p, id, v);
        }
    }
    if (type == ftInt) {
        switch (id) {
            case fidWordsCount:
                IntToTextInto(p.WordCount, v);
                return vlExists;
            case fidLevel: {
                const std::int32_t d = p.MinClickDepth();
                IntToTextInto(d, v);
                return d >= 0 ? vlExists : vlNA;
            }
            case fidParsingTime:
                MsToSecondsInto(p.TimeParse, v);
                return vlExists;
            case fidDownloadTime:
                MsToSecondsInto(p.TimeLoad, v);
                return vlExists;
            case fidInternalLinks:
                IntToTextInto(p.InternalLinks, v);
                return vlExists;
            case fidExternalLinks:
                IntToTextInto(p.ExternalLinks, v);
                return vlExists;
            case fidIndexing:
                if (forDisplay) {
                    v.clear();  // the grid draws the state itself
                    return vlExists;
                }
                switch (p.Indexing()) {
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
            case fidPRStatus: {
                const TPageModel& m = PageModel();
                switch (p.PageRankError()) {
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
            case fidAltLngCount:
                IntToTextInto(p.AltLngCount, v);
                return vlExists;
            case fidCharsCount:
                IntToTextInto(p.CharCount, v);
                return vlExists;
            case fidUniq:
                if (p.Uniq < 0)
                    v.assign("n/a");
                else
                    IntToTextInto(p.Uniq, v);
                return vlExists;
            case fidScore:
            case fidFCP:
            case fidSI:
            case fidLCP:
            case fidTTI:
            case fidTBT:
            case fidSizeHTML:
            case fidSizeCSS:
            case fidSizeJS:
            case fidSizeImages:
            case fidSizeFonts:
            case fidSizeTotal:
                return ExternalOrNA(p, id, v);
            case fidResults: {
                const THTMLRareData* r = p.RareData();
                auto task =
                    r && r->ScraperDataIndex >= 0 ? ScrapingReport().Get(r->ScraperDataIndex) : nullptr;
                IntToTextInto(task ? task->RulesResult.TotalCount : 0, v);
                return vlExists;
            }
            case fidIndexable:
                v = p.GetIndexabilityText();
                return vlExists;
            case fidTextHTMLRatio:
                IntToTextInto(p.TextHTMLRatioPercent(), v);
                return vlExists;
            default:
                return IncCounterString(p, id, v);
        }
    }
    switch (id) {
        case fidLastCheck: {
            const double d = p.RareData() ? p.RareData()->IndexingCheckDate : 0;
            if (d != 0)
                DateTimeToTextInto(d, v);
            else
                v.clear();
            return vlExists;
        }
        case fidTitleLength:
        case fidDescriptionLength:
        case fidKeywordsLength: {
            std::string_view t;
            if (id == fidKeywordsLength) {
                if (p.KeyWordsSet()) t = p.RareData()->KeyWords.Value();
            } else if (const TStringHashSlot* s =
                           id == fidTitleLength ? p.MetaTitleSlot() : p.MetaDescrSlot()) {
                t = s->Key();
            }
            if (t.empty())
                v.clear();
            else
                IntToTextInto(static_cast<std::int64_t>(Utf8Length(t)), v);
            return vlExists;
        }
        case fidPageRank:
            PageRankToTextInto(p.PageRank, v);
            return vlExists;
        case fidCLS:
            return ExternalOrNA(p, id, v);
        case fidTitlePixels:
            if (!p.MetaTitleSlot()) return vlNA;
            IntToTextInto(p.GetTitlePixelLen(), v);
            return vlExists;
        case fidDescriptionPixels:
            if (!p.MetaDescrSlot()) return vlNA;
            IntToTextInto(p.GetDescriptionPixelLen(), v);
            return vlExists;
        default:
            if (type == ftLength)
                if (const int level = HeadingLevelOf(id); level >= 0)
                    return HeadingLengthText(p, level, fieldIndex, v);
            return IncCounterString(p, id, v);
    }
}

TFieldStatus HTMLInt(const TURIHTML& p, TFieldID id, std::int32_t fieldIndex, std::int32_t& v) {
    switch (id) {
        case fidWordsCount:
            v = p.WordCount;
            return vlExists;
        case fidParsingTime:
            v = p.TimeParse;
            return vlExists;
        case fidDownloadTime:
            v = p.TimeLoad;
            return vlExists;
        case fidInternalLinks:
            v = p.InternalLinks;
            return vlExists;
        case fidExternalLinks:
            v = p.ExternalLinks;
            return vlExists;
        case fidIncomingLinks:
            v = p.IncomingIntLinks();
            return vlExists;
        case fidCharsCount:
            v = p.CharCount;
            return vlExists;
        case fidUniq:
            // -1: not checked, or a text too short to measure; no number to filter or sort by.
            v = p.Uniq;
            return v >= 0 ? vlExists : vlNA;
        case fidTextHTMLRatio:
            v = p.TextHTMLRatioPercent();
            return vlExists;
        case fidLevel:
            v = p.MinClickDepth();
            return v >= 0 ? vlExists : vlNA;
        case fidPRStatus:
            v = static_cast<std::int32_t>(p.PageRankError());
            return vlExists;
        case fidTitleLength:
        case fidDescriptionLength:
        case fidKeywordsLength: {
            if (id == fidKeywordsLength) {
                if (!p.KeyWordsSet()) return vlMissing;
                v = static_cast<std::int32_t>(p.RareData()->KeyWords.Length());
                return vlExists;
            }
            const TStringHashSlot* s = id == fidTitleLength ? p.MetaTitleSlot() : p.MetaDescrSlot();
            if (!s) return vlMissing;
            v = static_cast<std::int32_t>(Utf8Length(s->Key()));
            return vlExists;
        }
        case fidTitlePixels:
            v = p.GetTitlePixelLen();
            return v >= 0 ? vlExists : vlNA;
        case fidDescriptionPixels:
            v = p.GetDescriptionPixelLen();
            return v >= 0 ? vlExists : vlNA;
        default:
            break;
    }
    if (FieldType(id) == ftLength)
        if (const int level = HeadingLevelOf(id); level >= 0) {
            std::string_view t;
            TFieldStatus st = HeadingEntry(p, level, IndexOrFirst(fieldIndex), t);
            v = st == vlNA ? -1 : static_cast<std::int32_t>(Utf8Length(t));
            if (level == 0 && st == vlMissing) v = -1;
            return vlExists;
        }
    if (FieldType(id) == ftPixels) return vlNA;
    return ItemInt(p, id, v);
}

TFieldStatus Dispatch(const TURIItem& page, TFieldID rawID, std::int32_t fieldIndex, std::string& v,
                      bool forDisplay, const TPageField* pf) {
    const TFieldID id = BaseFieldID(rawID);
    switch (page.GetPageType()) {
        case ptHTML:
            return HTMLString(static_cast<const TURIHTML&>(page), id, fieldIndex, v, forDisplay, pf);
        case ptRedirect:
            return RedirectString(static_cast<const TURIRedirect&>(page), id, v);
        case ptImage:
            return ImageString(static_cast<const TURIImage&>(page), id, v);
        default:
            return ItemString(page, id, v);
    }
}

}  // namespace

void SetExternalPageValues(const IExternalPageValues* source) {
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
    if (page.GetPageType() == ptHTML)
        return HTMLInt(static_cast<const TURIHTML&>(page), id, fieldIndex, value);
    return ItemInt(page, id, value);
}

int HeadingEntryCount(const TURIHTML& page, int level) {
    if (level == 0) return const_cast<TURIHTML&>(page).MetaH1().Count();
    if (level < 1 || level > 5 || !page.RareData()) return 0;
    return static_cast<int>(page.RareData()->MetaH25[static_cast<std::size_t>(level - 1)].Count());
}

void AddPageHeadingCounts(THeadingCounts& counts, const TURIItem* page) {
    if (counts[0] < 0) counts.fill(0);
    if (!page || page->GetPageType() != ptHTML) return;
    const auto& h = static_cast<const TURIHTML&>(*page);
    for (int level = 0; level < 6; ++level) {
        int& n = counts[static_cast<std::size_t>(level)];
        n = std::max(n, HeadingEntryCount(h, level));
    }
}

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
    if (std::isfinite(v) && v != 0) {
        char sig[32];
        std::snprintf(sig, sizeof sig, "%.3e", v);  // four significant digits
        v = std::strtod(sig, nullptr);
    }
    int n = std::snprintf(buf, sizeof buf, "%.6f", v);
    if (n < 0) n = 0;
    AssignWithSeparator(buf, static_cast<std::size_t>(std::min<int>(n, static_cast<int>(sizeof buf) - 1)),
                        out);
}

namespace {

// The user's time locale (LC_ALL, LC_TIME, LANG), or none when it is C, POSIX or unknown.
locale_t UserTimeLocale() {
    static const locale_t loc = [] {
        const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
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
