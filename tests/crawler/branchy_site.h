#pragma once
// A site whose pages link across sections, back home and to a redirect and a canonical, for
// the tests that compare interrupted crawls with whole ones. Its "/gate" page (linked from
// home, the only way to the pages under "/g/") answers only once the gate is opened, so a crawl
// cannot end before the test has paused it.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "foundation/base.h"
#include "support/fixture_server.h"

namespace kes::test {

class SiteGate {
public:
    ~SiteGate() { Open(); }
    void Close() {
        std::lock_guard g(m_);
        open_ = false;
    }
    void Open() {
        {
            std::lock_guard g(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // Server threads: waits until open (bounded, so a failing test never hangs the server).
    void Pass() {
        std::unique_lock g(m_);
        cv_.wait_for(g, std::chrono::seconds(20), [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
};

// Sections /s0../s4 of 8 pages each, every page linking home, to its section, to three pages of
// other sections and (some) to a redirect or naming another page as canonical; "/gate" leads
// to ten pages of its own.
inline void BranchySite(FixtureServer& srv, SiteGate& gate) {
    auto item = [](int s, int j) { return "/s" + std::to_string(s) + "/p" + std::to_string(j); };
    std::string home = "<html><body><a href=\"/gate\">gate</a>";
    for (int s = 0; s < 5; ++s) {
        const std::string sec = "/s" + std::to_string(s) + "/";
        home += "<a href=\"" + sec + "\">s</a>";
        std::string body = "<html><body><a href=\"/\">home</a>";
        for (int j = 0; j < 8; ++j) body += "<a href=\"" + item(s, j) + "\">i</a>";
        srv.page(sec, body + "</body></html>");
        for (int j = 0; j < 8; ++j) {
            std::string head;
            std::string p = "<a href=\"/\">home</a><a href=\"" + sec + "\">up</a>";
            for (int k = 1; k <= 3; ++k) p += "<a href=\"" + item((s + k) % 5, (j * 3 + k) % 8) + "\">x</a>";
            if (j == 2) p += "<a href=\"/moved" + std::to_string(s) + "\">m</a>";
            if (j == 5) head = "<link rel=\"canonical\" href=\"" + item(s, 0) + "\">";
            srv.page(item(s, j), "<html><head>" + head + "</head><body>" + p + "</body></html>");
        }
        srv.redirect("/moved" + std::to_string(s), item((s + 2) % 5, 7), 301);
    }
    srv.page("/", home + "</body></html>");
    std::string gateBody = "<html><body>";
    for (int i = 0; i < 10; ++i) {
        const std::string g = "/g/" + std::to_string(i);
        gateBody += "<a href=\"" + g + "\">g</a>";
        srv.page(g, "<html><body><a href=\"/\">h</a><a href=\"/g/" + std::to_string((i + 1) % 10) +
                        "\">n</a><a href=\"" + item(i % 5, i % 8) + "\">s</a></body></html>");
    }
    const std::string gated = gateBody + "</body></html>";
    srv.handler("/gate", [&gate, gated](const FixtureRequest&) {
        gate.Pass();
        FixtureResponse r;
        r.body = gated;
        return r;
    });
}

// url -> (code, incoming links, click depth), as the pages table holds them.
using PageCounts = std::map<std::string, std::tuple<int, int, int>>;
inline PageCounts StoredCounts(const std::string& pagesTable, TBase& base) {
    PageCounts out;
    TBaseLock lk(base);
    TFastQuery q("SELECT url, code, int_inc_lnks, cd FROM " + pagesTable, base);
    for (q.Open(); !q.Eof(); q.Next())
        out[q.AsText(0)] = {static_cast<int>(q.AsInt(1)), static_cast<int>(q.AsInt(2)),
                            static_cast<int>(q.AsInt(3))};
    return out;
}

}  // namespace kes::test
