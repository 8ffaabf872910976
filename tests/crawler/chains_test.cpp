// Canonical and redirect chains built from the page store.
#include "crawler/chains.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

class ChainsTest : public test::CrawlListsTest {
protected:
    void TearDown() override {
        chains_.Clear();
        CrawlListsTest::TearDown();
    }
    TFilteredPageList& S() { return lists_->PageStore; }

    // An HTML page; canonical "" declares none. valid: the page's canonical counts as its own.
    TURIHTML* Html(const std::string& path, const std::string& canonical, bool valid, int code = 200) {
        auto p = std::make_unique<TURIHTML>("https://example.com" + path);
        p->Code = static_cast<std::uint16_t>(code);
        if (!canonical.empty()) p->SetCanonical("https://example.com" + canonical);
        p->SetOnPageErrorFlag(issue::NonCanonical, !valid);
        return Store(std::move(p));
    }
    template <class T>
    T* Store(std::unique_ptr<T> p) {
        T* raw = p.get();
        std::unique_ptr<TURIItem> base(p.release());
        EXPECT_TRUE(S().Add(base));
        return raw;
    }
    std::vector<std::string> Paths(int chain) {
        std::vector<std::string> out;
        TCanonicalChainItem* c = chains_.GetChain(chain);
        for (int i = 0; i < c->ItemsCount(); ++i) out.push_back(c->GetURIHTML(i)->GetURL());
        return out;
    }

    TCanonicalChains chains_;
};

TEST_F(ChainsTest, CanonicalWalks) {
    // Self canonical: no chain and a stale head flag is cleared.
    TURIHTML* self = Html("/self", "/self", true);
    self->SetOnPageErrorFlag(issue::CanonicalChainStart, true);
    // P -> Q -> P: the walk collects Q and P and stops when Q comes round again.
    TURIHTML* p = Html("/p", "/q", true);
    TURIHTML* q = Html("/q", "/p", false);
    // A canonical leading to a 404 page, an external page or a non-HTML page: the walk stops there.
    Html("/to404", "/gone", true);
    Html("/gone", "/other", false, 404);
    Html("/other", "", false);
    Html("/toimg", "/img.png", true);
    auto img = std::make_unique<TURIImage>("https://example.com/img.png");
    img->Code = 200;
    Store(std::move(img));
    TURIHTML* ext = Html("/toext", "", true);
    ext->SetCanonical("https://other.org/x");
    ext->SetOnPageErrorFlag(issue::NonCanonical, false);
    // A canonical pointing elsewhere heads a chain as soon as that page points on again.
    TURIHTML* elsewhere = Html("/elsewhere", "/p", false);

    BuildCanonicalChains(S(), chains_);
    ASSERT_EQ(chains_.ChainsCount(), 3);
    EXPECT_EQ(Paths(0), (std::vector<std::string>{p->GetURL(), q->GetURL(), p->GetURL()}));
    EXPECT_EQ(Paths(1), (std::vector<std::string>{q->GetURL(), p->GetURL(), q->GetURL()}));
    EXPECT_EQ(Paths(2), (std::vector<std::string>{elsewhere->GetURL(), p->GetURL(), q->GetURL()}));
    EXPECT_TRUE(p->IsSetOnPageErrorFlag(issue::CanonicalChainStart));
    EXPECT_TRUE(q->IsSetOnPageErrorFlag(issue::CanonicalChainStart));
    EXPECT_FALSE(self->IsSetOnPageErrorFlag(issue::CanonicalChainStart));
    EXPECT_THROW(chains_.GetChain(3), std::out_of_range);

    // A rebuild starts from scratch.
    BuildCanonicalChains(S(), chains_);
    EXPECT_EQ(chains_.ChainsCount(), 3);
}

// As a crawl stores them: the page's own canonical decides whether it points elsewhere.
TEST_F(ChainsTest, CanonicalPointingOnToAnotherCanonicalHeadsAChain) {
    auto page = [&](const std::string& path, const std::string& canonical) {
        auto p = std::make_unique<TURIHTML>("https://example.com" + path);
        p->Code = 200;
        p->SetCanonical("https://example.com" + canonical);
        return Store(std::move(p));
    };
    TURIHTML* a = page("/a", "/b");
    TURIHTML* b = page("/b", "/c");
    TURIHTML* c = page("/c", "/c");
    page("/d", "/c");  // one hop to a settled page is no chain
    BuildCanonicalChains(S(), chains_);
    ASSERT_EQ(chains_.ChainsCount(), 1);
    EXPECT_EQ(Paths(0), (std::vector<std::string>{a->GetURL(), b->GetURL(), c->GetURL()}));
    EXPECT_TRUE(a->IsSetOnPageErrorFlag(issue::CanonicalChainStart));
    EXPECT_FALSE(b->IsSetOnPageErrorFlag(issue::CanonicalChainStart));
}

TEST_F(ChainsTest, CanonicalOnEmptyStore) {
    chains_.AddChainStart(nullptr);
    BuildCanonicalChains(S(), chains_);
    EXPECT_EQ(chains_.ChainsCount(), 0);
}

TEST_F(ChainsTest, RedirectHopsNumberedByChain) {
    auto three = [&](const std::string& from) {
        auto r = std::make_unique<TURIRedirect>("https://example.com" + from);
        r->Code = 301;
        r->AddRedirect("https://example.com" + from, "https://example.com" + from + "/1", 301, "Moved");
        r->AddRedirect("https://example.com" + from + "/1", "https://example.com" + from + "/2", 302,
                       "Found");
        r->AddRedirect("https://example.com" + from + "/2", "https://example.com" + from + "/3", 307, "Temp");
        r->SetOnPageErrorFlag(issue::RedirMultiHop, true);
        return Store(std::move(r));
    };
    three("/a");
    // A single hop without the multi-hop bit adds nothing.
    auto single = std::make_unique<TURIRedirect>("https://example.com/s");
    single->Code = 301;
    single->AddRedirect("https://example.com/s", "https://example.com/t", 301, "Moved");
    Store(std::move(single));
    three("/b");
    // A single hop flagged multi-hop is listed from the record itself.
    auto one = std::make_unique<TURIRedirect>("https://example.com/one");
    one->Code = 308;
    one->SetStatus("Permanent Redirect");
    one->AddRedirect("https://example.com/one", "https://example.com/two", 308, "Permanent Redirect");
    one->SetOnPageErrorFlag(issue::RedirMultiHop, true);
    Store(std::move(one));

    TSimpleRedirectList list;
    list.Add("x", "y", 1, "stale");
    BuildRedirectChains(S(), list);
    ASSERT_EQ(list.Count(), 7);
    std::vector<int> numbers;
    for (int i = 0; i < list.Count(); ++i) numbers.push_back(list[i]->ChainNo);
    EXPECT_EQ(numbers, (std::vector<int>{1, 1, 1, 2, 2, 2, 3}));
    EXPECT_EQ(list[1]->URL, "https://example.com/a/1");
    EXPECT_EQ(list[1]->RedirectURL, "https://example.com/a/2");
    EXPECT_EQ(list[1]->Code, 302);
    EXPECT_EQ(list[1]->Status, "Found");
    EXPECT_EQ(list[6]->URL, "https://example.com/one");
    EXPECT_EQ(list[6]->RedirectURL, "https://example.com/two");
    EXPECT_EQ(list[6]->Code, 308);
    EXPECT_EQ(list[6]->Status, "Permanent Redirect");
}

}  // namespace
}  // namespace kes
