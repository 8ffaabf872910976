#pragma once
// Where the web-analytics features talk to: the OAuth services of Yandex and Google, the
// Webmaster, Metrika and Search Console APIs, the program's OAuth client registrations and the
// loopback port that catches the browser's redirect. All of them are settings: a user who wants
// these features registers their own OAuth client (a public client: PKCE, no secret needed).
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kes {

struct TAnalyticsClient {
    std::string ClientID;
    std::string ClientSecret;  // optional; a secret, never logged
};

struct TAnalyticsServices {
    std::string YandexOAuthURL = "https://oauth.yandex.ru";
    std::string GoogleOAuthURL = "https://accounts.google.com";
    std::string GoogleTokenURL = "https://oauth2.googleapis.com";
    std::string WebmasterAPIURL = "https://api.webmaster.yandex.net";
    std::string MetrikaAPIURL = "https://api-metrika.yandex.net";
    std::string GoogleAPIURL = "https://www.googleapis.com";
    std::string GoogleScope = "https://www.googleapis.com/auth/webmasters.readonly";
    // By service: Webmaster, Metrika, Search Console.
    TAnalyticsClient Clients[3];
    int CallbackPort = 42361;

    nlohmann::json ToJSON() const;
    // Missing or mistyped members keep their defaults.
    void FromJSON(const nlohmann::json& js);
};

// True for https URLs, and for http only on the loopback interface (tests, local proxies):
// tokens and codes never travel in the clear.
bool IsSafeServiceURL(const std::string& url);

}  // namespace kes
