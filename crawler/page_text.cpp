/*
 * Cuts script elements out of a page body as byte ranges, reading the ".js" files they name on the
 * way, and separately counts words, runs a crawl's content search and passes pages to the scraping
 * handler. The cutters share one path: a scan finds each element's range and sources, then the
 * text between the ranges is copied. The content search is compiled once with PCRE2 and only read
 * afterwards, so threads can share it. The scraping handler is global state, kept behind a mutex.
 */
#include "crawler/page_text.h"

// Must come before pcre2.h, which maps its function names by this width; 8 fits the UTF-8 bytes
// searched here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <bit>
#include <mutex>

#include "foundation/url_functions.h"
#include "model/filter_rules.h"
#include "platform/ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kes {

namespace {

// Only s is folded, so lower must already be lower case.
bool EqualsLower(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (LowerAscii(s[i]) != lower[i]) return false;
    return true;
}

// The blanks of HTML; '\v' is not among them, unlike in the parser's shared IsBlank.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

constexpr std::size_t npos = std::string_view::npos;

// One script element: its inclusive range, whether it closed itself, where its tag's '>' is.
struct TScriptBlock {
    std::size_t Start = npos;
    std::size_t End = npos;
    std::size_t TagEnd = npos;
    bool SelfClosing = false;
};

// The next script element at or after from; Start is npos when there is none (or its end
// tag is missing, which leaves that element and everything after it in the text).
TScriptBlock NextScriptBlock(std::string_view s, std::size_t from) {
    TScriptBlock b;
    const std::size_t start = FindScriptOpen(s, from);
    if (start == npos) return b;
    const std::size_t g = s.find('>', start + 7);
    if (g != npos && s[g - 1] == '/') {
        b.Start = start;
        b.End = g;
        b.TagEnd = g;
        b.SelfClosing = true;
        return b;
    }
    const std::size_t c = FindScriptClose(s, start + 7);
    if (c == npos) return b;
    b.Start = start;
    // FindScriptClose gives the '<' and "</script>" has nine characters: for c = 20 the inclusive
    // end is 28, its '>'.
    b.End = c + 8;
    b.TagEnd = g;
    return b;
}

}  // namespace

std::size_t FindScriptOpen(std::string_view s, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    // Every body goes through here before it is read: '<' followed by 's' or 'S' is looked
    // for sixteen positions at a time, so most tags are passed over without a look.
    const char* p = s.data();
    // The second load reads one byte beyond the first sixteen, hence 17 bytes left. Testing i
    // against the size first keeps the subtraction from wrapping when from lies past the end.
    for (; i < s.size() && s.size() - i >= 17; i += 16) {
        const __m128i lt =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), _mm_set1_epi8('<'));
        // Setting bit 0x20 turns 'S' into 's' and no other byte into it, so both cases are caught
        // by one comparison.
        const __m128i next =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1)), _mm_set1_epi8(0x20));
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(lt)) &
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, _mm_set1_epi8('s'))));
        for (; m; m &= m - 1) {
            const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(m));
            if (s.size() - k - 1 >= 6 && EqualsLower(s.substr(k + 1, 6), "script")) return k;
        }
    }
#endif
    while (true) {
        i = s.find('<', i);
        // With fewer than six characters after this '<', a later one has even less room.
        if (i == npos || s.size() - i - 1 < 6) return npos;
        if (EqualsLower(s.substr(i + 1, 6), "script")) return i;
        ++i;
    }
}

std::size_t FindScriptClose(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (true) {
        i = s.find("</", i);
        // The whole "</script>" must fit; an end tag that closes the body counts too.
        if (i == npos || s.size() - i - 1 < 8) return npos;
        if (EqualsLower(s.substr(i + 2, 7), "script>")) return i;
        // Steps over just "</", so in "</</script>" the end tag at offset 2 is still found.
        i += 2;
    }
}

