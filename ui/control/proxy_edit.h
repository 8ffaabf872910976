#pragma once
// Rules of the proxy page's dialogs: reading a pasted list, the grid's texts and when the
// proxy editor may be confirmed.
#include <string>
#include <string_view>

namespace kes {

class TProxy;

// "host:port" or "host:port:user:password" (parts trimmed). False, leaving out untouched,
// for an empty line, a line without a port, or a port that is not a number. Three parts or
// more than four take only host and port.
bool ParseProxyLine(std::string_view line, TProxy& out);
// The host, then " : " and the port when the port is above 0.
std::string ProxyHostPortText(const TProxy& proxy);
// "" for a negative time, "999 ms" below a second, else whole seconds rounded half to even.
std::string ProxyTimeText(int milliseconds);
// A host, a port above 0, and a login whenever authorization is used.
bool ProxyEditorCanConfirm(std::string_view host, int port, bool useAuth, std::string_view login);
int ClampProxyPort(int port);  // 1..65535

}  // namespace kes
