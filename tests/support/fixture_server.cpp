/*
 * Runs loopback servers for network tests: a routed HTTP(S) server on top of httplib, a raw server
 * that sends fixed bytes, and a stub of a forward proxy. FixtureServer records each request, finds
 * its handler by host and path under a mutex, and runs that handler outside the lock on a pool
 * thread. It can also install process-wide curl overrides that lead the fixture host names to its
 * own port. The raw server and the proxy share TcpListener, which has one accepting thread and one
 * thread per connection. Destructors raise a stop flag first and join afterwards, so delays and
 * polls have to watch that flag.
 */
#include "support/fixture_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "foundation/curl_http.h"
#include "support/test_paths.h"

namespace kes::test {

namespace {

// For header names, which HTTP compares without regard to case. The sizes are compared first
// because std::equal reads as many characters from b as a has; the casts are needed since tolower
// is undefined for negative char values.
bool IEquals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "Example.COM:8080" gives "example.com". Registered routes and incoming Host headers both pass
// through here, so their keys match whatever the case or port.
std::string HostWithoutPort(const std::string& host) {
    std::size_t colon = host.rfind(':');
    std::string h = colon == std::string::npos ? host : host.substr(0, colon);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
    return h;
}

// Sleeps in short steps so a stopping server is not held up by a long delay.
void SleepUnlessStopping(std::chrono::milliseconds d, const std::atomic<bool>& stopping) {
    // The steady clock keeps the delay right even when the system time is changed meanwhile.
    auto until = std::chrono::steady_clock::now() + d;
    while (!stopping.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// ---- a small loopback TCP listener for the raw server and the proxy stub ----
class TcpListener {
public:
    // Binds, listens and then starts accepting, so port() is valid once the constructor returns.
    // The callback runs on a thread of its own for each connection and must not close fd: the
    // listener does that when the callback returns.
    explicit TcpListener(std::function<void(int fd, const std::atomic<bool>& stopping)> onConnection)
        : onConnection_(std::move(onConnection)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one, so tests can run side by side; getsockname below
        // reads which one it was.
        addr.sin_port = 0;
        // The socket is closed by hand here because a constructor that throws never gets its
        // destructor run.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0) {
            ::close(fd_);
            throw std::runtime_error("bind/listen failed");
        }
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket and the port are set, since the loop uses the socket at
        // once.
        thread_ = std::thread([this] { AcceptLoop(); });
    }
    // The order matters: once the accepting thread is joined nobody adds to workers_, so the list
    // can be walked without a lock. The socket is closed last because the accept loop polls it
    // until it ends.
    ~TcpListener() {
        stopping_ = true;
        thread_.join();
        for (auto& t : workers_) t.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int connections() const { return connections_.load(); }

private:
    void AcceptLoop() {
        while (!stopping_.load()) {
            // A bare accept would block and never see the stop flag; with the 20 ms timeout the
            // flag is looked at again soon. Timeouts and poll errors both just go round again.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            // Counted on accept, so a client that connects and sends nothing is included.
            ++connections_;
            // The descriptor is captured by value, as the loop variable is gone by the time the
            // thread runs. Finished threads stay in the list until the destructor joins them.
            workers_.emplace_back([this, c] {
                onConnection_(c, stopping_);
                ::close(c);
            });
        }
    }

    std::function<void(int, const std::atomic<bool>&)> onConnection_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::vector<std::thread> workers_;  // touched by the accept thread only until join
};

// Reads up to the end of the request head; the rest of what arrived goes to `rest`.
bool ReadHead(int fd, std::string& head, std::string& rest, const std::atomic<bool>& stopping) {
    std::string buf;
    // Five seconds for the whole head, not for each read, so a client that sends slowly cannot
    // hold the worker for long.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stopping.load() && std::chrono::steady_clock::now() < deadline) {
        std::size_t end = buf.find("\r\n\r\n");
        if (end != std::string::npos) {
            // The blank line stays in head, which the line loops in HeadValue and Serve rely on
            // for their end. What follows it may be the start of a body or of tunnelled data, and
            // the caller must not lose it.
            head = buf.substr(0, end + 4);
            rest = buf.substr(end + 4);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char tmp[4096];
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        // 0 means that the peer closed and a negative value an error; either way the head can no
        // longer be completed.
        if (n <= 0) return false;
        buf.append(tmp, static_cast<std::size_t>(n));
    }
    return false;
}

// Repeats because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of a SIGPIPE that would end the test process; on an error the rest is
// dropped silently.
void SendAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

// Begins at the first line break and so skips the request line. Names match in any case and the
// first match wins. A header that is absent and one with an empty value both give "".
std::string HeadValue(const std::string& head, const std::string& name) {
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
        std::size_t next = head.find("\r\n", pos + 2);
        // On the blank line at the end of the head this is empty; pos then moves to the last line
        // break, where pos + 2 equals the size and the loop ends.
        std::string line = head.substr(pos + 2, next - pos - 2);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && IEquals(line.substr(0, colon), name)) {
            std::string v = line.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            return v;
        }
        pos = next;
    }
    return "";
}

// The curl overrides are shared by the whole process. The owner is remembered so that a server
// destroyed late does not remove the overrides a newer one has set.
std::mutex g_overrideOwnerMutex;
const void* g_overrideOwner = nullptr;

}  // namespace

std::string Base64Encode(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as a sum because size() - 2 would wrap round for inputs shorter than two bytes.
    while (i + 2 < in.size()) {
        // Three bytes make 24 bits, read as four letters of six bits: "a:b" is 0x613A62, which
        // splits into 24, 19, 41, 34 and gives "YTpi". Without the casts a byte above 127 would be
        // sign-extended and spoil the higher bits.
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
        i += 3;
    }
    // One byte left: its 8 bits fill two letters, the second padded with zero bits, so "a" gives
    // "YQ==".
    if (i + 1 == in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        // Two bytes left: 16 bits fill three letters, so "ab" gives "YWI=".
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Returns the first header of that name. "" can also mean a header with an empty value; hasHeader
// tells the two apart.
std::string FixtureRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (IEquals(k, name)) return v;
    return "";
}

bool FixtureRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& kv) { return IEquals(kv.first, name); });
}

