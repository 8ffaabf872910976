/*
 * Checks how a proxy is read from a host:port:login:password line or from the editor's fields, and
 * the texts and limits that go with it. The same line form is tried through the parser, through
 * the message that lists refused lines, and through the editor, where a line pasted into the host
 * field wins over the other fields. In each of the refusals checked for it, the proxy keeps the
 * host it had.
 */
#include "ui/control/proxy_edit.h"

#include <gtest/gtest.h>

#include "foundation/lang_msg.h"
#include "foundation/proxy.h"
#include "support/language_scope.h"

namespace kes {
namespace {

TEST(ProxyEdit, PastedLines) {
    TProxy p;
    // Spaces around each part are dropped, and a login in the line turns authentication on. The
    // line says nothing of type or last check, so a new proxy ends up as HTTP, unchecked, with
    // time -1.
    ASSERT_TRUE(ParseProxyLine(" 10.0.0.1 : 3128 : bob : s3cret ", p));
    EXPECT_EQ(p.Host(), "10.0.0.1");
    EXPECT_EQ(p.Port(), 3128);
    EXPECT_TRUE(p.UseAuth());
    EXPECT_EQ(p.Username(), "bob");
    EXPECT_EQ(p.Password(), "s3cret");
    EXPECT_EQ(p.ProxyType(), kProxyTypeHTTP);
    EXPECT_EQ(p.CheckState(), pcsNone);
    EXPECT_EQ(p.Time(), -1);

    // Host, port and login end at the first colons; the password keeps the colons it holds.
    struct Case {
        const char* line;
        const char* host;
        int port;
        bool auth;
        const char* login;
        const char* password;
    };
    // A login without a password still turns authentication on. In the IPv6 case the colons inside
    // the brackets belong to the host, and splitting starts after them.
    const Case cases[] = {
        {"h:1:a:b:c", "h", 1, true, "a", "b:c"},
        {"proxy.test:8080:bob:pa:ss:", "proxy.test", 8080, true, "bob", "pa:ss:"},
        {"proxy.test:8080:bob", "proxy.test", 8080, true, "bob", ""},
        {"proxy.test:8080", "proxy.test", 8080, false, "", ""},
        {"[2001:db8::1]:3128:bob:x:y", "[2001:db8::1]", 3128, true, "bob", "x:y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TProxy q;
        ASSERT_TRUE(ParseProxyLine(c.line, q));
        EXPECT_EQ(q.Host(), c.host);
        EXPECT_EQ(q.Port(), c.port);
        EXPECT_EQ(q.UseAuth(), c.auth);
        EXPECT_EQ(q.Username(), c.login);
        EXPECT_EQ(q.Password(), c.password);
    }
    // Gives the proxy a known host, so the check after the loop can tell whether a refused line
    // changed it.
    ASSERT_TRUE(ParseProxyLine("h:1", p));

    // The port is required and must be a number to its last character, which is why 80x fails.
    for (const char* bad : {"", "proxy.test", "proxy.test:http", "proxy.test:", "proxy.test:80x"})
        EXPECT_FALSE(ParseProxyLine(bad, p)) << bad;
    EXPECT_EQ(p.Host(), "h");  // unchanged by refused lines
}

TEST(ProxyEdit, RefusedLinesAreNamed) {
    // An empty line is skipped here, though the parser itself refuses one, so blank lines in a
    // pasted list bring no message.
    EXPECT_EQ(RefusedProxyLinesMessage({"a.test:3128", "", "b.test:1:u:p:w"}), "");
    auto refused = [](std::string_view line) {
        return FormatLangText(GetLangMsg("Not a proxy line: %s"), {line});
    };
    EXPECT_EQ(RefusedProxyLinesMessage({"a.test:3128", "b.test", "c.test:http:u:p"}),
              refused("b.test") + "\n" + refused("c.test:http:u:p"));
}

TEST(ProxyEdit, EditorReadsAPastedLineInTheHostField) {
    TProxy p;
    p.SetCheckState(pcsOk);
    p.SetTime(120);
    std::string error;
    TProxyEditorFields typed{"proxy.test", 8080, true, "bob", "pa:ss", kProxyTypeSOCKS5};
    ASSERT_TRUE(ReadProxyEditorFields(typed, p, error));
    EXPECT_EQ(p.Host(), "proxy.test");
    EXPECT_EQ(p.Password(), "pa:ss");
    EXPECT_EQ(p.ProxyType(), kProxyTypeSOCKS5);
    EXPECT_EQ(p.CheckState(), pcsOk);  // an edit keeps the last check
    EXPECT_EQ(p.Time(), 120);

    // The line's port 3128 and its login replace the field's port 1 and the switched-off
    // authentication.
    TProxyEditorFields pasted{" 10.0.0.1:3128:alice:a:b ", 1, false, "", "", kProxyTypeHTTP};
    ASSERT_TRUE(ReadProxyEditorFields(pasted, p, error));
    EXPECT_EQ(p.Host(), "10.0.0.1");
    EXPECT_EQ(p.Port(), 3128);
    EXPECT_TRUE(p.UseAuth());
    EXPECT_EQ(p.Username(), "alice");
    EXPECT_EQ(p.Password(), "a:b");
    EXPECT_EQ(p.ProxyType(), kProxyTypeHTTP);

    // A bracketed address holds colons but is a host by itself, so it must not be refused as a
    // broken line.
    TProxyEditorFields ipv6{"[::1]", 3128, false, "", "", kProxyTypeHTTP};
    ASSERT_TRUE(ReadProxyEditorFields(ipv6, p, error));
    EXPECT_EQ(p.Host(), "[::1]");

    TProxyEditorFields bad{"10.0.0.1:port", 3128, false, "", "", kProxyTypeHTTP};
    EXPECT_FALSE(ReadProxyEditorFields(bad, p, error));
    EXPECT_EQ(error, FormatLangText(GetLangMsg("Not a proxy line: %s"), {"10.0.0.1:port"}));
    EXPECT_EQ(p.Host(), "[::1]");
}

TEST(ProxyEdit, GridTextsAndEditorRules) {
    TProxy p;
    p.SetHost("proxy.test");
    p.SetPort(0);
    EXPECT_EQ(ProxyHostPortText(p), "proxy.test");
    p.SetPort(3128);
    EXPECT_EQ(ProxyHostPortText(p), "proxy.test : 3128");
    EXPECT_EQ(ProxyTimeText(-1), "");
    EXPECT_EQ(ProxyTimeText(999), "999 ms");
    // Longer times are shown in whole seconds, with halves going to the even number: 2.5 becomes 2
    // and 3.5 becomes 4.
    EXPECT_EQ(ProxyTimeText(2500), "2 s");
    EXPECT_EQ(ProxyTimeText(3500), "4 s");
    {
        // The language holds only inside these braces, so the checks must stay within them.
        test::RussianForScope russian;
        EXPECT_EQ(ProxyTimeText(0), "0 мс");
        EXPECT_EQ(ProxyTimeText(2500), "2 с");
    }
    EXPECT_TRUE(ProxyEditorCanConfirm("h", 80, false, ""));
    EXPECT_FALSE(ProxyEditorCanConfirm("  ", 80, false, ""));
    EXPECT_FALSE(ProxyEditorCanConfirm("h", 0, false, ""));
    // With authentication on, a login of spaces counts as empty.
    EXPECT_FALSE(ProxyEditorCanConfirm("h", 80, true, " "));
    EXPECT_EQ(ClampProxyPort(0), 1);
    EXPECT_EQ(ClampProxyPort(70000), 65535);
    EXPECT_EQ(ClampProxyPort(8080), 8080);
}

}  // namespace
}  // namespace kes
