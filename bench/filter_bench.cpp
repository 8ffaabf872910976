// Refilter of one million HTML pages by user filter conditions on one core: a text rule on
// the title, a heading rule, a number rule and the quick filter over a tab's columns. Prints
// the time per refilter and per page.
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/filter_rules.h"
#include "model/page_field.h"
#include "model/page_model.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/uri_item.h"

using namespace kes;

namespace {

constexpr int kPages = 1'000'000;

const char* kWords[] = {"cheap", "flights",  "hotel",   "offer",   "travel",  "guide", "best",
                        "city",  "review",   "Москва",  "weekend", "summer",  "deals", "family",
                        "beach", "mountain", "tickets", "online",  "booking", "price"};

// Joins n random words with single spaces and makes the first letter a capital.
std::string Words(std::mt19937& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[rng() % std::size(kWords)];
    }
    // Subtracting 32 turns an ASCII small letter into its capital, 'c' (99) into 'C' (67). The
    // first byte of a Cyrillic word is outside a to z and stays, so the UTF-8 text is not broken.
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s;
}

// Runs f once, stores its result in matched and returns the time in milliseconds.
template <class F>
double TimeMs(F&& f, int& matched) {
    auto t0 = std::chrono::steady_clock::now();
    matched = f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    TPageModel::Options opt;
    opt.startMetaDataPusher = false;
    TProjectData model(opt);
    model.SetCurrentProjectDomain("example.com", false);

    // The constant seed builds the same pages every time, so the match counts can be compared
    // between runs.
    std::mt19937 rng(42);
    std::vector<std::unique_ptr<TURIHTML>> pages;
    pages.reserve(kPages);
    std::printf("building %d pages...\n", kPages);
    for (int i = 0; i < kPages; ++i) {
        std::string url = "https://example.com/catalogue/section-" + std::to_string(i % 977) + "/item-" +
                          std::to_string(i) + "-" + Words(rng, 2) + ".html";
        // The words come with spaces between them; dashes make them one path segment.
        for (char& c : url)
            if (c == ' ') c = '-';
        auto p = std::make_unique<TURIHTML>(url);
        p->Code = 200;
        p->WordCount = static_cast<std::int32_t>(rng() % 3000);
        TStringWithTrigger t;
        t.SetValue(Words(rng, 6 + static_cast<int>(rng() % 5)) + " " + std::to_string(i));
        p->SetMetaStringLocked(stIndexTitle, t);
        TStringWithTrigger d;
        d.SetValue(Words(rng, 18));
        p->SetMetaStringLocked(stIndexDescription, d);
        p->SetHStringLocked(0, Words(rng, 4));
        pages.push_back(std::move(p));
    }

    // These seven fields go to every Match call and are the columns the quick filter's label
    // speaks of.
    TPageFieldList cols;
    cols.Add({fidRowNumber, fidURL, fidCode, fidTitleMeta, fidDescriptionMeta, fidH1Meta, fidWordsCount});

    // Matches every page in a plain loop on the calling thread, without going through the page
    // store.
    auto refilter = [&](const TFilterRules& f) {
        int n = 0;
        for (const auto& p : pages) n += f.Match(*p, cols) ? 1 : 0;
        return n;
    };
    auto report = [&](const char* what, const TFilterRules& f) {
        int matched = 0;
        refilter(f);  // warm
        // Starts above any real time, so the first run always replaces it. The best of three is
        // kept because other load on the machine can only make a run slower.
        double best = 1e300;
        for (int r = 0; r < 3; ++r) best = std::min(best, TimeMs([&] { return refilter(f); }, matched));
        // Milliseconds times 1e6 are nanoseconds: 250 ms over 1,000,000 pages print as 250 ns per
        // page.
        std::printf("%-44s %8.1f ms  %6.1f ns/page  (%d matched)\n", what, best, best * 1e6 / kPages,
                    matched);
    };

    {
        TFilterRules f;
        f.SetFilterMode({fltRules});
        TFilterRule& r = *f.Add();
        r.SetFieldID(fidTitle);
        r.SetStringMatchMode(flrStrContains);
        // The titles contain "offer", or "Offer" as their first word, but never "OFFER", so the
        // printed count shows whether case is ignored.
        r.SetStringPattern("OFFER");
        report("title contains \"OFFER\"", f);
        // Only the pattern changes; the rule keeps its field and match mode from above.
        r.SetStringPattern("москва");
        report("title contains \"москва\" (non-ASCII)", f);
    }
    {
        TFilterRules f;
        f.SetFilterMode({fltRules});
        TFilterRule& r = *f.Add();
        r.SetFieldID(fidH1);
        r.SetStringMatchMode(flrStrBegins);
        r.SetStringPattern("cheap");
        report("H1 begins with \"cheap\"", f);
    }
    {
        TFilterRules f;
        f.SetFilterMode({fltRules});
        f.SetCompareMode(cmpAND);
        TFilterRule& a = *f.Add();
        a.SetFieldID(fidWordsCount);
        a.SetIntMatchMode(flrIntMore);
        // Word counts run from 0 to 2999, so about half of the pages pass this condition.
        a.SetIntValue(1500);
        TFilterRule& b = *f.Add();
        b.SetFieldID(fidURL);
        b.SetStringMatchMode(flrStrContains);
        // The slash keeps sections such as 123 out. Section numbers are i % 977, so 1,024 of the
        // million pages have this one.
        b.SetStringPattern("section-12/");
        report("words > 1500 AND URL contains", f);
    }
    {
        TFilterRules f;
        // A text found nowhere gives no column a match to stop at, which makes this the costly
        // case.
        f.SetQuickFilter("nothing-matches-this");
        report("quick filter over 7 columns (no match)", f);
    }
    return 0;
}
