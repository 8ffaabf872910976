/*
 * Tests the sitemap writer and the generator that feeds it by writing real files into a temporary
 * folder and reading them back byte for byte. The writer tests pass URLs to Add and end with
 * Finish, or with Prepare and Commit where the moment of replacement matters, then check the
 * returned result, the folder listing and the XML against schema files. The generator tests fill a
 * page store through a fixture and check which pages and images reach the output. A fixed clock
 * value in the shared options keeps the expected dates constant.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include "model/links.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "package_reader.h"
#include "reports/export_error.h"
#include "reports/sitemap_generator.h"
#include "reports/sitemap_writer.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace kes {
namespace {

using test::TempDir;

// Binary mode keeps the \r\n pairs that several expectations spell out. A file that can't be
// opened gives an empty string, so a later search for expected text fails instead of throwing.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Directory iteration has no defined order, so the names are sorted before tests compare whole
// lists. Comparing the full listing also exposes leftover temporary files, which a check for one
// expected name would miss.
std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::filesystem::path schema(const char* name) {
    return std::filesystem::path(test::TestDataDir()) / "reports" / name;
}

// Uses EXPECT, not ASSERT, so a schema error is reported with the file name and the calling test
// still runs its remaining checks.
void expectValidSitemap(const std::filesystem::path& file) {
    EXPECT_EQ(test::SchemaErrors(file, schema("sitemap.xsd")), "") << file;
}

// The closing bracket in the searched tag matters to callers: "<url>" doesn't match "<urlset", and
// "<sitemap>" doesn't match "<sitemapindex". The search resumes one character after each hit, so
// overlapping matches would count too.
int count(const std::string& s, std::string_view what) {
    int n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// Baseline options that tests adjust before building a writer. SiteRoot shows up as the prefix of
// part addresses in an index, HomeURL in the comment at the top of the file, and Now as the
// lastmod of entries added with date 0.
TSitemapOptions options(const TempDir& dir, TSitemapMode mode = smPages, const char* name = "sitemap.xml") {
    TSitemapOptions o;
    o.Mode = mode;
    o.FileName = dir.file(name);
    o.SiteRoot = "https://example.com/";
    o.HomeURL = "https://kestrova.example";
    o.Now = 1765584000;  // 2025-12-13 00:00:00 UTC
    return o;
}

TEST(SitemapWriter, UrlElementsInSchemaOrderWithPriorityAndFrequencyByLevel) {
    TempDir dir;
    TSitemapWriter w(options(dir));
    // Level, priority, change frequency.
    const std::tuple<int, const char*, const char*> levels[] = {{0, "1.0", "daily"},
                                                                {2, "0.8", "daily"},
                                                                {3, "0.7", "weekly"},
                                                                {4, "0.6", "monthly"},
                                                                {12, "0.0", "monthly"}};
    // The expected priorities follow 1.0 minus a tenth per level, held at zero: level 3 gives 0.7,
    // while level 12 would give -0.2 and must come out as 0.0. Frequency is daily at levels 0 and
    // 2, weekly at 3 and monthly at 4 and 12.
    for (auto [level, prio, freq] : levels) w.Add("https://example.com/l" + std::to_string(level), 0, level);
    // 2024-01-02 03:04:05 UTC as days since 1899-12-30.
    w.Add("https://example.com/dated", 45293.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0, 1);
    auto r = w.Finish();
    ASSERT_EQ(r.Status, TSitemapResult::Written);
    EXPECT_EQ(r.Files, std::vector<std::filesystem::path>{dir.file("sitemap.xml")});
    EXPECT_TRUE(r.Index.empty());
    auto text = readAll(dir.file("sitemap.xml"));
    expectValidSitemap(dir.file("sitemap.xml"));
    EXPECT_TRUE(text.starts_with(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!--created with https://kestrova.example-->\r\n"));
    for (auto [level, prio, freq] : levels) {
        // One continuous string from loc to the closing url tag, so a changed element order,
        // indentation or line ending fails here even if the XML is still well formed.
        std::string expected =
            "<loc>https://example.com/l" + std::to_string(level) +
            "</loc>\r\n    <lastmod>2025-12-13T00:00:00+00:00</lastmod>\r\n    <changefreq>" + freq +
            "</changefreq>\r\n    <priority>" + prio + "</priority>\r\n  </url>";
        EXPECT_NE(text.find(expected), std::string::npos) << level;
    }
    EXPECT_NE(text.find("<lastmod>2024-01-02T03:04:05+00:00</lastmod>"), std::string::npos);
    EXPECT_TRUE(text.ends_with("</url>\r\n</urlset>"));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"sitemap.xml"});
}

TEST(SitemapWriter, ASiteRootKeepsItsSlash) {
    TempDir dir;
    TSitemapWriter w(options(dir));
    for (const char* url : {"http://127.0.0.1:18181", "https://example.com?a=1", "https://example.com/b"})
        w.Add(url, 0, 0);
    ASSERT_EQ(w.Finish().Status, TSitemapResult::Written);
    const std::string text = readAll(dir.file("sitemap.xml"));
    for (const char* loc : {"<loc>http://127.0.0.1:18181/</loc>", "<loc>https://example.com/?a=1</loc>",
                            "<loc>https://example.com/b</loc>"})
        EXPECT_NE(text.find(loc), std::string::npos) << loc;
}

TEST(SitemapWriter, TextsAreEscapedAndRepairedSoTheFileStaysValid) {
    TempDir dir;
    TSitemapWriter w(options(dir, smImages, "img.xml"));
    // Three image cases: a title with markup, control characters and an invalid UTF-8 byte; a
    // title of 1048576 characters with a non-ASCII address; and an empty title.
    std::vector<TSitemapImage> images = {
        {"https://example.com/a b&c.png", "Fish & <chips> \x01\x1F \"quoted\" \xFF broken"},
        {"https://example.com/\xD0\xBA\xD0\xBE\xD1\x82.jpg", std::string(1 << 20, 't')},
        {"https://example.com/empty.gif", ""}};
    w.Add("https://example.com/?a=1&b=2&c=<x>&d='q'&e={|}", 0, 1, images);
    // The path already holds %25. It must stay %25 and not turn into %2525, while the raw UTF-8
    // bytes beside it are percent-encoded.
    w.Add("https://example.com/\xD0\xBF\xD1\x83\xD1\x82\xD1\x8C/100%25", 0, 1);
    // Host and path are encoded differently: the non-ASCII host labels become their xn-- forms,
    // the path and query become percent escapes, and the port is kept.
    w.Add(
        "https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84:8080/\xD0\xB0?q=\xD0\xB1",
        0, 1);
    w.Add("https://example.com/" + std::string(3000, 'x'), 0, 1);  // beyond the protocol's length
    auto r = w.Finish();
    ASSERT_EQ(r.Status, TSitemapResult::Written);
    // Four pages were added. The overlong one counts under Skipped and not under URLs, and the run
    // still ends as Written.
    EXPECT_EQ(r.URLs, 3);
    EXPECT_EQ(r.Skipped, 1);
    auto text = readAll(dir.file("img.xml"));
    expectValidSitemap(dir.file("img.xml"));
    EXPECT_NE(
        text.find(
            "<loc>https://example.com/?a=1&amp;b=2&amp;c=%3Cx%3E&amp;d=&apos;q&apos;&amp;e=%7B%7C%7D</loc>"),
        std::string::npos);
    EXPECT_NE(text.find("<image:loc>https://example.com/a%20b&amp;c.png</image:loc>"), std::string::npos);
    // The two control characters vanish, leaving the spaces on either side of them as a double
    // space, and the \xFF byte becomes U+FFFD, written as EF BF BD. Double quotes stay as they are
    // in element text.
    EXPECT_NE(
        text.find("<image:title>Fish &amp; &lt;chips&gt;  \"quoted\" \xEF\xBF\xBD broken</image:title>"),
        std::string::npos);
    EXPECT_NE(text.find("<image:loc>https://example.com/%D0%BA%D0%BE%D1%82.jpg</image:loc>"),
              std::string::npos);
    // An empty title still gives an element; it isn't left out.
    EXPECT_NE(text.find("<image:title></image:title>"), std::string::npos);
    EXPECT_NE(text.find("<loc>https://example.com/%D0%BF%D1%83%D1%82%D1%8C/100%25</loc>"), std::string::npos);
    EXPECT_NE(text.find("<loc>https://xn--e1afmkfd.xn--p1ai:8080/%D0%B0?q=%D0%B1</loc>"), std::string::npos);
    // Images come after the protocol's own elements.
    EXPECT_LT(text.find("<priority>"), text.find("<image:image>"));
}

// Five URLs at two per file give parts of 2, 2 and 1. Once the output is split, the chosen name
// chosen.xml is not used: the parts are numbered from sitemap1.xml and the index takes
// sitemap.xml.
TEST(SitemapWriter, SplitsByTheCountSettingAndWritesAnIndex) {
    TempDir dir;
    auto o = options(dir, smPages, "chosen.xml");
    o.URLsPerFile = 2;
    TSitemapWriter w(o);
    for (int i = 1; i <= 5; ++i) w.Add("https://example.com/p" + std::to_string(i), 0, 1);
    auto r = w.Finish();
    ASSERT_EQ(r.Status, TSitemapResult::Written);
    EXPECT_EQ(r.URLs, 5);
    EXPECT_EQ(r.Files.size(), 3u);
    EXPECT_EQ(r.Index, dir.file("sitemap.xml"));
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"sitemap.xml", "sitemap1.xml", "sitemap2.xml", "sitemap3.xml"}));
    auto f1 = readAll(dir.file("sitemap1.xml"));
    EXPECT_EQ(count(f1, "<url>"), 2);
    EXPECT_NE(f1.find("/p1<"), std::string::npos);
    EXPECT_NE(f1.find("/p2<"), std::string::npos);
    EXPECT_EQ(count(readAll(dir.file("sitemap3.xml")), "<url>"), 1);
    for (int i = 1; i <= 3; ++i) expectValidSitemap(dir.file("sitemap" + std::to_string(i) + ".xml"));
    auto index = readAll(dir.file("sitemap.xml"));
    EXPECT_EQ(test::SchemaErrors(dir.file("sitemap.xml"), schema("siteindex.xsd")), "");
    EXPECT_EQ(count(index, "<sitemap>"), 3);
    EXPECT_NE(index.find("<loc>https://example.com/sitemap3.xml</loc>\r\n    "
                         "<lastmod>2025-12-13T00:00:00+00:00</lastmod>"),
              std::string::npos);
}

TEST(SitemapWriter, EveryFileKeepsTheProtocolLimitsWhateverTheSetting) {
    TempDir dir;
    {
        auto o = options(dir);
        // Zero means no split of its own, so the protocol's maximum applies. The loop includes its
        // upper bound and adds one URL more than that maximum, which must land alone in a second
        // file.
        o.URLsPerFile = 0;
        TSitemapWriter w(o);
        for (int i = 0; i <= kSitemapMaxURLs; ++i) w.Add("https://example.com/p" + std::to_string(i), 0, 1);
        auto r = w.Finish();
        ASSERT_EQ(r.Files.size(), 2u);
        EXPECT_EQ(count(readAll(r.Files[0]), "<url>"), kSitemapMaxURLs);
        EXPECT_EQ(count(readAll(r.Files[1]), "<url>"), 1);
    }
    // A second folder keeps the files of the first block out of the way.
    TempDir dir2;
    auto o = options(dir2);
    o.URLsPerFile = 1000000;  // above the protocol's limit: the limit holds
    // Here the byte limit forces the split, since 40 URLs are far below either count. Each file is
    // measured as finished, so its closing tags have to fit in the 2000 bytes as well, and the sum
    // over the files shows that no URL is lost at a boundary.
    o.MaxFileBytes = 2000;
    TSitemapWriter w(o);
    for (int i = 0; i < 40; ++i) w.Add("https://example.com/page-number-" + std::to_string(i), 0, 1);
    auto r = w.Finish();
    EXPECT_GT(r.Files.size(), 2u);
    int urls = 0;
    for (const auto& f : r.Files) {
        EXPECT_LE(std::filesystem::file_size(f), 2000u) << f;
        expectValidSitemap(f);
        urls += count(readAll(f), "<url>");
    }
    EXPECT_EQ(urls, 40);
}

// One question, about exactly the files this run replaces: not the numbered files of an older
// run that this one does not write, and none at all when nothing is replaced or written.
TEST(SitemapWriter, ReplacingIsAskedOnceAboutTheFilesTheRunWritesAndADeclineChangesNothing) {
    TempDir dir;
    std::ofstream(dir.file("sitemap.xml")) << "old index";
    std::ofstream(dir.file("sitemap2.xml")) << "old part";
    std::ofstream(dir.file("sitemap7.xml")) << "older part";
    std::vector<std::vector<std::string>> asked;
    // Runs one complete export and records the file names passed to each question. The callback
    // captures answer by reference, which is valid because the writer is finished and destroyed
    // before this lambda returns.
    auto run = [&](const char* chosen, int urls, int perFile, bool answer) {
        auto o = options(dir, smPages, chosen);
        o.URLsPerFile = perFile;
        o.ConfirmOverwrite = [&](const std::vector<std::filesystem::path>& files) {
            asked.emplace_back();
            for (const auto& f : files) asked.back().push_back(f.filename().string());
            return answer;
        };
        TSitemapWriter w(o);
        for (int i = 0; i < urls; ++i) w.Add("https://example.com/p" + std::to_string(i), 0, 1);
        return w.Finish();
    };
    const std::vector<std::string> before = {"sitemap.xml", "sitemap2.xml", "sitemap7.xml"};

    // Three files and an index: sitemap2.xml and the index are in the way, sitemap7.xml is not.
    EXPECT_EQ(run("sitemap_a.xml", 3, 1, false).Status, TSitemapResult::Declined);
    // The parts come first and the index last, and sitemap1.xml and sitemap3.xml are absent
    // because they don't exist yet.
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"sitemap2.xml", "sitemap.xml"}}));
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_EQ(readAll(dir.file("sitemap.xml")), "old index");
    asked.clear();
    auto r = run("sitemap_a.xml", 3, 1, true);
    EXPECT_EQ(r.Status, TSitemapResult::Written);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(r.Replaced,
              (std::vector<std::filesystem::path>{dir.file("sitemap2.xml"), dir.file("sitemap.xml")}));
    EXPECT_NE(readAll(dir.file("sitemap.xml")).find("<sitemapindex"), std::string::npos);
    EXPECT_EQ(readAll(dir.file("sitemap7.xml")), "older part");

    // One file under a new name replaces nothing: no question, whatever else the folder holds.
    asked.clear();
    // The answer is set to false on purpose: the run can only end as Written if the callback isn't
    // consulted.
    EXPECT_EQ(run("map.xml", 2, 0, false).Status, TSitemapResult::Written);
    EXPECT_TRUE(asked.empty());
    // The same name again: asked about that file alone.
    EXPECT_EQ(run("map.xml", 2, 0, false).Status, TSitemapResult::Declined);
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"map.xml"}}));

    // Nothing to write: nothing asked, nothing touched.
    asked.clear();
    EXPECT_EQ(run("sitemap.xml", 0, 0, true).Status, TSitemapResult::NothingToExport);
    EXPECT_TRUE(asked.empty());
    // The index from the accepted run must still be in place, so an empty export doesn't clear the
    // file it was aimed at.
    EXPECT_NE(readAll(dir.file("sitemap.xml")).find("<sitemapindex"), std::string::npos);
}

// Prepared files wait under temporary names: the old files stay until Commit, and a writer
// dropped before it leaves nothing behind.
TEST(SitemapWriter, PreparedFilesReplaceTheOldOnesOnlyOnCommit) {
    TempDir dir;
    std::ofstream(dir.file("sitemap.xml")) << "old";
    {
        TSitemapWriter w(options(dir));
        w.Add("https://example.com/", 0, 0);
        // Prepare already reports Written and lists the file to be replaced, though the target
        // still has its old content. Leaving the block destroys the writer without Commit.
        const auto r = w.Prepare();
        ASSERT_EQ(r.Status, TSitemapResult::Written);
        EXPECT_EQ(r.Replaced, std::vector<std::filesystem::path>{dir.file("sitemap.xml")});
        EXPECT_EQ(readAll(dir.file("sitemap.xml")), "old");
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"sitemap.xml"});
    EXPECT_EQ(readAll(dir.file("sitemap.xml")), "old");
    TSitemapWriter w(options(dir));
    w.Add("https://example.com/", 0, 0);
    w.Prepare();
    w.Commit();
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"sitemap.xml"});
    expectValidSitemap(dir.file("sitemap.xml"));
}

TEST(SitemapWriter, UnwritableFoldersAndFullDisksGiveClearErrorsAndNoPartialFiles) {
    TempDir dir;
    {
        TSitemapOptions o = options(dir);
        o.FileName = dir.path() / "missing" / "sitemap.xml";
        TSitemapWriter w(o);
        // The error is expected from Add, not from Finish, so a bad target folder shows up at the
        // first URL and not after a whole export.
        try {
            w.Add("https://example.com/", 0, 0);
            FAIL() << "no error";
        } catch (const EExportError& e) {
            EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
        }
    }
    // Mode 0500 allows listing and entering the folder but not creating files in it. Permission
    // checks don't stop root, so the case would not fail as expected there.
    if (geteuid() != 0) {  // root writes anywhere
        auto ro = dir.path() / "ro";
        std::filesystem::create_directory(ro);
        ::chmod(ro.c_str(), 0500);
        TSitemapOptions o = options(dir);
        o.FileName = ro / "sitemap.xml";
        TSitemapWriter w(o);
        try {
            w.Add("https://example.com/", 0, 0);
            FAIL() << "no error";
        } catch (const EExportError& e) {
            EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
        }
        ::chmod(ro.c_str(), 0700);
        EXPECT_TRUE(filesIn(ro).empty());
    }
    std::ofstream(dir.file("sitemap.xml")) << "old";
    // Exceeding the file size limit raises SIGXFSZ, whose default action ends the process. With
    // the signal ignored, the write fails with "File too large" instead, which stands in for a
    // full disk.
    auto old = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. The 20000
    // entries below take more than 80 bytes each, over 1.6 million in total, well past the limit
    // of 307200.
    small.rlim_cur = 300 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    // The writer lives inside the try block, so it is destroyed before the handler runs and its
    // temporary file is gone by the time the folder is listed.
    try {
        TSitemapWriter w(options(dir));
        for (int i = 0; i < 20000; ++i) w.Add("https://example.com/page-" + std::to_string(i), 0, 1);
        w.Finish();
    } catch (const EExportError& e) {
        error = e.what();
    }
    // Limit and signal handler belong to the whole process, so both are restored before the checks
    // and before other tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old);
    // The message has to name the target file, not the temporary one that was being written.
    EXPECT_NE(error.find("sitemap.xml\": File too large"), std::string::npos) << error;
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"sitemap.xml"});
    EXPECT_EQ(readAll(dir.file("sitemap.xml")), "old");
}

class SitemapGeneratorTest : public test::CrawlListsTest {
protected:
    TFilteredPageList& S() { return lists_->PageStore; }
    // Puts one crawled item into the store. The returned raw pointer relies on the store keeping
    // the item after the local p is gone, and lets a test change the item once it is listed.
    TURIItem* add(std::uint8_t type, const std::string& url, int code = 200) {
        auto p = CreateURIItemByType(type, url);
        p->Code = static_cast<std::uint16_t>(code);
        TURIItem* raw = p.get();
        EXPECT_TRUE(S().Add(p));
        return raw;
    }
};

TEST_F(SitemapGeneratorTest, ListsInternalHtmlPagesWithCode200AndTheirInternalImages) {
    add(ptHTML, "https://example.com/");
    add(ptHTML, "https://example.com/a/b/c/");
    add(ptHTML, "https://example.com/moved", 301);
    add(ptHTML, "https://example.com/missing", 404);
    add(ptHTML, "https://other.org/page");
    add(ptImage, "https://example.com/pic.png");
    auto* canon = static_cast<TURIHTML*>(add(ptHTML, "https://example.com/copy"));
    // The page names another address as its canonical one. With the generator's third argument
    // true it is left out; the second run below passes false and lists it.
    canon->SetCanonical("https://example.com/");
    TempDir dir;

    auto r = GenerateSitemap(S(), options(dir), true);
    ASSERT_EQ(r.Status, TSitemapResult::Written);
    auto text = readAll(dir.file("sitemap.xml"));
    // Of the seven items only the home page and /a/b/c/ remain. The redirect, the 404, the foreign
    // host, the image and the page with a foreign canonical each drop out for a different reason.
    EXPECT_EQ(count(text, "<url>"), 2);
    EXPECT_NE(text.find("<loc>https://example.com/</loc>"), std::string::npos);
    EXPECT_NE(text.find("<loc>https://example.com/a/b/c/</loc>"), std::string::npos);
    EXPECT_EQ(text.find("copy"), std::string::npos);
    GenerateSitemap(S(), options(dir), false);
    EXPECT_NE(readAll(dir.file("sitemap.xml")).find("<loc>https://example.com/copy</loc>"),
              std::string::npos);

    // Supplies links for the home page alone: one image on the site and one on another host. A
    // count of one image below therefore shows that the external one is filtered out.
    TImageLinksLoader images = [](TURIHTML& page, TLinkList& links) {
        if (!page.IsHome()) return;
        links.Add("https://example.com/pic.png", ltImage)->Title = "Picture & co";
        links.Add("https://cdn.other.org/ext.png", ltImage);
    };
    auto ri = GenerateSitemap(S(), options(dir, smImages, "sitemap_images.xml"), true, images);
    ASSERT_EQ(ri.Status, TSitemapResult::Written);
    auto img = readAll(dir.file("sitemap_images.xml"));
    expectValidSitemap(dir.file("sitemap_images.xml"));
    EXPECT_EQ(count(img, "<image:image>"), 1);
    EXPECT_NE(img.find("<image:loc>https://example.com/pic.png</image:loc>\r\n      <image:title>Picture "
                       "&amp; co</image:title>"),
              std::string::npos);
}

// A store whose only page answered 404 counts as empty for the export, and the folder must stay
// empty, with no bare urlset written.
TEST_F(SitemapGeneratorTest, NothingToExportWritesNothing) {
    add(ptHTML, "https://example.com/gone", 404);
    TempDir dir;
    EXPECT_EQ(GenerateSitemap(S(), options(dir), true).Status, TSitemapResult::NothingToExport);
    EXPECT_TRUE(filesIn(dir.path()).empty());
    // The extension is added only when missing, and the check ignores case: "map.XML" is kept and
    // doesn't become "map.XML.xml".
    EXPECT_EQ(SitemapFileName("map"), "map.xml");
    EXPECT_EQ(SitemapFileName("map.XML"), "map.XML");
    EXPECT_EQ(DefaultSitemapFileName(smImages), "sitemap_images.xml");
}

}  // namespace
}  // namespace kes
