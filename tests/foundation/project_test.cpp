#include "foundation/project.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kes {
namespace {

std::unique_ptr<TProject> Make(const std::string& url) {
    auto p = std::make_unique<TProject>();
    p->SetURL(url);
    return p;
}

// A minimal valid PNG header of the given size (enough for the size check).
std::vector<unsigned char> Png(std::uint32_t w, std::uint32_t h) {
    std::vector<unsigned char> d = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                    0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (auto v : {w, h})
        for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<unsigned char>(v >> s));
    d.resize(33, 0);
    return d;
}

TEST(Project, NewProjectBasics) {
    auto p = Make("https://www.example.com/");
    EXPECT_TRUE(p->IsNeverScanned());
    EXPECT_EQ(p->DisplayName(), "example.com");
    EXPECT_EQ(p->DomainNoWWW(), "example.com");
    EXPECT_TRUE(p->IsDomain());
    EXPECT_EQ(p->ExportName(), "export_example.com");
    EXPECT_FALSE(Make("https://example.com/blog/")->IsDomain());
    EXPECT_EQ(TProject().ExportName(), "export_noname");
    // Two sites on one host: the port stays in the name shown and, as "_port", in file names.
    struct Case {
        const char* url;
        const char* shown;
        const char* file;
    } cases[] = {
        {"http://127.0.0.1:8080/", "127.0.0.1:8080", "127.0.0.1_8080"},
        {"http://www.site.test:8081/docs/", "site.test:8081", "site.test_8081"},
        {"https://site.test:443/", "site.test", "site.test"},
    };
    for (const auto& c : cases) {
        const auto q = Make(c.url);
        EXPECT_EQ(q->SiteKey(), c.shown) << c.url;
        EXPECT_EQ(q->SiteFileName(), c.file) << c.url;
        EXPECT_EQ(q->ExportName(), std::string("export_") + c.file) << c.url;
    }
    EXPECT_EQ(TProject().SiteFileName(), "noname");
    p->Alias = "Mine";
    EXPECT_EQ(p->DisplayName(), "Mine");
    p->SetPageCount(-5);
    EXPECT_EQ(p->PageCount(), 0);
}

TEST(Project, PauseMarks) {
    TProject p;
    p.SetIsPaused(true);
    EXPECT_EQ(p.ImageIndex(), 2);
    p.SetIsPaused(false);
    EXPECT_TRUE(p.RestoredFromPause());
    p.SetIsPaused(false);
    EXPECT_FALSE(p.RestoredFromPause());
    p.RescanMark = true;
    EXPECT_EQ(p.ImageIndex(), 1);
}

TEST(Project, LinksSetModeIsPerProjectUntilMadeCurrent) {
    SetCurrentProjectMode(pmRegular);
    TProject links;
    links.SetMode(pmLinksSet);
    TProject other;  // creating another project must not flip the process-wide mode
    EXPECT_FALSE(LinksSetMode());
    EXPECT_EQ(links.DisplayName(), "NoName");
    EXPECT_TRUE(links.InMemory());
    EXPECT_EQ(links.DBPagesTableName(), "");
    SetCurrentProjectMode(links.Mode());
    EXPECT_TRUE(LinksSetMode());
    SetCurrentProjectMode(pmNone);
}

TEST(ProjectList, ParentsFindersAndFilter) {
    TProjectList list;
    TProject* d = list.Add(Make("http://www.d.example/"));
    TProject* blog = list.Add(Make("http://blog.d.example/news/"));
    TProject* other = list.Add(Make("http://other.example/"));
    EXPECT_EQ(list[0], other);  // added at the head
    list.FindParents();
    EXPECT_EQ(blog->Parent, d);
    EXPECT_EQ(other->Parent, nullptr);
    EXPECT_EQ(list.FindByDomain("https://d.example/x"), d);
    EXPECT_EQ(list.FindByURL("http://blog.d.example/news/"), blog);
    EXPECT_EQ(list.FindByURL("http://blog.d.example/other/"), nullptr);
    EXPECT_EQ(list.CountDomains("www.d.example"), 1);
    EXPECT_TRUE(list.IsURLExists("http://other.example"));
    EXPECT_EQ(list.Filter("example"), 3);
    EXPECT_EQ(list.Filter("blog"), 1);
    EXPECT_EQ(list.Filter(""), 0);
    list.ClearFiltered();
    EXPECT_TRUE(other->Show);
    list.Delete(d);
    EXPECT_EQ(blog->Parent, nullptr);
    EXPECT_EQ(list.Count(), 2);
}

