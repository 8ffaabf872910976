/*
 * Turns the analytics service settings into JSON and back, and decides which service URLs are
 * acceptable. ToJSON and FromJSON rely on the same key names, so a key renamed in one must be
 * renamed in the other. Reading overlays the JSON on the object's present values, key by key.
 */
#include "foundation/analytics_services.h"

#include <nlohmann/json.hpp>

#include "foundation/url_functions.h"
#include "platform/ascii.h"

namespace kes {

namespace {
// The order is that of Clients: index 1 reads and writes the "metrika" entry.
const char* const kClientKeys[3] = {"webmaster", "metrika", "search_console"};

// An empty string still counts as a value and clears the setting.
void ReadString(const nlohmann::json& js, const char* key, std::string& out) {
    auto it = js.find(key);
    if (it != js.end() && it->is_string()) out = it->get<std::string>();
}
}  // namespace

nlohmann::json TAnalyticsServices::ToJSON() const {
    nlohmann::json js = {{"yandex_oauth", YandexOAuthURL}, {"google_oauth", GoogleOAuthURL},
                         {"google_token", GoogleTokenURL}, {"webmaster_api", WebmasterAPIURL},
                         {"metrika_api", MetrikaAPIURL},   {"google_api", GoogleAPIURL},
                         {"google_scope", GoogleScope},    {"callback_port", CallbackPort}};
    for (int i = 0; i < 3; ++i)
        js["clients"][kClientKeys[i]] = {{"id", Clients[i].ClientID}, {"secret", Clients[i].ClientSecret}};
    return js;
}

void TAnalyticsServices::FromJSON(const nlohmann::json& js) {
    if (!js.is_object()) return;
    ReadString(js, "yandex_oauth", YandexOAuthURL);
    ReadString(js, "google_oauth", GoogleOAuthURL);
    ReadString(js, "google_token", GoogleTokenURL);
    ReadString(js, "webmaster_api", WebmasterAPIURL);
    ReadString(js, "metrika_api", MetrikaAPIURL);
    ReadString(js, "google_api", GoogleAPIURL);
    ReadString(js, "google_scope", GoogleScope);
    auto port = js.find("callback_port");
    if (port != js.end() && port->is_number_integer()) {
        long long p = port->get<long long>();
        // Comparing before the cast keeps an oversized number from being narrowed into range; 80
        // or 70000 leaves CallbackPort as it was.
        if (p >= 1024 && p <= 65535) CallbackPort = static_cast<int>(p);
    }
    auto clients = js.find("clients");
    // This ends the whole read, so a setting read below the clients would be skipped when they are
    // absent.
    if (clients == js.end() || !clients->is_object()) return;
    for (int i = 0; i < 3; ++i) {
        auto c = clients->find(kClientKeys[i]);
        if (c == clients->end() || !c->is_object()) continue;
        ReadString(*c, "id", Clients[i].ClientID);
        ReadString(*c, "secret", Clients[i].ClientSecret);
    }
}

bool IsSafeServiceURL(const std::string& url) {
    std::string lower = LowerAscii(url);
    if (lower.rfind("https://", 0) == 0) return lower.size() > 8;
    if (lower.rfind("http://", 0) != 0) return false;
    std::string host = LowerAscii(ExtractHost(url));
    // The whole host must match: localhost.example does not pass for localhost.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

}  // namespace kes
