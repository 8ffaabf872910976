// Edits in any order end where a fresh crawl of the site as it then stands would. A generated site
// of some four hundred rows has a row of every kind: canonical links (to another page, to itself,
// to a redirect, to a page that is not there), redirect chains (302, 301, 301; two hops; one to
// another site), pages of another site and its roots, an address nothing answers, pages that are
// not there, self links, images on one page and on several (with alt and title and without; one
// shown by two pages with different alts), documents, noindex pages, pages only one page leads to,
// nofollow links, the home page's twin at /index.html, two pages of one title, pages only the home
// page leads to, pages nothing on the site leads to (one named sequence adds them and compares with
// the same addition in another order); and three versions of it. Random sequences of edits from a
// seed (Rescan URL of sets of every kind, Delete URL of the pages naming a row and a rescan of that
// row, Delete URL and Add URLs of pages and of images, documents and other sites' rows, Rescan URLs
// with code 0, PageRank, a stop, one while found pages wait in the queue, a restart, the program
// killed at a random point, at a stage of an edit's end or while the home page is asked for, Rescan
// cut-off pages, a site change, an image going 404 and back; last, drawn after the others, an
// addition killed once some of its pages are written, the pages nothing on the site leads to added
// and rescanned, a canonical target answering 404 for a while, Delete URL of thousands of rows on
// a site with the many pages) start from a fresh crawl; after every
// step the project's records must name live records only, and after the sequence the project must
// equal a fresh crawl's: in memory (PageRank, the graph, each row's source, Level, start mark and
// duplicate bits, an image's alt and title as its source gives them, the figures, every stored
// counter, the duplicates, the noindex lines' sources) and, opened again, every table and the same;
// opened again, its graph and PageRank must be the session's. No version leaves a row the one
// before reached without a way to it, so the one difference the program keeps on purpose (what a
// rescan no longer reaches stays) never arises. The crawls follow nofollow links, so the graph
// holds rows with the nofollow mark.
//
//   KESTROVA_EDIT_SEED=<n>[,<m>...] runs those sequences alone
//   KESTROVA_EDIT_SEQUENCE=<text>   NamedSequences runs those whose names hold the text
//   KESTROVA_EDIT_SEQUENCES=<n>     MoreSeeds runs n more sequences (seeds 1000 on), in another
//                                   process: one that ends it is reported with its steps, and
//                                   the run goes on from the next seed
//   KESTROVA_EDIT_FIRST_SEED=<n>    ... from seed n on (to split a long run over processes)
//   KESTROVA_EDIT_MANY=<n>          the site has n pages more (Delete URL of thousands of rows)
//   KESTROVA_EDIT_KEEP_GOING=1      a step that left a pointer to a freed record does not end
//                                   its sequence: what following it does shows (a crash, in
//                                   the sanitizer build a use of freed memory)
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/crawl_end_stages.h"
#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/hashed_storage.h"
#include "model/link_graph.h"
#include "model/link_recount.h"
#include "model/project_data.h"
#include "model/self_links.h"
#include "model/uri_item.h"
#include "support/fixture_server.h"
#include "tests/crawler/stored_tables.h"
#include "ui/control/edit_sequences_fixture.h"
#include "ui/control/main_controller.h"
#include "ui/control/page_actions.h"

namespace kes {
namespace {

// ---- the site

constexpr int kSections = 8;
constexpr int kPerSection = 40;
constexpr int kPages = kSections * kPerSection;
constexpr int kVersions = 3;
// Nothing listens there: a fetch fails at once (code 0).
const std::string kUnreachable = "http://127.0.0.1:9/x";

std::string P(int i) {
    return "/p/" + std::to_string((i % kPages + kPages) % kPages) + ".html";
}
std::string S(int k) {
    return "/s/" + std::to_string(k % kSections) + ".html";
}
// Pages only the home page leads to (and each to the next), each with an image of its own.
constexpr int kDeep = 6;
std::string Deep(int k) {
    return "/deep/" + std::to_string(k) + ".html";
}
std::string DeepImage(int k) {
    return "/img/deep" + std::to_string(k) + ".png";
}
// Pages nothing on the site leads to (Add URLs alone brings them in): the first links the others.
constexpr int kApart = 5;
std::string Apart(int k) {
    return "/apart/" + std::to_string(k) + ".html";
}
std::vector<std::string> PagesApart() {
    std::vector<std::string> out;
    for (int k = 1; k <= kApart; ++k) out.push_back(Apart(k));
    return out;
}
// The many pages (none unless asked for): a list page leads to them, each to the next, each
// showing one of a few images.
std::string Many(int k) {
    return "/many/" + std::to_string(k) + ".html";
}
const std::string kManyList = "/many/list.html";
constexpr int kManyImages = 20;
std::string ManyImage(int k) {
    return "/img/many" + std::to_string(k % kManyImages) + ".png";
}
bool HasLeaf(int i) {
    return i % 23 == 5;
}
bool HasOwnImage(int i) {
    return i % 9 == 0;
}
bool LinksMissing(int i) {
    return i % 17 == 0;
}
bool SelfLinking(int i) {
    return i % 11 == 3;
}
bool NoFollowing(int i) {
    return i % 7 == 2;
}
// The pages that lead to noindex page j: a sequence may delete both and add them back.
std::vector<int> NoIndexLinkers(int j) {
    return {7 + 80 * j, 8 + 80 * j};
}

// One version of the site: its answers by path, and the links each page gives (an internal
// target by path, another site's by URL).
struct SiteVersion {
    test::SitePages pages;
    std::map<std::string, std::set<std::string>> linksOf;
    std::map<std::string, std::set<std::string>> linkedFrom;
    std::map<std::string, std::string> redirectTo;  // a redirect's target, as a link names it
    // Each image's alt and title as each page that shows it gives them.
    std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> imageTags;
};

// The rows of each kind, as the steps pick them (internal rows by path).
struct SiteRows {
    std::vector<std::string> html, images, singleImages, externals, externalRoots, unreachable, chainStarts,
        missing, canonical, leaves;
    std::vector<std::string> changedIn[kVersions];  // the pages version v changed
    // Rows the first sequences did not know, kept out of the lists above so that the draws of a
    // seed pick the rows they picked: documents, the home page's twin and two pages with one
    // title, the pages only the home page leads to (each with an image), the page that shows an
    // image the pages p/1-3 show with another alt.
    std::vector<std::string> documents, twins, deep, deepImages;
    std::vector<std::string> many;  // the many pages, their list page first
};

class SiteBuilder {
public:
    SiteBuilder(int version, int ext, int many = 0)
        : v_(version), many_(many), ext_("http://127.0.0.1:" + std::to_string(ext)) {
        localRoot_ = "http://localhost:" + std::to_string(ext) + "/";
    }
    SiteVersion Build() {
        Home();
        for (int k = 0; k < kSections; ++k) Section(k);
        for (int i = 0; i < kPages; ++i) Page(i);
        Extras();
        return std::move(out_);
    }
    std::string Ext(const std::string& path) const { return ext_ + path; }
    std::string LocalRoot() const { return localRoot_; }

private:
    struct Body {
        std::string head, html;
    };
    void Link(Body& b, const std::string& from, const std::string& to, const std::string& text = "link",
              bool noFollow = false) {
        b.html += "<a href=\"" + to + "\"" + (noFollow ? " rel=\"nofollow\"" : "") + ">" + text + "</a> ";
        Note(from, to.substr(0, to.find('#')));
    }
    void Image(Body& b, const std::string& from, const std::string& src, const std::string& alt,
               const std::string& title) {
        b.html += "<img src=\"" + src + "\"" + (alt.empty() ? "" : " alt=\"" + alt + "\"") +
                  (title.empty() ? "" : " title=\"" + title + "\"") + ">";
        Note(from, src);
        out_.imageTags[src][from] = {alt, title};
    }
    void Canonical(Body& b, const std::string& from, const std::string& to) {
        b.head += "<link rel=\"canonical\" href=\"" + to + "\">";
        Note(from, to);
    }
    void Note(const std::string& from, const std::string& to) {
        out_.linksOf[from].insert(to);
        out_.linkedFrom[to].insert(from);
    }
    void Html(const std::string& path, const std::string& title, const Body& b, bool noindex = false,
              const std::string& heading = "") {
        out_.pages[path] = {.body = "<html><head><title>" + title + "</title>" +
                                    (noindex ? "<meta name=\"robots\" content=\"noindex\">" : "") + b.head +
                                    "</head><body><h1>" + (heading.empty() ? title : heading) + "</h1>" +
                                    b.html + "</body></html>"};
    }
    void Redirect(const std::string& from, const std::string& to, int status) {
        out_.pages[from] = {.status = status, .body = "", .headers = {{"Location", to}}};
        out_.redirectTo[from] = to;
    }
    void Missing(const std::string& path) {
        out_.pages[path] = {.status = 404, .body = "<html><head><title>Not here</title></head></html>"};
    }
    void Png(const std::string& path) {
        out_.pages[path] = {.contentType = "image/png", .body = "png" + path};
    }
    void Pdf(const std::string& path) {
        out_.pages[path] = {.contentType = "application/pdf", .body = "%PDF-1.4 " + path};
    }