TEST(ProjectList, APortOtherThanTheDefaultMakesAnotherSite) {
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"http://127.0.0.1:18181/", "127.0.0.1:18181"}, {"http://www.site.test:8080/a/", "site.test:8080"},
        {"http://site.test:80/", "site.test"},          {"https://site.test:443/", "site.test"},
        {"https://site.test:80/", "site.test:80"},      {"http://site.test/", "site.test"},
    };
    for (const auto& c : cases) EXPECT_EQ(SiteKeyOfURL(c.url), c.key) << c.url;

    TProjectList list;
    TProject* production = list.Add(Make("http://127.0.0.1:18181/"));
    TProject* plain = list.Add(Make("http://site.test/"));
    EXPECT_EQ(list.FindByURL("http://127.0.0.1:18182/"), nullptr);
    EXPECT_EQ(list.FindByDomain("http://127.0.0.1:18182/x"), nullptr);
    EXPECT_EQ(list.FindByURL("http://127.0.0.1:18181/"), production);
    // Stored URLs without a port (old databases) are found as before, the default port too.
    EXPECT_EQ(list.FindByURL("http://www.site.test:80/"), plain);
    TProject* staging = list.Add(Make("http://127.0.0.1:18182/"));
    EXPECT_EQ(list.FindByURL("http://127.0.0.1:18182/"), staging);
    EXPECT_NE(staging->DisplayName(), production->DisplayName());
    // A sub-domain project sits under the site of its own port only.
    TProject* sub = list.Add(Make("http://blog.site.test:8080/"));
    list.FindParents();
    EXPECT_EQ(sub->Parent, nullptr);
    TProject* site8080 = list.Add(Make("http://site.test:8080/"));
    list.FindParents();
    EXPECT_EQ(sub->Parent, site8080);
}

TEST(ProjectList, FaviconEntries) {
    TProjectList list;
    list.SetDefaultImageCount(3);
    auto p = Make("http://a.example/");
    p->IconStream = Png(16, 16);
    TProject* a = list.Add(std::move(p));
    TProject* b = list.Add(Make("http://b.example/"));
    auto tiny = Make("http://c.example/");
    tiny->IconStream = Png(1, 1);
    TProject* c = list.Add(std::move(tiny));
    EXPECT_EQ(a->ImageIndex(), 3);
    EXPECT_EQ(b->ImageIndex(), 4);
    EXPECT_EQ(list.ImageList()[3], Png(16, 16));
    EXPECT_TRUE(list.ImageList()[4].empty());  // default icon
    EXPECT_TRUE(list.ImageList()[c->ImageIndex()].empty());
    b->IconStream = Png(32, 32);
    list.UpdateIcon(*b);
    EXPECT_EQ(list.ImageList()[4], Png(32, 32));
}

// A URL the work left (a link a stopped rescan left queued, an image a cut-off work's pages lead
// to) may be one whose page the work took out, its row kept: a Stop and the opening after a cut
// keep the same row for it, the kept one, and a URL nothing is kept of takes the left link's.
TEST(CutWork, ARowKeptStandsOverWhatALeftLinkSaysLiveOrAfterACut) {
    const std::string url = "https://site.test/p1.html";
    const TCutRow::TImage logo{.Alt = "Logo", .InImgSrc = true};
    const TCutRow left{.Source = 9,
                       .Image = TCutRow::TImage{.Alt = "Other", .Title = "t", .InHEADOnly = true}};
    const struct {
        const char* name;
        std::optional<TCutRow> kept;  // none: a URL the work found
        TCutRow want;
    } cases[] = {
        {"kept whole", TCutRow{.ID = 7, .Source = 3, .Image = logo},
         TCutRow{.ID = 7, .Source = 3, .Image = logo}},
        {"kept without a source (the start page)", TCutRow{.ID = 7}, TCutRow{.ID = 7}},
        {"kept without a depth", TCutRow{.ID = 7, .Source = 3, .NoDepth = true},
         TCutRow{.ID = 7, .Source = 3, .NoDepth = true}},
        {"nothing kept", std::nullopt, left},
    };
    const auto heldNone = [](const std::string&) { return false; };
    for (const auto& c : cases)
        for (const bool live : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (live ? ", stopped" : ", opened after a cut"));
            TCutWork cut;
            std::map<std::string, TCutRow> rows;
            if (c.kept) rows.emplace(url, *c.kept);
            cut.Begin(ckRescan, c.kept ? std::vector<std::string>{url} : std::vector<std::string>{}, {},
                      std::move(rows));
            if (live) {
                cut.Leave(url, left);
                cut.End(false, heldNone);
            } else {
                cut.End(true, heldNone, {{url, left}});
            }
            EXPECT_EQ(cut.Offered, std::vector<std::string>{url});
            const TCutRow* row = cut.Row(url);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(*row, c.want);
        }
}

}  // namespace
}  // namespace kes