namespace {

void AppendKeptText(std::string_view s, const TTextRanges& ranges, std::string& out) {
    out.reserve(out.size() + s.size());
    std::size_t pos = 0;
    for (const auto& [start, end] : ranges) {
        if (start > pos) out.append(s.substr(pos, start - pos));
        // The maximum keeps pos from moving back when a range lies inside an earlier one. For
        // "abXXcd" and the range (2, 3), "ab" is copied, pos becomes 4 and "cd" follows.
        pos = std::max(pos, end + 1);
    }
    if (pos < s.size()) out.append(s.substr(pos));
}

// The script elements of s as ranges; their ".js" sources go to sources when given.
void FindScriptBlocks(std::string_view s, std::vector<std::string>* sources, TTextRanges& ranges) {
    std::size_t from = 0;
    std::string attrs;
    while (true) {
        const TScriptBlock b = NextScriptBlock(s, from);
        if (b.Start == npos) break;
        if (sources) {
            const std::size_t attrsEnd = b.SelfClosing ? b.TagEnd - 1 : b.TagEnd;
            attrs.clear();
            if (attrsEnd != npos && attrsEnd > b.Start + 7)
                for (char c : s.substr(b.Start + 7, attrsEnd - b.Start - 7)) attrs.push_back(LowerAscii(c));
            // The lower-case copy serves only this test; the sources are read from s, so their
            // case is kept. An element without attributes is not searched at all.
            const bool collect = !attrs.empty() && attrs.find("text/template") == npos &&
                                 attrs.find("application/ld+json") == npos;
            // The piece has End - Start - 9 characters, so this bound leaves at least one and
            // keeps the unsigned length from wrapping. In <script src="a.js"/> End is 19 and the
            // piece stops at 16, before the closing quote; CollectScriptSources lets an unclosed
            // value run to the end and still gets a.js.
            if (collect && b.End >= b.Start + 10) {
                // From just after "<script" to three characters before the range's end.
                CollectScriptSources(s.substr(b.Start + 7, b.End - 3 - (b.Start + 7) + 1), *sources);
            }
        }
        ranges.emplace_back(b.Start, b.End);
        from = b.End + 1;
    }
}

}  // namespace

std::string RemoveTextRanges(std::string_view s, const TTextRanges& ranges) {
    std::string out;
    AppendKeptText(s, ranges, out);
    return out;
}

std::string RemoveScriptBlocks(std::string_view s) {
    TTextRanges ranges;
    FindScriptBlocks(s, nullptr, ranges);
    return RemoveTextRanges(s, ranges);
}

std::string ExtractScriptBlocks(std::string_view s, std::vector<std::string>& sources) {
    TTextRanges ranges;
    FindScriptBlocks(s, &sources, ranges);
    return RemoveTextRanges(s, ranges);
}

std::string_view CutScriptBlocks(std::string_view s, std::string& storage,
                                 std::vector<std::string>* sources) {
    TTextRanges ranges;
    FindScriptBlocks(s, sources, ranges);
    // Nothing to cut: storage is left as it was. Otherwise the result views storage and lasts only
    // until that changes; s must not point into storage, which is cleared before s is read.
    if (ranges.empty()) return s;
    storage.clear();
    AppendKeptText(s, ranges, storage);
    return storage;
}

// Takes only a lower-case src directly followed by '='. Sources are appended without a duplicate
// test, and each path moves a past the match, so the loop ends.
void CollectScriptSources(std::string_view t, std::vector<std::string>& sources) {
    std::size_t a = 0;
    while (a + 1 < t.size()) {
        const std::size_t p = t.find("src", a);
        if (p == npos) return;
        if (p > 0 && !IsBlank(t[p - 1])) {  // "data-src" and the like
            a = p + 4;
            continue;
        }
        if (p + 3 >= t.size() || t[p + 3] != '=') {
            a = p + 5;
            continue;
        }
        std::size_t v = p + 4;
        while (v < t.size() && IsBlank(t[v])) ++v;
        std::size_t e = v;
        if (v < t.size() && (t[v] == '"' || t[v] == '\'')) {
            // A quoted value runs to its quote; blanks around it are trimmed as browsers do.
            const char q = t[v++];
            e = t.find(q, v);
            if (e == npos) e = t.size();
        } else {
            while (e < t.size() && !IsBlank(t[e]) && t[e] != '>') ++e;
        }
        std::string value = CleanURLAttribute(std::string(t.substr(v, e - v)));
        // ".js" may stand anywhere in the value, so "a.js?v=2" counts too.
        if (!value.empty() && value.find(".js") != npos) sources.push_back(std::move(value));
        a = e + 1;
    }
}

int CountWords(std::string_view t) {
    return CountDelimitedWords(t, " \t\r\n\f");
}

int CountDelimitedWords(std::string_view t, std::string_view delimiters) {
    bool isDelimiter[256] = {};
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    // Delimiters are single bytes, so they should be ASCII when the text is UTF-8.
    for (char c : delimiters) isDelimiter[static_cast<unsigned char>(c)] = true;
    int count = 0;
    bool inWord = false;
    for (char c : t) {
        const bool d = isDelimiter[static_cast<unsigned char>(c)];
        // Counted on a word's first byte, so the last word needs no delimiter after it: "one, two"
        // with kPageWordDelimiters gives 2.
        if (!d && !inWord) ++count;
        inWord = !d;
    }
    return count;
}

