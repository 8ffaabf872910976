#pragma once
// A service's sign-in page on a fixture server: /authorize sends the browser straight back to the
// address it was given, with the code "good-code" and the state it was sent.
#include <string>

#include "support/fixture_server.h"
#include "support/maker_service_fake.h"

namespace kes::test {

inline void ServeSignInPage(FixtureServer& srv) {
    srv.handler("/authorize", [](const FixtureRequest& r) {
        std::string redirect, state;
        for (auto& [k, v] : ParseFormBody(r.query)) {
            if (k == "redirect_uri") redirect = v;
            if (k == "state") state = v;
        }
        FixtureResponse res;
        res.status = 302;
        res.headers = {{"Location", redirect + "?code=good-code&state=" + state}};
        return res;
    });
}

}  // namespace kes::test
