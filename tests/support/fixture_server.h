#pragma once
// Loopback HTTP fixtures for every network test. Nothing here reaches beyond 127.0.0.1.
//
// FixtureServer: a cpp-httplib server on 127.0.0.1 with an ephemeral port. Tests declare
// routes (status, headers, body, delays, redirects), then fetch and inspect what the server
// saw: hits per route, every request with its headers, and how many requests were in flight.
//
// Virtual hosts: while a FixtureServer lives, every TCURLHTTP handle created in the process
// maps the names in kFixtureHosts to it (libcurl's CURLOPT_CONNECT_TO and CURLOPT_RESOLVE),
// so http://site.test/page (port 80) and http://site.test:<port>/page both reach the server
// with "Host: site.test". Routes can be bound to one host or to any.
//
//   FixtureServer srv;                       // or FixtureServer srv({.tls = true});
//   srv.page("/", "<a href=/a>a</a>");
//   srv.redirect("/old", "/new", 301);
//   srv.route("/slow", {.body = "x", .delay = 2s});
//   srv.route("/", {.body = "www"}, "www.site.test");
//   client.HTTPGet(srv.siteUrl("/old"));
//   EXPECT_EQ(srv.hits("/old"), 1);
//
// RawFixtureServer: answers every connection with the same raw bytes (malformed headers,
// bodies cut short, servers that close at once). ForwardProxyStub: an HTTP forward proxy that
// passes absolute-form requests on to a FixtureServer and tunnels CONNECT to it, optionally
// requiring credentials.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kes::test {

inline const std::vector<std::string> kFixtureHosts = {"site.test", "www.site.test", "sub.site.test"};

struct FixtureResponse {
    int status = 200;
    // Empty: cpp-httplib sends "text/plain" for a non-empty body; a response without any
    // Content-Type needs RawFixtureServer. Text types are gzip-compressed when the client
    // accepts it (the default request headers do).
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};      // before anything is sent
    std::chrono::milliseconds bodyDelay{0};  // after the headers, before the body
    long truncateAt = -1;                    // >= 0: announce the whole length, send only this much, close
};

struct FixtureRequest {
    std::string method;
    std::string host;   // Host header without its port
    std::string path;   // without the query
    std::string query;  // raw, without "?"
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int remotePort = 0;  // the client's side of the connection
    // First value of a header (any case), empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct FixtureOptions {
    // Map kFixtureHosts to this server for new libcurl handles.
    bool installHostOverrides = true;
    // Serve HTTPS with the self-signed certificate of tests/data/tls (names: kFixtureHosts).
    bool tls = false;
    // With tls: make new libcurl handles trust that certificate (CURLOPT_CAINFO).
    bool trustCertificate = false;
};

class FixtureServer {
public:
    explicit FixtureServer(FixtureOptions options = {});
    // Path of the fixture certificate (for CA settings in tests).
    static std::string certificatePath();
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const { return port_; }
    // http(s)://127.0.0.1:<port><pathAndQuery>
    std::string url(const std::string& pathAndQuery = "/") const;
    // http://<host><pathAndQuery> on port 80 (https: 443), mapped to this server.
    std::string siteUrl(const std::string& pathAndQuery = "/", const std::string& host = "site.test") const;

    // host empty: any host. A host-bound route wins over an any-host one.
    void route(const std::string& path, FixtureResponse response, const std::string& host = "");
    void page(const std::string& path, std::string body, std::string contentType = "text/html; charset=utf-8",
              const std::string& host = "");
    void redirect(const std::string& from, const std::string& location, int status = 301,
                  const std::string& host = "");
    // Computes the answer per request (for cookies, echoing, counting).
    void handler(const std::string& path, std::function<FixtureResponse(const FixtureRequest&)> fn,
                 const std::string& host = "");

    int hits(const std::string& path, const std::string& host = "") const;
    int totalHits() const;
    int inFlight() const { return inFlight_.load(); }
    int maxInFlight() const { return maxInFlight_.load(); }
    std::vector<FixtureRequest> requests() const;
    std::optional<FixtureRequest> lastRequest(const std::string& path) const;
    void resetCounters();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool tls_ = false;
    bool ownsOverrides_ = false;
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};

class RawFixtureServer {
public:
    // Every connection: the request head is read, `response` is written as it stands, then
    // the connection is held for holdAfter and closed.
    explicit RawFixtureServer(std::string response,
                              std::chrono::milliseconds holdAfter = std::chrono::milliseconds(0));
    ~RawFixtureServer();
    int port() const;
    std::string url(const std::string& pathAndQuery = "/") const;
    int connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class ForwardProxyStub {
public:
    // Passes every request on to 127.0.0.1:upstreamPort, keeping the Host header. A host under
    // ".invalid" (also in a CONNECT) gets the stub's own 502, as a real proxy's failed name look-up.
    explicit ForwardProxyStub(int upstreamPort);
    ~ForwardProxyStub();
    int port() const;
    // Answers 407 unless the request carries these Basic credentials.
    void requireCredentials(const std::string& user, const std::string& password);
    // Answers every request itself with this status line ("403 Forbidden") and headers, as a
    // proxy that refuses to forward.
    void refuseWith(const std::string& status, std::vector<std::pair<std::string, std::string>> headers = {});
    // Closes the connection without a word for every request (or CONNECT) naming this host, as a
    // proxy does for a host whose name it cannot resolve.
    void dropFor(const std::string& host);
    struct Seen {
        std::string requestLine;
        std::string proxyAuthorization;
    };
    std::vector<Seen> seen() const;
    // CONNECT tunnels go to 127.0.0.1:upstreamPort whatever they name; these are the local
    // ports of the stub's connections there, to tell tunnelled requests from direct ones.
    std::vector<int> tunnelPorts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string Base64Encode(const std::string& in);

}  // namespace kes::test