// Owns one compiled pattern; Code stays null for an empty pattern or one PCRE2 refused.
struct TContentSearcher::TCompiled {
    pcre2_code* Code = nullptr;
    ~TCompiled() {
        if (Code) pcre2_code_free(Code);
    }
};

TContentSearcher::TContentSearcher(std::vector<TContentSearchRule> rules, bool andMode)
    : rules_(std::move(rules)), andMode_(andMode) {
    for (const TContentSearchRule& r : rules_) {
        auto c = std::make_unique<TCompiled>();
        if (!r.StringPattern.empty()) {
            int err = 0;
            PCRE2_SIZE errOffset = 0;
            // A literal search, case-folded by Unicode rules; a pattern that is not valid UTF-8
            // compiles to nothing and never occurs.
            c->Code =
                pcre2_compile(reinterpret_cast<PCRE2_SPTR>(r.StringPattern.data()), r.StringPattern.size(),
                              PCRE2_LITERAL | PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err,
                              &errOffset, nullptr);
            // The result can be ignored: without JIT code pcre2_match falls back to its
            // interpreter.
            if (c->Code) pcre2_jit_compile(c->Code, PCRE2_JIT_COMPLETE);
        }
        // Pushed even without code, so that compiled_[i] belongs to rules_[i].
        compiled_.push_back(std::move(c));
    }
}

// Defined here, as destroying the unique_ptrs in compiled_ needs the complete TCompiled, which the
// header only declares.
TContentSearcher::TContentSearcher() = default;
TContentSearcher::~TContentSearcher() = default;

bool TContentSearcher::Match(std::string_view text, std::vector<std::uint8_t>& matched) const {
    matched.clear();
    if (rules_.empty()) return false;
    // A search writes to its match data, so each call makes its own and threads share just the
    // compiled code.
    pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
    auto occurs = [&](std::size_t i) {
        const pcre2_code* code = compiled_[i]->Code;
        if (!code) return false;  // an empty pattern occurs nowhere
        return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, nullptr) >=
               0;
    };
    bool result = false;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        bool m = occurs(i);
        // A rule whose pattern has no code therefore matches when it is NotContains.
        if (rules_[i].NotContains) m = !m;
        if (m) matched.push_back(static_cast<std::uint8_t>(i));
        // In OR mode with rules 0 and 1 both matching, rule 1 is still tried: matched becomes {0,
        // 1} and rule 2 is not looked at. In AND mode a miss on rule 0 likewise ends the search
        // only after rule 1.
        if (i == 0) {
            result = m;
        } else if (andMode_) {
            result = result && m;
        } else {
            result = result || m;
        }
        // Rule 0 only sets the start value; the joining stops from rule 1 on.
        if (i > 0 && result != andMode_) break;
    }
    pcre2_match_data_free(md);
    return result;
}

// The patterns are copied, so later changes to rules don't reach the searcher. Callers test for
// null before CheckCustomSearch, which takes a reference.
std::shared_ptr<const TContentSearcher> CompileContentSearch(const TFilterRules& rules) {
    if (rules.Count() == 0) return nullptr;
    std::vector<TContentSearchRule> list;
    list.reserve(static_cast<std::size_t>(rules.Count()));
    for (int i = 0; i < rules.Count(); ++i)
        list.push_back({rules[i].StringPattern(), rules[i].StringMatchMode() == flrStrNotContains});
    return std::make_shared<const TContentSearcher>(std::move(list), rules.CompareMode() == cmpAND);
}

bool CheckCustomSearch(std::string_view pageSource, const TContentSearcher& rules,
                       std::vector<std::uint8_t>& matched) {
    matched.clear();
    if (rules.Empty()) return false;
    return rules.Match(pageSource, matched);
}

namespace {
std::mutex gScrapMutex;
std::shared_ptr<const TScrapDataHandler> gScrapHandler;
}  // namespace

void SetScrapDataHandler(TScrapDataHandler handler) {
    // An empty handler becomes null, which uninstalls the present one.
    auto h = handler ? std::make_shared<const TScrapDataHandler>(std::move(handler)) : nullptr;
    std::lock_guard<std::mutex> lock(gScrapMutex);
    gScrapHandler = std::move(h);
}

int ScrapData(const TScrapPageInput& page) {
    // This copy keeps the handler alive while it runs, even if another replaces it. The call is
    // made outside the lock, so calls from several threads may overlap.
    std::shared_ptr<const TScrapDataHandler> h;
    {
        std::lock_guard<std::mutex> lock(gScrapMutex);
        h = gScrapHandler;
    }
    return h ? (*h)(page) : -1;
}

}  // namespace kes