    void Home() {
        Body b;
        for (int k = 0; k < kSections; ++k) Link(b, "/", S(k), "section");
        Link(b, "/", "/chain/0/0", "moved");
        Link(b, "/", "/hop/0/0", "moved");
        Link(b, "/", "/out/0", "elsewhere");
        Link(b, "/", kUnreachable, "outside");
        Link(b, "/", localRoot_, "friends");
        Link(b, "/", S(kSections - 1), "last", true);
        for (int k = 0; k < kDeep; ++k) Link(b, "/", Deep(k), "deeper");
        Link(b, "/", "/hot.html", "hot");
        if (many_ > 0) Link(b, "/", kManyList, "many");
        Html("/", "Home", b);
        // Its twin: the same page at another address.
        out_.pages["/index.html"] = out_.pages["/"];
        for (const std::string& to : out_.linksOf["/"]) Note("/index.html", to);
    }
    void Section(int k) {
        Body b;
        const std::string me = S(k);
        Link(b, me, "/", "home");
        for (int j = 0; j < kPerSection; ++j) {
            const int i = k * kPerSection + j;
            // Version 2 drops one page from its section's list: the page before it still leads there.
            if (v_ >= 2 && i == 130) continue;
            Link(b, me, P(i), "page " + std::to_string(i));
        }
        Link(b, me, S(k + 1), "next section");
        Html(me, "Section " + std::to_string(k), b);
    }
    void Page(int i) {
        const std::string me = P(i);
        // Version 1 on: page 50 is gone.
        if (v_ >= 1 && i == 50) {
            Missing(me);
            return;
        }
        Body b;
        Link(b, me, "/", "home");
        Link(b, me, S(i / kPerSection), "section");
        Link(b, me, P(i / kPerSection * kPerSection + (i + 1) % kPerSection), "next");
        // Version 1 on: page 100 leads to a new page and another site's page instead of its cross link.
        if (v_ >= 1 && i == 100) {
            Link(b, me, "/new/0.html", "new");
            Link(b, me, Ext("/ext/9.html"), "elsewhere");
        } else {
            Link(b, me, P(i * 37 + 11), "across");
        }
        if (HasLeaf(i)) Link(b, me, "/leaf/" + std::to_string(i) + ".html", "leaf");
        if (HasOwnImage(i))
            Image(b, me, "/img/own" + std::to_string(i) + ".png", i % 2 ? "" : "Own " + std::to_string(i),
                  i % 4 == 0 ? "Title " + std::to_string(i) : "");
        // A few images, each on three pages next to each other, and five on every fifth page.
        if (const int j = (i - 1) / 31; (i - 1) % 31 < 3 && j < 10)
            Image(b, me, "/img/few" + std::to_string(j) + ".png", j % 2 ? "" : "Few " + std::to_string(j),
                  j % 3 == 0 ? "Some " + std::to_string(j) : "");
        if (i % 5 == 0) {
            const int j = i / 5 % 5;
            Image(b, me, "/img/shared" + std::to_string(j) + ".png",
                  j < 3 ? "Shared " + std::to_string(j) : "", "");
        }
        if (LinksMissing(i)) Link(b, me, "/missing/" + std::to_string(i) + ".html", "broken");
        if (SelfLinking(i)) Link(b, me, me + "#top", "top");
        if (NoFollowing(i)) {
            Link(b, me, P(i + 5), "sponsored", true);
            Link(b, me, Ext("/ext/" + std::to_string(i % 10) + ".html"), "sponsored", true);
        }
        // Another site's pages, each from a few pages, its roots from some more.
        if (i % 16 == 3) Link(b, me, Ext("/ext/" + std::to_string(i / 16 % 10) + ".html"), "elsewhere");
        if (i % 40 == 11) Link(b, me, Ext("/"), "their home");
        if (i % 40 == 12) Link(b, me, localRoot_, "their home");
        if (i % 64 == 20) Link(b, me, Ext("/ext/gone.html"), "elsewhere");
        if (i % 53 == 9) Link(b, me, "http://127.0.0.1:9/y" + std::to_string(i), "nowhere");
        if (i % 80 == 3) Link(b, me, "/chain/" + std::to_string(i / 80) + "/0", "moved");
        if (i % 100 == 40) Link(b, me, "/hop/" + std::to_string(i / 100) + "/0", "moved");
        if (i % 160 == 70) Link(b, me, "/out/" + std::to_string(i / 160), "elsewhere");
        if (i % 60 == 33) Link(b, me, "/r/" + std::to_string(i / 60), "moved");
        if (i == 12) {
            Link(b, me, "/index.html", "home again");
            Link(b, me, "/dup/0.html", "one");
            Link(b, me, "/dup/1.html", "other");
        }
        if (i % 40 == 15) Link(b, me, "/doc/" + std::to_string(i / 40 % 2) + ".pdf", "document");
        for (int j = 0; j < 4; ++j)
            for (int l : NoIndexLinkers(j))
                if (l == i) Link(b, me, "/n/" + std::to_string(j) + ".html", "hidden");
        // Canonical links: to the next page, to itself, to a redirect, to a page not there.
        if (i % 13 == 1) Canonical(b, me, P(i + 1));
        if (i % 13 == 2) Canonical(b, me, me);
        if (i % 29 == 4) Canonical(b, me, "/chain/0/0");
        if (i % 31 == 6) Canonical(b, me, "/missing/canon.html");
        const std::string name = "Page " + std::to_string(i);
        Html(me, name, b, false, v_ >= 2 && i == 200 ? name + ", edited" : name);
    }
    void Extras() {
        for (int i = 0; i < kPages; ++i) {
            if (HasLeaf(i)) {
                Body b;
                const std::string me = "/leaf/" + std::to_string(i) + ".html";
                Link(b, me, P(i), "back");
                Html(me, "Leaf " + std::to_string(i), b);
            }
            if (HasOwnImage(i)) Png("/img/own" + std::to_string(i) + ".png");
            if (LinksMissing(i)) Missing("/missing/" + std::to_string(i) + ".html");
        }
        for (int j = 0; j < 10; ++j) Png("/img/few" + std::to_string(j) + ".png");
        for (int j = 0; j < 5; ++j) Png("/img/shared" + std::to_string(j) + ".png");
        Missing("/missing/canon.html");
        for (int c = 0; c < 4; ++c) {
            const std::string base = "/chain/" + std::to_string(c) + "/";
            Redirect(base + "0", base + "1", 302);
            Redirect(base + "1", base + "2", 301);
            Redirect(base + "2", P(c * 80 + 45), 301);
        }
        for (int c = 0; c < 3; ++c) {
            const std::string base = "/hop/" + std::to_string(c) + "/";
            Redirect(base + "0", base + "1", 301);
            Redirect(base + "1", P(c * 100 + 61), 302);
        }
        for (int c = 0; c < 2; ++c)
            Redirect("/out/" + std::to_string(c), Ext("/landing" + std::to_string(c) + ".html"), 301);
        for (int c = 0; c < 5; ++c) Redirect("/r/" + std::to_string(c), P(c * 60 + 17), 301);
        for (int j = 0; j < 4; ++j) {
            Body b;
            const std::string me = "/n/" + std::to_string(j) + ".html";
            Link(b, me, "/", "home");
            Link(b, me, P(j * 80 + 20), "on");
            Html(me, "Hidden " + std::to_string(j), b, true);
        }
        for (int d = 0; d < 2; ++d) {
            Pdf("/doc/" + std::to_string(d) + ".pdf");
            Body b;
            const std::string me = "/dup/" + std::to_string(d) + ".html";
            Link(b, me, P(12 + d), "back");
            Html(me, "One title for two", b, false, "Twin " + std::to_string(d));
        }
        for (int k = 0; k < kDeep; ++k) {
            Body b;
            Link(b, Deep(k), "/", "home");
            if (k + 1 < kDeep) Link(b, Deep(k), Deep(k + 1), "deeper");
            Image(b, Deep(k), DeepImage(k), "Deep " + std::to_string(k),
                  k % 2 ? "" : "Down " + std::to_string(k));
            Html(Deep(k), "Deep " + std::to_string(k), b);
            Png(DeepImage(k));
        }
        {
            Body b;
            Link(b, "/hot.html", "/", "home");
            Image(b, "/hot.html", "/img/few0.png", "hot image", "hot");
            Html("/hot.html", "Hot", b);
        }
        for (int k = 1; k <= kApart; ++k) {
            Body b;
            for (int j = 2; k == 1 && j <= kApart; ++j) Link(b, Apart(1), Apart(j), "apart");
            // Last: once the home page counts it in, the links before it are taken in.
            Link(b, Apart(k), "/", "home");
            Html(Apart(k), "Apart " + std::to_string(k), b);
        }
        if (v_ >= 1) {
            Body b;
            Link(b, "/new/0.html", P(101), "on");
            Image(b, "/new/0.html", "/img/new.png", "New", "");
            Html("/new/0.html", "New page", b);
            Png("/img/new.png");
        }
        if (many_ > 0) ManyPages();
    }

    void ManyPages() {
        Body list;
        Link(list, kManyList, "/", "home");
        for (int k = 0; k < many_; ++k) {
            Link(list, kManyList, Many(k), "page " + std::to_string(k));
            Body b;
            Link(b, Many(k), "/", "home");
            Link(b, Many(k), kManyList, "list");
            Link(b, Many(k), Many((k + 1) % many_), "next");
            Image(b, Many(k), ManyImage(k), "Many " + std::to_string(k % kManyImages), "");
            Html(Many(k), "Many " + std::to_string(k), b);
        }
        Html(kManyList, "Many pages", list);
        for (int k = 0; k < kManyImages && k < many_; ++k) Png(ManyImage(k));
    }

    int v_;
    int many_;
    std::string ext_, localRoot_;
    SiteVersion out_;
};

SiteRows RowKinds(int ext, int many) {
    SiteRows r;
    SiteBuilder b(0, ext);
    r.html.push_back("/");
    for (int k = 0; k < kSections; ++k) r.html.push_back(S(k));
    for (int i = 0; i < kPages; ++i) {
        r.html.push_back(P(i));
        if (HasLeaf(i)) r.leaves.push_back("/leaf/" + std::to_string(i) + ".html");
        if (HasOwnImage(i)) r.singleImages.push_back("/img/own" + std::to_string(i) + ".png");
        if (LinksMissing(i)) r.missing.push_back("/missing/" + std::to_string(i) + ".html");
        if (i % 13 == 1 || i % 13 == 2 || i % 29 == 4 || i % 31 == 6) r.canonical.push_back(P(i));
        if (i % 53 == 9) r.unreachable.push_back("http://127.0.0.1:9/y" + std::to_string(i));
    }
    r.html.insert(r.html.end(), r.leaves.begin(), r.leaves.end());
    r.images = r.singleImages;
    for (int j = 0; j < 10; ++j) r.images.push_back("/img/few" + std::to_string(j) + ".png");
    for (int j = 0; j < 5; ++j) r.images.push_back("/img/shared" + std::to_string(j) + ".png");
    r.images.push_back("/img/new.png");
    r.missing.push_back("/missing/canon.html");
    for (int j = 0; j < 10; ++j) r.externals.push_back(b.Ext("/ext/" + std::to_string(j) + ".html"));
    r.externals.push_back(b.Ext("/ext/gone.html"));
    for (int c = 0; c < 2; ++c) r.externals.push_back(b.Ext("/landing" + std::to_string(c) + ".html"));
    r.externalRoots = {b.Ext("/"), b.LocalRoot()};
    r.unreachable.push_back(kUnreachable);
    for (int c = 0; c < 4; ++c) r.chainStarts.push_back("/chain/" + std::to_string(c) + "/0");
    for (int c = 0; c < 3; ++c) r.chainStarts.push_back("/hop/" + std::to_string(c) + "/0");
    for (int c = 0; c < 2; ++c) r.chainStarts.push_back("/out/" + std::to_string(c));
    for (int c = 0; c < 5; ++c) r.chainStarts.push_back("/r/" + std::to_string(c));
    r.changedIn[1] = {P(50), P(100)};
    r.changedIn[2] = {P(200), S(3)};
    r.documents = {"/doc/0.pdf", "/doc/1.pdf"};
    r.twins = {"/", "/index.html", "/dup/0.html", "/dup/1.html"};
    for (int k = 0; k < kDeep; ++k) {
        r.deep.push_back(Deep(k));
        r.deepImages.push_back(DeepImage(k));
    }
    if (many > 0) r.many.push_back(kManyList);
    for (int k = 0; k < many; ++k) r.many.push_back(Many(k));
    return r;
}

// Another site: its pages, its root, the pages a redirect leads to, one not there.
void ServeAnotherSite(test::FixtureServer& srv) {
    auto page = [](const std::string& title) {
        return test::FixtureResponse{.body = "<html><head><title>" + title + "</title></head><body><h1>" +
                                             title + "</h1></body></html>"};
    };
    srv.route("/", page("Their home"));
    for (int j = 0; j < 10; ++j)
        srv.route("/ext/" + std::to_string(j) + ".html", page("Theirs " + std::to_string(j)));
    for (int c = 0; c < 2; ++c) srv.route("/landing" + std::to_string(c) + ".html", page("Landing"));
    srv.route("/ext/gone.html", {.status = 404, .body = "gone"});
}

// The internal rows a crawl reaches from the home page: through links (any, canonical too) and
// redirects. Another site's rows are reached when a reached page names them. The page gone, if
// given, answers 404.
std::set<std::string> Reached(const SiteVersion& site, const std::string& gone = {}) {
    std::set<std::string> seen{"/"};
    std::vector<std::string> todo{"/"};
    while (!todo.empty()) {
        const std::string at = todo.back();
        todo.pop_back();
        std::set<std::string> next;
        if (const auto r = site.redirectTo.find(at); r != site.redirectTo.end()) next.insert(r->second);
        if (const auto l = site.linksOf.find(at); l != site.linksOf.end())
            next.insert(l->second.begin(), l->second.end());
        const auto page = site.pages.find(at);
        const bool follows = page != site.pages.end() && page->second.status == 200 && at != gone;
        if (!follows && !site.redirectTo.contains(at)) continue;
        for (const std::string& n : next)
            if (seen.insert(n).second && !n.starts_with("http")) todo.push_back(n);
    }
    return seen;
}

// The canonical links (source, target) whose target may answer 404 for a while: in no version is
// a row reached through the target alone.
std::vector<std::pair<std::string, std::string>> CanonicalTargetsThatMayGo(
    const std::vector<SiteVersion>& versions) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 1; i + 1 < kPages; i += 13) {
        const std::string target = P(i + 1);
        bool alone = false;
        for (const SiteVersion& v : versions)
            if (const auto all = Reached(v); Reached(v, target) != all || !all.contains(target)) alone = true;
        if (!alone) out.emplace_back(P(i), target);
    }
    return out;
}

// ---- what is compared

// In memory, before the project is opened again.
struct MemoryFacts {
    std::multiset<std::string> graph;            // each node, and each link by its ends and bits
    std::map<std::string, std::string> sources;  // each row's source, by what it names
    // Each row's Level, start mark and duplicate bits; an image's alt, title and "in img src"
    // mark, and whether its source shows it with that alt and title.
    std::map<std::string, std::string> rows;
    std::map<std::string, std::int64_t> figures;
    std::map<std::string, double> pageRank;
};
// Opened again: every table, and what memory holds as the tables give it.
struct DiskFacts {
    test::StoredTables tables;
    MemoryFacts loaded;
};

// PageRank is summed in the graph's node order, which the crawl order gives.
constexpr double kPageRankTolerance = 0.001;

