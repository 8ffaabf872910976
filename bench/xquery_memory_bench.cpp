// The XPath 3.1 / XQuery helper's peak resident memory under a runaway recursion rule, the case
// that once took it to 2.65 GB: by default 29 pages scraped by 10 threads at once, each query
// recursing until the engine's "Too many nested function calls". Prints the peak of every
// helper process the run used and the bound the program sets for one.
//   build/bench/xquery_memory_bench [PAGES] [THREADS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "html/query_engine.h"
#include "html/xquery_engine.h"
#include "html/xquery_process.h"

namespace {

const char* const kRule =
    "declare function local:f($n as xs:integer) as xs:integer { 1 + local:f($n + 1) }; local:f(1)";

// The process's peak resident set so far, in kB (0 once it is gone).
long PeakKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::string Page(int n) {
    std::string html = "<html><head><title>Page " + std::to_string(n) + "</title></head><body><ul>";
    for (int i = 0; i < 200; ++i)
        html += "<li><a href='/p" + std::to_string(i) + "'>item " + std::to_string(i) + "</a></li>";
    return html + "</ul></body></html>";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kes;
    const int pages = argc > 1 ? std::atoi(argv[1]) : 29;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 10;
    std::string why;
    if (!XQueryEngineAvailable(&why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    std::atomic<bool> done{false};
    std::mutex m;
    std::map<int, long> peaks;  // by process id
    std::thread sampler([&] {
        while (!done) {
            if (int pid = XQueryEnginePid(); pid > 0) {
                const long kb = PeakKb(pid);
                std::lock_guard lock(m);
                peaks[pid] = std::max(peaks[pid], kb);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::atomic<int> next{0}, tooDeep{0}, timeLimit{0}, other{0};
    std::string otherReason;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i; (i = next++) < pages;) {
                THtmlQueryDocument doc(Page(i));
                TQueryAnswer a = ProcessQuery(doc, kRule, "", TQueryKind::XQuery, TExtractKind::TextContent);
                if (!a.Ok && a.Error.find("Too many nested function calls") != std::string::npos) {
                    ++tooDeep;
                } else if (!a.Ok && a.Error.find("time limit") != std::string::npos) {
                    ++timeLimit;
                } else {
                    std::lock_guard lock(m);
                    if (other++ == 0) otherReason = a.Ok ? "an answer" : a.Error;
                }
            }
        });
    for (auto& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    sampler.join();
    long peakKb = 0;
    for (const auto& [pid, kb] : peaks) peakKb = std::max(peakKb, kb);
    const long bound = xquery::ProcessBoundMb();
    std::printf("xquery helper memory: %d pages, %d threads, %.1f s\n", pages, threads, seconds);
    std::printf("  outcomes: %d too many nested calls, %d time limit, %d other%s%s\n", tooDeep.load(),
                timeLimit.load(), other.load(), other ? ": " : "", otherReason.c_str());
    std::printf("  helper processes: %zu, peak RSS of one: %ld MB\n", peaks.size(), peakKb >> 10);
    std::printf("  bound: %ld MB (heap %ld MB, %d query threads x %ld MB stacks)%s\n", bound,
                xquery::HeapBoundMb(), xquery::kQueryThreads, xquery::kQueryStackMb,
                (peakKb >> 10) <= bound ? "" : "  EXCEEDED");
    StopXQueryEngine();
    return (peakKb >> 10) <= bound ? 0 : 2;
}
