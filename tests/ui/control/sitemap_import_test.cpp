/*
 * Tests the path a sitemap takes from text to page addresses. ReadSitemapBody sorts a body into an
 * index, a URL set or nothing usable and hands back its locations; TSitemapList holds those as
 * checkable entries, under rules that differ between sitemaps and page URLs; CollectSitemapURLs
 * then turns the list into addresses through a fetcher passed in as a function. Most tests feed
 * literal bodies or a map posing as the web, while the last two run the real HTTP fetcher against
 * local servers.
 */
#include "ui/control/sitemap_import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "support/fixture_server.h"

namespace kes {
namespace {

// The spaces around the first location are deliberate: the parser has to trim them. The last entry
// ends in ".gz" so that the list tests have one that cannot be chosen.
const char* kIndex = R"(<?xml version="1.0"?>
<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
  <sitemap><loc> https://s.test/a.xml </loc></sitemap>
  <sitemap><loc>https://s.test/b.xml</loc></sitemap>
  <sitemap><loc>https://s.test/c.xml.gz</loc></sitemap>
</sitemapindex>)";

// Addresses go in unescaped, so pass none with "&" or "<". An empty list gives a well-formed set
// without entries, which the oversized test below uses as its shell.
std::string URLSet(std::initializer_list<const char*> urls) {
    std::string s = R"(<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
    for (const char* u : urls) s += std::string("<url><loc>") + u + "</loc></url>";
    return s + "</urlset>";
}

TEST(SitemapImport, IndexCodesChecksAndInvert) {
    std::vector<std::string> locs;
    ASSERT_EQ(ReadSitemapBody(kIndex, locs), TSitemapKind::Index);
    // Fatal on purpose, since the lines below index locs and the list built from it.
    ASSERT_EQ(locs.size(), 3u);
    EXPECT_EQ(locs[0], "https://s.test/a.xml");
    TSitemapList list;
    list.SetSiteMaps(locs, smmSiteMap);
    EXPECT_EQ(list[0].CodeText, "");
    list.SetStatus(0, 200);
    list.SetStatus(1, 404);
    list.SetStatus(2, 200);
    EXPECT_TRUE(list[0].Checked);
    EXPECT_FALSE(list[1].Checked);
    EXPECT_FALSE(list[2].Checked);
    // The flag for ".gz" is added to the status, so Data tells this entry from a plain one that
    // also answered 200. That is why it stays unchecked despite the good answer.
    EXPECT_EQ(list[2].Data, 200 + kGzSitemapFlag);
    EXPECT_EQ(list[1].CodeText, "404");
    EXPECT_FALSE(list.Toggle(2));
    EXPECT_FALSE(list.Toggle(1));
    EXPECT_TRUE(list.CanToggle(0));
    // Invert reaches further than Toggle: it checks the 404 entry that Toggle has just refused,
    // yet still passes over the ".gz" one. The checks go from on, off, off to off, on, off, which
    // leaves a count of 1. Had either Toggle above changed its entry, the result would differ.
    list.Invert();
    EXPECT_FALSE(list[0].Checked);
    EXPECT_TRUE(list[1].Checked);
    EXPECT_FALSE(list[2].Checked);
    EXPECT_EQ(list.CheckedCount(), 1u);
}

TEST(SitemapImport, URLSetEntriesAreCheckedWithDashes) {
    std::vector<std::string> locs;
    ASSERT_EQ(ReadSitemapBody(URLSet({"https://s.test/1", "https://s.test/2", "https://s.test/3"}), locs),
              TSitemapKind::URLSet);
    TSitemapList list;
    list.SetSiteMaps(locs, smmURLList);
    EXPECT_EQ(list.CheckedCount(), 3u);
    EXPECT_EQ(list[1].CodeText, "---");
    EXPECT_FALSE(list.Toggle(1));  // page URLs change only all together
    // All three entries were checked, so inverting the whole list clears them together, which
    // Toggle does not do for a single page URL.
    list.Invert();
    EXPECT_EQ(list.CheckedCount(), 0u);
}

TEST(SitemapImport, UntrustedOrBrokenBodiesAreNotFound) {
    std::vector<std::string> locs;
    const std::string cases[] = {
        "",
        "not xml at all",
        "<urlset><url><loc>https://s.test/1</loc></url>",  // cut short
        "<html><body>404</body></html>",
        R"(<?xml version="1.0"?><!DOCTYPE urlset [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<urlset><url><loc>&x;</loc></url></urlset>)",
    };
    for (const auto& body : cases) {
        const TSitemapKind kind = ReadSitemapBody(body, locs);
        // The loop accepts a refusal as well as a partial read. What it rules out is a location
        // holding text from the file that the entity in the last case names; "root:" is how that
        // file usually begins.
        if (kind != TSitemapKind::NotFound) {
            for (const auto& l : locs) EXPECT_EQ(l.find("root:"), std::string::npos);
        }
    }
    EXPECT_EQ(ReadSitemapBody("not xml", locs), TSitemapKind::NotFound);
    EXPECT_TRUE(locs.empty());
}

// An address needs the http or https scheme, a host and a path, and a lone "/" is path enough.
// Spaces around it do not count.
TEST(SitemapImport, AddressNeedsHostAndPath) {
    EXPECT_TRUE(IsSitemapAddress(" https://s.test/sitemap.xml "));
    EXPECT_TRUE(IsSitemapAddress("http://s.test/"));
    EXPECT_FALSE(IsSitemapAddress("https://s.test"));
    EXPECT_FALSE(IsSitemapAddress("ftp://s.test/x.xml"));
    EXPECT_FALSE(IsSitemapAddress("/sitemap.xml"));
}

TEST(SitemapImport, CollectFollowsOneRedirectAndSkipsGz) {
    // Each result is a status, a body and a redirect target. The 301 for b.xml leads to b2.xml, so
    // p3 in the final list proves that the redirect was followed.
    std::map<std::string, TFetchResult> web = {
        {"https://s.test/a.xml", {200, URLSet({"https://s.test/p1", "https://s.test/p2"}), ""}},
        {"https://s.test/b.xml", {301, "", "https://s.test/b2.xml"}},
        {"https://s.test/b2.xml", {200, URLSet({"https://s.test/p3"}), ""}},
        {"https://s.test/bad.xml", {200, "<urlset><url>", ""}},
    };
    std::vector<std::string> asked;
    TSitemapFetcher fetch = [&](const std::string& url, bool) {
        asked.push_back(url);
        auto it = web.find(url);
        // An address not in the map gets a default result, which the collector reports as a failed
        // download; none.xml relies on this.
        return it == web.end() ? TFetchResult{} : it->second;
    };
    TSitemapList list;
    list.SetSiteMaps({"https://s.test/a.xml", "https://s.test/b.xml", "https://s.test/bad.xml",
                      "https://s.test/c.xml.gz", "https://s.test/none.xml"},
                     smmSiteMap);
    std::atomic<bool> cancel{false};
    std::vector<std::string> skipped;
    auto urls = CollectSitemapURLs(list, smmSiteMap, fetch, cancel, {},
                                   [&](const std::string& line) { skipped.push_back(line); });
    EXPECT_EQ(urls,
              (std::vector<std::string>{"https://s.test/p1", "https://s.test/p2", "https://s.test/p3"}));
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "https://s.test/c.xml.gz"), 0);
    // The sitemaps that gave nothing are named with the reason; ".gz" ones are never asked.
    EXPECT_EQ(skipped, (std::vector<std::string>{
                           "Sitemap https://s.test/bad.xml was not read: it is not a valid sitemap",
                           "Sitemap https://s.test/none.xml was not read: it could not be downloaded"}));
    // The flag is up before the call starts, so nothing is returned although the same list and
    // fetcher gave three addresses a moment ago.
    cancel = true;
    EXPECT_TRUE(CollectSitemapURLs(list, smmSiteMap, fetch, cancel).empty());
    list.SetSiteMaps({"https://s.test/1", "https://s.test/2"}, smmURLList);
    list.Invert();
    list.Invert();
    // The cancel flag is still set here, yet both addresses come back: in this mode the entries
    // themselves are the result. The two Invert calls take the checks from all to none and back to
    // all.
    EXPECT_EQ(CollectSitemapURLs(list, smmURLList, fetch, cancel).size(), 2u);
}

