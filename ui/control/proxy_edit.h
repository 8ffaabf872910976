#pragma once
// Rules of the proxy page's dialogs: reading a pasted list, the grid's texts and when the
// proxy editor may be confirmed.
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class TProxy;

// "host:port", "host:port:login" or "host:port:login:password", parts trimmed: host, port and
// login end at the first colons and the rest is the password, which may hold ':' itself
// ("[::1]" keeps its colons). False, leaving out untouched, for an empty line, a line without
// a port, or a port that is not a number.
bool ParseProxyLine(std::string_view line, TProxy& out);
// For every non-empty line that gives no proxy: "Not a proxy line" naming it, one per line.
// Empty when every line is fine; the add-list form stays open until it is.
std::string RefusedProxyLinesMessage(const std::vector<std::string>& lines);

// What the proxy editor's fields hold.
struct TProxyEditorFields {
    std::string Host;
    int Port = 0;
    bool UseAuth = false;
    std::string Login;
    std::string Password;
    int ProxyType = 0;
};
// The editor's proxy. A host field holding a pasted line ("host:port[:login[:password]]") is
// read as one, its port, login and password taking the place of the fields'; a host with ':'
// that is no such line gives false and the message naming it, leaving out untouched. The check
// state and time of out stay.
bool ReadProxyEditorFields(const TProxyEditorFields& fields, TProxy& out, std::string& error);
// The host, then " : " and the port when the port is above 0.
std::string ProxyHostPortText(const TProxy& proxy);
// "" for a negative time, "999 ms" below a second, else whole seconds rounded half to even.
std::string ProxyTimeText(int milliseconds);
// A host, a port above 0, and a login whenever authorization is used.
bool ProxyEditorCanConfirm(std::string_view host, int port, bool useAuth, std::string_view login);
int ClampProxyPort(int port);  // 1..65535

}  // namespace kes
