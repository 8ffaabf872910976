#pragma once
// Requests to the maker's web service: the client identifier, the usage log and the framing
// of the domain-data requests that the whois, subdomains, keyword-density and text-relevance
// tools send. Nothing is sent while the service address (or, for scrambled requests, the key)
// is not set; the usage log is sent only when the user has switched it on.
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kes {

class TCURLHTTP;
struct TServiceSettings;

// The service is not configured (no https address, or no key): nothing was sent.
class EServiceNotConfigured : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The machine's identifier (first line of /etc/machine-id, else /var/lib/dbus/machine-id);
// empty when none can be read.
std::string ReadMachineID();
std::string ReadMachineID(const std::filesystem::path& file);
// 32 lower-case hexadecimal digits derived from the machine id by a keyed hash under the
// program's own label, so the machine id itself never leaves the machine.
std::string ClientIDFromMachineID(std::string_view machineId);
std::string ClientID();

// "client id|language|project count".
std::string UsageLogText(std::string_view clientId, std::string_view language, int projectCount);
// "log_data=" + the URL-encoded Base64 of the scrambled text.
std::string UsageLogBody(std::string_view text, std::string_view key);
// Sends the usage log when the user allowed it and the service is configured; every failure
// is swallowed. True when a request was made.
bool SendUsageLog(const TServiceSettings& settings, std::string_view language, int projectCount);

// The request date: local date as "YYYY-MM-DD_".
std::string DomainDataDate(std::time_t when);
// command|argument|language|date.
std::string DomainDataRequestText(std::string_view command, std::string_view argument,
                                  std::string_view language, std::string_view date);
// "domain_data=" + URL-encoded Base64 of the scrambled request text; with content,
// "&content=" + the URL-encoded content follows.
std::string DomainDataBody(std::string_view requestText, std::string_view key, const std::string* content);

// The body of a service answer as UTF-8: kept when it is valid UTF-8, else read as Windows-1251.
std::string ServiceAnswerText(const std::string& body);

// Why domain-data requests cannot be sent with these settings (no usable address, no key), in
// the user's language; empty when they can. Tools ask before they fetch anything.
std::string DomainDataServiceProblem(const TServiceSettings& settings);

// One domain-data request through the caller's client: posts it and parses the answer. The
// result is whatever the body parses to (a discarded value when it is no JSON). Raises
// EServiceNotConfigured before sending anything without an address or key, ECurlError on a
// transport error.
nlohmann::ordered_json PostDomainDataRequest(TCURLHTTP& client, const TServiceSettings& settings,
                                             std::string_view command, std::string_view argument,
                                             std::string_view language, const std::string* content = nullptr);

// The reply's "error" text; empty when the member is missing or not a string.
std::string ReplyErrorText(const nlohmann::ordered_json& reply);
// A member's value as text: strings as they are, numbers and Booleans in JSON form, null
// empty. Raises std::out_of_range when the member is missing.
std::string JsonMemberText(const nlohmann::ordered_json& object, std::string_view member);
std::string JsonValueText(const nlohmann::ordered_json& value);

}  // namespace kes