template <class Map>
void MapDifference(std::ostringstream& s, const char* what, const Map& a, const Map& b, const char* other) {
    std::set<std::string> keys;
    for (const auto& [k, v] : a) keys.insert(k);
    for (const auto& [k, v] : b) keys.insert(k);
    int shown = 0, differ = 0;
    for (const std::string& k : keys) {
        const auto ia = a.find(k);
        const auto ib = b.find(k);
        if (ia != a.end() && ib != b.end() && ia->second == ib->second) continue;
        ++differ;
        if (++shown > 15) continue;
        s << "\n"
          << what << " " << k << ": " << (ia == a.end() ? "none" : (std::ostringstream() << ia->second).str())
          << " against " << other << " "
          << (ib == b.end() ? "none" : (std::ostringstream() << ib->second).str());
    }
    if (shown > 15) s << "\n(" << differ << " " << what << " lines differ)";
}

std::string PageRankDifference(const std::map<std::string, double>& a, const std::map<std::string, double>& b,
                               const char* other) {
    std::ostringstream s;
    int differ = 0;
    double worst = 0;
    std::string worstAt;
    std::vector<std::string> lines;
    for (const auto& [k, v] : a) {
        const auto it = b.find(k);
        if (it == b.end()) {
            lines.push_back(k + ": " + std::to_string(v) + ", " + other + " none");
            ++differ;
            continue;
        }
        const double d = std::abs(v - it->second);
        if (d <= kPageRankTolerance) continue;
        ++differ;
        const double rel = it->second != 0 ? d / std::abs(it->second) : 1;
        if (rel > worst) {
            worst = rel;
            worstAt = k + " " + std::to_string(v) + " against " + std::to_string(it->second);
        }
        if (lines.size() < 10)
            lines.push_back(k + ": " + std::to_string(v) + " against " + std::to_string(it->second));
    }
    for (const auto& [k, v] : b)
        if (!a.contains(k)) {
            ++differ;
            if (lines.size() < 10) lines.push_back(k + ": none against " + std::to_string(v));
        }
    if (differ == 0) return {};
    s << "\nPageRank: " << differ << " of " << b.size() << " pages differ from " << other << "'s, by up to "
      << std::round(worst * 1000) / 10 << " % (" << worstAt << ")";
    for (const std::string& l : lines) s << "\n  " << l;
    return s.str();
}

std::string GraphDifference(const std::multiset<std::string>& a, const std::multiset<std::string>& b,
                            const char* other) {
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    if (onlyA.empty() && onlyB.empty()) return {};
    // Nodes, then the links of redirects and to other sites, then the rest: a few differing
    // marks on links between pages must not hide them.
    auto rank = [](const std::string& l) {
        if (l.find(" -> ") == std::string::npos) return 0;
        return l.find("redirect ") != std::string::npos || l.find("external ") != std::string::npos ? 1 : 2;
    };
    for (auto* v : {&onlyA, &onlyB})
        std::stable_sort(v->begin(), v->end(),
                         [&](const std::string& x, const std::string& y) { return rank(x) < rank(y); });
    std::ostringstream s;
    s << "\ngraph: " << a.size() << " nodes and links against " << other << "'s " << b.size() << " ("
      << onlyA.size() << " only here, " << onlyB.size() << " only there)";
    for (std::size_t i = 0; i < onlyA.size() && i < 25; ++i) s << "\n  only here: " << onlyA[i];
    for (std::size_t i = 0; i < onlyB.size() && i < 25; ++i) s << "\n  only there: " << onlyB[i];
    return s.str();
}

std::string Difference(const MemoryFacts& a, const MemoryFacts& b, const char* other) {
    std::ostringstream s;
    s << GraphDifference(a.graph, b.graph, other);
    MapDifference(s, "source of", a.sources, b.sources, other);
    MapDifference(s, "row", a.rows, b.rows, other);
    MapDifference(s, "figure", a.figures, b.figures, other);
    s << PageRankDifference(a.pageRank, b.pageRank, other);
    return s.str();
}
std::string Difference(const DiskFacts& a, const DiskFacts& b, const char* other) {
    return test::TablesDifference(a.tables, b.tables) + Difference(a.loaded, b.loaded, other);
}
// The graph and PageRank a project opened again builds against those it had in the session.
std::string SessionDifference(const MemoryFacts& reopened, const MemoryFacts& session) {
    return GraphDifference(reopened.graph, session.graph, "the session") +
           PageRankDifference(reopened.pageRank, session.pageRank, "the session");
}

// What a sequence ends compared with: a fresh crawl of a version of the site, with canonical
// targets answering 404 while they do, and the pages apart added after it if the sequence added
// them.
struct Against {
    int version = 0;
    std::set<std::string> gone;
    bool apart = false;
    std::string Name() const {
        std::string n = "a fresh crawl of version " + std::to_string(version);
        if (!gone.empty()) {
            n += " with";
            for (const std::string& g : gone) n += " " + g;
            n += " answering 404";
        }
        return n + (apart ? ", then the pages nothing on the site leads to added" : "");
    }
};

// KESTROVA_EDIT_MANY=<n>: the site has n pages more, each from a list page the home page leads to
// (none unless given).
int ManyPagesAskedFor() {
    const char* many = std::getenv("KESTROVA_EDIT_MANY");
    return many && *many ? std::atoi(many) : 0;
}

// ---- the test

class EditsInAnyOrder : public test::EditSequencesFixture {
protected:
    explicit EditsInAnyOrder(int many = ManyPagesAskedFor()) : many_(many) {
        ServeAnotherSite(ext_);
        if (many_ > 0) editWait_ = std::chrono::minutes(5);
    }
    test::VersionedSite& Site() override { return site_; }
    void Started() override {
        EditSequencesFixture::Started();
        // Nofollow links are followed, so the graph holds rows with the nofollow mark.
        AppConfig().CheckRelNoFollow = false;
        PublishConfigSnapshot();
    }
    void ControllerGoing() override {
        EditSequencesFixture::ControllerGoing();
        AppConfig().CheckRelNoFollow = true;
    }

    std::function<test::SitePages(int)> Generator() {
        const int port = ext_.port(), many = many_;
        return [port, many](int v) { return SiteBuilder(v, port, many).Build().pages; };
    }
    const SiteVersion& Version(int v) { return versions_.at(static_cast<std::size_t>(v)); }

    // ---- the facts

    // The site's address (and its compressed forms) as "SITE": two crawls of one site on two
    // ports compare.
    static std::string Neutral(const std::string& text, const std::string& root) {
        const std::string host = root.substr(root.find("//") + 2);
        const std::string port = host.substr(host.find(':'));
        return test::ReplaceAll(
            test::ReplaceAll(test::ReplaceAll(test::ReplaceAll(text, root, "SITE"), host, "SITE"), port + "/",
                             "SITE/"),
            port + " ", "SITE ");
    }
    std::map<std::string, std::int64_t> Figures() {
        std::map<std::string, std::int64_t> f;
        TProject* p = c_->CurrentProject();
        {
            TBaseLock lk(GlobalBase());
            TFastQuery listed(
                "SELECT pages_count, pages_done, pages_total_pushed, pages_qued, counters FROM projects "
                "WHERE id=" +
                    std::to_string(p->ID),
                GlobalBase());
            listed.Open();
            f["pages count in the projects list"] = listed.Eof() ? -1 : listed.AsInt(0);
            f["stored Analyzed"] = listed.Eof() ? -1 : listed.AsInt(1);
            f["stored Found"] = listed.Eof() ? -1 : listed.AsInt(2);
            f["stored queued"] = listed.Eof() ? -1 : listed.AsInt(3);
            // Every stored counter but the highest ID given (IDs are never given again, so an
            // edited project's is above a fresh crawl's).
            const nlohmann::json counters =
                nlohmann::json::parse(listed.Eof() ? "{}" : listed.AsText(4), nullptr, false);
            if (counters.is_object())
                for (const auto& [key, value] : counters.items())
                    if (key != "LastPageID") {
                        if (value.is_number())
                            f["stored counter " + key] = value.get<std::int64_t>();
                        else
                            f["stored counter " + key + " (its text's size)"] =
                                static_cast<std::int64_t>(value.dump().size());
                    }
        }
        // The duplicates tab: the duplicate pages and the pages counted of each kind.
        const std::pair<const char*, THashedStorage*> storages[] = {
            {"content", data_->ContentHashStorage.get()},
            {"content (canonical)", data_->ContentHashStorageRC.get()},
            {"title", data_->TitleStorage.get()},
            {"title (canonical)", data_->TitleStorageRC.get()},
            {"description", data_->DescriptionStorage.get()},
            {"description (canonical)", data_->DescriptionStorageRC.get()},
            {"h1", data_->H1Storage.get()},
            {"h1 (canonical)", data_->H1StorageRC.get()}};
        for (const auto& [name, storage] : storages) {
            if (!storage) continue;
            TStorageLock g(*storage);
            f[std::string("duplicates of ") + name] = storage->TotalDupes();
            f[std::string("counted for duplicates of ") + name] = storage->TotalCalculated();
        }
        const auto& m = p->Metrics;
        f["Found"] = m.PagesTotalPushed.load();
        f["Analyzed"] = m.PagesDone.load();
        f["noindex"] = m.NoIndexNotListed.load();
        f["Nodes"] = m.NodesListCount.load();
        f["pages listed"] = p->PageCount();
        f["anchors"] = m.AnchorsCount.load();
        f["self links"] = m.SelfLinksCount.load();
        f["self links listed"] = data_->ProjectSelfLinks ? data_->ProjectSelfLinks->Count() : -1;
        f["rows held"] = StoredPages();
        return f;
    }
    std::map<std::string, double> PageRanks(const std::string& root) {
        std::map<std::string, double> out;
        TReadLock r(data_->PageStore);
        data_->PageStore.Items().ForEach([&](TURIItem* page) {
            if (page->GetPageType() == ptHTML)
                out[Neutral(page->GetURL(), root)] = static_cast<TURIHTML*>(page)->PageRank;
        });
        return out;
    }
    // The facts of the project as it stands, built from version (of the site) on root.
    MemoryFacts InMemory(const std::string& root, int version) {
        MemoryFacts f;
        PageRankNow();
        f.pageRank = PageRanks(root);
        f.figures = Figures();
        f.rows = RowDetails(root, version);
        f.figures["noindex sources naming no page held"] = NoIndexSourcesNotHeld();
        const std::string id = std::to_string(c_->CurrentProject()->ID);
        std::map<std::int64_t, std::string> urlOf;
        {
            // The database's lock, then the store's, in the order of locks.
            TBaseLock lk(GlobalBase());
            TReadLock r(data_->PageStore);
            std::set<const TURIItem*> live;
            data_->PageStore.Items().ForEach([&](TURIItem* page) {
                urlOf[page->ID] = page->GetURL();
                live.insert(page);
            });
            data_->PageStore.Items().ForEach([&](TURIItem* page) {
                const TURIHTML* src = page->SourcePage();
                f.sources[Neutral(page->GetURL(), root)] =
                    src && !live.contains(src)
                        ? test::kDeadSource
                        : test::SourceByWhatItNames(GlobalBase(), id, src ? src->ID : -1,
                                                    std::string(page->CompressedURL()), urlOf);
            });
        }
        TNodesList& g = data_->ProjectNodesList;
        g.Lock();
        auto key = [&](const TNodeBasic* n) {
            if (!n) return std::string("a node gone");
            std::string k;
            if (const auto* r = dynamic_cast<const TNodeRedirect*>(n))
                k = "redirect " + r->URL() + " hop " + std::to_string(r->ChainRedirectIndex()) + " to " +
                    r->TargetURL();
            else
                k = std::string(n->IsExternal() ? "external " : "node ") + n->URL();
            return Neutral(k, root);
        };
        for (int i = 0; i < g.Count(); ++i) {
            const TNodeBasic* n = g.Items(i);
            const std::string to = key(n);
            f.graph.insert(to);
            for (const TNodeLinkRec& in : n->InLinks())
                f.graph.insert(key(in.LinkedNode()) + " -> " + to + (in.GetIsNoFollow() ? " nofollow" : "") +
                               (in.GetIsCanonical() ? " canonical" : ""));
        }
        g.Unlock();
        return f;
    }
    DiskFacts OnDisk(const std::string& root, int version) {
        DiskFacts f;
        f.loaded = InMemory(root, version);
        test::StoredTablesOptions o;
        o.graphLinkBits = true;
        o.sourceByWhatItNames = true;
        // PageRank is compared in the PageRank map, with a tolerance: summed in node order (crawl
        // order). An image's alt and title come from its source, which of the pages showing it
        // came first: they are compared with the source's in the rows map. The pages' rows keep
        // their duplicate-content bits: each twin's row carries them, whichever was written first.
        o.alsoLeft = {"pr", "img_alt", "img_title"};
        for (const auto& [kind, rows] : test::ReadStoredTables(GlobalBase(), c_->CurrentProject()->ID, o)) {
            // The vocabularies may keep a text no page names any more (the pages' rows give the
            // texts they use).
            if (kind == "status" || kind == "content" || kind == "server") continue;
            for (const std::string& row : rows) f.tables[kind].insert(Neutral(row, root));
        }
        return f;
    }

