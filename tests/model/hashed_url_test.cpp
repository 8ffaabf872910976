/*
 * Checks how URLs are packed into a flag byte followed by the remaining text, and how they are
 * unpacked, hashed, measured and classified. Packing drops what the flags and the main domain can
 * restore, so rendering must give the original back. The main domain and the subdomain switch are
 * static state shared by all THashedURL objects, which is why tests set them before compressing
 * and why the same stored string can be judged differently later. Expected packed strings are
 * written with a small helper that joins a flag byte and a rest.
 */
#include "model/hashed_url.h"

#include <gtest/gtest.h>

#include <string>

#include "support/model_fixture.h"

namespace kes {
namespace {

using test::ModelTest;
using namespace std::string_literals;

// Built with a count and a character, so that flag 0x00 becomes a real first byte and does not end
// the string.
std::string C(unsigned flag, std::string rest = {}) {
    return std::string(1, static_cast<char>(flag)) + rest;
}

TEST(HashLittle, KnownVectors) {
    // The length is passed separately and the last argument is a seed: the same 30 characters give
    // different values for 0 and 1.
    EXPECT_EQ(HashLittle("", 0, 0), 0xdeadbeefu);
    EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 0), 0x17770551u);
    EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 1), 0xcd628161u);
}

class HashedURLTest : public ModelTest {};