#include "foundation/curl_http.h"
#include "support/fixture_server.h"

namespace kes {
namespace {

// The head of a 16 x 16 PNG: what the panel needs to know it is one.
std::string PngHead() {
    std::string d("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29);
    return d + std::string(4, '\0');
}

TEST(Project, FaviconFromTheServiceForFullScansOnly) {
    CurlGlobalInit();
    test::FixtureServer server;
    const std::string png = PngHead();
    server.page("/favicon/www.xn--e1afmkfd.example", png, "image/png");
    TProject p;
    p.SetURL("http://www.пример.example/");
    p.UpdateFavicon(server.url(""));
    EXPECT_TRUE(p.IconStream.empty());  // not a full scan
    p.ScanMode = smFullScan;
    p.UpdateFavicon(server.url(""));
    EXPECT_EQ(std::string(p.IconStream.begin(), p.IconStream.end()), png);
    p.UpdateFavicon("http://127.0.0.1:1");  // unreachable: icon kept
    EXPECT_EQ(p.IconStream.size(), png.size());
}

TEST(Project, FaviconOfTheSiteItselfWithoutAService) {
    CurlGlobalInit();
    test::FixtureServer server;
    // An ICO with one 16 x 16 image entry.
    std::string ico("\0\0\x01\0\x01\0\x10\x10\0\0\x01\0\x20\0\x04\0\0\0\x16\0\0\0", 22);
    ico += std::string(4, '\0');
    server.page("/favicon.ico", ico, "image/x-icon");
    TProject p;
    p.SetURL(server.url("/docs/"));
    p.ScanMode = smFullScan;
    p.UpdateFavicon();
    EXPECT_EQ(std::string(p.IconStream.begin(), p.IconStream.end()), ico);
    // An error page or a page that is no picture leaves the icon as it was.
    server.page("/favicon.ico", "<html>not here</html>", "text/html");
    p.UpdateFavicon();
    EXPECT_EQ(p.IconStream.size(), ico.size());
    // The start page names its icon: that one is taken.
    const std::string png = PngHead();
    server.page("/docs/", "<html><head><LINK Rel='shortcut icon' HREF=\"_static/Site.png\"></head></html>");
    server.page("/docs/_static/Site.png", png, "image/png");
    p.UpdateFavicon();
    EXPECT_EQ(std::string(p.IconStream.begin(), p.IconStream.end()), png);
    TProject other;
    other.SetURL(server.url("/"));
    other.ScanMode = smFullScan;
    other.UpdateFavicon();
    EXPECT_TRUE(other.IconStream.empty());
}

TEST(Project, FaviconLinkOfAPage) {
    const std::string base = "https://example.com/docs/index.html";
    EXPECT_EQ(FaviconLinkOfPage("<link rel=icon href=/i.png>", base), "https://example.com/i.png");
    EXPECT_EQ(FaviconLinkOfPage("<link href='a/b.ico' rel=\"Shortcut Icon\"/>", base),
              "https://example.com/docs/a/b.ico");
    EXPECT_EQ(
        FaviconLinkOfPage("<link rel=stylesheet href=s.css><link rel=apple-touch-icon href=t.png>", base),
        "");
    EXPECT_EQ(FaviconLinkOfPage("<link rel=icon href='data:image/png;base64,AA'>", base), "");
    EXPECT_EQ(FaviconLinkOfPage("<link rel=icon href=", base), "");
    EXPECT_EQ(FaviconLinkOfPage("", base), "");
}

}  // namespace
}  // namespace kes
