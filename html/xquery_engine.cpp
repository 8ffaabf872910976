#include "html/xquery_engine.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "html/xquery_process.h"
#include "html/xquery_protocol.h"
#include "html/xquery_tree_export.h"
#include "platform/folders.h"

namespace kes {

namespace {

namespace fs = std::filesystem;
using namespace xquery_protocol;

const char* const kPackagesNeeded =
    "XPath 3.1 and XQuery 3.1 rules need a Java runtime and Saxon-HE: install the Debian packages "
    "default-jre-headless and libsaxonhe-java";
const char* const kHelperName = "KestrovaQueryServer";
// How long the process may take to come up (a cold Java start on a busy machine).
constexpr auto kStartTimeout = std::chrono::seconds(60);
// What the client adds to a query's limit before it takes the process for hung.
constexpr auto kAnswerGrace = std::chrono::seconds(15);
// Starts that failed one after another before the engine is given up on for this runtime.
constexpr int kMaxFailedStarts = 3;
// How often a page's query is asked again after its process was replaced under it.
constexpr int kMaxAttempts = 6;

std::string TimeLimitText(std::chrono::milliseconds limit) {
    return "the query was stopped after its time limit of " + TimeLimitSeconds(limit) + " s";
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
        std::shared_ptr<xquery::TEngineProcess> old;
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
        std::shared_ptr<xquery::TEngineProcess> old;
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

    std::shared_ptr<xquery::TEngineProcess> Current() {
        std::lock_guard lock(startM_);
        return proc_;
    }

    // The running process, started when there is none or the last one died.
    std::shared_ptr<xquery::TEngineProcess> Get(std::string& error) {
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

    // Sends a request and waits for its answer. The wait counts from when a query thread took
    // the request up; before that, from the process's last sign of work (queries ahead of this
    // one answering or starting). A process that does neither in time is taken for hung and
    // ended. *startedAt: when the request was taken up (the epoch when it never was).
    TXQueryReply Request(const std::shared_ptr<xquery::TEngineProcess>& p, std::uint64_t id,
                         const std::string& body, std::chrono::milliseconds wait, char* status,
                         std::chrono::steady_clock::time_point* startedAt = nullptr) {
        using Clock = std::chrono::steady_clock;
        auto pending = p->Expect(id);
        const auto sent = Clock::now();
        if (!pending->Done && !p->Send(body)) {
            // The reader fails the request once the process is gone.
        }
        std::unique_lock lock(pending->M);
        while (!pending->Done) {
            const bool started = pending->StartedAt != Clock::time_point{};
            const auto deadline = (started ? pending->StartedAt : std::max(sent, p->LastFrame())) + wait;
            if (Clock::now() >= deadline) {
                lock.unlock();
                p->Forget(id);
                p->Kill();
                *status = kStatusNoAnswer;
                return {false,
                        "the query engine did not answer in time; it was ended and starts again for the next "
                        "page"};
            }
            pending->Cv.wait_until(lock, deadline);
        }
        if (startedAt) *startedAt = pending->StartedAt;
        *status = pending->Status;
        if (*status == kStatusTimeLimit || *status == kStatusBroken) p->Retire();
        const bool cut = pending->Status == kStatusCut;
        // The answer is this request's alone: moved, not copied (it may be tens of MB).
        return {pending->Status == kStatusOk || cut, std::move(pending->Text), false, false, cut};
    }

private:
    std::mutex startM_;
    TXQueryRuntime runtime_;
    mutable std::optional<TXQueryRuntime> resolved_;
    std::shared_ptr<xquery::TEngineProcess> proc_;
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
        // The helper runs in the root folder: every path it is given is absolute.
        std::error_code ec;
        for (std::string* f : {&r.Java, &r.SaxonJar, &r.HelperJar, &r.HelperSource})
            if (!f->empty()) *f = fs::absolute(*f, ec).string();
        return r;
    }

    std::shared_ptr<xquery::TEngineProcess> StartLocked(std::string& error) {
        const TXQueryRuntime r = ResolvedLocked();
        // The heap bound a runaway query meets long before the machine's memory runs out.
        std::vector<std::string> args{r.Java, "-Xmx" + std::to_string(xquery::HeapBoundMb()) + "m",
                                      "-XX:MaxMetaspaceSize=" + std::to_string(xquery::kMetaspaceMb) + "m",
                                      "-XX:+UseCountedLoopSafepoints", "-Djava.awt.headless=true"};
        // The bound on the rest of the process: its query threads and their stacks, compiled
        // code, direct buffers, and a collector without per-thread or per-region overhead.
        args.insert(args.end(), {"-Dkestrova.queryThreads=" + std::to_string(xquery::kQueryThreads),
                                 "-Dkestrova.queryStackMb=" + std::to_string(xquery::kQueryStackMb),
                                 "-XX:ReservedCodeCacheSize=" + std::to_string(xquery::kCodeCacheMb) + "m",
                                 "-XX:MaxDirectMemorySize=16m", "-XX:+UseSerialGC",
                                 // The optimising compiler takes hundreds of megabytes, and
                                 // minutes, over a deep recursion; the quick one neither.
                                 "-XX:TieredStopAtLevel=1"});
        if (!r.HelperJar.empty()) {
            args.insert(args.end(), {"-cp", r.HelperJar + ":" + r.SaxonJar, kHelperName});
        } else {
            // Java's source launcher compiles the helper at each start.
            args.insert(args.end(), {"-cp", r.SaxonJar, r.HelperSource});
        }
        ++starts_;
        return xquery::StartEngineProcess(std::move(args), nextGen_++, kStartTimeout, error);
    }
};

}  // namespace

struct TXQueryAccess {
    static TXQueryReply Evaluate(TXQueryPage& page, bool xquery, std::string_view query) {
        std::string why;
        if (!page.Export(&why)) return {false, why};
        TEngine& e = TEngine::Instance();
        if (page.id_ == 0) page.id_ = e.NextId();
        for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
            auto p = e.Get(why);
            if (!p) return {false, why};
            if (page.loadedIn_ != p->Gen) {
                if (!p->Send(LoadPageRequest(page.id_, page.xml_)))
                    return {false, "the query engine stopped: " + p->DeathReason()};
                page.loadedIn_ = p->Gen;
            }
            const std::uint64_t id = e.NextId();
            const auto limit = e.Limit();
            char status = 0;
            std::chrono::steady_clock::time_point started;
            TXQueryReply reply = e.Request(
                p, id,
                EvaluateRequest(id, page.id_, static_cast<std::uint32_t>(limit.count()), xquery, query),
                limit + kAnswerGrace, &status, &started);
            if (status == kStatusTimeLimit) {
                reply.TimeLimit = true;
                return reply;
            }
            if (status == kStatusProcessEnded && p->Retired() &&
                started != std::chrono::steady_clock::time_point{} &&
                std::chrono::steady_clock::now() - started >= limit) {
                // Another query's limit ended the process after this one had used up its own
                // time: the page's reason is its own limit, not the other's.
                return {false, TimeLimitText(limit), false, true};
            }
            if (status == kStatusUnknownPage || (status == kStatusProcessEnded && p->Retired())) {
                // The engine let the page go, or the request reached a process being replaced
                // before it ran or within its own limit: ask again (the page goes along). Each
                // replacement comes from a query at its limit, so the rounds are few.
                page.loadedIn_ = 0;
                continue;
            }
            if (status == kStatusProcessEnded)
                reply.Text += "; the query engine starts again for the next page";
            return reply;
        }
        return {false, "the query engine was replaced " + std::to_string(kMaxAttempts) +
                           " times while it had the page; it starts again for the next page"};
    }