TEST_F(HashedURLTest, CompressionTable) {
    struct Case {
        const char* url;
        bool subInternal;
        std::string compressed;
        unsigned flags;
    };
    // The rows show how flags combine: https on the main domain gives 0x12, www adds 0x01 and http
    // adds 0x04, which makes 0x17. When subdomains are internal, the byte \x10 in the text takes
    // the place of ".example.com". Hosts that merely begin or end like the main domain, such as
    // example.community and myexample.com, stay external and keep their full name.
    const Case cases[] = {
        {"https://example.com", false, C(0x12), 0x12},
        {"https://example.com/", false, C(0x12, "/"), 0x12},
        {"https://www.example.com/", false, C(0x13, "/"), 0x13},
        {"http://www.example.com/a?b", false, C(0x17, "/a?b"), 0x17},
        // The same host on another port is another site; its scheme's default port is this one.
        {"https://example.com:8080/x", false, C(0x10, "example.com:8080/x"), 0x10},
        {"https://example.com:443/x", false, C(0x12, ":443/x"), 0x12},
        {"/path", false, C(0x12, "/path"), 0x12},
        {"https://other.org/", false, C(0x10, "other.org/"), 0x10},
        {"https://blog.example.com/x", true, C(0x02, "blog\x10/x"), 0x02},
        {"https://blog.example.com/x", false, C(0x00, "blog.example.com/x"), 0x00},
        {"https://blog.example.com", true, C(0x02, "blog\x10"), 0x02},
        {"https://example.community/", false, C(0x10, "example.community/"), 0x10},
        {"https://myexample.com/", false, C(0x10, "myexample.com/"), 0x10},
        {"HTTPS://example.com/", false, C(0x10, "HTTPS://example.com/"), 0x10},
        {"https://other.org/?u=example.com", false, C(0x10, "other.org/?u=example.com"), 0x10},
        // Other schemes stay as written; a host's port is no scheme.
        {"file:///usr/share/doc/example.com/a.html", false, "file:///usr/share/doc/example.com/a.html", 0x10},
        {"mailto:me@example.com", false, "mailto:me@example.com", 0x10},
        {"example.com:8080/x", false, C(0x10, "example.com:8080/x"), 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The switch is static, so each row sets it anew; it must be the same for compressing and
        // for rendering.
        THashedURL::SetSubdomainsInternal(c.subInternal);
        // Starts from a value no row expects, so a call that failed to write the flags would be
        // noticed.
        std::uint16_t flags = 0xFFFF;
        std::string got = THashedURL::CompressURL(c.url, flags);
        EXPECT_EQ(got, c.compressed);
        EXPECT_EQ(flags, c.flags);
        std::string rendered = THashedURL::RenderURL(got);
        // Only URLs with a lower-case http or https scheme must come back unchanged. Others may
        // gain a scheme and host, as the checks after the loop show.
        if (std::string(c.url).starts_with("https://") || std::string(c.url).starts_with("http://")) {
            EXPECT_EQ(rendered, c.url);
        }
    }
    // A URL without scheme comes back on the main domain; a capitalised scheme is not one.
    EXPECT_EQ(THashedURL::RenderURL(C(0x12, "/path")), "https://example.com/path");
    EXPECT_EQ(THashedURL::RenderURL(C(0x10, "HTTPS://example.com/")), "https://HTTPS://example.com/");
    EXPECT_EQ(THashedURL::RenderURL(THashedURL::CompressURL("file:///doc/x.html")), "file:///doc/x.html");
}

TEST_F(HashedURLTest, NoMainDomainLeavesURLsAlone) {
    THashedURL::SetMainDomain("");
    EXPECT_EQ(THashedURL::CompressURL("https://a.org/x"), "https://a.org/x");
    THashedURL u;
    u.SetURL("https://a.org/x");
    EXPECT_FALSE(u.IsInternal());
    EXPECT_FALSE(u.IsSubdomain());
    // The protocol is known although the URL was left uncompressed.
    EXPECT_TRUE(u.IsHTTPS());
    EXPECT_EQ(u.URL(), "https://a.org/x");
}

TEST_F(HashedURLTest, StateLevelHashAndLength) {
    THashedURL a, b, c;
    a.SetURL("http://www.example.com/a/b/");
    EXPECT_TRUE(a.IsInternal());
    EXPECT_TRUE(a.IsHTTP());
    EXPECT_FALSE(a.IsSubdomain());
    EXPECT_EQ(a.Level(), 2);
    EXPECT_EQ(a.URLLength(), 27);
    // Sets the packed form, which must be recognised as such and not packed a second time; hash
    // and comparison then agree with the original.
    b.SetURL(std::string(a.CompressedURL()));
    EXPECT_EQ(a.Hash(), b.Hash());
    EXPECT_TRUE(a.CompareHashAndURL(b));
    // The length is the full URL's also when the stored (compressed) form is set again.
    EXPECT_EQ(b.URLLength(), 27);
    EXPECT_GE(a.Hash(), 0);
    // Differs only in the case of one path letter, which is enough to make it another URL.
    c.SetURL("http://www.example.com/A/b/");
    EXPECT_FALSE(a.CompareHashAndURL(c));
    // Length is in characters.
    THashedURL d;
    d.SetURL("https://example.com/страница");
    // 20 characters up to the last slash plus 8 Cyrillic letters. In UTF-8 each of those takes two
    // bytes, so a byte count would give 36.
    EXPECT_EQ(d.URLLength(), 28);
    EXPECT_EQ(d.URL(), "https://example.com/страница");
}

TEST_F(HashedURLTest, Levels) {
    // A level is a path segment with text in it: a trailing slash or a query adds none, so /a and
    // /a/ are both level 1. The last two checks expect the same from packed strings.
    EXPECT_EQ(THashedURL::GetURLLevel(""), 0);
    EXPECT_EQ(THashedURL::GetURLLevel("https://example.com/"), 0);
    EXPECT_EQ(THashedURL::GetURLLevel("https://example.com/?a"), 0);
    EXPECT_EQ(THashedURL::GetURLLevel("https://example.com/a"), 1);
    EXPECT_EQ(THashedURL::GetURLLevel("https://example.com/a/"), 1);
    EXPECT_EQ(THashedURL::GetURLLevel("https://example.com/a/b"), 2);
    EXPECT_EQ(THashedURL::GetURLLevel(C(0x12)), 0);
    EXPECT_EQ(THashedURL::GetURLLevel(C(0x12, "/a/b/")), 2);
}

TEST_F(HashedURLTest, HomeAndInternalTests) {
    // Starts as pNA, so the pHTTPS expected after the loop can only come from the calls.
    TProtocol p = pNA;
    for (const char* u : {"https://example.com", "https://example.com/", "https://www.example.com/"})
        EXPECT_TRUE(THashedURL::IsCompressedHomeURL(THashedURL::CompressURL(u), p)) << u;
    EXPECT_EQ(p, pHTTPS);
    // The right address but not in packed form, so this test does not accept it.
    EXPECT_FALSE(THashedURL::IsCompressedHomeURL("https://example.com/", p));
    EXPECT_EQ(p, pHTTPS);

    bool home = false, sub = false;
    EXPECT_TRUE(THashedURL::IsInternalURL("/", home, p));
    EXPECT_TRUE(home);
    EXPECT_TRUE(THashedURL::IsInternalURL("https://www.example.com/x"));
    EXPECT_FALSE(THashedURL::IsInternalURL("https://other.org/x"));
    // With subdomains not internal, the URL is refused but still reported as a subdomain through
    // sub.
    EXPECT_FALSE(THashedURL::IsInternalURLUncompressed("https://blog.example.com/", home, sub, p));
    EXPECT_TRUE(sub);
    THashedURL::SetSubdomainsInternal(true);
    EXPECT_TRUE(THashedURL::IsInternalURLUncompressed("https://blog.example.com/", home, sub, p));
    // A compressed subdomain URL follows the switch as it is now.
    std::string s = THashedURL::CompressURL("https://blog.example.com/");
    // s was packed while the switch was on. The same string is refused two lines on, after the
    // switch is turned off.
    EXPECT_TRUE(THashedURL::IsInternalURL(s));
    THashedURL::SetSubdomainsInternal(false);
    EXPECT_FALSE(THashedURL::IsInternalURL(s));
}

// A site on its own port: only URLs of that port are its pages, whatever their scheme.
TEST_F(HashedURLTest, ASiteOnItsOwnPortOwnsOnlyThatPort) {
    // The port is part of the main domain here, so a URL with another port or with none is a
    // different site, even on the same address.
    THashedURL::SetMainDomain("127.0.0.1:8081");
    struct Case {
        const char* url;
        bool internal;
    };
    const Case cases[] = {{"http://127.0.0.1:8081/a", true}, {"http://127.0.0.1:8081", true},
                          {"https://127.0.0.1:8081/", true}, {"http://127.0.0.1:8082/a", false},
                          {"http://127.0.0.1:80/a", false},  {"http://127.0.0.1/a", false},
                          {"http://127.0.0.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        THashedURL u;
        u.SetURL(c.url);
        EXPECT_EQ(u.IsInternal(), c.internal);
        // The URL must come back exactly as given, for external rows too, including an explicit
        // port 80.
        EXPECT_EQ(u.URL(), c.url);
        EXPECT_EQ(THashedURL::IsInternalURL(c.url), c.internal);
    }
    TProtocol p = pNA;
    EXPECT_TRUE(THashedURL::IsCompressedHomeURL(THashedURL::CompressURL("http://127.0.0.1:8081/"), p));
    // Puts the shared main domain back to the one the other tests expect.
    THashedURL::SetMainDomain("example.com");
}

TEST_F(HashedURLTest, ProtocolChangeAndDecoding) {
    std::string h = THashedURL::CompressURL("http://example.com/a");
    std::string s = THashedURL::SetProtocol(h, pHTTPS);
    // For a packed URL the protocol lives in the flag byte, so the text "/a" stays as it is. Plain
    // URLs, as in the next two checks, get their scheme text replaced or added.
    EXPECT_EQ(s, C(0x12, "/a"));
    EXPECT_EQ(THashedURL::SetProtocol("http://a.org/x", pHTTPS), "https://a.org/x");
    EXPECT_EQ(THashedURL::SetProtocol("a.org/x", pHTTP), "http://a.org/x");
    EXPECT_EQ(THashedURL::DecodeHexInURL("/a%20b"), "/a b");
    EXPECT_EQ(THashedURL::DecodeHexInURL("/%D0%B0"), "/а");
    EXPECT_EQ(THashedURL::DecodeHexInURL("/bad%zz"), "/bad%zz");
    // %FF is valid hex, but the byte it gives is not valid UTF-8, so the text is left encoded.
    // %D0%B0 above decodes to two bytes that form one letter.
    EXPECT_EQ(THashedURL::DecodeHexInURL("/bad%FF"), "/bad%FF");
    EXPECT_EQ(THashedURL::DecodeHexInURL("/plain"), "/plain");
}

TEST_F(HashedURLTest, CompressedURLStartingWithNulKeepsItsLength) {
    THashedURL u;
    u.SetURL("https://blog.example.com/x");  // flag 0x00
    // One flag byte plus the 18 characters of blog.example.com/x. Code that treated the value as a
    // C string would stop at the leading zero and see nothing.
    ASSERT_EQ(u.CompressedURL().size(), 19u);
    EXPECT_EQ(u.CompressedURL()[0], '\0');
    THashedURL v;
    v.SetURL(std::string(u.CompressedURL()));
    EXPECT_TRUE(u.CompareHashAndURL(v));
    EXPECT_EQ(v.URL(), "https://blog.example.com/x");
}

}  // namespace
}  // namespace kes
