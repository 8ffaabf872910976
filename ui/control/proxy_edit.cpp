#include "ui/control/proxy_edit.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "foundation/proxy.h"
#include "foundation/text_helpers.h"

namespace kes {

namespace {

std::vector<std::string_view> SplitColons(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = s.find(':', start);
        parts.push_back(
            s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) return parts;
        start = colon + 1;
    }
}

}  // namespace

bool ParseProxyLine(std::string_view line, TProxy& out) {
    if (line.empty()) return false;
    const auto parts = SplitColons(line);
    if (parts.size() < 2) return false;
    const std::string port = TrimText(parts[1]);
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size()) return false;
    TProxy p;
    p.SetHost(TrimText(parts[0]));
    p.SetPort(value);
    if (parts.size() == 4) {
        p.SetUseAuth(true);
        p.SetUsername(TrimText(parts[2]));
        p.SetPassword(TrimText(parts[3]));
    }
    out.Assign(p);
    return true;
}

std::string ProxyHostPortText(const TProxy& proxy) {
    return proxy.Port() > 0 ? proxy.Host() + " : " + std::to_string(proxy.Port()) : proxy.Host();
}

std::string ProxyTimeText(int milliseconds) {
    if (milliseconds < 0) return {};
    if (milliseconds < 1000) return std::to_string(milliseconds) + " ms";
    return std::to_string(std::lrint(milliseconds / 1000.0)) + " s";  // the default mode rounds half to even
}

bool ProxyEditorCanConfirm(std::string_view host, int port, bool useAuth, std::string_view login) {
    return !TrimText(host).empty() && port > 0 && (!useAuth || !TrimText(login).empty());
}

int ClampProxyPort(int port) {
    return port <= 0 ? 1 : (port > 65535 ? 65535 : port);
}

}  // namespace kes
