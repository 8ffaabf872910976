#pragma once
// Answers a FixtureServer keeps back until the test lets them go, for tests that act while a
// request is under way: a timed delay can run out first on a busy machine.
//
//   test::FixtureServer srv;
//   test::HeldAnswer answer;  // after the server: it lets go before the server stops
//   srv.handler("/slow", answer.Handler({.body = "late"}));
//   ... wait until srv.hits("/slow") > 0, act ...
//   answer.Release();
//
// HeldAnswer(n) answers the first n requests through any of its handlers at once and holds the
// later ones: a crawl of a site served through it gets going, and cannot end before the test
// has acted, whatever order it takes the pages in.
//
// The answers go at the latest when the HeldAnswer goes (or after WaitUntil's bound). The
// server's threads share only the state, so they never touch a HeldAnswer that has gone.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "support/fixture_server.h"
#include "support/wait_until.h"

namespace kes::test {

class HeldAnswer {
public:
    explicit HeldAnswer(int passFirst = 0) : state_(std::make_shared<State>()) {
        state_->passFirst = passFirst;
    }
    ~HeldAnswer() { Release(); }
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    void Release() { state_->go = true; }
    std::function<FixtureResponse(const FixtureRequest&)> Handler(FixtureResponse response) const {
        return [state = state_, response = std::move(response)](const FixtureRequest&) {
            if (state->passed.fetch_add(1) >= state->passFirst) WaitUntil([&] { return state->go.load(); });
            return response;
        };
    }

private:
    struct State {
        std::atomic<bool> go{false};
        std::atomic<int> passed{0};
        int passFirst = 0;
    };
    std::shared_ptr<State> state_;
};

// A route, answered through held when there is one.
inline void Serve(FixtureServer& srv, const std::string& path, FixtureResponse response,
                  const HeldAnswer* held) {
    if (held)
        srv.handler(path, held->Handler(std::move(response)));
    else
        srv.route(path, std::move(response));
}

}  // namespace kes::test