    // See MemoryFacts::rows.
    std::map<std::string, std::string> RowDetails(const std::string& root, int version) {
        const SiteVersion& site = Version(version);
        std::map<std::string, std::string> out;
        TReadLock r(data_->PageStore);
        std::set<const TURIItem*> live;
        data_->PageStore.Items().ForEach([&](TURIItem* page) { live.insert(page); });
        auto pathOf = [&](const std::string& url) {
            return url.starts_with(root + "/") ? url.substr(root.size()) : url;
        };
        data_->PageStore.Items().ForEach([&](TURIItem* page) {
            std::ostringstream d;
            if (page->IsInit()) d << "start ";
            if (const TURIItemIncCounter* c = page->AsCounter()) d << "level=" << c->MinClickDepth() << " ";
            if (page->GetPageType() == ptHTML)
                d << "duplicate bits="
                  << (static_cast<const TURIHTML*>(page)->OnPageErrors() &
                      (issue::DupContent | issue::DupContentRC))
                  << " ";
            if (page->GetPageType() == ptImage) {
                const auto* image = static_cast<const TURIImage*>(page);
                const std::string alt(image->ImgAlt.view()), title(image->ImgTitle.view());
                d << (image->InImgSrc ? "in img src " : "");
                // Which page shows it first the crawl order decides: its alt and title are
                // those its source gives, and told here when the site gives it one pair only.
                const auto tags = site.imageTags.find(pathOf(page->GetURL()));
                std::set<std::pair<std::string, std::string>> pairs;
                if (tags != site.imageTags.end())
                    for (const auto& [from, pair] : tags->second) pairs.insert(pair);
                if (pairs.size() <= 1) d << "alt=\"" << alt << "\" title=\"" << title << "\" ";
                const TURIHTML* src = page->SourcePage();
                if (tags != site.imageTags.end() && src && live.contains(src)) {
                    const auto shown = tags->second.find(pathOf(src->GetURL()));
                    if (shown == tags->second.end())
                        d << "its source does not show it";
                    else if (shown->second != std::pair(alt, title))
                        d << "alt \"" << alt << "\" and title \"" << title << "\", its source "
                          << pathOf(src->GetURL()) << " gives \"" << shown->second.first << "\" and \""
                          << shown->second.second << "\"";
                }
            }
            out[Neutral(page->GetURL(), root)] = d.str();
        });
        return out;
    }
    // The stored noindex lines' source IDs that name no page the project holds.
    std::int64_t NoIndexSourcesNotHeld() {
        TNoIndexPages lines;
        LoadProjectNoIndexPages(c_->CurrentProject()->ID, lines, GlobalBase());
        std::set<std::int32_t> held;
        {
            TReadLock r(data_->PageStore);
            data_->PageStore.Items().ForEach([&](TURIItem* page) { held.insert(page->ID); });
        }
        std::int64_t n = 0;
        for (const auto& [url, page] : lines.Snapshot())
            for (const std::int32_t id : page.Sources) n += !held.contains(id);
        return n;
    }

    struct Fresh {
        MemoryFacts memory;
        DiskFacts disk;
    };
    // A fresh crawl of the version on a server of its own: in memory, then opened again. With the
    // pages apart: Add URLs of them after it, the one linking the others stored, and its links
    // taken in, before the others answer (what pages added together hold whatever order they
    // came in).
    Fresh FreshCrawl(const Against& a) {
        test::VersionedSite fresh(Generator(), kVersions, &gate_);
        fresh.Serve(a.version);
        fresh.Gone(a.gone);
        Crawl(fresh.Url("/"));
        if (a.apart) {
            std::vector<std::string> urls;
            for (const std::string& p : PagesApart()) urls.push_back(fresh.Url(p));
            const std::vector<std::string> apart = PagesApart();
            auto homeIncoming = [&] {
                const TURIItem* home = Page(fresh.Url("/"));
                const TURIItemIncCounter* c = home ? home->AsCounter() : nullptr;
                return c ? c->IncomingIntLinks() : -1;
            };
            const std::int32_t before = homeIncoming();
            AddHeldUntilTheOthersAreIn(urls, {apart.begin() + 1, apart.end()},
                                       [&] { return homeIncoming() > before; });
        }
        Fresh f;
        f.memory = InMemory(fresh.Root(), a.version);
        RestartOnTheSameProject();
        f.disk = OnDisk(fresh.Root(), a.version);
        return f;
    }
    Fresh FreshCrawl(int version) { return FreshCrawl(Against{.version = version}); }
    // The fresh crawl a sequence is compared with, crawled once it is first asked for: after the
    // edited project's facts are taken, as opening another project would hide what it holds
    // only in memory.
    const Fresh& Reference(const Against& a) {
        const std::string name = a.Name();
        if (const auto it = references_.find(name); it != references_.end()) return it->second;
        SCOPED_TRACE(name);
        Fresh f = FreshCrawl(a);
        // A reference that failed is not kept: the next sequence crawls it again.
        if (Failed()) return failedReference_ = std::move(f);
        return references_[name] = std::move(f);
    }

    // ---- the steps