// ---------------------------------------------------------------- FixtureServer

struct FixtureServer::Impl {
    // Held through the base class so that the same code drives a plain server or an SSLServer.
    std::unique_ptr<httplib::Server> serverPtr;
    httplib::Server& server() { return *serverPtr; }
    std::thread thread;
    std::atomic<bool> stopping{false};
    // Guards routes, hits and log, which the test's thread and the pool threads both use; mutable
    // because the const readers lock it too.
    mutable std::mutex mutex;
    // key: host + " " + path; host empty for any-host routes
    std::map<std::string, std::function<FixtureResponse(const FixtureRequest&)>> routes;
    std::map<std::string, int> hits;  // key as routes, with the request's host
    std::vector<FixtureRequest> log;
};

std::string FixtureServer::certificatePath() {
    return TestDataDir() + "/tls/fixture.crt";
}

FixtureServer::FixtureServer(FixtureOptions options) : impl_(std::make_unique<Impl>()), tls_(options.tls) {
    if (tls_) {
        std::string crt = certificatePath();
        // The key lies beside the certificate: the last three letters are swapped, so
        // "fixture.crt" becomes "fixture.key".
        std::string key = crt.substr(0, crt.size() - 3) + "key";
        impl_->serverPtr = std::make_unique<httplib::SSLServer>(crt.c_str(), key.c_str());
        if (!impl_->serverPtr->is_valid()) throw std::runtime_error("fixture server: cannot load " + crt);
    } else {
        impl_->serverPtr = std::make_unique<httplib::Server>();
    }
    auto& srv = impl_->server();
    // A delayed answer holds its thread for the whole delay, so the pool is large enough for many
    // slow requests at once. httplib takes ownership of the queue.
    srv.new_task_queue = [] { return new httplib::ThreadPool(64); };
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        int now = ++inFlight_;
        int prev = maxInFlight_.load();
        // Raises the maximum without a lock. A failed exchange loads the current value into prev,
        // so the loop ends either when now is stored or when another thread has already stored a
        // number at least as high.
        while (now > prev && !maxInFlight_.compare_exchange_weak(prev, now)) {
        }
        FixtureRequest r;
        r.method = req.method;
        r.host = HostWithoutPort(req.get_header_value("Host"));
        r.path = req.path;
        // httplib's path has no query, so it is cut from the raw target: "/a?x=1" gives "x=1",
        // still in its encoded form.
        if (std::size_t q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
        r.body = req.body;
        r.remotePort = req.remote_port;
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);

        // The handler is copied under the lock and called after it. A slow handler thus holds up
        // no other request, it may call hits() or route() without locking the mutex twice, and its
        // route can be replaced while it runs.
        std::function<FixtureResponse(const FixtureRequest&)> fn;
        {
            std::lock_guard lock(impl_->mutex);
            // Logged before the answer is made, so a client that has its answer finds the request
            // in requests(). Requests that end in 404 are counted as well.
            impl_->log.push_back(r);
            ++impl_->hits[r.host + " " + r.path];
            auto it = impl_->routes.find(r.host + " " + r.path);
            // A route for this very host wins; the key with an empty host part is the one for any
            // host.
            if (it == impl_->routes.end()) it = impl_->routes.find(" " + r.path);
            if (it != impl_->routes.end()) fn = it->second;
        }
        FixtureResponse out;
        if (fn) {
            out = fn(r);
        } else {
            out.status = 404;
            out.body = "not found";
            out.contentType = "text/plain";
        }
        // Nothing has been sent yet, so this delay holds back the status line too. bodyDelay below
        // comes into play only once the headers are being sent.
        SleepUnlessStopping(out.delay, impl_->stopping);
        res.status = out.status;
        for (const auto& [k, v] : out.headers) res.set_header(k.c_str(), v);
        if (out.bodyDelay.count() > 0 || out.truncateAt >= 0) {
            // The provider runs after this handler has returned, so the body has to outlive it in
            // shared ownership.
            auto body = std::make_shared<std::string>(std::move(out.body));
            auto bodyDelay = out.bodyDelay;
            long cut = out.truncateAt;
            // The full body size is announced whatever the cut. With 100 bytes and truncateAt 40
            // the client is told 100, gets 40 and then loses the connection.
            res.set_content_provider(
                body->size(), out.contentType,
                [this, body, bodyDelay, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                    // The provider may be called several times for one body; only the first call
                    // waits.
                    if (offset == 0) SleepUnlessStopping(bodyDelay, impl_->stopping);
                    if (cut >= 0) {
                        if (offset < static_cast<size_t>(cut))
                            sink.write(body->data() + offset,
                                       std::min(length, static_cast<size_t>(cut) - offset));
                        return false;  // closes the connection short of the announced length
                    }
                    sink.write(body->data() + offset, length);
                    return true;
                },
                [this](bool) { --inFlight_; });
            // Leaves early because the callback above lowers inFlight_ when httplib is done with
            // the body; going on would count the request down twice.
            return;
        }
        if (out.contentType.empty())
            res.body = std::move(out.body);  // no Content-Type header at all
        else
            res.set_content(out.body, out.contentType);
        --inFlight_;
    };
    // One handler takes every path, as the choice is made in the routes map and not by httplib's
    // patterns. HEAD requests arrive through the Get handler.
    srv.Get(".*", handle);
    srv.Post(".*", handle);
    srv.Put(".*", handle);
    srv.Delete(".*", handle);
    // Binding comes before the thread starts, so the port is known for url() and the overrides,
    // and clients can already queue up.
    port_ = srv.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fixture server: bind failed");
    impl_->thread = std::thread([this] { impl_->server().listen_after_bind(); });
    // stop() only reaches a server that is already listening: a server destroyed before its
    // thread got there would wait for ever.
    for (int i = 0; i < 5000 && !impl_->server().is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (options.installHostOverrides) {
        TCurlHandleOverrides ov;
        if (tls_ && options.trustCertificate) ov.CAInfo = certificatePath();
        for (const auto& h : kFixtureHosts) {
            // Leads the scheme's default port of a fixture host to this server while the URL keeps
            // the site's name, so the Host header and the TLS name stay those of the site.
            ov.ConnectTo.push_back(h + (tls_ ? ":443" : ":80") + ":127.0.0.1:" + std::to_string(port_));
            // Covers addresses that name this server's port outright: the host then resolves to
            // the loopback address.
            ov.Resolve.push_back(h + ":" + std::to_string(port_) + ":127.0.0.1");
        }
        SetCurlHandleOverrides(std::move(ov));
        std::lock_guard lock(g_overrideOwnerMutex);
        // The latest server to install overrides becomes their owner, replacing an earlier one.
        g_overrideOwner = this;
        ownsOverrides_ = true;
    }
}

