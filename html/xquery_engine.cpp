#include "html/xquery_engine.h"

#include <fcntl.h>
#include <libxml/tree.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/folders.h"

extern char** environ;

namespace kes {

namespace {

namespace fs = std::filesystem;

const char* const kPackagesNeeded =
    "XPath 3.1 and XQuery 3.1 rules need a Java runtime and Saxon-HE: install the Debian packages "
    "default-jre-headless and libsaxonhe-java";
const char* const kHelperName = "KestrovaQueryServer";
// A page larger than this as XML is not sent to the engine.
constexpr size_t kMaxXmlBytes = 64u << 20;
// How long the process may take to come up (a cold Java start on a busy machine).
constexpr auto kStartTimeout = std::chrono::seconds(60);
// What the client adds to a query's limit before it takes the process for hung.
constexpr auto kAnswerGrace = std::chrono::seconds(15);
// Starts that failed one after another before the engine is given up on for this runtime.
constexpr int kMaxFailedStarts = 3;

// ---------------------------------------------------------------------------------------------
// The page as XML.

const char* const kWrapperOpen = "<kestrova-wrapper>";
const char* const kWrapperClose = "</kestrova-wrapper>";

bool NameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool NameChar(unsigned char c) {
    return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
bool IsNcName(std::string_view s) {
    if (s.empty() || !NameStart(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!NameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// A name as XML takes it: its prefix (empty when none) when valid, nothing otherwise.
std::optional<std::string_view> NamePrefix(std::string_view name) {
    size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return IsNcName(name) ? std::optional(std::string_view()) : std::nullopt;
    std::string_view prefix = name.substr(0, colon), local = name.substr(colon + 1);
    if (!IsNcName(prefix) || !IsNcName(local)) return std::nullopt;
    return prefix;
}

// Characters XML 1.0 refuses become U+FFFD; in attributes, quotes and line breaks are kept
// as references so that the parser returns them unchanged.
void AppendEscaped(std::string& out, std::string_view s, bool attribute) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '\r':
                out += "&#13;";
                continue;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    continue;
                }
                break;
            case '\n':
                if (attribute) {
                    out += "&#10;";
                    continue;
                }
                break;
            case '\t':
                if (attribute) {
                    out += "&#9;";
                    continue;
                }
                break;
            default:
                break;
        }
        if (c < 0x20 && c != '\n' && c != '\t') {
            out += "\xEF\xBF\xBD";
        } else if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xBE ||
                    static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
            out += "\xEF\xBF\xBD";  // U+FFFE, U+FFFF
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string_view Text(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string AttributeValue(xmlAttrPtr a) {
    std::string v;
    for (xmlNodePtr c = a->children; c; c = c->next)
        if (c->content) v += reinterpret_cast<const char*>(c->content);
    return v;
}

// Writes the tree's elements, text and comments in document order; elements are listed in the
// same order (after the document itself) for the engine's answers.
bool ExportTree(xmlDocPtr doc, std::string& out, std::vector<xmlNodePtr>& elements, std::string& error) {
    elements.assign(1, reinterpret_cast<xmlNodePtr>(doc));
    int topElements = 0;
    std::vector<std::string_view> names, prefixes;
    xmlNodePtr n = doc ? doc->children : nullptr;
    while (n) {
        bool descend = false;
        switch (n->type) {
            case XML_ELEMENT_NODE: {
                std::string_view name = Text(n->name);
                auto prefix = NamePrefix(name);
                if (!prefix) {
                    error = "the page has an element that XML cannot name: <" +
                            std::string(name.substr(0, 40)) + ">";
                    return false;
                }
                if (n->parent == reinterpret_cast<xmlNodePtr>(doc)) ++topElements;
                elements.push_back(n);
                out += '<';
                out += name;
                names.clear();
                prefixes.clear();
                if (!prefix->empty() && *prefix != "xml") prefixes.push_back(*prefix);
                for (xmlAttrPtr a = n->properties; a; a = a->next) {
                    std::string_view an = Text(a->name);
                    auto ap = NamePrefix(an);
                    // Namespace declarations of an HTML page would move its elements out of
                    // the no-namespace names the rules use.
                    if (!ap || an == "xmlns" || *ap == "xmlns") continue;
                    if (std::find(names.begin(), names.end(), an) != names.end()) continue;
                    names.push_back(an);
                    if (!ap->empty() && *ap != "xml" &&
                        std::find(prefixes.begin(), prefixes.end(), *ap) == prefixes.end())
                        prefixes.push_back(*ap);
                    out += ' ';
                    out += an;
                    out += "=\"";
                    AppendEscaped(out, AttributeValue(a), true);
                    out += '"';
                }
                // A prefix the HTML page used without declaring it gets a name of its own.
                for (auto p : prefixes) {
                    out += " xmlns:";
                    out += p;
                    out += "=\"urn:x-html-prefix:";
                    out += p;
                    out += '"';
                }
                if (n->children) {
                    out += '>';
                    descend = true;
                } else {
                    out += "/>";
                }
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                // Text beside the root element has no place in XML.
                if (n->parent != reinterpret_cast<xmlNodePtr>(doc))
                    AppendEscaped(out, Text(n->content), false);
                break;
            case XML_COMMENT_NODE: {
                std::string c(Text(n->content));
                for (size_t p = c.find("--"); p != std::string::npos; p = c.find("--", p))
                    c.insert(p + 1, " ");
                if (!c.empty() && c.back() == '-') c += ' ';
                out += "<!--";
                AppendEscaped(out, c, false);
                out += "-->";
                break;
            }
            default:
                break;
        }
        if (out.size() > kMaxXmlBytes) {
            error = "the page is too large for the XPath 3.1/XQuery engine (over 64 MB as XML)";
            return false;
        }
        if (descend) {
            n = n->children;
            continue;
        }
        while (n && !n->next) {
            n = n->parent;
            if (!n || n->type != XML_ELEMENT_NODE) {
                n = nullptr;
                break;
            }
            out += "</";
            out += Text(n->name);
            out += '>';
        }
        if (n) n = n->next;
    }
    // Content after </html> can stand beside the root; XML takes one root, so such a page goes
    // in a wrapper that the engine takes off again.
    if (topElements > 1) {
        out.insert(0, kWrapperOpen);
        out += kWrapperClose;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The process.

struct TPending {
    std::mutex M;
    std::condition_variable Cv;
    bool Done = false;
    char Status = 0;
    std::string Text;
};

void PutU64(std::string& s, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) s += static_cast<char>((v >> (i * 8)) & 0xff);
}
void PutU32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (i * 8)) & 0xff);
}

bool ReadAll(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

class TEngineProcess {
public:
    std::uint64_t Gen = 0;
    pid_t Pid = -1;
    int Fd = -1;
    int ErrFd = -1;

    ~TEngineProcess() { Stop(); }

    // Also true for a process that was told to end and is not gone yet.
    bool Dead() {
        std::lock_guard lock(m_);
        return dead_ || killed_;
    }
    // Whether new requests may go to this process.
    bool Usable() {
        std::lock_guard lock(m_);
        return !dead_ && !killed_ && !retired_;
    }
    bool Retired() {
        std::lock_guard lock(m_);
        return retired_;
    }
    // After a query stopped at its limit or out of memory: the process is ended at once (a
    // runaway thread can hold every other thread of the process at the collector's stop), and
    // the requests it still had are asked again on a new one.
    void Retire() {
        {
            std::lock_guard lock(m_);
            retired_ = true;
        }
        Kill();
    }

    std::string DeathReason() {
        std::lock_guard lock(m_);
        return deathReason_;
    }

    void Run() {
        reader_ = std::thread([this] { ReadLoop(); });
        errReader_ = std::thread([this] { ReadErrors(); });
    }

    std::shared_ptr<TPending> Expect(std::uint64_t id) {
        auto p = std::make_shared<TPending>();
        std::lock_guard lock(m_);
        if (dead_) {
            p->Done = true;
            p->Status = 'D';
            p->Text = deathReason_;
        } else {
            pending_[id] = p;
        }
        return p;
    }
    void Forget(std::uint64_t id) {
        std::lock_guard lock(m_);
        pending_.erase(id);
    }

    // One frame; a failed write ends the process (its reader then fails every request).
    bool Send(const std::string& body) {
        std::string len;
        PutU32(len, static_cast<std::uint32_t>(body.size()));
        std::lock_guard lock(writeM_);
        if (SendAll(len) && SendAll(body)) return true;
        Kill();
        return false;
    }

    void Kill() {
        std::lock_guard lock(m_);
        killed_ = true;
        if (Pid > 0 && !reaped_) ::kill(Pid, SIGKILL);
    }

    void Stop() {
        if (Fd >= 0) ::shutdown(Fd, SHUT_RDWR);
        Kill();
        if (reader_.joinable()) reader_.join();
        if (errReader_.joinable()) errReader_.join();
        if (Fd >= 0) ::close(Fd);
        if (ErrFd >= 0) ::close(ErrFd);
        Fd = ErrFd = -1;
    }

private:
    std::mutex m_, writeM_;
    std::unordered_map<std::uint64_t, std::shared_ptr<TPending>> pending_;
    std::condition_variable errCv_;
    bool errDone_ = false;
    bool dead_ = false;
    bool killed_ = false;
    bool retired_ = false;
    bool reaped_ = false;
    std::string deathReason_;
    std::string errTail_;
    std::thread reader_, errReader_;

    bool SendAll(const std::string& s) {
        size_t at = 0;
        while (at < s.size()) {
            ssize_t w = ::send(Fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            at += static_cast<size_t>(w);
        }
        return true;
    }

    void ReadLoop() {
        for (;;) {
            char head[4];
            if (!ReadAll(Fd, head, 4)) break;
            std::uint32_t len = 0;
            for (char c : head) len = (len << 8) | static_cast<unsigned char>(c);
            if (len < 9 || len > (256u << 20)) break;
            std::string body(len, '\0');
            if (!ReadAll(Fd, body.data(), len)) break;
            std::uint64_t id = 0;
            for (int i = 0; i < 8; ++i)
                id = (id << 8) | static_cast<unsigned char>(body[static_cast<size_t>(i)]);
            std::shared_ptr<TPending> p;
            {
                std::lock_guard lock(m_);
                auto it = pending_.find(id);
                if (it == pending_.end()) continue;
                p = it->second;
                pending_.erase(it);
            }
            std::lock_guard lock(p->M);
            p->Status = body[8];
            p->Text = body.substr(9);
            p->Done = true;
            p->Cv.notify_all();
        }
        // The process ended (or was ended): say how, and fail whatever still waits.
        ::shutdown(Fd, SHUT_RDWR);
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(Pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        {
            // The error stream closes with the process; its last line says why it ended.
            std::unique_lock lock(m_);
            errCv_.wait_for(lock, std::chrono::seconds(2), [&] { return errDone_; });
        }
        std::string how =
            r != Pid              ? "the query engine stopped"
            : WIFSIGNALED(status) ? "the query engine was ended by signal " + std::to_string(WTERMSIG(status))
            : WEXITSTATUS(status) == 0
                ? "the query engine stopped"
                : "the query engine stopped with exit code " + std::to_string(WEXITSTATUS(status));
        std::unordered_map<std::uint64_t, std::shared_ptr<TPending>> waiting;
        {
            std::lock_guard lock(m_);
            reaped_ = true;
            std::string tail = errTail_;
            while (!tail.empty() && (tail.back() == '\n' || tail.back() == ' ')) tail.pop_back();
            if (size_t nl = tail.rfind('\n'); nl != std::string::npos) tail = tail.substr(nl + 1);
            deathReason_ = tail.empty() ? how : how + ": " + tail;
            dead_ = true;
            waiting.swap(pending_);
        }
        for (auto& [id, p] : waiting) {
            std::lock_guard lock(p->M);
            p->Status = 'D';
            p->Text = DeathReason();
            p->Done = true;
            p->Cv.notify_all();
        }
    }

    void ReadErrors() {
        char buf[1024];
        for (;;) {
            ssize_t r = ::read(ErrFd, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            std::lock_guard lock(m_);
            errTail_.append(buf, static_cast<size_t>(r));
            if (errTail_.size() > 4096) errTail_.erase(0, errTail_.size() - 2048);
        }
        std::lock_guard lock(m_);
        errDone_ = true;
        errCv_.notify_all();
    }
};

// An eighth of the machine's memory, between 256 MB and 1 GB.
long HeapBoundMb() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    long mb = pages > 0 && pageSize > 0
                  ? static_cast<long>((static_cast<long long>(pages) * pageSize) >> 20) / 8
                  : 1024;
    return std::clamp(mb, 256L, 1024L);
}

std::string FindOnPath(const std::string& prog) {
    if (prog.find('/') != std::string::npos) return prog;
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            std::string f = dir + "/" + prog;
            if (::access(f.c_str(), X_OK) == 0) return f;
        }
        start = end + 1;
    }
    return {};
}

std::string FirstExisting(std::initializer_list<fs::path> candidates) {
    std::error_code ec;
    for (const auto& c : candidates)
        if (!c.empty() && fs::is_regular_file(c, ec)) return c.string();
    return {};
}

class TEngine {
public:
    static TEngine& Instance() {
        static TEngine engine;
        return engine;
    }

    ~TEngine() {
        std::lock_guard lock(startM_);
        proc_.reset();
    }

    void SetRuntime(const TXQueryRuntime& r) {
        std::shared_ptr<TEngineProcess> old;
        {
            std::lock_guard lock(startM_);
            runtime_ = r;
            resolved_.reset();
            failedStarts_ = 0;
            old = std::move(proc_);
        }
        if (old) old->Kill();
    }

    void Stop() {
        std::shared_ptr<TEngineProcess> old;
        {
            std::lock_guard lock(startM_);
            old = std::move(proc_);
        }
        if (old) old->Kill();
    }

    TXQueryRuntime Resolved() {
        std::lock_guard lock(startM_);
        return ResolvedLocked();
    }

    bool Available(std::string* reason) {
        std::lock_guard lock(startM_);
        return AvailableLocked(reason);
    }

    std::shared_ptr<TEngineProcess> Current() {
        std::lock_guard lock(startM_);
        return proc_;
    }

    // The running process, started when there is none or the last one died.
    std::shared_ptr<TEngineProcess> Get(std::string& error) {
        std::unique_lock lock(startM_);
        if (proc_ && proc_->Usable()) return proc_;
        std::string reason;
        if (!AvailableLocked(&reason)) {
            error = reason;
            return nullptr;
        }
        if (failedStarts_ >= kMaxFailedStarts) {
            error = "the query engine could not be started: " + lastStartError_;
            return nullptr;
        }
        auto p = StartLocked(error);
        if (!p) {
            ++failedStarts_;
            lastStartError_ = error;
            return nullptr;
        }
        failedStarts_ = 0;
        proc_ = p;
        return p;
    }

    std::uint64_t NextId() { return nextId_++; }
    int Starts() const { return starts_; }
    int Pid() {
        auto p = Current();
        return p && !p->Dead() ? p->Pid : 0;
    }
    std::chrono::milliseconds Limit() const { return std::chrono::milliseconds(limitMs_.load()); }
    void SetLimit(std::chrono::milliseconds ms) { limitMs_ = ms.count() > 0 ? ms.count() : 1; }

    // Sends a request and waits for its answer. A process that does not answer in time is
    // taken for hung and ended.
    TXQueryReply Request(const std::shared_ptr<TEngineProcess>& p, std::uint64_t id, const std::string& body,
                         std::chrono::milliseconds wait, char* status) {
        auto pending = p->Expect(id);
        if (!pending->Done && !p->Send(body)) {
            // The reader fails the request once the process is gone.
        }
        std::unique_lock lock(pending->M);
        if (!pending->Cv.wait_for(lock, wait, [&] { return pending->Done; })) {
            lock.unlock();
            p->Forget(id);
            p->Kill();
            *status = 'H';
            return {
                false,
                "the query engine did not answer in time; it was ended and starts again for the next page"};
        }
        *status = pending->Status;
        if (*status == 'T' || *status == 'X') p->Retire();
        return {pending->Status == 'O', pending->Text};
    }

private:
    std::mutex startM_;
    TXQueryRuntime runtime_;
    mutable std::optional<TXQueryRuntime> resolved_;
    std::shared_ptr<TEngineProcess> proc_;
    std::atomic<int> starts_{0};
    int failedStarts_ = 0;
    std::string lastStartError_;
    std::atomic<std::uint64_t> nextId_{1};
    std::uint64_t nextGen_ = 1;
    std::atomic<long long> limitMs_{10'000};

    bool AvailableLocked(std::string* reason) const {
        const TXQueryRuntime& r = ResolvedLocked();
        if (r.Java.empty() || ::access(r.Java.c_str(), X_OK) != 0 || r.SaxonJar.empty()) {
            if (reason) *reason = kPackagesNeeded;
            return false;
        }
        if (r.HelperJar.empty() && r.HelperSource.empty()) {
            if (reason)
                *reason =
                    "the program's XQuery helper (KestrovaQueryServer) is missing from its installation";
            return false;
        }
        return true;
    }

    // Looked up once per runtime setting: every query asks.
    const TXQueryRuntime& ResolvedLocked() const {
        if (!resolved_) resolved_ = Resolve();
        return *resolved_;
    }

    TXQueryRuntime Resolve() const {
        TXQueryRuntime r = runtime_;
        if (r.Java.empty()) {
            const char* env = std::getenv("KESTROVA_JAVA");
            r.Java = env && *env ? FindOnPath(env) : FindOnPath("java");
        }
        if (r.SaxonJar.empty())
            r.SaxonJar = FirstExisting({"/usr/share/java/Saxon-HE.jar"});
        else if (!fs::is_regular_file(r.SaxonJar))
            r.SaxonJar.clear();
        const fs::path exe = ExecutableDir();
        if (runtime_.HelperJar.empty() && runtime_.HelperSource.empty()) {
            r.HelperJar = FirstExisting({exe / "kestrova-query-server.jar",
                                         exe / "../share/kestrova/kestrova-query-server.jar",
#ifdef KESTROVA_QUERY_SERVER_JAR
                                         KESTROVA_QUERY_SERVER_JAR
#endif
            });
            if (r.HelperJar.empty())
                r.HelperSource = FirstExisting({exe / "../share/kestrova/KestrovaQueryServer.java",
#ifdef KESTROVA_QUERY_SERVER_SOURCE
                                                KESTROVA_QUERY_SERVER_SOURCE
#endif
                });
        }
        return r;
    }

    std::shared_ptr<TEngineProcess> StartLocked(std::string& error) {
        const TXQueryRuntime r = ResolvedLocked();
        // The heap bound a runaway query meets long before the machine's memory runs out.
        std::vector<std::string> args{r.Java, "-Xmx" + std::to_string(HeapBoundMb()) + "m",
                                      "-XX:MaxMetaspaceSize=128m", "-XX:+UseCountedLoopSafepoints",
                                      "-Djava.awt.headless=true"};
        if (!r.HelperJar.empty()) {
            args.insert(args.end(), {"-cp", r.HelperJar + ":" + r.SaxonJar, kHelperName});
        } else {
            // Java's source launcher compiles the helper at each start.
            args.insert(args.end(), {"-cp", r.SaxonJar, r.HelperSource});
        }
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            error = std::string("the query engine could not be started: ") + std::strerror(errno);
            return nullptr;
        }
        int ep[2];
        if (::pipe2(ep, O_CLOEXEC) != 0) {
            error = std::string("the query engine could not be started: ") + std::strerror(errno);
            ::close(sv[0]);
            ::close(sv[1]);
            return nullptr;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
        posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
        posix_spawn_file_actions_adddup2(&fa, ep[1], 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, def;
        sigemptyset(&none);
        sigemptyset(&def);
        sigaddset(&def, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &def);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, r.Java.c_str(), &fa, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        ::close(sv[1]);
        ::close(ep[1]);
        if (rc != 0) {
            ::close(sv[0]);
            ::close(ep[0]);
            error = "the query engine could not be started (" + r.Java + "): " + std::strerror(rc);
            return nullptr;
        }
        ++starts_;
        auto p = std::make_shared<TEngineProcess>();
        p->Gen = nextGen_++;
        p->Pid = pid;
        p->Fd = sv[0];
        p->ErrFd = ep[0];
        auto hello = p->Expect(0);
        p->Run();
        std::unique_lock lock(hello->M);
        if (!hello->Cv.wait_for(lock, kStartTimeout, [&] { return hello->Done; })) {
            lock.unlock();
            p->Kill();
            error = "the query engine did not start within " + std::to_string(kStartTimeout.count()) + " s";
            return nullptr;
        }
        if (hello->Status != 'O') {
            error = "the query engine could not be started: " + hello->Text;
            return nullptr;
        }
        return p;
    }
};

}  // namespace

struct TXQueryAccess {
    static TXQueryReply Evaluate(TXQueryPage& page, bool xquery, std::string_view query) {
        std::string why;
        if (!page.Export(&why)) return {false, why};
        TEngine& e = TEngine::Instance();
        if (page.id_ == 0) page.id_ = e.NextId();
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto p = e.Get(why);
            if (!p) return {false, why};
            if (page.loadedIn_ != p->Gen) {
                std::string body = "D";
                PutU64(body, 0);
                PutU64(body, page.id_);
                body += page.xml_;
                if (!p->Send(body)) return {false, "the query engine stopped: " + p->DeathReason()};
                page.loadedIn_ = p->Gen;
            }
            const std::uint64_t id = e.NextId();
            const auto limit = e.Limit();
            std::string body = "E";
            PutU64(body, id);
            PutU64(body, page.id_);
            PutU32(body, static_cast<std::uint32_t>(limit.count()));
            body += xquery ? 'Q' : 'P';
            body.append(query);
            char status = 0;
            TXQueryReply reply = e.Request(p, id, body, limit + kAnswerGrace, &status);
            if (status == 'U' || (status == 'D' && p->Retired())) {
                // The engine let the page go, or the request reached a process being replaced:
                // ask again (the page goes along).
                page.loadedIn_ = 0;
                continue;
            }
            if (status == 'D') reply.Text += "; the query engine starts again for the next page";
            return reply;
        }
        return {false, "the query engine lost the page"};
    }

    static void Free(TXQueryPage& page) {
        if (!page.loadedIn_) return;
        auto p = TEngine::Instance().Current();
        if (!p || p->Gen != page.loadedIn_ || p->Dead()) return;
        std::string body = "F";
        PutU64(body, 0);
        PutU64(body, page.id_);
        p->Send(body);
    }
};

TXQueryPage::~TXQueryPage() {
    TXQueryAccess::Free(*this);
}

_xmlNode* TXQueryPage::Element(long long n) const {
    if (n < 0 || static_cast<unsigned long long>(n) >= elements_.size()) return nullptr;
    return elements_[static_cast<size_t>(n)];
}

bool TXQueryPage::Export(std::string* error) {
    if (!exported_) {
        exported_ = true;
        if (!ExportTree(doc_, xml_, elements_, exportError_)) {
            xml_.clear();
            xml_.shrink_to_fit();
            elements_.clear();
        }
    }
    if (!exportError_.empty() && error) *error = exportError_;
    return exportError_.empty();
}

void SetXQueryRuntime(const TXQueryRuntime& runtime) {
    TEngine::Instance().SetRuntime(runtime);
}

void SetXQueryTimeLimit(std::chrono::milliseconds limit) {
    TEngine::Instance().SetLimit(limit);
}

std::chrono::milliseconds XQueryTimeLimit() {
    return TEngine::Instance().Limit();
}

bool XQueryEngineAvailable(std::string* reason) {
    return TEngine::Instance().Available(reason);
}

int XQueryEngineStarts() {
    return TEngine::Instance().Starts();
}

int XQueryEnginePid() {
    return TEngine::Instance().Pid();
}

void StopXQueryEngine() {
    TEngine::Instance().Stop();
}

TXQueryReply XQueryCheck(bool xquery, std::string_view query) {
    TEngine& e = TEngine::Instance();
    std::string why;
    auto p = e.Get(why);
    if (!p) return {false, why};
    const std::uint64_t id = e.NextId();
    std::string body = "C";
    PutU64(body, id);
    body += xquery ? 'Q' : 'P';
    body.append(query);
    char status = 0;
    TXQueryReply reply = e.Request(p, id, body, e.Limit() + kAnswerGrace, &status);
    reply.Answered = status == 'O' || status == 'E';
    return reply;
}

TXQueryReply XQueryEvaluate(TXQueryPage& page, bool xquery, std::string_view query) {
    return TXQueryAccess::Evaluate(page, xquery, query);
}

}  // namespace kes