    std::mt19937_64 rng_;
    int Below(int n) { return n <= 1 ? 0 : static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    template <class T>
    T Pick(const std::vector<T>& from) {
        return from.at(static_cast<std::size_t>(Below(static_cast<int>(from.size()))));
    }
    // k of the paths, in random order.
    std::vector<std::string> Sample(std::vector<std::string> from, int k) {
        std::shuffle(from.begin(), from.end(), rng_);
        from.resize(std::min<std::size_t>(from.size(), static_cast<std::size_t>(std::max(k, 0))));
        return from;
    }
    bool Held(const std::string& path) { return Page(Url(path)) != nullptr; }
    std::vector<std::string> HeldOf(const std::vector<std::string>& paths) {
        std::vector<std::string> out;
        for (const std::string& p : paths)
            if (Held(p)) out.push_back(p);
        return out;
    }
    // The rows the site gained after the first seeds were chosen (SiteRows::documents ...).
    static bool LaterRow(const std::string& path) {
        for (const char* p : {"/index.html", "/hot.html", "/dup/", "/doc/", "/deep/", "/img/deep"})
            if (path.starts_with(p)) return true;
        return false;
    }
    // Every row the project holds, by path for the site's own, by URL for others; sorted, so a
    // seed picks the same rows whatever order the crawl stored them in. Without the later rows
    // in a seed's first steps: they pick what they picked before the site gained them.
    std::vector<std::string> AllRows() {
        std::vector<std::string> out;
        const std::string root = site_.Root();
        {
            TReadLock r(data_->PageStore);
            data_->PageStore.Items().ForEach([&](TURIItem* page) {
                const std::string url = page->GetURL();
                const std::string row = url.starts_with(root + "/") ? url.substr(root.size()) : url;
                if (laterRows_ || !LaterRow(row)) out.push_back(row);
            });
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Internal HTML pages (not the home page) held now.
    std::vector<std::string> HeldPages() {
        std::vector<std::string> out;
        for (const std::string& p : rows_.html)
            if (p != "/" && Held(p)) out.push_back(p);
        return out;
    }
    // The pages of the site as it stands that name the row.
    std::vector<std::string> Naming(const std::string& row) {
        const auto& from = Version(site_.Version()).linkedFrom;
        const auto it = from.find(row);
        if (it == from.end()) return {};
        return HeldOf({it->second.begin(), it->second.end()});
    }

    void Note(const std::string& what) {
        stepName_ = label_ + ", step " + std::to_string(stepNo_) + " (" + what + ")";
        log_ += "\n  " + std::to_string(stepNo_) + ". " + what;
        KeepProgress();
        // A step may end the program when pointers to freed records are followed.
        if (!stopAtDeadLinks_) std::cerr << stepName_ << std::endl;
    }
    void DeleteAndRemember(const std::vector<std::string>& paths) {
        deleted_.insert(paths.begin(), paths.end());
        Delete(paths);
    }
    // What crawling the path asks for besides itself: a redirect's page, the target a page's
    // canonical link names. Held, such a URL would hold a page that is not among those held.
    static std::vector<std::string> AlsoAskedFor(const std::string& path) {
        int c = 0, i = 0;
        if (std::sscanf(path.c_str(), "/r/%d", &c) == 1) return {P(c * 60 + 17)};
        if (std::sscanf(path.c_str(), "/chain/%d/", &c) == 1) return {P(c * 80 + 45)};
        if (std::sscanf(path.c_str(), "/hop/%d/", &c) == 1) return {P(c * 100 + 61)};
        if (std::sscanf(path.c_str(), "/p/%d.html", &i) != 1) return {};
        if (i % 13 == 1) return {P(i + 1)};
        if (i % 29 == 4) return {"/chain/0/0"};
        if (i % 31 == 6) return {"/missing/canon.html"};
        return {};
    }
    // The held ones the others do not ask for.
    static std::vector<std::string> HoldApart(std::vector<std::string> held,
                                              const std::vector<std::string>& all) {
        std::set<std::string> asked;
        for (const std::string& p : all)
            if (std::find(held.begin(), held.end(), p) == held.end())
                for (const std::string& a : AlsoAskedFor(p)) asked.insert(a);
        std::erase_if(held, [&](const std::string& h) { return asked.contains(h); });
        return held;
    }
    // A rescan of the paths as one of its kinds: whole, stopped, or cut at a point.
    void RescanSomehow(const std::vector<std::string>& paths, const std::string& what) {
        const std::vector<std::string> pages = HeldOf(paths);
        if (pages.empty()) return;
        std::vector<std::string> internal;
        for (const std::string& p : pages)
            if (!p.starts_with("http")) internal.push_back(p);
        switch (internal.size() >= 2 ? Below(5) : 0) {
            case 1: {
                const auto held = HoldApart(Sample(internal, 1 + Below(2)), pages);
                if (held.empty()) {
                    Note("Rescan URL of " + what);
                    Rescan(pages);
                    break;
                }
                Note("a Stop during Rescan URL of " + what + ", held " + Named(held));
                StopRescanWhileHeld(pages, {held.begin(), held.end()});
                break;
            }
            case 2: {
                const auto stage = static_cast<TCrawlEndStage>(Below(3));
                Note("Rescan URL of " + what + ", the program killed at end stage " +
                     std::to_string(static_cast<int>(stage)));
                CutAt(stage, [&] { Rescan(pages); });
                break;
            }
            case 3: {
                // Before any page was written (all held), or between them: fewer held than the
                // crawl's three threads, so the others are written meanwhile.
                const auto held = HoldApart(
                    internal.size() <= 6 && Below(3) == 0 ? internal : Sample(internal, 1 + Below(2)),
                    internal);
                if (held.empty()) {
                    Note("Rescan URL of " + what);
                    Rescan(pages);
                    break;
                }
                Note("Rescan URL of the site's own " + Named(internal) + ", the program killed while " +
                     Named(held) + " are asked for");
                CutRescanWhileHeld(internal, {held.begin(), held.end()});
                break;
            }
            default:
                Note("Rescan URL of " + what);
                Rescan(pages);
        }
    }

    // A step of the first kinds.
    void RandomStep() { StepOfKind(Below(21)); }
    // A step of any kind, the later kinds too.
    void AnyStep() {
        const int kind = Below(21 + 7);
        if (kind < 21) return StepOfKind(kind);
        LaterStep(kind - 21);
    }
    void LaterStep(int kind) {
        switch (kind) {
            case 0:
            case 1: {
                // Delete URL of non-HTML rows, then Add URLs of them (another site's rows are
                // not added: Add URLs keeps the project's own), then Rescan URL of the pages
                // showing them (or some of them).
                std::vector<std::string> rows;
                // Another site's rows that a page names (not one only a redirect leads to): the
                // rescan of a page naming it, or the addition of one, brings it back.
                const auto& named = Version(site_.Version()).linkedFrom;
                for (const auto* kindRows :
                     {&rows_.images, &rows_.documents, &rows_.externals, &rows_.deepImages})
                    for (const std::string& row : HeldOf(*kindRows))
                        if (!row.starts_with("http") || named.contains(row)) rows.push_back(row);
                std::sort(rows.begin(), rows.end());
                const auto picked = Sample(rows, 1 + Below(4));
                if (picked.empty()) return AnyStep();
                std::vector<std::string> own, naming;
                for (const std::string& row : picked) {
                    if (!row.starts_with("http")) own.push_back(row);
                    const auto by = Naming(row);
                    for (const std::string& p : Below(2) ? by : Sample(by, 1))
                        if (std::find(naming.begin(), naming.end(), p) == naming.end()) naming.push_back(p);
                }
                Note("Delete URL of " + Named(picked) + ", then Add URLs of " + Named(own) +
                     ", then Rescan URL of " + Named(naming));
                deleted_.insert(own.begin(), own.end());
                // Found again, another site's rows may come back under another ID.
                for (const std::string& row : picked)
                    if (row.starts_with("http")) newIDs_.insert(row);
                Delete(picked);
                if (!own.empty()) Add(own);
                if (!HeldOf(naming).empty()) Rescan(HeldOf(naming));
                break;
            }
            case 2: {
                // The home page leads to pages the project lost: the rescan counts them found,
                // some are asked for, the rest wait in the queue when the Stop comes. A cut before
                // may have left the home page out, offered for a rescan.
                const auto deep = HeldOf(rows_.deep);
                if (deep.size() < 4 || !Held("/")) return AnyStep();
                const auto held = Sample(deep, 3 + Below(static_cast<int>(deep.size()) - 2));
                const bool rescanCut = Below(3) != 0;
                Note("Delete URL of " + Named(held) +
                     ", then a Stop during Rescan URL of / while they are found" +
                     (rescanCut ? ", then Rescan cut-off pages" : ""));
                DeleteAndRemember(held);
                StopWhileQueued({"/"}, {held.begin(), held.end()});
                if (rescanCut) RescanCutOffPages();
                break;
            }
            case 3: {
                // A cut before may have left the home page out, offered for a rescan.
                if (!Held("/")) return AnyStep();
                std::vector<std::string> more = Sample(HeldPages(), Below(3));
                more.insert(more.begin(), "/");
                Note("Rescan URL of " + Named(more) + ", the program killed while / is asked for");
                CutRescanWhileHeld(more, {"/"});
                if (Below(2)) {
                    Note("Rescan cut-off pages");
                    RescanCutOffPages();
                }
                break;
            }
            case 4: {
                // Twin pages and pages of one title.
                const auto set = HeldOf(Sample(rows_.twins, 1 + Below(4)));
                if (set.empty()) return AnyStep();
                RescanSomehow(set, "twins " + Named(set));
                break;
            }
            case 5: {
                // Several pages added together.
                const auto pages = HeldOf(Sample(rows_.deep, 2 + Below(4)));
                if (pages.size() < 2) return AnyStep();
                DeleteAndRemember(pages);
                if (Below(3) == 0) {
                    const auto stage = static_cast<TCrawlEndStage>(Below(3));
                    Note("Delete URL of " + Named(pages) +
                         ", then Add URLs of them, the program killed at end stage " +
                         std::to_string(static_cast<int>(stage)));
                    CutAt(stage, [&] { Add(pages); });
                } else {
                    Note("Delete URL of " + Named(pages) + ", then Add URLs of them");
                    Add(pages);
                }
                break;
            }
            default: {
                // A row goes 404 and comes back: the page that shows an image other pages show
                // with another alt, or the image.
                static const std::vector<std::vector<std::string>> kRescans{
                    {"/hot.html"}, {"/img/few0.png"}, {"/hot.html", "/img/few0.png"}};
                const std::string row = Below(2) ? "/hot.html" : "/img/few0.png";
                const auto gone = HeldOf(Pick(kRescans));
                // A row that answered 404 to its rescan is rescanned again once back.
                const bool rowGone = std::find(gone.begin(), gone.end(), row) != gone.end();
                auto back = HeldOf(Pick(kRescans));
                if (rowGone && std::find(back.begin(), back.end(), row) == back.end()) back.push_back(row);
                if (gone.empty()) return AnyStep();
                Note(row + " answers 404: Rescan URL of " + Named(gone) + "; it is back: Rescan URL of " +
                     Named(back));
                std::set<std::string> goneNow = gone_;
                goneNow.insert(row);
                site_.Gone(goneNow);
                Rescan(gone);
                site_.Gone(gone_);
                // The rescan also fetches a row it leads to that the project did not hold (one a
                // cut left offered): fetched while it answered 404, it is rescanned again too.
                if (const TURIItem* fetched = Page(Url(row));
                    fetched && fetched->Code == 404 && std::find(back.begin(), back.end(), row) == back.end())
                    back.push_back(row);
                if (!HeldOf(back).empty()) Rescan(HeldOf(back));
                break;
            }
        }
    }
    // A step of the newest kinds: an addition cut while its pages are asked for, the pages
    // nothing on the site leads to, a canonical target that answers 404 for a while, Delete URL
    // of the many pages.
    void NewestStep(int kind) {
        switch (kind) {
            case 0:
                return AdditionCut();
            case 1:
                return PagesApartStep();
            case 2:
                return CanonicalTargetGoes();
            default:
                if (many_ == 0) return NewestStep(Below(3));
                ManyDeleted();
        }
    }
    // The image a page of its own shows (a page the home page alone leads to, or one of /p/).
    static std::string ImageOf(const std::string& page) {
        int k = 0;
        if (std::sscanf(page.c_str(), "/deep/%d.html", &k) == 1) return DeepImage(k);
        if (std::sscanf(page.c_str(), "/p/%d.html", &k) == 1 && HasOwnImage(k))
            return "/img/own" + std::to_string(k) + ".png";
        return {};
    }
    // Pages with images of their own deleted, then added, the program killed once some of them
    // are written while one (and maybe the image of another) is still asked for; opened again,
    // mostly Rescan cut-off pages.
    void AdditionCut() {
        std::vector<std::string> withImages = HeldOf(rows_.deep);
        for (int i = 0; i < kPages; i += 9)
            if (Held(P(i))) withImages.push_back(P(i));
        const auto pages = Sample(withImages, 2 + Below(4));
        if (pages.size() < 2) return PagesApartStep();
        // At most two held of the crawl's three threads: the others are written meanwhile.
        std::set<std::string> held{pages.back()};
        if (const std::string image = ImageOf(pages.front()); !image.empty() && Below(2)) held.insert(image);
        const bool rescanCut = Below(4) != 0;
        Note("Delete URL of " + Named(pages) + ", then Add URLs of them, the program killed while " +
             Named({held.begin(), held.end()}) + " are asked for" +
             (rescanCut ? ", then Rescan cut-off pages" : ""));
        DeleteAndRemember(pages);
        CutAddWhileHeld(pages, held);
        if (rescanCut) RescanCutOffPages();
    }
    // Add URLs of the pages nothing on the site leads to, then Rescan URL of one of them; once
    // added, a rescan of some of them (whole, stopped or cut).
    void PagesApartStep() {
        const std::vector<std::string> apart = PagesApart();
        if (HeldOf(apart).empty()) {
            const std::string one = Pick(apart);
            Note("Add URLs of the pages nothing on the site leads to, " + Named(apart) +
                 ", then Rescan URL of " + one);
            apartAdded_ = true;
            Add(apart);
            Rescan({one});
            return;
        }
        const auto some = HeldOf(Sample(apart, 1 + Below(3)));
        if (some.empty()) return CanonicalTargetGoes();
        RescanSomehow(some, "pages nothing on the site leads to " + Named(some));
    }
    // The target a page's canonical link names answers 404 and is rescanned; and answers 200
    // again and is rescanned, then or at a later step.
    void CanonicalTargetGoes() {
        std::vector<std::pair<std::string, std::string>> links;
        for (const auto& link : canonicalMayGo_)
            if (Held(link.first) && Held(link.second)) links.push_back(link);
        if (links.empty()) return PagesApartStep();
        const auto [source, target] = Pick(links);
        if (gone_.contains(target)) {
            Note(target + ", the canonical target of " + source + ", answers 200 again: Rescan URL of it");
            gone_.erase(target);
            site_.Gone(gone_);
            Rescan({target});
            return;
        }
        const bool back = Below(2);
        Note(target + ", the canonical target of " + source + ", answers 404: Rescan URL of it" +
             (back ? "; it answers 200 again: Rescan URL of it" : ""));
        gone_.insert(target);
        site_.Gone(gone_);
        Rescan({target});
        if (!back) return;
        gone_.erase(target);
        site_.Gone(gone_);
        Rescan({target});
    }
    // Delete URL of the many pages (and their images), thousands of rows; then Rescan URL of the
    // list page leading to them, Add URLs of them, or nothing until the end.
    void ManyDeleted() {
        std::vector<std::string> rows = HeldOf({rows_.many.begin() + 1, rows_.many.end()});
        if (rows.size() < 2) return PagesApartStep();
        const bool images = Below(2);
        if (images)
            for (int k = 0; k < kManyImages; ++k)
                if (Held(ManyImage(k))) rows.push_back(ManyImage(k));
        const int then = Below(3);
        Note("Delete URL of the many pages" + std::string(images ? " and their images" : "") + " (" +
             std::to_string(rows.size()) + " rows)" +
             (then == 0   ? ", then Rescan URL of " + kManyList
              : then == 1 ? ", then Add URLs of them"
                          : ""));
        DeleteAndRemember(rows);
        if (then == 0 && Held(kManyList)) Rescan({kManyList});
        if (then == 1) Add(rows);
    }
    void StepOfKind(int kind) {
        switch (kind) {
            case 0:
            case 1: {
                std::vector<std::string> each;
                for (const auto* kindRows :
                     {&rows_.html, &rows_.singleImages, &rows_.images, &rows_.externals, &rows_.externalRoots,
                      &rows_.unreachable, &rows_.chainStarts, &rows_.missing, &rows_.canonical,
                      &rows_.leaves}) {
                    const auto held = HeldOf(*kindRows);
                    if (!held.empty()) each.push_back(Pick(held));
                }
                RescanSomehow(each, "a row of each kind: " + Named(each));
                break;
            }
            case 2:
            case 3: {
                const auto set = Sample(AllRows(), 30 + Below(90));
                RescanSomehow(set, std::to_string(set.size()) + " rows: " + Named(set));
                break;
            }
            case 4: {
                const auto all = AllRows();
                const auto first = Sample(all, 20 + Below(40));
                auto second = Sample(first, static_cast<int>(first.size()) / 2);
                const auto more = Sample(all, 20);
                second.insert(second.end(), more.begin(), more.end());
                std::sort(second.begin(), second.end());
                second.erase(std::unique(second.begin(), second.end()), second.end());
                Note("two overlapping rescans: " + Named(first) + "; then " + Named(second));
                Rescan(HeldOf(first));
                if (!HeldOf(second).empty()) Rescan(HeldOf(second));
                break;
            }
            case 5: {
                const auto roots = HeldOf(rows_.externalRoots);
                if (roots.empty()) return RandomStep();
                RescanSomehow(roots, "another site's roots");
                break;
            }
            case 6: {
                const auto starts = Sample(HeldOf(rows_.chainStarts), 1 + Below(6));
                if (starts.empty()) return RandomStep();
                RescanSomehow(starts, "redirect chain starts " + Named(starts));
                break;
            }
            case 7: {
                const auto images = Sample(HeldOf(rows_.images), 1 + Below(8));
                if (images.empty()) return RandomStep();
                RescanSomehow(images, "images " + Named(images));
                break;
            }
            case 8:
            case 9: {
                // Delete URL of every page naming a row (an image, another site's page, an address
                // nothing answers), then a rescan of the row, or of every row with code 0.
                std::vector<std::string> candidates;
                for (const auto* kindRows :
                     {&rows_.singleImages, &rows_.images, &rows_.externals, &rows_.unreachable})
                    for (const std::string& row : HeldOf(*kindRows)) {
                        const auto naming = Naming(row);
                        if (!naming.empty() && naming.size() <= 6 &&
                            std::find(naming.begin(), naming.end(), "/") == naming.end())
                            candidates.push_back(row);
                    }
                if (candidates.empty()) return RandomStep();
                const std::string row = Pick(candidates);
                const auto naming = Naming(row);
                const bool code0 = Below(3) == 0;
                Note("Delete URL of " + Named(naming) + ", every page naming " + row + ", then " +
                     (code0 ? "Rescan URLs with code 0" : "Rescan URL of it"));
                DeleteAndRemember(naming);
                if (code0)
                    RescanCode0();
                else if (Held(row))
                    Rescan({row});
                break;
            }
            case 10: {
                std::vector<std::string> pages;
                if (Below(2)) {
                    const int j = Below(4);
                    for (int l : NoIndexLinkers(j)) pages.push_back(P(l));
                    pages = HeldOf(pages);
                } else {
                    pages = Sample(HeldPages(), 1 + Below(6));
                }
                if (pages.empty()) return RandomStep();
                Note("Delete URL of " + Named(pages) + ", then Add URLs of them");
                DeleteAndRemember(pages);
                Add(pages);
                break;
            }
            case 11: {
                const auto pages = Sample(HeldPages(), 1 + Below(4));
                Note("Delete URL of " + Named(pages));
                DeleteAndRemember(pages);
                break;
            }
            case 12: {
                std::vector<std::string> missing;
                for (const std::string& p : deleted_)
                    if (!Held(p)) missing.push_back(p);
                if (missing.empty()) return RandomStep();
                if (Below(3) == 0) {
                    const auto stage = static_cast<TCrawlEndStage>(Below(3));
                    Note("Add URLs of " + Named(missing) + ", the program killed at end stage " +
                         std::to_string(static_cast<int>(stage)));
                    CutAt(stage, [&] { Add(missing); });
                } else {
                    Note("Add URLs of " + Named(missing));
                    Add(missing);
                }
                break;
            }
            case 13:
                Note("Rescan URLs with code 0");
                RescanCode0();
                break;
            case 14:
                Note("Calculate PageRank");
                CalculatePageRank();
                break;
            case 15:
                Note("a restart");
                Restart();
                break;
            case 16: {
                const auto pages = Sample(HeldPages(), 2 + Below(4));
                if (pages.size() < 2) return RandomStep();
                Note("Delete URL of " + Named(pages) + ", the program killed after its first page");
                deleted_.insert(pages.begin(), pages.end());
                c_->PageRemoval().SliceMs = 0;
                bool taken = false;
                Delete(pages, [&](int done, int) {
                    if (!taken && done >= 1) {
                        taken = true;
                        TakeCut();
                    }
                });
                c_->PageRemoval().SliceMs = sliceMs_;
                if (taken) ReopenFromCut();
                break;
            }
            case 17:
                if (c_->CurrentProject()->Cut.Offered.empty()) return RandomStep();
                Note("Rescan cut-off pages");
                RescanCutOffPages();
                break;
            case 18: {
                // The page with the highest ID lost: the next ID given is above it all the same.
                const auto pages = NewestPages(3);
                if (pages.size() < 3) return RandomStep();
                // Held while another of them names it (its canonical target), it would hold that
                // page's row too: the page writer keeps such a row until its target is stored.
                if (HoldApart({pages[0]}, pages).empty()) {
                    Note("Rescan URL of the newest pages " + Named(pages));
                    Rescan(pages);
                    break;
                }
                Note("Rescan URL of the newest pages " + Named(pages) + ", the program killed while " +
                     pages[0] + " is asked for");
                CutRescanWhileHeld(pages, {pages[0]});
                break;
            }
            default: {
                const int v = site_.Version();
                if (v + 1 >= kVersions) return RandomStep();
                site_.Serve(v + 1);
                auto pages = rows_.changedIn[v + 1];
                const auto more = Sample(HeldPages(), Below(4));
                pages.insert(pages.end(), more.begin(), more.end());
                RescanSomehow(pages, "the pages version " + std::to_string(v + 1) +
                                         " changed and more: " + Named(pages));
                break;
            }
        }
    }
    void RescanCode0() {
        std::vector<TURIItem*> all;
        {
            TReadLock r(data_->PageStore);
            data_->PageStore.Items().ForEach([&](TURIItem* p) { all.push_back(p); });
        }
        const std::vector<TURIItem*> pages = PickCode0Pages(all);
        if (!pages.empty()) RescanRecords(pages, "Rescan URLs with code 0");
    }
    // Once given in the project, an ID names one page or none; a page the project lost (a cut,
    // a stop) and found again has the ID it had (one Delete URL took out may come back under
    // another).
    void NoteIDs() {
        const std::string root = site_.Root();
        TReadLock r(data_->PageStore);
        data_->PageStore.Items().ForEach([&](TURIItem* page) {
            const std::string url = page->GetURL();
            auto finding = [&](const std::string& f) {
                if (idFindings_.size() < 10)
                    idFindings_.push_back("after step " + std::to_string(stepNo_) + " " + f);
            };
            if (const auto [it, added] = idOwner_.emplace(page->ID, url); !added && it->second != url) {
                finding("ID " + std::to_string(page->ID) + " names " + url + "; it named " + it->second);
                it->second = url;
            }
            const std::string path = url.starts_with(root + "/") ? url.substr(root.size()) : url;
            if (const auto [it, added] = idOf_.emplace(url, page->ID); !added && it->second != page->ID) {
                if (!deleted_.contains(path) && !newIDs_.contains(path))
                    finding(url + " has ID " + std::to_string(page->ID) + "; it had " +
                            std::to_string(it->second));
                it->second = page->ID;
            }
        });
    }
    // The site's own pages with the highest IDs, newest first (which they are, the crawl order
    // decides: the one step a seed does not repeat exactly).
    std::vector<std::string> NewestPages(int k) {
        std::vector<std::pair<std::int32_t, std::string>> all;
        const std::string root = site_.Root();
        {
            TReadLock r(data_->PageStore);
            data_->PageStore.Items().ForEach([&](TURIItem* page) {
                const std::string url = page->GetURL();
                if (url.starts_with(root + "/") && page->GetPageType() == ptHTML)
                    all.emplace_back(page->ID, url.substr(root.size()));
            });
        }
        std::sort(all.rbegin(), all.rend());
        std::vector<std::string> out;
        for (int i = 0; i < k && i < static_cast<int>(all.size()); ++i)
            out.push_back(all[static_cast<std::size_t>(i)].second);
        return out;
    }
    // What the sequence left pending: the pages offered after a cut or a stop, the pages it
    // deleted.
    void Finish() {
        for (int round = 0; round < 3 && !Failed(); ++round) {
            if (!c_->CurrentProject()->Cut.Offered.empty()) {
                Note("Rescan cut-off pages (to end)");
                RescanCutOffPages();
                NoteIDs();
            }
            std::vector<std::string> missing;
            for (const std::string& p : deleted_)
                if (!Held(p)) missing.push_back(p);
            if (missing.empty()) break;
            Note("Add URLs of the pages deleted: " + Named(missing) + " (to end)");
            Add(missing);
            NoteIDs();
        }
    }

    // A sequence from a fresh crawl of the site's first version: its steps, what it left pending
    // brought in, then compared with a fresh crawl of the site as it then stands (the version,
    // the targets answering 404, the pages apart if added), or with the one given. label names
    // it in every failure. A sequence that failed leaves the program started again, for the next.
    void RunSequence(const std::string& label, const std::function<void()>& steps,
                     const std::optional<Against>& given = {}) {
        label_ = label;
        log_.clear();
        deadLinks_.clear();
        deleted_.clear();
        newIDs_.clear();
        idOwner_.clear();
        idOf_.clear();
        idFindings_.clear();
        gone_.clear();
        apartAdded_ = false;
        stepNo_ = 0;
        stepName_ = label + ", its fresh crawl";
        SCOPED_TRACE(label);
        failuresBefore_ = Failures();
        gate_.Open();
        site_.Serve(0);
        site_.Back();
        laterRows_ = false;
        KeepProgress();
        DropSiteProject();
        if (!Failed()) Crawl(site_.Url("/"));
        if (!Failed()) NoteIDs();
        try {
            steps();
        } catch (const std::exception& e) {
            ADD_FAILURE() << stepName_ << ": threw " << e.what();
        }
        if (!Failed()) CompareWithNothingAddedBack(label);
        if (!Failed()) Finish();
        const std::string steps_text = label + ", its steps:" + log_;
        if (Failed()) {
            for (const std::string& dead : deadLinks_) ADD_FAILURE() << steps_text << "\n" << dead;
            ADD_FAILURE() << steps_text << "\nended early: a step failed";
            StartAfresh();
            return;
        }
        const Against against = given ? *given : Against{site_.Version(), gone_, apartAdded_};
        const MemoryFacts now = InMemory(site_.Root(), site_.Version());
        RestartOnTheSameProject();
        if (Failed()) return StartAfresh();
        const DiskFacts reopened = OnDisk(site_.Root(), site_.Version());
        const Fresh& fresh = Reference(against);
        if (Failed()) return StartAfresh();
        for (const std::string& dead : deadLinks_) ADD_FAILURE() << steps_text << "\n" << dead;
        if (!idFindings_.empty()) {
            std::string ids;
            for (const std::string& f : idFindings_) ids += "\n" + f;
            ADD_FAILURE() << steps_text
                          << "\nan ID that named another page, or a page found again under another ID:"
                          << ids;
        }
        const std::string name = against.Name();
        if (const std::string d = Difference(now, fresh.memory, "a fresh crawl"); !d.empty())
            ADD_FAILURE() << steps_text << "\nin memory, differs from " << name << ":" << d;
        if (const std::string d = Difference(reopened, fresh.disk, "a fresh crawl"); !d.empty())
            ADD_FAILURE() << steps_text << "\nopened again, differs from " << name << ":" << d;
        if (const std::string d = SessionDifference(reopened.loaded, now); !d.empty())
            ADD_FAILURE() << steps_text << "\nopened again, differs from the session before:" << d;
    }
    // Before the pages deleted are added back (a fresh crawl is compared with once they are): the
    // project holding what Delete URL left, opened again, has the figures, graph and PageRank it
    // had in the session. A count the session kept past a deletion shows against the one the
    // opening counts from the rows.
    void CompareWithNothingAddedBack(const std::string& label) {
        std::vector<std::string> missing;
        for (const std::string& p : deleted_)
            if (!Held(p)) missing.push_back(p);
        if (missing.empty()) return;
        stepName_ = label + ", opened again with " + Named(missing) + " deleted";
        const MemoryFacts now = InMemory(site_.Root(), site_.Version());
        RestartOnTheSameProject();
        if (Failed()) return;
        StepDone("a restart with the pages deleted out");
        const MemoryFacts reopened = InMemory(site_.Root(), site_.Version());
        std::ostringstream d;
        MapDifference(d, "figure", reopened.figures, now.figures, "the session's");
        d << SessionDifference(reopened, now);
        if (!d.str().empty())
            ADD_FAILURE() << label << ", its steps:" << log_ << "\nwith " << Named(missing)
                          << " deleted and not added back, opened again, differs from the session:"
                          << d.str();
    }
    // The project a sequence before left for the site goes: Start on its address would crawl it
    // again, keeping what it holds, where each sequence starts from a fresh crawl of its own.
    void DropSiteProject() {
        TProject* old = c_->Projects().FindByURL(site_.Url("/"));
        if (!old) return;
        Choose(nullptr);
        const bool answer = view_.answer;
        view_.answer = true;
        c_->DeleteProjects({old});
        view_.answer = answer;
        EXPECT_EQ(c_->Projects().FindByURL(site_.Url("/")), nullptr) << "the project a sequence before left";
    }
    // After a failed sequence: whatever it left held, watched or running goes, and the program
    // starts again over the same database.
    void StartAfresh() {
        gate_.Open();
        site_.Back();
        SetCrawlEndStageObserver({});
        if (c_) c_->PageRemoval().SliceMs = sliceMs_;
        End();
        Start();
    }
    // 3 to 8 steps drawn from the seed.
    void RunSeed(std::uint64_t seed) {
        rng_.seed(seed);
        const std::string n = std::to_string(seed);
        const std::string many = many_ > 0 ? " KESTROVA_EDIT_MANY=" + std::to_string(many_) : "";
        RunSequence("seed " + n + " (KESTROVA_EDIT_SEED=" + n + many + ")", [&] {
            const int steps = 3 + Below(6);
            for (stepNo_ = 1; stepNo_ <= steps && !Failed(); ++stepNo_) {
                RandomStep();
                if (!Failed()) NoteIDs();
            }
            // Then 1 to 3 steps of any kind, the later ones among them: drawn after the first
            // steps, so a seed's first steps stay what they were.
            const int later = steps + 1 + Below(3);
            laterRows_ = true;
            for (; stepNo_ <= later && !Failed(); ++stepNo_) {
                AnyStep();
                if (!Failed()) NoteIDs();
            }
            // Then up to two steps of the newest kinds, drawn after all the others for the same
            // reason.
            const int newest = later + Below(3);
            for (; stepNo_ <= newest && !Failed(); ++stepNo_) {
                NewestStep(Below(4));
                if (!Failed()) NoteIDs();
            }
        });
    }
    // One step of a named sequence.
    void Step(const std::string& what, const std::function<void()>& step) {
        if (Failed()) return;
        ++stepNo_;
        Note(what);
        step();
        if (!Failed()) NoteIDs();
    }
    // The sequence under way and its steps so far, in the file KESTROVA_EDIT_PROGRESS names (see
    // MoreSeeds): what a process that ended mid-sequence was doing.
    void KeepProgress() {
        static const char* file = std::getenv("KESTROVA_EDIT_PROGRESS");
        if (!file || !*file) return;
        std::ofstream(file, std::ios::trunc) << label_ << "\n" << label_ << ", its steps:" << log_ << "\n";
    }
    // The switches.
    void Prepare() {
        sliceMs_ = c_->PageRemoval().SliceMs;
        if (const char* keepGoing = std::getenv("KESTROVA_EDIT_KEEP_GOING"); keepGoing && *keepGoing == '1')
            stopAtDeadLinks_ = false;
    }
    void RunSeeds(const std::vector<std::uint64_t>& seeds) {
        Prepare();
        for (const std::uint64_t seed : seeds) RunSeed(seed);
    }
    static std::vector<std::uint64_t> OneSeed() {
        const char* one = std::getenv("KESTROVA_EDIT_SEED");
        if (!one || !*one) return {};
        std::vector<std::uint64_t> seeds;
        for (const char* p = one; *p;) {
            char* end = nullptr;
            seeds.push_back(std::strtoull(p, &end, 10));
            if (end == p) break;
            p = *end == ',' ? end + 1 : end;
        }
        return seeds;
    }

    test::FixtureServer ext_;
    int many_;  // the many pages the site has
    test::VersionedSite site_{Generator(), kVersions, &gate_};
    std::vector<SiteVersion> versions_{SiteBuilder(0, ext_.port(), many_).Build(),
                                       SiteBuilder(1, ext_.port(), many_).Build(),
                                       SiteBuilder(2, ext_.port(), many_).Build()};
    SiteRows rows_ = RowKinds(ext_.port(), many_);
    const std::vector<std::pair<std::string, std::string>> canonicalMayGo_ =
        CanonicalTargetsThatMayGo(versions_);
    std::map<std::string, Fresh> references_;  // by Against::Name()
    Fresh failedReference_;
    std::set<std::string> gone_;  // the canonical targets answering 404 now
    bool apartAdded_ = false;     // the pages nothing on the site leads to were added
    std::string label_;           // the sequence under way
    int stepNo_ = 0;
    std::string log_;
    std::set<std::string> deleted_;
    std::set<std::string> newIDs_;  // rows Delete URL took out that Add URLs does not add
    std::map<std::int32_t, std::string> idOwner_;
    std::map<std::string, std::int32_t> idOf_;
    std::vector<std::string> idFindings_;
    int sliceMs_ = 0;
    bool laterRows_ = false;  // AllRows gives the later rows too
};

// The site as its versions give it and as a fresh crawl stores it: a row of every kind, and no
// version leaves a row that the one before reached without a way to it.
TEST_F(EditsInAnyOrder, TheSiteHasRowsOfEveryKind) {
    for (int v = 0; v + 1 < kVersions; ++v) {
        const std::set<std::string> before = Reached(Version(v)), after = Reached(Version(v + 1));
        for (const std::string& row : before)
            EXPECT_TRUE(after.contains(row)) << row << " after version " << v + 1;
    }
    const std::set<std::string> reached = Reached(Version(0));
    for (const auto& [path, answer] : Version(0).pages)
        EXPECT_TRUE(reached.contains(path) || path.starts_with("/apart/")) << path << " is not reached";

    const Fresh f = FreshCrawl(0);
    std::string pages;
    for (const std::string& row : f.disk.tables.at("pg")) pages += row + "\n";
    const std::string ext = "127.0.0.1:" + std::to_string(ext_.port());
    for (const std::string& what :
         {std::string("SITE code=200 page_type=1"), std::string("SITE/p/319.html code=200 page_type=1"),
          std::string("SITE/img/own0.png code=200 page_type=2"), std::string("SITE/chain/0/0 code=302"),
          std::string("SITE/hop/0/0 code=301"), std::string("SITE/out/0 code=301"),
          std::string("SITE/missing/0.html code=404"), std::string("SITE/leaf/5.html code=200"),
          std::string("127.0.0.1:9/x code=0"), ext + "/ext/0.html code=200", ext + "/ext/gone.html code=404",
          std::string("SITE/index.html code=200 page_type=1"), std::string("SITE/doc/1.pdf code=200"),
          std::string("SITE/deep/5.html code=200 page_type=1"),
          std::string("SITE/hot.html code=200 page_type=1"),
          "localhost:" + std::to_string(ext_.port()) + "/ code=200"})
        EXPECT_NE(pages.find(what), std::string::npos) << what << " in\n" << pages;
    EXPECT_EQ(f.memory.figures.at("noindex"), 4);
    EXPECT_GT(f.memory.figures.at("self links"), 20);
    EXPECT_GT(f.memory.figures.at("rows held"), 400);
    // The pages' canonical links and the nofollow links, as stored (which graph rows carry the
    // marks is another matter: see FreshCrawlsAgree).
    int canonical = 0, noFollow = 0;
    for (const std::string& row : f.disk.tables.at("pg")) {
        const std::size_t at = row.find(" canonical=");
        canonical += at != std::string::npos && row.compare(at + 11, 1, " ") != 0 &&
                     row.compare(at + 11, 4, "NULL") != 0;
    }
    for (const std::string& row : f.disk.tables.at("lnk"))
        noFollow += row.find(" no_follow=1 ") != std::string::npos;
    EXPECT_GT(canonical, 50);
    EXPECT_GT(noFollow, 80);
    int withSource = 0;
    for (const auto& [row, source] : f.memory.sources) withSource += source == test::kLinkingSource;
    EXPECT_GT(withSource, 60);
}

// Two fresh crawls of one site agree, in memory and opened again, and PageRank of the graph
// loaded from the database is the crawl's.
TEST_F(EditsInAnyOrder, FreshCrawlsAgree) {
    for (int v : {0, 1}) {
        SCOPED_TRACE("version " + std::to_string(v));
        const Fresh a = FreshCrawl(v);
        const Fresh b = FreshCrawl(v);
        const std::string memory = Difference(a.memory, b.memory, "another fresh crawl");
        EXPECT_TRUE(memory.empty()) << "in memory, a fresh crawl differs from another:" << memory;
        const std::string disk = Difference(a.disk, b.disk, "another fresh crawl");
        EXPECT_TRUE(disk.empty()) << "opened again, a fresh crawl differs from another:" << disk;
        const std::string session = SessionDifference(a.disk.loaded, a.memory);
        EXPECT_TRUE(session.empty()) << "opened again, a fresh crawl differs from its session:" << session;
    }
}

// The sequences of the fixed seeds (KESTROVA_EDIT_SEED=<n>: that one alone). Chosen among the
// first hundred for what their steps do: Delete URL of the page naming an image, then its
// rescan (1); another site's roots rescanned (2); redirect chain starts rescanned (21, 28); a lost page found
// again by the rescans after a cut at each end stage (58); images rescanned and cut (97); a cut, a stop and
// an addition (103). Of the steps drawn last, 97 ends with a canonical target answering 404 and rescanned,
// 103 with an addition cut once some of its pages are written and the pages nothing leads to added and
// one rescanned.
TEST_F(EditsInAnyOrder, RandomSequencesOfFixedSeeds) {
    // 1397: the home page brought back by an addition after a kill while it was asked for.
    static constexpr std::uint64_t kFixedSeeds[] = {1, 2, 21, 28, 58, 97, 103, 1397};
    const std::vector<std::uint64_t> one = OneSeed();
    RunSeeds(one.empty() ? std::vector<std::uint64_t>(std::begin(kFixedSeeds), std::end(kFixedSeeds)) : one);
}

// One short sequence for each thing the random ones are there to find, to see each alone
// (KESTROVA_EDIT_SEQUENCE=<part of a name>: those whose names hold it).
TEST_F(EditsInAnyOrder, NamedSequences) {
    const std::string theirRoot = rows_.externalRoots.at(0);
    const std::vector<std::pair<std::string, std::function<void()>>> sequences{
        {"Delete URL of pages that link themselves, nothing added back until the end",
         [&] { Step("Delete URL of /p/3.html, /p/14.html", [&] {
                   DeleteAndRemember({P(3), P(14)});
               }); }},
        {"Delete URL of the page an image is on, then Rescan URL of the image",
         [&] {
             Step("Delete URL of /p/9.html", [&] { DeleteAndRemember({P(9)}); });
             Step("Rescan URL of /img/own9.png", [&] { Rescan({"/img/own9.png"}); });
         }},
        {"Delete URL of the page an address nothing answers is on, then Rescan URLs with code 0",
         [&] {
             Step("Delete URL of /p/62.html", [&] { DeleteAndRemember({P(62)}); });
             Step("Rescan URLs with code 0", [&] { RescanCode0(); });
         }},
        {"Rescan URL of the home page alone, then PageRank",
         [&] {
             Step("Rescan URL of /", [&] { Rescan({"/"}); });
             Step("Calculate PageRank", [&] { CalculatePageRank(); });
         }},
        {"Rescan URL of a page and an image found on it",
         [&] { Step("Rescan URL of /p/9.html, /img/own9.png", [&] {
                   Rescan({P(9), "/img/own9.png"});
               }); }},
        {"Rescan URL of the start of a 302, 301, 301 chain",
         [&] { Step("Rescan URL of /chain/0/0", [&] { Rescan({"/chain/0/0"}); }); }},
        {"Rescan URL of the start of a two-hop chain",
         [&] { Step("Rescan URL of /hop/0/0", [&] { Rescan({"/hop/0/0"}); }); }},
        {"Rescan URL of another site's root",
         [&] { Step("Rescan URL of " + theirRoot, [&] { Rescan({theirRoot}); }); }},
        {"Images rescanned, the program killed while they are asked for",
         [&] {
             Step("Rescan URL of /img/own9.png, /img/own18.png, killed while both are asked for", [&] {
                 CutRescanWhileHeld({"/img/own9.png", "/img/own18.png"}, {"/img/own9.png", "/img/own18.png"});
             });
         }},
        {"Pages with self links rescanned, the program killed after the last batch",
         [&] {
             Step("Rescan URL of /p/3.html, /p/14.html, /p/25.html, killed at end stage 0", [&] {
                 CutAt(TCrawlEndStage::LastBatchWritten, [&] { Rescan({P(3), P(14), P(25)}); });
             });
         }},
        {"Pages with self links rescanned, the program killed before the save",
         [&] {
             Step("Rescan URL of /p/3.html, /p/14.html, /p/25.html, killed at end stage 2", [&] {
                 CutAt(TCrawlEndStage::EndStepsDone, [&] { Rescan({P(3), P(14), P(25)}); });
             });
         }},
        {"The pages leading to a noindex page deleted, then added, the program killed after the last batch",
         [&] {
             Step("Delete URL of /p/7.html, /p/8.html", [&] { DeleteAndRemember({P(7), P(8)}); });
             Step("Add URLs of /p/7.html, /p/8.html, killed at end stage 0", [&] {
                 CutAt(TCrawlEndStage::LastBatchWritten, [&] { Add({P(7), P(8)}); });
             });
         }},
        {"The targets of a redirect and of a chain deleted, then added",
         [&] {
             Step("Delete URL of /p/77.html, /p/205.html", [&] { DeleteAndRemember({P(77), P(205)}); });
             Step("Add URLs of /p/77.html, /p/205.html", [&] { Add({P(77), P(205)}); });
         }},
        {"The targets of a redirect and of a chain deleted, then added, the program killed after the last "
         "batch",
         [&] {
             Step("Delete URL of /p/77.html, /p/205.html", [&] { DeleteAndRemember({P(77), P(205)}); });
             Step("Add URLs of /p/77.html, /p/205.html, killed at end stage 0", [&] {
                 CutAt(TCrawlEndStage::LastBatchWritten, [&] { Add({P(77), P(205)}); });
             });
         }},
        {"A Stop during a rescan of a changed page that leads to a new one, then Rescan cut-off pages",
         [&] {
             site_.Serve(1);
             Step("a Stop during Rescan URL of /p/50.html, /p/100.html, held /p/50.html", [&] {
                 StopRescanWhileHeld({P(50), P(100)}, {P(50)});
             });
             Step("a restart", [&] { Restart(); });
             Step("Rescan cut-off pages", [&] { RescanCutOffPages(); });
         }},
        {"The newest page lost by a cut, a page added, then Rescan cut-off pages",
         [&] {
             Step("Delete URL of /p/33.html", [&] { DeleteAndRemember({P(33)}); });
             const auto newest = NewestPages(3);
             Step("Rescan URL of " + Named(newest) + ", killed while " + newest.at(0) + " is asked for",
                  [&] { CutRescanWhileHeld(newest, {newest.at(0)}); });
             Step("Add URLs of /p/33.html", [&] { Add({P(33)}); });
         }},
        {"A page lost by a stop, found again by a rescan of the page leading to it",
         [&] {
             Step("a Stop during Rescan URL of /s/1.html, /p/41.html, held /p/41.html", [&] {
                 StopRescanWhileHeld({S(1), P(41)}, {P(41)});
             });
             Step("Rescan URL of /s/1.html", [&] { Rescan({S(1)}); });
         }},
        {"An image deleted and added back, then Rescan URL of the pages showing it",
         [&] {
             Step("Delete URL of /img/few6.png", [&] { DeleteAndRemember({"/img/few6.png"}); });
             Step("Add URLs of /img/few6.png", [&] { Add({"/img/few6.png"}); });
             Step("Rescan URL of /p/187.html, /p/188.html, /p/189.html", [&] {
                 Rescan({P(187), P(188), P(189)});
             });
         }},
        {"A Stop while pages the home page leads to wait in the queue, then Rescan cut-off pages",
         [&] {
             Step("Delete URL of the pages only the home page leads to",
                  [&] { DeleteAndRemember(rows_.deep); });
             Step("a Stop during Rescan URL of / while they are found", [&] {
                 StopWhileQueued({"/"}, {rows_.deep.begin(), rows_.deep.end()});
             });
             Step("Rescan cut-off pages", [&] { RescanCutOffPages(); });
         }},
        {"Two pages deleted, then added, the program killed after the last batch: every stored counter",
         [&] {
             Step("Delete URL of /p/44.html, /p/45.html", [&] { DeleteAndRemember({P(44), P(45)}); });
             Step("Add URLs of /p/44.html, /p/45.html, killed at end stage 0", [&] {
                 CutAt(TCrawlEndStage::LastBatchWritten, [&] { Add({P(44), P(45)}); });
             });
         }},
        {"Rescan URL of the home page, the program killed while it is asked for, then Rescan cut-off pages",
         [&] {
             Step("Rescan URL of /, killed while it is asked for", [&] { CutRescanWhileHeld({"/"}, {"/"}); });
             Step("Rescan cut-off pages", [&] { RescanCutOffPages(); });
         }},
        {"Rescan URL of the home page, then of its twin",
         [&] {
             Step("Rescan URL of /", [&] { Rescan({"/"}); });
             Step("Rescan URL of /index.html", [&] { Rescan({"/index.html"}); });
         }},
        {"The page that shows an image other pages show with another alt goes 404 and comes back",
         [&] {
             Step("/hot.html answers 404: Rescan URL of /hot.html", [&] {
                 site_.Gone({"/hot.html"});
                 Rescan({"/hot.html"});
             });
             Step("it is back: Rescan URL of /hot.html", [&] {
                 site_.Back();
                 Rescan({"/hot.html"});
             });
         }},
        {"A canonical link's target goes 404 and comes back, the page naming it rescanned meanwhile",
         [&] {
             // /p/27.html's canonical link names /p/28.html.
             Step("/p/28.html answers 404: Rescan URL of /p/28.html", [&] {
                 site_.Gone({P(28)});
                 Rescan({P(28)});
             });
             Step("Rescan URL of /p/27.html, /p/28.html", [&] { Rescan({P(27), P(28)}); });
             Step("it is back: Rescan URL of /p/28.html", [&] {
                 site_.Back();
                 Rescan({P(28)});
             });
         }},
        {"An image two pages show with different alts goes 404 and comes back",
         [&] {
             Step("/img/few0.png answers 404: Rescan URL of /hot.html, /img/few0.png", [&] {
                 site_.Gone({"/img/few0.png"});
                 Rescan({"/hot.html", "/img/few0.png"});
             });
             Step("it is back: Rescan URL of /hot.html, /img/few0.png", [&] {
                 site_.Back();
                 Rescan({"/hot.html", "/img/few0.png"});
             });
         }},
        {"Five pages the home page leads to deleted, then added together",
         [&] {
             const std::vector<std::string> five(rows_.deep.begin(), rows_.deep.begin() + 5);
             Step("Delete URL of " + Named(five), [&] { DeleteAndRemember(five); });
             Step("Add URLs of " + Named(five), [&] { Add(five); });
         }},
        {"Five pages only one page leads to deleted, then added together",
         [&] {
             const std::vector<std::string> five(rows_.leaves.begin(), rows_.leaves.begin() + 5);
             Step("Delete URL of " + Named(five), [&] { DeleteAndRemember(five); });
             Step("Add URLs of " + Named(five), [&] { Add(five); });
         }},
        {"Five pages only one page leads to deleted, then added together, the program killed before the save",
         [&] {
             const std::vector<std::string> five(rows_.leaves.begin(), rows_.leaves.begin() + 5);
             Step("Delete URL of " + Named(five), [&] { DeleteAndRemember(five); });
             Step("Add URLs of " + Named(five) + ", killed at end stage 2",
                  [&] { CutAt(TCrawlEndStage::EndStepsDone, [&] { Add(five); }); });
         }},
        {"Pages with images of their own deleted, then added, the program killed once some are written, then "
         "Rescan cut-off pages",
         [&] {
             const std::vector<std::string> pages{Deep(1), Deep(2), Deep(3), P(9)};
             Step("Delete URL of " + Named(pages), [&] { DeleteAndRemember(pages); });
             // The three threads held: the image of the last page written waits in the queue.
             Step("Add URLs of them, killed while " + P(9) + ", " + DeepImage(1) + " and " + DeepImage(2) +
                      " are asked for",
                  [&] {
                      CutAddWhileHeld(pages, {P(9), DeepImage(1), DeepImage(2)});
                  });
             Step("Rescan cut-off pages", [&] { RescanCutOffPages(); });
         }},
        {"The pages nothing on the site leads to added, then one of them rescanned",
         [&] {
             Step("Add URLs of the pages apart", [&] {
                 apartAdded_ = true;
                 Add(PagesApart());
             });
             Step("Rescan URL of " + Apart(3), [&] { Rescan({Apart(3)}); });
         }},
        {"The pages nothing on the site leads to added, the program killed before any is written, then "
         "Rescan cut-off pages",
         [&] {
             const std::vector<std::string> apart = PagesApart();
             Step("Add URLs of the pages apart, killed while all are asked for", [&] {
                 apartAdded_ = true;
                 CutAddWhileHeld(apart, {apart.begin(), apart.end()});
             });
             Step("Rescan cut-off pages", [&] { RescanCutOffPages(); });
         }},
        {"A canonical target answers 404 and is rescanned",
         [&] {
             const auto& [source, target] = canonicalMayGo_.at(0);
             Step(target + ", the canonical target of " + source + ", answers 404: Rescan URL of it", [&] {
                 gone_.insert(target);
                 site_.Gone(gone_);
                 Rescan({target});
             });
         }},
        {"A canonical target answers 404 and is rescanned, then answers 200 again and is rescanned",
         [&] {
             const auto& [source, target] = canonicalMayGo_.at(0);
             Step(target + ", the canonical target of " + source + ", answers 404: Rescan URL of it", [&] {
                 gone_.insert(target);
                 site_.Gone(gone_);
                 Rescan({target});
             });
             Step("it answers 200 again: Rescan URL of it", [&] {
                 gone_.erase(target);
                 site_.Gone(gone_);
                 Rescan({target});
             });
         }},
        {"Five pages the home page leads to deleted, then added together, the program killed after the last "
         "batch",
         [&] {
             const std::vector<std::string> five(rows_.deep.begin(), rows_.deep.begin() + 5);
             Step("Delete URL of " + Named(five), [&] { DeleteAndRemember(five); });
             Step("Add URLs of " + Named(five) + ", killed at end stage 0",
                  [&] { CutAt(TCrawlEndStage::LastBatchWritten, [&] { Add(five); }); });
         }},
    };
    Prepare();
    if (HasFailure()) return;
    const char* only = std::getenv("KESTROVA_EDIT_SEQUENCE");
    for (const auto& [name, steps] : sequences)
        if (!only || name.find(only) != std::string::npos) RunSequence(name, steps);

    // Pages nothing on the site leads to keep the Level an addition gives them whichever of
    // them is stored first: compared with the same addition in the other order.
    const std::string apart =
        "Pages the site does not lead to added together, the one linking the others stored last";
    if (only && apart.find(only) == std::string::npos) return;
    RunSequence(
        apart,
        [&] {
            Step("Add URLs of the pages apart, " + Apart(1) + " held until the others are in",
                 [&] { AddHeldUntilTheOthersAreIn(PagesApart(), {Apart(1)}); });
        },
        Against{.apart = true});
}

// Delete URL of thousands of rows: the site with two thousand pages more, a list page leading
// to them. Some two minutes: it runs when KESTROVA_EDIT_SEQUENCE holds part of its name.
class EditsOfThousandsOfRows : public EditsInAnyOrder {
protected:
    EditsOfThousandsOfRows() : EditsInAnyOrder(2000) { editWait_ = std::chrono::minutes(5); }
};

TEST_F(EditsOfThousandsOfRows, DeletedThenFoundAgain) {
    const std::string name =
        "Delete URL of two thousand pages and their images, then Rescan URL of the page leading to them";
    if (const char* only = std::getenv("KESTROVA_EDIT_SEQUENCE");
        !only || name.find(only) == std::string::npos)
        GTEST_SKIP() << "KESTROVA_EDIT_SEQUENCE=thousand runs it";
    Prepare();
    RunSequence(name, [&] {
        std::vector<std::string> rows(rows_.many.begin() + 1, rows_.many.end());
        for (int k = 0; k < kManyImages; ++k) rows.push_back(ManyImage(k));
        Step("Delete URL of " + std::to_string(rows.size()) + " rows", [&] { DeleteAndRemember(rows); });
        Step("Rescan URL of " + kManyList, [&] { Rescan({kManyList}); });
    });
}

// The seeds from..end in a process of this program of their own, which writes the sequence under
// way to a file at each step: one that ends the process (a crash, an abort) is reported with its
// steps, and another process goes on from the next seed.
void RunSeedsInOtherProcesses(std::uint64_t from, std::uint64_t end, const std::string& progress) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    while (from < end) {
        std::filesystem::remove(progress);
        std::vector<std::string> env{"KESTROVA_EDIT_PROGRESS=" + progress,
                                     "KESTROVA_EDIT_FIRST_SEED=" + std::to_string(from),
                                     "KESTROVA_EDIT_SEQUENCES=" + std::to_string(end - from)};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("KESTROVA_EDIT_PROGRESS=") &&
                !std::string_view(*e).starts_with("KESTROVA_EDIT_FIRST_SEED=") &&
                !std::string_view(*e).starts_with("KESTROVA_EDIT_SEQUENCES="))
                env.emplace_back(*e);
        std::vector<std::string> args{self, "--gtest_filter=EditsInAnyOrder.MoreSeeds"};
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0) << self;
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "seeds " << from << " to " << end - 1 << ": failures above";
            return;
        }
        std::ifstream in(progress);
        std::string under, line, steps;
        std::getline(in, under);
        while (std::getline(in, line)) steps += line + "\n";
        ADD_FAILURE() << "the process ended"
                      << (WIFSIGNALED(status) ? " on signal " + std::to_string(WTERMSIG(status)) : "")
                      << " in " << (under.empty() ? "no sequence (before the first)" : steps);
        std::uint64_t seed = 0;
        if (std::sscanf(under.c_str(), "seed %" SCNu64, &seed) != 1 || seed < from) return;
        from = seed + 1;
    }
}

// KESTROVA_EDIT_SEQUENCES=<n> more sequences, from seed 1000 (KESTROVA_EDIT_FIRST_SEED) on; each
// run of them in another process (see above).
TEST_F(EditsInAnyOrder, MoreSeeds) {
    const char* more = std::getenv("KESTROVA_EDIT_SEQUENCES");
    if (!more || !*more || !OneSeed().empty())
        GTEST_SKIP() << "KESTROVA_EDIT_SEQUENCES=<n> runs n more sequences";
    const char* first = std::getenv("KESTROVA_EDIT_FIRST_SEED");
    const std::uint64_t from = first && *first ? std::stoull(first) : 1000;
    if (const char* progress = std::getenv("KESTROVA_EDIT_PROGRESS"); !progress || !*progress)
        return RunSeedsInOtherProcesses(from, from + std::stoull(more),
                                        (home_.path() / "edit-progress").string());
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t s = 0; s < std::stoull(more); ++s) seeds.push_back(from + s);
    RunSeeds(seeds);
}

}  // namespace
}  // namespace kes