// The flag goes up first so that handlers waiting in a delay return; stop() and the join would
// otherwise last as long as the longest delay. If A and then B installed overrides, destroying A
// leaves those of B in place.
FixtureServer::~FixtureServer() {
    impl_->stopping = true;
    impl_->server().stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    if (ownsOverrides_) {
        std::lock_guard lock(g_overrideOwnerMutex);
        if (g_overrideOwner == this) {
            ClearCurlHandleOverrides();
            g_overrideOwner = nullptr;
        }
    }
}

std::string FixtureServer::url(const std::string& pathAndQuery) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + pathAndQuery;
}

// Carries no port, so it reaches this server only through the curl overrides.
std::string FixtureServer::siteUrl(const std::string& pathAndQuery, const std::string& host) const {
    return (tls_ ? "https://" : "http://") + host + pathAndQuery;
}

// Wraps the fixed response in a handler that hands out a fresh copy for each request. page() and
// redirect() come through here as well, so all routes end up in handler().
void FixtureServer::route(const std::string& path, FixtureResponse response, const std::string& host) {
    handler(
        path, [response](const FixtureRequest&) { return response; }, host);
}

void FixtureServer::page(const std::string& path, std::string body, std::string contentType,
                         const std::string& host) {
    FixtureResponse r;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    route(path, std::move(r), host);
}

