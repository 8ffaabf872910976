#pragma once
// Pages for grids and trees: a mix of kinds, codes and texts, added to a page store the way a
// crawl adds them (under the store's write lock).
#include <memory>
#include <string>

#include "model/page_store.h"
#include "model/string_containers.h"
#include "model/uri_item.h"

namespace kes::test {

inline void SetMeta(TURIHTML& p, TMetaIndex i, const std::string& text) {
    TStringWithTrigger s;
    s.SetValue(text);
    p.SetMetaStringLocked(i, s);
}

// Page n of a sample site: every 7th an image, every 11th a 404, every 13th a redirect; HTML
// pages carry a title and a heading.
inline std::unique_ptr<TURIItem> SamplePage(int n, const std::string& host = "https://example.com") {
    std::unique_ptr<TURIItem> p;
    const std::string url =
        host + "/section" + std::to_string(n % 10) + "/page-" + std::to_string(n) + ".html";
    if (n % 7 == 3) {
        p = std::make_unique<TURIImage>(host + "/img/picture-" + std::to_string(n) + ".png");
        p->Code = 200;
        p->SetContentType("image/png");
    } else {
        auto h = std::make_unique<TURIHTML>(url);
        h->Code = n % 11 == 5 ? 404 : (n % 13 == 6 ? 301 : 200);
        h->SetContentType("text/html; charset=utf-8");
        SetMeta(*h, stIndexTitle, "Page " + std::to_string(n) + " of the sample site");
        SetMeta(*h, stIndexDescription, "About page " + std::to_string(n));
        h->SetHString(0, "Heading " + std::to_string(n));
        h->WordCount = 100 + n % 900;
        h->Uniq = n % 101;
        p = std::move(h);
    }
    p->SetStatus(p->Code == 200 ? "200 OK" : (p->Code == 404 ? "404 Not Found" : "301 Moved Permanently"));
    p->Size = 1000 + n * 37 % 50000;
    p->TimeResponseMs = 50 + n % 700;
    return p;
}

inline TURIItem* AddPage(TFilteredPageList& store, std::unique_ptr<TURIItem> p) {
    TURIItem* raw = p.get();
    TWriteLock w(store);
    return store.Add(p) ? raw : nullptr;
}

inline void FillSample(TFilteredPageList& store, int from, int to) {
    for (int n = from; n < to; ++n) AddPage(store, SamplePage(n));
}

}  // namespace kes::test
