#include "foundation/proxy_failure.h"

#include <curl/curl.h>

#include "foundation/lang_msg.h"
#include "foundation/proxy.h"

namespace kes {

std::string ProxyAddress(const TProxy& proxy) {
    const std::string& host = proxy.Host();
    const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(proxy.Port());
}

std::string ProxyFailedText(const TProxy& proxy, const std::string& why) {
    std::string pattern = GetLangMsg("nameProxyFailed");
    if (pattern == "nameProxyFailed") pattern = "The proxy server %s failed: %s";
    return FormatLangText(pattern, {ProxyAddress(proxy), why});
}

std::string UnknownProxyTypeText(const TProxy& proxy) {
    std::string pattern = GetLangMsg("nameProxyUnknownType");
    if (pattern == "nameProxyUnknownType")
        pattern =
            "The proxy server %s has a type the program does not know (%s); nothing is sent "
            "through it or around it. Choose HTTP or SOCKS5 for it in the proxy settings";
    return FormatLangText(pattern, {ProxyAddress(proxy), std::to_string(proxy.ProxyType())});
}

std::string ProxyFailureText(const TProxy* proxy, int curlCode, int httpCode, const std::string& error) {
    if (!proxy) return {};
    bool atProxy = false;
    switch (curlCode) {
        // With a proxy set, the client connects to the proxy only: a connection that fails is
        // the proxy's.
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            atProxy = true;
            break;
        case CURLE_RECV_ERROR:
            // A tunnel the proxy dropped without an answer; a proxy that answered the CONNECT
            // (a 502 for a host it cannot reach) is there, and the failure is the site's.
            atProxy = httpCode < 300 && error.find("CONNECT") != std::string::npos;
            break;
        default:
            break;
    }
    if (httpCode == 407) atProxy = true;
    if (!atProxy) return {};
    return ProxyFailedText(*proxy, error.empty() ? std::to_string(httpCode) : error);
}

}  // namespace kes