void FixtureServer::redirect(const std::string& from, const std::string& location, int status,
                             const std::string& host) {
    FixtureResponse r;
    r.status = status;
    r.contentType = "text/html";
    r.body = "moved";
    // Sent exactly as given, so a test can use a relative or a malformed target.
    r.headers.emplace_back("Location", location);
    route(from, std::move(r), host);
}

void FixtureServer::handler(const std::string& path, std::function<FixtureResponse(const FixtureRequest&)> fn,
                            const std::string& host) {
    std::lock_guard lock(impl_->mutex);
    // A second route for the same host and path replaces the first. An empty host makes a key that
    // starts with a space, the form the request handler looks up for any host.
    impl_->routes[HostWithoutPort(host) + " " + path] = std::move(fn);
}

// Keys are split at the first space, which a host does not contain, so a path with spaces stays
// whole. An empty host adds up the hits of all hosts; otherwise give it in lower case and without
// a port, as it is stored.
int FixtureServer::hits(const std::string& path, const std::string& host) const {
    std::lock_guard lock(impl_->mutex);
    int n = 0;
    for (const auto& [key, count] : impl_->hits) {
        std::size_t sp = key.find(' ');
        if (key.substr(sp + 1) == path && (host.empty() || key.substr(0, sp) == host)) n += count;
    }
    return n;
}

int FixtureServer::totalHits() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->log.size());
}

// Returns a copy, so the caller can read it while further requests come in.
std::vector<FixtureRequest> FixtureServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::optional<FixtureRequest> FixtureServer::lastRequest(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    // Walks from the newest entry back. The host is not compared, so the same path on another host
    // counts too.
    for (auto it = impl_->log.rbegin(); it != impl_->log.rend(); ++it)
        if (it->path == path) return *it;
    return std::nullopt;
}

void FixtureServer::resetCounters() {
    std::lock_guard lock(impl_->mutex);
    impl_->hits.clear();
    impl_->log.clear();
    // Starts from the requests still being answered, not from zero, since those are part of the
    // load that follows. The routes are kept.
    maxInFlight_ = inFlight_.load();
}

// ---------------------------------------------------------------- RawFixtureServer

struct RawFixtureServer::Impl {
    std::unique_ptr<TcpListener> listener;
};

// Sends the response byte for byte, so it can be invalid HTTP on purpose. The request's content
// does not matter, but its head must be complete, or the connection closes with no answer.
// holdAfter keeps the connection open after the last byte.
RawFixtureServer::RawFixtureServer(std::string response, std::chrono::milliseconds holdAfter)
    : impl_(std::make_unique<Impl>()) {
    impl_->listener = std::make_unique<TcpListener>(
        [response = std::move(response), holdAfter](int fd, const std::atomic<bool>& stopping) {
            std::string head, rest;
            if (!ReadHead(fd, head, rest, stopping)) return;
            SendAll(fd, response);
            SleepUnlessStopping(holdAfter, stopping);
        });
}

// Defined here because Impl is complete only in this file. Destroying the listener ends a running
// hold and joins the workers.
RawFixtureServer::~RawFixtureServer() = default;

int RawFixtureServer::port() const {
    return impl_->listener->port();
}

std::string RawFixtureServer::url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port()) + pathAndQuery;
}

int RawFixtureServer::connections() const {
    return impl_->listener->connections();
}

// ---------------------------------------------------------------- ForwardProxyStub

