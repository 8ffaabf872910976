#pragma once
// Names the main thread's work behind an event-loop stall. Every top-level event delivery and
// every main-loop task that takes long is recorded with what it was (receiver class and name,
// event type; the task's lambda, demangled); each long gap between two watchdog ticks is split
// into the main thread's own CPU time, its wait for a core (run queue) and the rest (blocked:
// a lock, a sleep, the X server). Bench-only; all of it runs on the main thread.
#include <cxxabi.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "bench/stall_stacks.h"
#include "platform/main_loop.h"

namespace kes {

class TStallProfiler {
public:
    struct Work {
        qint64 startMs = 0, tookMs = 0;
        std::string what;
    };

    static TStallProfiler& Instance() {
        static TStallProfiler p;
        return p;
    }

    void Start() {
        clock_.start();
        work_.clear();
        gaps_ = 0;
        cpuMs_ = runqMs_ = gapMs_ = 0;
        MainLoop::setTaskObserver(&TStallProfiler::ObserveTask);
        lastTick_ = Sample();
        TStallStacks::Instance().Start();
    }
    qint64 NowMs() const { return clock_.isValid() ? clock_.elapsed() : 0; }

    // Top-level event delivery, timed by the application's notify.
    void EventDone(QObject* receiver, QEvent::Type type, qint64 startMs, qint64 tookMs) {
        if (tookMs < kRecordMs) {
            longestTask_.clear();
            longestTaskMs_ = 0;
            return;
        }
        std::string what = Describe(receiver) + " ev" + std::to_string(int(type));
        if (!longestTask_.empty())
            what += " [task " + longestTask_ + " " + std::to_string(longestTaskMs_) + " ms]";
        work_.push_back({startMs, tookMs, what});
        longestTask_.clear();
        longestTaskMs_ = 0;
    }

    // A watchdog tick: a gap over the threshold is printed with its split and the work inside.
    void Tick(const char* label) {
        TStallStacks::Instance().Tick();
        const TSample now = Sample();
        const qint64 gap = now.wallMs - lastTick_.wallMs;
        if (gap > kReportMs) {
            const double cpu = (now.cpuNs - lastTick_.cpuNs) / 1e6;
            const double runq = (now.runDelayNs - lastTick_.runDelayNs) / 1e6;
            std::string inside;
            for (const Work& w : work_)
                if (w.startMs + w.tookMs >= lastTick_.wallMs && w.startMs <= now.wallMs)
                    inside += "\n      " + std::to_string(w.tookMs) + " ms " + w.what;
            std::fprintf(stderr,
                         "%s: gap %lld ms at %.2f s: main thread cpu %.0f ms, waiting for a core %.0f ms, "
                         "other %.0f ms%s\n",
                         label, gap, now.wallMs / 1000.0, cpu, runq, double(gap) - cpu - runq,
                         inside.c_str());
            ++gaps_;
            cpuMs_ += cpu;
            runqMs_ += runq;
            gapMs_ += gap;
        }
        lastTick_ = now;
    }

    // Totals per kind of work over the whole run.
    void PrintSummary(const char* label) const {
        std::map<std::string, std::pair<int, qint64>> byWhat;  // count, longest
        for (const Work& w : work_) {
            const std::string key = w.what.substr(0, w.what.find(" ["));
            auto& [n, longest] = byWhat[key];
            ++n;
            longest = std::max(longest, w.tookMs);
        }
        std::fprintf(stderr,
                     "%s: %d gaps over %lld ms, %.0f ms in all: main thread cpu %.0f ms, waiting for a "
                     "core %.0f ms\n",
                     label, gaps_, kReportMs, gapMs_, cpuMs_, runqMs_);
        for (const auto& [what, v] : byWhat)
            std::fprintf(stderr, "%s: work over %lld ms: %4d x, longest %4lld ms  %s\n", label, kRecordMs,
                         v.first, v.second, what.c_str());
    }

private:
    static constexpr qint64 kRecordMs = 20, kReportMs = 50;
    struct TSample {
        qint64 wallMs = 0;
        long long cpuNs = 0, runDelayNs = 0;
    };

    TSample Sample() const {
        TSample s;
        s.wallMs = NowMs();
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        s.cpuNs = ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
        std::ifstream f("/proc/thread-self/schedstat");
        long long onCpu = 0;
        f >> onCpu >> s.runDelayNs;
        return s;
    }

    static std::string Demangle(const char* name) {
        int status = 0;
        char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        std::string out = status == 0 && d ? d : name;
        free(d);
        return out;
    }

    static void ObserveTask(const std::type_info& task, std::chrono::steady_clock::duration took) {
        auto& p = Instance();
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        if (ms > p.longestTaskMs_ || p.longestTask_.empty()) {
            if (ms < 2 && !p.longestTask_.empty()) return;
            p.longestTaskMs_ = ms;
            p.longestTask_ = Demangle(task.name());
        }
    }

    static std::string Describe(QObject* o) {
        std::string s;
        if (!o) return "(deleted receiver)";
        for (int depth = 0; o && depth < 3; ++depth, o = o->parent()) {
            if (!s.empty()) s += " < ";
            s += o->metaObject()->className();
            if (!o->objectName().isEmpty()) s += "#" + o->objectName().toStdString();
            if (!o->objectName().isEmpty() && depth > 0) break;
        }
        return s;
    }

    QElapsedTimer clock_;
    TSample lastTick_;
    std::vector<Work> work_;
    std::string longestTask_;
    qint64 longestTaskMs_ = 0;
    int gaps_ = 0;
    double cpuMs_ = 0, runqMs_ = 0, gapMs_ = 0;
};

// An application whose top-level event deliveries are timed for the profiler.
class TTimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        if (depth_++ > 0 || !profiling_) {
            const bool r = QApplication::notify(receiver, e);
            --depth_;
            return r;
        }
        auto& p = TStallProfiler::Instance();
        const QEvent::Type type = e->type();
        const qint64 start = p.NowMs();
        // The receiver may be gone after delivery (deleteLater): describe it only if it took long.
        const QPointer<QObject> guard(receiver);
        const bool r = QApplication::notify(receiver, e);
        --depth_;
        const qint64 took = p.NowMs() - start;
        p.EventDone(guard.data(), type, start, took);
        return r;
    }
    void StartProfiling() {
        TStallProfiler::Instance().Start();
        profiling_ = true;
    }

private:
    int depth_ = 0;
    bool profiling_ = false;
};

}  // namespace kes
