/*
 * Turns proxy lines and the proxy editor's boxes into TProxy values, and makes the texts shown for
 * them. ParseProxyLine is the one reader of the line form; the check of a list and the editor's
 * host box both go through it, so they accept the same lines. Values are gathered in a local
 * TProxy first, so a refusal leaves the caller's object as it was.
 */
#include "ui/control/proxy_edit.h"

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/lang_msg.h"
#include "foundation/proxy.h"
#include "foundation/text_helpers.h"

namespace kes {

namespace {

// The line up to its first colon outside a bracketed IPv6 address, and the rest after it.
std::pair<std::string_view, std::string_view> CutAtColon(std::string_view s) {
    std::size_t from = 0;
    // In "[::1]:8080" the search starts at the closing bracket, so the cut gives "[::1]" and
    // "8080". Without a closing bracket the first colon counts.
    if (const std::size_t b = s.find_first_not_of(" \t"); b != std::string_view::npos && s[b] == '[')
        if (const std::size_t close = s.find(']', b); close != std::string_view::npos) from = close;
    const std::size_t colon = s.find(':', from);
    if (colon == std::string_view::npos) return {s, {}};
    return {s.substr(0, colon), s.substr(colon + 1)};
}

}  // namespace

// Takes host and port, then optionally login and password: "h:3128:bob:a:b" gives port 3128, login
// "bob" and password "a:b".
bool ParseProxyLine(std::string_view line, TProxy& out) {
    if (line.empty()) return false;
    const auto [host, afterHost] = CutAtColon(line);
    if (host.size() == line.size()) return false;  // no port
    const auto portEnd = afterHost.find(':');
    const std::string port = TrimText(afterHost.substr(0, portEnd));
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "80a"; ec covers overflow and text without a number.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size()) return false;
    TProxy p;
    p.SetHost(TrimText(host));
    p.SetPort(value);
    if (portEnd != std::string_view::npos) {
        // Only the login ends at a colon: a password keeps every colon it has.
        const std::string_view auth = afterHost.substr(portEnd + 1);
        const std::size_t loginEnd = auth.find(':');
        p.SetUseAuth(true);
        p.SetUsername(TrimText(auth.substr(0, loginEnd)));
        if (loginEnd != std::string_view::npos) p.SetPassword(TrimText(auth.substr(loginEnd + 1)));
    }
    out.Assign(p);
    return true;
}

// An empty result means that no line was refused; blank lines are passed over.
std::string RefusedProxyLinesMessage(const std::vector<std::string>& lines) {
    std::string message;
    for (const auto& line : lines) {
        TProxy p;
        if (TrimText(line).empty() || ParseProxyLine(line, p)) continue;
        if (!message.empty()) message += '\n';
        message += FormatLangText(GetLangMsg("Not a proxy line: %s"), {line});
    }
    return message;
}

bool ReadProxyEditorFields(const TProxyEditorFields& fields, TProxy& out, std::string& error) {
    TProxy p;
    const std::string host = TrimText(fields.Host);
    // "[::1]" is used with the Port box, while "[::1]:80" does not end in a bracket and is read as
    // a line.
    const bool bracketed = host.starts_with('[') && host.ends_with(']');  // an IPv6 address alone
    if (host.find(':') != std::string::npos && !bracketed) {
        // A line in the host box takes the place of the port and login boxes; ProxyType still
        // comes from the fields.
        if (!ParseProxyLine(host, p)) {
            error = FormatLangText(GetLangMsg("Not a proxy line: %s"), {host});
            return false;
        }
    } else {
        p.SetHost(fields.Host);
        p.SetPort(fields.Port);
        p.SetUseAuth(fields.UseAuth);
        p.SetUsername(fields.Login);
        p.SetPassword(fields.Password);
    }
    // Field by field: the check state and time of an edited proxy stay.
    out.SetHost(p.Host());
    out.SetPort(p.Port());
    out.SetUseAuth(p.UseAuth());
    out.SetUsername(p.Username());
    out.SetPassword(p.Password());
    out.SetProxyType(fields.ProxyType);
    error.clear();
    return true;
}

std::string ProxyHostPortText(const TProxy& proxy) {
    return proxy.Port() > 0 ? proxy.Host() + " : " + std::to_string(proxy.Port()) : proxy.Host();
}

std::string ProxyTimeText(int milliseconds) {
    if (milliseconds < 0) return {};
    if (milliseconds < 1000) return FormatLangText(GetLangMsg("%s ms"), {std::to_string(milliseconds)});
    // the default mode rounds half to even
    return FormatLangText(GetLangMsg("%s s"), {std::to_string(std::lrint(milliseconds / 1000.0))});
}

bool ProxyEditorCanConfirm(std::string_view host, int port, bool useAuth, std::string_view login) {
    return !TrimText(host).empty() && port > 0 && (!useAuth || !TrimText(login).empty());
}

// For example, 0 becomes 1 and 70000 becomes 65535.
int ClampProxyPort(int port) {
    return port <= 0 ? 1 : (port > 65535 ? 65535 : port);
}

}  // namespace kes