struct ForwardProxyStub::Impl {
    // Set before the listener starts and never changed, so the workers read it without the lock.
    int upstreamPort = 0;
    // Guards the settings and records below, which a test may change or read while connections are
    // served.
    mutable std::mutex mutex;
    std::string requiredAuth;       // "Basic ..." or empty
    std::string refusal;            // the whole answer of a refusing stub, or empty
    std::set<std::string> dropped;  // hosts whose requests get the connection closed, no answer
    std::vector<Seen> seen;
    std::vector<int> tunnelPorts;
    std::unique_ptr<TcpListener> listener;

    // Pipes bytes both ways between the client and the upstream server until either side ends.
    void Tunnel(int fd, const std::string& early, const std::atomic<bool>& stopping) {
        int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(upstreamPort));
        // The client has had no answer to its CONNECT yet, so a failure here can still be reported
        // as a 502.
        if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (up >= 0) ::close(up);
            SendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ::getsockname(up, reinterpret_cast<sockaddr*>(&local), &len);
        {
            std::lock_guard lock(mutex);
            // The upstream server sees this port as the peer's, so a test can match it with
            // FixtureRequest::remotePort to tell which requests came through a tunnel. It is
            // stored before the 200 goes out and is there as soon as the client goes on.
            tunnelPorts.push_back(ntohs(local.sin_port));
        }
        SendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
        // These bytes came in together with the CONNECT head; left out, they would be lost from
        // the start of the client's stream.
        if (!early.empty()) SendAll(up, early);
        pollfd p[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
        char buf[16384];
        for (bool open = true; open && !stopping.load();) {
            if (::poll(p, 2, 50) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                // Hang-ups and errors are let through as well, so that recv reports them and ends
                // the loop.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                // With two entries, 1 - i is always the other side.
                SendAll(p[1 - i].fd, std::string(buf, static_cast<std::size_t>(n)));
            }
        }
        ::close(up);
    }

