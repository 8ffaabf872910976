#include "foundation/url_functions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace kes {
namespace {

struct ParseCase {
    const char* url;
    int kind;
    TProtocol protocol;
    const char* host;
    int port;
    const char* path;
};

TEST(ParseURL, Table) {
    const ParseCase cases[] = {
        {"HTTP://Example.COM:8080/A?b", 0, pHTTP, "example.com", 8080, "/A?b"},
        {"  https://example.com/x#frag \t", 0, pHTTPS, "example.com", 0, "/x#frag"},
        {"https://example.com?q=1", 0, pHTTPS, "example.com", 0, "?q=1"},
        {"https://example.com", 1, pHTTPS, "example.com", 0, ""},
        {"https://example.com:8080", 1, pHTTPS, "example.com", 8080, ""},
        {"https://example.com:99999", 5, pHTTPS, "", 0, ""},
        {"http://ab/", 0, pHTTP, "ab", 0, "/"},
        {"http://example.com:0/", 5, pHTTP, "", 0, ""},
        {"http://example.com:70000/", 5, pHTTP, "", 0, ""},
        {"http://example.com:/", 5, pHTTP, "", 0, ""},
        {"http://example.com:8x/", 5, pHTTP, "", 0, ""},
        // Credentials are no part of the host.
        {"http://user:pass@example.com/", 0, pHTTP, "example.com", 0, "/"},
        {"http://user:pass@example.com:8080/a", 0, pHTTP, "example.com", 8080, "/a"},
        {"http://user@/", 3, pHTTP, "", 0, ""},
        {"ftp://example.com/file", 4, pNA, "", 0, ""},
        {"://example.com/", 4, pNA, "", 0, ""},
        {"http://", 3, pHTTP, "", 0, ""},
        {"http://a", 3, pHTTP, "", 0, ""},
        {"localhost", 1, pNA, "localhost", 0, ""},
        {"index.html", 2, pNA, "", 0, "index.html"},
        {"/a", 2, pNA, "", 0, "/a"},
        {"./a", 2, pNA, "", 0, "./a"},
        {"../a", 2, pNA, "", 0, "../a"},
        {"a/b", 2, pNA, "", 0, "a/b"},
        {"ab/c", 2, pNA, "", 0, "ab/c"},
        {"www.site.com/page", 2, pNA, "", 0, "www.site.com/page"},
        {"//cdn.example.com/x.js", 2, pNA, "", 0, ""},
        {"", 2, pNA, "", 0, ""},
        {"   ", 2, pNA, "", 0, ""},
        {"/go?u=http://x.com/", 2, pNA, "", 0, "/go?u=http://x.com/"},
        {"http://[::1]:80/", 5, pHTTP, "", 0, ""},
        {"https://пример.рф/путь", 0, pHTTPS, "пример.рф", 0, "/путь"},
    };
    for (const auto& c : cases) {
        TProtocol p;
        std::string host, path;
        int port;
        int kind = ParseURL(c.url, p, host, port, path);
        SCOPED_TRACE(c.url);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(p, c.protocol);
        EXPECT_EQ(GetURLProtocol(c.url), c.protocol);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
    }
}

TEST(URLBuilders, BuildAndExtract) {
    EXPECT_EQ(BuildURL(pHTTPS, "h", 443, "/x"), "https://h/x");
    EXPECT_EQ(BuildURL(pNA, "h", 0, "/"), "http://h/");
    EXPECT_EQ(BuildURL(pHTTP, "h", 80, "/"), "http://h:80/");
    EXPECT_EQ(HostWithPort("h", 0), "h");
    EXPECT_EQ(RebuildURL("HTTPS://Site.COM:443/P"), "https://site.com/P");
    EXPECT_EQ(GetSiteRootURL("https://site.com/a/b?c"), "https://site.com/");
    EXPECT_EQ(GetSiteRootURL("https://site.com"), "https://site.com/");
    EXPECT_EQ(ExtractHost("https://site.com:81/a"), "site.com");
    EXPECT_EQ(ExtractHost("site.com/page"), "site.com/page");
    EXPECT_EQ(ExtractHost("page"), "");
    EXPECT_EQ(ExtractPath("https://site.com"), "/");
    EXPECT_EQ(ExtractPath("https://site.com/a?b"), "/a?b");
    EXPECT_TRUE(IsRootURL("https://site.com"));
    EXPECT_TRUE(IsRootURL("https://site.com/"));
    EXPECT_FALSE(IsRootURL("https://site.com/?a"));
    EXPECT_EQ(ExtractSchemeAndHost("https://site.com/a/b"), "https://site.com");
    EXPECT_EQ(ExtractSchemeAndHost("site.com/a"), "site.com");
    EXPECT_EQ(ExtractSchemeAndHost("https://site.com"), "https://site.com");
    EXPECT_EQ(CutProtocol("https://site.com/a"), "site.com/a");
    EXPECT_EQ(CutProtocol("site.com"), "site.com");
    EXPECT_EQ(ResolveSchemeRelativeURL("//cdn.com/x", pHTTPS), "https://cdn.com/x");
    EXPECT_EQ(ResolveSchemeRelativeURL("//cdn.com/x", pNA), "//cdn.com/x");
    EXPECT_EQ(ResolveSchemeRelativeURL("/", pHTTP), "/");
    EXPECT_EQ(GetURLProtocol("HTTPS://x.com/"), pHTTPS);
}

TEST(URLBuilders, SameURLAndScheme) {
    EXPECT_TRUE(IsSameURL("http://Site.com/a", "http://site.com/a"));
    EXPECT_FALSE(IsSameURL("http://site.com/a", "http://site.com/A"));
    EXPECT_FALSE(IsSameURL("http://site.com/a", "https://site.com/a"));
    EXPECT_FALSE(IsSameURL("http://site.com:81/a", "http://site.com/a"));
    EXPECT_TRUE(IsSameURL("a/b", "a/b"));
    EXPECT_TRUE(HasURLScheme("mailto:x@y"));
    EXPECT_TRUE(HasURLScheme("svn+ssh://x"));
    EXPECT_FALSE(HasURLScheme("/a:b"));
    EXPECT_FALSE(HasURLScheme("1http:"));
    EXPECT_FALSE(HasURLScheme("page.html"));
    EXPECT_TRUE(IsRelativeURL("page.html"));
}

TEST(URLBuilders, ResolveRelative) {
    const char* base = "http://site.com/a/b/c?q=1#f";
    struct {
        const char* ref;
        const char* want;
    } cases[] = {
        {"d", "http://site.com/a/b/d"},
        {"./d", "http://site.com/a/b/d"},
        {"../d", "http://site.com/a/d"},
        {"../../../../d", "http://site.com/d"},
        {"/x/y", "http://site.com/x/y"},
        {"//other.com/z", "http://other.com/z"},
        {"?p=2", "http://site.com/a/b/c?p=2"},
        {"#top", "http://site.com/a/b/c?q=1#top"},
        {"", "http://site.com/a/b/c?q=1"},
        {"https://x.com/", "https://x.com/"},
        {"d/./e/../f?x#y", "http://site.com/a/b/d/f?x#y"},
        {"..", "http://site.com/a/"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveRelativeURL(base, c.ref), c.want) << c.ref;
    EXPECT_EQ(ResolveRelativeURL("http://site.com:8080", "x"), "http://site.com:8080/x");
    EXPECT_EQ(ResolveRelativeURL("not a url", "x"), "");
}

TEST(URLNormalise, NormalizeURLParts) {
    std::string host, norm;
    EXPECT_EQ(NormalizeURLParts("https://www.xn--e1afmkfd.xn--p1ai/%D0%B0?b", "", host, norm), 0);
    EXPECT_EQ(host, "www.пример.рф");
    EXPECT_EQ(norm, "https://www.пример.рф/а?b");
    EXPECT_EQ(NormalizeURLParts("http://site.com:8080", "", host, norm), 0);
    EXPECT_EQ(norm, "http://site.com:8080/");
    EXPECT_EQ(NormalizeURLParts("page.html", "http://base/", host, norm), 2);
    EXPECT_EQ(norm, "page.html");
    EXPECT_EQ(NormalizeURLParts("ftp://x/", "", host, norm), 3);
    EXPECT_EQ(norm, "");
    // A broken escape leaves the path as it is.
    EXPECT_EQ(NormalizeURLParts("http://s.com/a%zz", "", host, norm), 0);
    EXPECT_EQ(norm, "http://s.com/a%zz");
    // Ports as numbers, a query straight after the host, a host part that holds a query, and
    // results shorter than the last one (the output strings are reused).
    const struct {
        const char* url;
        int kind;
        const char* host;
        const char* norm;
    } cases[] = {
        {"http://S.com:08080/A/b?q=%41", 0, "s.com", "http://s.com:8080/A/b?q=A"},
        {"https://s.com:443//x", 0, "s.com", "https://s.com:443//x"},
        {"http://s.com?q=1", 0, "s.com", "http://s.com/?q=1"},
        {"http://?x", 0, "?x", "http://?x"},
        {"http://s.com:99999/a", 3, "", ""},
        {"http://127.0.0.1:18080", 0, "127.0.0.1", "http://127.0.0.1:18080/"},
        {"http://a.b", 0, "a.b", "http://a.b/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeURLParts(c.url, "", host, norm), c.kind) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(norm, c.norm) << c.url;
    }
}

TEST(URLNormalise, Encoding) {
    EXPECT_EQ(EncodeURLForRequest("https://пример.рф/путь?q=a b"),
              "https://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C?q=a%20b");
    EXPECT_EQ(EncodeURLForRequest("http://site.com/a%2Fb%zz"), "http://site.com/a%2Fb%zz");
    EXPECT_EQ(EncodeURLForRequest("http://Site.COM:8080/x"), "http://site.com:8080/x");
    EXPECT_EQ(URLEncodeAnsi("a b&c=d~-._/"), "a%20b%26c%3Dd~-._%2F");
    EXPECT_EQ(PercentEncodeChars("http://a/x\ty\r\nz", "\t\r\n"), "http://a/x%09y%0D%0Az");
    EXPECT_EQ(PercentEncodeChars("http://a/x\ty", "\r\n"), "http://a/x\ty");
    EXPECT_EQ(DecodeHexInURL("plain"), "plain");
    EXPECT_EQ(DecodeHexInURL("%D0%B0%20b"), "а b");
    EXPECT_EQ(DecodeHexInURL("100%"), "100%");
    EXPECT_EQ(DecodeHexInURL("%FF%FE"), "%FF%FE");  // not UTF-8
    EXPECT_EQ(DecodeHexInURL("a+b"), "a+b");
    // Only what cannot change the URL's meaning or the request is decoded.
    const std::pair<const char*, const char*> kept[] = {
        {"/p%3Fq.html", "/p%3Fq.html"}, {"/h%23x.html", "/h%23x.html"}, {"/a%2Fb", "/a%2Fb"},
        {"/z%2500a", "/z%2500a"},       {"/x%26y%3Dz", "/x%26y%3Dz"},   {"/c%00d%0A", "/c%00d%0A"},
        {"/%7Euser%41", "/~userA"},     {"/%D0%B0%3F", "/а%3F"},        {"/a%2fb%20c", "/a%2fb c"},
    };
    for (const auto& [in, out] : kept) EXPECT_EQ(DecodeHexInURL(in), out) << in;
    // A request built from the stored form asks for what the link named.
    EXPECT_EQ(EncodeURLForRequest("http://site.com" + DecodeHexInURL("/p%3Fq%20r.html")),
              "http://site.com/p%3Fq%20r.html");
}

TEST(URLNormalise, PercentEscapeAndPunycode) {
    EXPECT_TRUE(HasPercentEscape("x%41"));
    EXPECT_FALSE(HasPercentEscape("x%4a"));
    EXPECT_FALSE(HasPercentEscape("x%4"));
    EXPECT_TRUE(HasPercentEscape("%4a%41"));
    EXPECT_TRUE(HasPercentEscape("%g%41"));
    EXPECT_FALSE(HasPercentEscape(""));

    EXPECT_EQ(DecodePunycodeHost("a.xn--e1afmkfd"), "a.пример");
    EXPECT_EQ(DecodePunycodeHost("xn--e1afmkfd."), "пример.");
    EXPECT_EQ(DecodePunycodeHost("xn--e1afmkfd.xn--p1ai"), "пример.рф");
    EXPECT_EQ(DecodePunycodeHost("plain.com"), "plain.com");
    EXPECT_EQ(DecodePunycodeHost("xn--.com"), "xn--.com");  // undecodable label kept
    EXPECT_EQ(DecodePunycodeHost("xn--zzzzzzz-.com"), "xn--zzzzzzz-.com");
    EXPECT_EQ(PosPunycodePrefix("a.xn--b", 1), 3u);
    EXPECT_EQ(PosPunycodePrefix("a.xn--b", 4), 0u);
    EXPECT_EQ(IDNToASCII("Пример.РФ"), "xn--e1afmkfd.xn--p1ai");
    EXPECT_EQ(IDNToASCII("Site.COM"), "site.com");
    EXPECT_THROW(IDNToASCII("a\xC3.com"), EIDNError);
}

TEST(URLText, SmallOperations) {
    EXPECT_EQ(AddTrailingSlash(""), "");
    EXPECT_EQ(AddTrailingSlash("a"), "a/");
    EXPECT_EQ(AddTrailingSlash("a/"), "a/");
    EXPECT_EQ(AddTrailingSlashIfNoQuery("a?b"), "a?b");
    EXPECT_EQ(AddTrailingSlashIfNoQuery("a"), "a/");
    EXPECT_EQ(RemoveTrailingSlash("a//"), "a/");
    EXPECT_EQ(RemoveTrailingSlash(""), "");
    EXPECT_TRUE(EndsWithSlash("a/"));
    EXPECT_FALSE(EndsWithSlash(""));
    EXPECT_EQ(RemoveLeadingSlash("//a"), "/a");
    EXPECT_EQ(LastPathSegment("http://s.com/a/b/"), "b");
    EXPECT_EQ(LastPathSegment("/a"), "");
    EXPECT_EQ(LastPathSegment("a"), "");
    EXPECT_EQ(LastPathSegment("a/"), "");
    EXPECT_EQ(LastPathSegment("/a/b.html"), "b.html");
    EXPECT_EQ(CutQuery("a?b?c"), "a");
    EXPECT_EQ(CutAnchor("a#b#c"), "a");
    std::string s = "a#b";
    EXPECT_TRUE(RemoveAnchor(s));
    EXPECT_EQ(s, "a");
    EXPECT_FALSE(RemoveAnchor(s));
    std::string before, anchor;
    EXPECT_TRUE(SplitAnchor("/p#x", before, anchor));
    EXPECT_EQ(before, "/p");
    EXPECT_EQ(anchor, "#x");
    EXPECT_FALSE(SplitAnchor("#x", before, anchor));
    EXPECT_EQ(before, "");
    std::string rest;
    EXPECT_TRUE(StripWWWPrefix("WWW.a", rest));
    EXPECT_EQ(rest, "a");
    EXPECT_FALSE(StripWWWPrefix("www.", rest));
    EXPECT_EQ(rest, "www.");
    EXPECT_EQ(RemoveWWW("www."), "");
    EXPECT_EQ(RemoveWWW("Www.x.com"), "x.com");
    EXPECT_EQ(RemoveWWW("x.www.com"), "x.www.com");
    EXPECT_EQ(AddWWW("x.com"), "www.x.com");

    std::vector<std::string> lines = {" a ", "", "b"};
    TrimStringList(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));

    EXPECT_EQ(ExtractFirstURL(R"(<a href="http://x.com/p">)"), "http://x.com/p");
    EXPECT_EQ(ExtractFirstURL("see https://x.com/a b"), "https://x.com/a");
    EXPECT_EQ(ExtractFirstURL("https://a.com then http://b.com"), "http://b.com");
    EXPECT_EQ(ExtractFirstURL("no url"), "");
    EXPECT_EQ(ExtractFirstURL("http://"), "http://");
}

TEST(URLText, VideoLinks) {
    EXPECT_TRUE(IsYouTubeVideoURL("https://www.youtube.com/watch?v=abc"));
    EXPECT_TRUE(IsYouTubeVideoURL("https://www.youtube.com/embed/abc"));
    EXPECT_FALSE(IsYouTubeVideoURL("https://www.youtube.com/channel/x"));
    EXPECT_FALSE(IsYouTubeVideoURL("https://www.YouTube.com/watch?v=abc"));
    // The host counts where a '/' follows it, not at an earlier match inside a longer name.
    EXPECT_TRUE(IsYouTubeVideoURL("https://youtube.community/a?u=youtube.com/watch?v=1"));
    EXPECT_FALSE(IsYouTubeVideoURL("https://youtube.community/watch?v=1"));
    EXPECT_TRUE(IsVimeoVideoURL("https://player.vimeo.com/video/1"));
    EXPECT_FALSE(IsVimeoVideoURL("https://vimeo.com/video/1"));
    EXPECT_TRUE(IsRutubeVideoURL("https://rutube.ru/play/embed/1"));
    EXPECT_FALSE(IsRutubeVideoURL("https://rutube.ru/channel/1"));
    EXPECT_TRUE(IsVKVideoURL("https://vk.com/video_ext.php?oid=1"));
    EXPECT_TRUE(IsVKVideoURL("https://vkontakte.ru/video_ext.php?oid=1"));
    EXPECT_FALSE(IsVKVideoURL("https://vk.com/video123"));
}

class RecordingOpener : public TURLOpener {
public:
    bool OpenURL(const std::string& url) override {
        opened.push_back("url:" + url);
        return true;
    }
    bool OpenFile(const std::string& path) override {
        opened.push_back("file:" + path);
        return true;
    }
    std::vector<std::string> opened;
};

TEST(ShellOpen, OnlyWebURLsAndWrittenFiles) {
    auto opener = std::make_shared<RecordingOpener>();
    SetURLOpener(opener);
    test::TempDir dir;
    auto written = dir.file("report.csv");
    auto other = dir.file("other.csv");
    std::ofstream(written) << "x";
    std::ofstream(other) << "x";
    RegisterWrittenFile(written.string());

    EXPECT_TRUE(ShellOpenURL("https://site.com/a"));
    EXPECT_FALSE(ShellOpenURL(""));
    EXPECT_FALSE(ShellOpenURL("file:///etc/passwd"));
    EXPECT_FALSE(ShellOpenURL("javascript:alert(1)"));
    EXPECT_FALSE(ShellOpenURL("http://a"));
    EXPECT_FALSE(ShellOpenURL("https://site.com/a b"));
    EXPECT_FALSE(ShellOpenURL("/etc/passwd"));
    EXPECT_FALSE(ShellOpenURL(other.string()));
    EXPECT_TRUE(ShellOpenURL(written.string()));
    SetWebArchiveBaseURL("http://127.0.0.1:9/");
    EXPECT_TRUE(OpenInWebArchive("https://site.com/"));
    ASSERT_EQ(opener->opened.size(), 3u);
    EXPECT_EQ(opener->opened[0], "url:https://site.com/a");
    EXPECT_EQ(opener->opened[2], "url:http://127.0.0.1:9/web/https://site.com/");
    SetURLOpener(nullptr);
    SetWebArchiveBaseURL("https://web.archive.org");
    EXPECT_FALSE(ShellOpenURL("https://site.com/a"));
}

}  // namespace
}  // namespace kes
