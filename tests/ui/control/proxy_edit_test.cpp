#include "ui/control/proxy_edit.h"

#include <gtest/gtest.h>

#include "foundation/proxy.h"

namespace kes {
namespace {

TEST(ProxyEdit, PastedLines) {
    TProxy p;
    ASSERT_TRUE(ParseProxyLine(" 10.0.0.1 : 3128 : bob : s3cret ", p));
    EXPECT_EQ(p.Host(), "10.0.0.1");
    EXPECT_EQ(p.Port(), 3128);
    EXPECT_TRUE(p.UseAuth());
    EXPECT_EQ(p.Username(), "bob");
    EXPECT_EQ(p.Password(), "s3cret");
    EXPECT_EQ(p.ProxyType(), kProxyTypeHTTP);
    EXPECT_EQ(p.CheckState(), pcsNone);
    EXPECT_EQ(p.Time(), -1);

    ASSERT_TRUE(ParseProxyLine("proxy.test:8080:bob", p));
    EXPECT_FALSE(p.UseAuth());
    EXPECT_EQ(p.Username(), "");
    ASSERT_TRUE(ParseProxyLine("h:1:a:b:c", p));
    EXPECT_FALSE(p.UseAuth());

    for (const char* bad : {"", "proxy.test", "proxy.test:http", "proxy.test:", "proxy.test:80x"})
        EXPECT_FALSE(ParseProxyLine(bad, p)) << bad;
    EXPECT_EQ(p.Host(), "h");  // unchanged by refused lines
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
    EXPECT_EQ(ProxyTimeText(2500), "2 s");
    EXPECT_EQ(ProxyTimeText(3500), "4 s");
    EXPECT_TRUE(ProxyEditorCanConfirm("h", 80, false, ""));
    EXPECT_FALSE(ProxyEditorCanConfirm("  ", 80, false, ""));
    EXPECT_FALSE(ProxyEditorCanConfirm("h", 0, false, ""));
    EXPECT_FALSE(ProxyEditorCanConfirm("h", 80, true, " "));
    EXPECT_EQ(ClampProxyPort(0), 1);
    EXPECT_EQ(ClampProxyPort(70000), 65535);
    EXPECT_EQ(ClampProxyPort(8080), 8080);
}

}  // namespace
}  // namespace kes
