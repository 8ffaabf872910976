/*
 * Feeds sitemap documents from fixture files and from memory to the readers and checks the URLs or
 * errors that come back. Three outcomes are kept apart: true with URLs appended, false for another
 * kind of document or a null list, and an exception for input that cannot be read. The readers add
 * to the list they are given and do not clear it, so tests that reuse one list rely on failed
 * calls leaving it untouched.
 */
#include "crawler/sitemap_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "support/test_paths.h"

namespace kes {
namespace {

using TList = std::vector<std::string>;

std::string Fixture(const char* name) {
    return test::TestDataDir() + "/sitemaps/" + name;
}

TEST(SitemapReader, UrlSetGivesTrimmedLocsInOrder) {
    // The list starts with an entry to prove that the reader appends and does not replace.
    TList list = {"kept"};
    ASSERT_TRUE(ReadSitemapURLsFile(Fixture("urlset.xml"), &list));
    // A "url" without "loc" is skipped; an empty "loc" gives an empty line.
    EXPECT_EQ(list, (TList{"kept", "https://example.test/a", "https://example.test/b?x=1&y=2",
                           "https://example.test/c?p=1&q=2", ""}));
}

std::string GzipText(const std::string& in) {
    z_stream z{};
    // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case plus a margin, so a single call with Z_FINISH can write everything.
    std::string out(deflateBound(&z, in.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Cuts off the unused zero bytes, which would otherwise follow the gzip stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// "sitemap.xml.gz": read like the plain file, under the same size cap after inflating.
TEST(SitemapReader, GzipCompressedSitemapsAreReadWithinTheCap) {
    const std::string xml =
        "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
        "<url><loc>https://example.test/a</loc></url><url><loc>https://example.test/b</loc></url></urlset>";
    std::istringstream packed(GzipText(xml));
    TList list;
    ASSERT_TRUE(ReadSitemapURLs(packed, &list));
    EXPECT_EQ(list, (TList{"https://example.test/a", "https://example.test/b"}));
    // A small file that inflates past the cap is refused, not read into memory.
    std::istringstream bomb(GzipText("<urlset>" + std::string(8u << 20, ' ') + "</urlset>"));
    // Eight MiB of blanks pack into very little, so the cap of one MiB can only be exceeded after
    // inflating.
    EXPECT_THROW(ReadSitemapURLs(bomb, &list, 1u << 20), ESitemapError);
    // Damaged or cut-short data is an error, not an empty sitemap.
    std::string cut = GzipText(xml);
    // Half the data lacks the end of the stream and the gzip trailer.
    cut.resize(cut.size() / 2);
    std::istringstream cutStream(cut);
    EXPECT_THROW(ReadSitemapURLs(cutStream, &list), ESitemapError);
    std::string damaged = GzipText(xml);
    // The gzip header written here takes ten bytes, so index 12 hits the compressed data and the
    // input is still recognised as gzip.
    damaged[12] = static_cast<char>(damaged[12] ^ 0x5a);
    std::istringstream damagedStream(damaged);
    EXPECT_THROW(ReadSitemapURLs(damagedStream, &list), ESitemapError);
}

TEST(SitemapReader, IndexGivesSitemapLocs) {
    TList list;
    ASSERT_TRUE(ReadSitemapIndexFile(Fixture("index.xml"), &list));
    EXPECT_EQ(list, (TList{"https://example.test/sitemap1.xml", "https://example.test/sitemap2.xml.gz"}));
}

TEST(SitemapReader, OtherKindsGiveFalse) {
    TList list;
    EXPECT_FALSE(ReadSitemapURLsFile(Fixture("index.xml"), &list));
    EXPECT_FALSE(ReadSitemapIndexFile(Fixture("urlset.xml"), &list));
    EXPECT_FALSE(ReadSitemapURLsFile(Fixture("rss.xml"), &list));
    EXPECT_TRUE(list.empty());
    // The document is of the right kind, so the null list alone causes the false.
    EXPECT_FALSE(ReadSitemapURLsFile(Fixture("urlset.xml"), nullptr));
}

TEST(SitemapReader, BrokenInputRaisesAndAppendsNothing) {
    TList list;
    for (const char* name : {"broken.xml", "empty.xml"}) {
        EXPECT_THROW(ReadSitemapURLsFile(Fixture(name), &list), ESitemapError) << name;
    }
    try {
        ReadSitemapURLsFile(Fixture("broken.xml"), &list);
    } catch (const ESitemapError& e) {
        EXPECT_NE(std::string(e.what()).find("not well-formed"), std::string::npos) << e.what();
    }
    // A file that cannot be opened raises a different exception type from a file with bad content.
    EXPECT_THROW(ReadSitemapURLsFile(Fixture("no-such-file.xml"), &list), std::system_error);
    std::istringstream garbage("\x01\x02 not xml at all <<<");
    EXPECT_THROW(ReadSitemapURLs(garbage, &list), ESitemapError);
    EXPECT_TRUE(list.empty());
}

TEST(SitemapReader, EntitiesAreNeverExpanded) {
    TList list;
    ASSERT_TRUE(ReadSitemapURLsFile(Fixture("entities.xml"), &list));
    ASSERT_EQ(list.size(), 2u);
    // Neither the external file nor the internal entity finds its way into the URLs.
    EXPECT_EQ(list[0], "https://example.test/");
    EXPECT_EQ(list[1], "https://example.test/");
}

TEST(SitemapReader, SizeCapAndEncodings) {
    TList list;
    std::istringstream big("<urlset>" + std::string(5000, ' ') + "</urlset>");
    // The blanks and the two tags make 5017 bytes, so the cap holds for plain input as well.
    EXPECT_THROW(ReadSitemapURLs(big, &list, 1000), ESitemapError);
    ASSERT_TRUE(ReadSitemapURLsFile(Fixture("bom.xml"), &list));
    EXPECT_EQ(list, TList{"https://example.test/\xC3\xA9"});
    std::istringstream latin1(
        "<?xml version=\"1.0\" "
        "encoding=\"ISO-8859-1\"?><urlset><url><loc>http://x.test/\xE9</loc></url></urlset>");
    // Needed because the next read would append to the URL from bom.xml.
    list.clear();
    ASSERT_TRUE(ReadSitemapURLs(latin1, &list));
    // The single Latin-1 byte E9 comes out as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(list, TList{"http://x.test/\xC3\xA9"});
}

}  // namespace
}  // namespace kes