    static void Free(TXQueryPage& page) {
        if (!page.loadedIn_) return;
        auto p = TEngine::Instance().Current();
        if (!p || p->Gen != page.loadedIn_ || p->Dead()) return;
        p->Send(FreePageRequest(page.id_));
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
        if (!ExportXQueryTree(doc_, xml_, elements_, exportError_)) {
            xml_.clear();
            xml_.shrink_to_fit();
            elements_.clear();
        }
    }
    if (!exportError_.empty() && error) *error = exportError_;
    return exportError_.empty();
}

std::string TimeLimitSeconds(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(ms) / 1000.0);
    return buf;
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

int XQueryEngineRunning() {
    auto p = TEngine::Instance().Current();
    return p ? p->Running() : 0;
}

void StopXQueryEngine() {
    TEngine::Instance().Stop();
}

TXQueryReply XQueryCheck(bool xquery, std::string_view query) {
    TEngine& e = TEngine::Instance();
    TXQueryReply reply;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::string why;
        auto p = e.Get(why);
        if (!p) return {false, why};
        const std::uint64_t id = e.NextId();
        char status = 0;
        reply = e.Request(p, id, CheckRequest(id, xquery, query), e.Limit() + kAnswerGrace, &status);
        reply.Answered = status == kStatusOk || status == kStatusError;
        // A process replaced under the check: the next one checks it.
        if (status != kStatusProcessEnded || !p->Retired()) break;
    }
    return reply;
}

TXQueryReply XQueryEvaluate(TXQueryPage& page, bool xquery, std::string_view query) {
    return TXQueryAccess::Evaluate(page, xquery, query);
}

}  // namespace kes
