#pragma once
// A stand-in for the maker's web service on 127.0.0.1 (HTTPS with the fixture certificate,
// reached as https://site.test). It form-decodes each request as a web server would,
// unscrambles it with the test key and answers domain-data commands through a handler the
// test gives. While it lives, the published settings point the service address at it.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "support/fixture_server.h"

namespace kes::test {

inline constexpr const char* kTestServiceKey = "Test_Key_123456789";  // 18 characters, as the real one

// Reverses the scrambler for a key: the original text (trailing pad blanks removed).
std::string UnscrambleText(const std::string& numbers, const std::string& key);
// application/x-www-form-urlencoded fields ("+" is a blank, %XX a byte).
std::vector<std::pair<std::string, std::string>> ParseFormBody(const std::string& body);

struct DomainDataCall {
    std::string Command, Argument, Language, Date;
    std::string Content;
    bool HasContent = false;
};

class FakeMakerService {
public:
    FakeMakerService();
    ~FakeMakerService();

    FixtureServer& server() { return server_; }
    std::string siteURL() const { return server_.siteUrl(""); }

    // Answer (a JSON text) for a domain-data call.
    std::function<std::string(const DomainDataCall&)> OnDomainData;

    std::vector<DomainDataCall> domainCalls() const;
    // Usage-log requests, unscrambled.
    std::vector<std::string> usageLogs() const;

private:
    FixtureServer server_;
    TServiceSettings saved_;
    mutable std::mutex mutex_;
    std::vector<DomainDataCall> calls_;
    std::vector<std::string> logs_;
};

}  // namespace kes::test
