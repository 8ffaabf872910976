#pragma once
// Telling a proxy's failure from the site's: a request through a proxy that cannot reach the
// proxy, or that the proxy refuses, is reported with the proxy's address, so that it does not
// read as a fault of the site.
#include <string>

namespace kes {

class TProxy;

// "host:port" ("[host]:port" for an IPv6 address).
std::string ProxyAddress(const TProxy& proxy);

// "The proxy server host:port failed: why".
std::string ProxyFailedText(const TProxy& proxy, const std::string& why);

// Why a proxy whose type is neither HTTP nor SOCKS5 (a settings file edited by hand) is not
// used: ApplyProxyToClient raises it as an EProxyError rather than let the request go direct.
std::string UnknownProxyTypeText(const TProxy& proxy);

// The text of a request through proxy that failed at the proxy ("The proxy server host:port
// failed: error"), empty without a proxy or when the failure is the site's. curlCode: the
// transfer's libcurl result; httpCode: the status that came back, or the proxy's answer to a
// tunnel's CONNECT (407: the proxy wants a login).
std::string ProxyFailureText(const TProxy* proxy, int curlCode, int httpCode, const std::string& error);

}  // namespace kes