    // Handles one request per connection. The order sets the priority: a refusal comes before the
    // credential check, and that before dropped hosts and forwarding.
    void Serve(int fd, const std::atomic<bool>& stopping) {
        std::string head, body;
        if (!ReadHead(fd, head, body, stopping)) return;
        std::string requestLine = head.substr(0, head.find("\r\n"));
        std::string auth = HeadValue(head, "Proxy-Authorization");
        std::string required, refused;
        {
            std::lock_guard lock(mutex);
            // Stored before any decision, so seen() also lists requests that are refused or
            // dropped. The settings are copied in the same lock, and no network work happens while
            // it is held.
            seen.push_back({requestLine, auth});
            required = requiredAuth;
            refused = refusal;
        }
        if (!refused.empty()) {
            SendAll(fd, refused);
            return;
        }
        // The whole header value is compared, scheme included, with what requireCredentials built.
        if (!required.empty() && auth != required) {
            SendAll(
                fd,
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"stub\"\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        // METHOD http://host[:port]/path HTTP/1.1
        std::size_t s1 = requestLine.find(' ');
        // The target lies between the first and the last space; a line with fewer than two spaces
        // is closed without an answer.
        std::size_t s2 = requestLine.rfind(' ');
        if (s1 == std::string::npos || s2 <= s1) return;
        std::string method = requestLine.substr(0, s1);
        std::string target = requestLine.substr(s1 + 1, s2 - s1 - 1);
        std::size_t schemeEnd = target.find("://");
        auto drops = [&](const std::string& host) {
            std::lock_guard lock(mutex);
            return dropped.contains(host);
        };
        if (method == "CONNECT") {
            // A CONNECT target is host and port, such as "site:443"; only the host part is
            // compared.
            const std::string host = target.substr(0, target.rfind(':'));
            if (drops(host)) return;
            // The .invalid domain is reserved and never resolves, so the stub answers as a proxy
            // would that cannot reach the host.
            if (host.size() >= 8 && host.ends_with(".invalid")) {
                SendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            Tunnel(fd, body, stopping);
            return;
        }
        // A target without a scheme is meant for a web server, not for a proxy.
        if (schemeEnd == std::string::npos) {
            SendAll(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::size_t pathStart = target.find('/', schemeEnd + 3);
        std::string host = target.substr(
            schemeEnd + 3, pathStart == std::string::npos ? std::string::npos : pathStart - schemeEnd - 3);
        if (drops(host.substr(0, host.rfind(':')))) return;
        if (host.size() >= 8 && host.ends_with(".invalid")) {
            SendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
        // No header gives an empty string, which atol turns into 0, so the loop below is skipped.
        // The body already holds whatever arrived with the head.
        std::size_t len = static_cast<std::size_t>(std::atol(HeadValue(head, "Content-Length").c_str()));
        while (body.size() < len && !stopping.load()) {
            char tmp[4096];
            ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0) break;
            body.append(tmp, static_cast<std::size_t>(n));
        }

        httplib::Headers headers;
        std::size_t pos = head.find("\r\n");
        while (pos != std::string::npos && pos + 2 < head.size()) {
            std::size_t next = head.find("\r\n", pos + 2);
            std::string line = head.substr(pos + 2, next - pos - 2);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string k = line.substr(0, colon), v = line.substr(colon + 1);
                while (!v.empty() && v.front() == ' ') v.erase(0, 1);
                // Leaves out what belongs only to the hop between client and proxy.
                // Accept-Encoding goes so that upstream has no reason to compress, and the length
                // is set anew by the client below. Host is passed on, which lets FixtureServer
                // pick the route of the site.
                if (!IEquals(k, "Proxy-Authorization") && !IEquals(k, "Proxy-Connection") &&
                    !IEquals(k, "Connection") && !IEquals(k, "Accept-Encoding") &&
                    !IEquals(k, "Content-Length"))
                    headers.emplace(k, v);
            }
            pos = next;
        }
        httplib::Client cli("127.0.0.1", upstreamPort);
        cli.set_read_timeout(30, 0);
        httplib::Result r =
            method == "POST" ? cli.Post(path.c_str(), headers, body, HeadValue(head, "Content-Type").c_str())
            : method == "HEAD" ? cli.Head(path.c_str(), headers)
                               : cli.Get(path.c_str(), headers);
        // Empty when no answer came at all; an error status from upstream is a result like any
        // other and is passed on.
        if (!r) {
            SendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(r->status) + " " + "Fixture" + "\r\n";
        for (const auto& [k, v] : r->headers) {
            // The body is held whole and already decoded, so upstream's length and transfer
            // headers no longer describe it; a new length is written below.
            if (IEquals(k, "Content-Length") || IEquals(k, "Transfer-Encoding") ||
                IEquals(k, "Content-Encoding") || IEquals(k, "Connection") || IEquals(k, "Keep-Alive"))
                continue;
            out += k + ": " + v + "\r\n";
        }
        out += "Via: 1.1 proxy-stub\r\nContent-Length: " + std::to_string(r->body.size()) +
               "\r\nConnection: close\r\n\r\n";
        if (method != "HEAD") out += r->body;
        SendAll(fd, out);
    }
};

ForwardProxyStub::ForwardProxyStub(int upstreamPort) : impl_(std::make_unique<Impl>()) {
    impl_->upstreamPort = upstreamPort;
    // The worker threads get the plain pointer. It stays valid because the destructor ends the
    // listener while Impl still exists.
    Impl* impl = impl_.get();
    impl_->listener = std::make_unique<TcpListener>(
        [impl](int fd, const std::atomic<bool>& stopping) { impl->Serve(fd, stopping); });
}

ForwardProxyStub::~ForwardProxyStub() {
    // Joins all workers while the mutex and the records they use are still alive.
    impl_->listener.reset();
}

int ForwardProxyStub::port() const {
    return impl_->listener->port();
}

void ForwardProxyStub::requireCredentials(const std::string& user, const std::string& password) {
    std::lock_guard lock(impl_->mutex);
    // Stored in the form the client sends, so Serve only has to compare two strings.
    impl_->requiredAuth = "Basic " + Base64Encode(user + ":" + password);
}

// Builds the complete answer in advance, so Serve sends it unchanged to each later request. status
// is the code with its reason, such as "403 Forbidden".
void ForwardProxyStub::refuseWith(const std::string& status,
                                  std::vector<std::pair<std::string, std::string>> headers) {
    const std::string body = "<html><body>Access denied by the proxy</body></html>";
    std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\n";
    for (const auto& [k, v] : headers) answer += k + ": " + v + "\r\n";
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::lock_guard lock(impl_->mutex);
    impl_->refusal = answer;
}

void ForwardProxyStub::dropFor(const std::string& host) {
    std::lock_guard lock(impl_->mutex);
    // Serve looks the host up without its port, so it has to be given that way.
    impl_->dropped.insert(host);
}

std::vector<ForwardProxyStub::Seen> ForwardProxyStub::seen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

std::vector<int> ForwardProxyStub::tunnelPorts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tunnelPorts;
}

}  // namespace kes::test