TEST(SitemapImport, HttpFetcherOverLoopback) {
    test::FixtureServer srv;
    srv.route("/sitemap.xml", {.contentType = "application/xml", .body = URLSet({"https://s.test/1"})});
    srv.route("/gone.xml", {.status = 404, .body = "no"});
    TSitemapFetcher fetch = HttpSitemapFetcher("KestrovaTest/1.0");
    TFetchResult r = fetch(srv.url("/sitemap.xml"), false);
    EXPECT_EQ(r.Status, 200);
    std::vector<std::string> locs;
    EXPECT_EQ(ReadSitemapBody(r.Body, locs), TSitemapKind::URLSet);
    EXPECT_EQ(fetch(srv.url("/gone.xml"), true).Status, 404);
    // Guards the next line, because back() on an empty container is undefined. The last request
    // recorded is the one for gone.xml.
    ASSERT_FALSE(srv.requests().empty());
    EXPECT_EQ(srv.requests().back().header("User-Agent"), "KestrovaTest/1.0");
    EXPECT_EQ(fetch("http://127.0.0.1:1/none.xml", false).Status, 0);  // refused: status 0, no throw
}

// A sitemap of an index that is too large, or answers with an error, is told apart from
// one that gives URLs: the user learns which one was left out and why. One too large that comes
// slowly is too large too, not a download that failed when its time ran out.
TEST(SitemapImport, OversizedAndFailedSitemapsOfAnIndexAreTold) {
    test::FixtureServer srv;
    std::string big = URLSet({});
    // The padding goes in before the closing tag, so the document stays well-formed and only its
    // size can be the reason to refuse it. 51u << 20 is 53,477,376 bytes, just over the limit.
    big.insert(big.size() - std::string("</urlset>").size(), (51u << 20), ' ');
    // Without a length: it is too large once more than the limit has come. (Sent as it stands,
    // so no compressing of 51 MB on a loaded machine stands between the test and its answer.)
    test::RawFixtureServer large(
        "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n" + big);
    // With its length: too large at once, though its start comes and then nothing until the
    // server stops.
    test::RawFixtureServer slow("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                                    std::to_string(51u << 20) + "\r\n\r\n" + URLSet({}).substr(0, 60),
                                std::chrono::minutes(10));
    srv.route("/ok.xml", {.contentType = "application/xml", .body = URLSet({"https://s.test/1"})});
    srv.route("/gone.xml", {.status = 410, .body = "gone"});
    TSitemapFetcher fetch = HttpSitemapFetcher("KestrovaTest/1.0");
    const TFetchResult r = fetch(large.url("/big.xml"), false);
    EXPECT_TRUE(r.TooLarge);
    // A refused connection also gives status 0, so TooLarge is what separates the two and picks
    // the reason shown to the user.
    EXPECT_EQ(r.Status, 0);

    TSitemapList list;
    list.SetSiteMaps({large.url("/big.xml"), slow.url("/slow.xml"), srv.url("/ok.xml"), srv.url("/gone.xml")},
                     smmSiteMap);
    std::atomic<bool> cancel{false};
    std::vector<std::string> skipped;
    const auto urls = CollectSitemapURLs(list, smmSiteMap, fetch, cancel, {},
                                         [&](const std::string& line) { skipped.push_back(line); });
    // The good sitemap comes after two oversized ones and before a failed one, so leaving one out
    // must not end the run. The skipped lines keep the order of the list.
    EXPECT_EQ(urls, (std::vector<std::string>{"https://s.test/1"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{
                           "Sitemap " + large.url("/big.xml") + " was not read: it is larger than 50 MB",
                           "Sitemap " + slow.url("/slow.xml") + " was not read: it is larger than 50 MB",
                           "Sitemap " + srv.url("/gone.xml") + " was not read: the server answered 410"}));
}

}  // namespace
}  // namespace kes
