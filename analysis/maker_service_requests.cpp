/*
 * Frames and sends the two kinds of request to the maker's service and reads the replies. Both
 * join their fields with bars, scramble the text under the service key and put it, as URL-encoded
 * Base64, into a form field. SendUsageLog drops every failure, while PostDomainDataRequest throws
 * when an address or key is missing and returns the parsed JSON, which ReplyErrorText and
 * JsonMemberText take apart. The client identifier is derived anew from the machine id on each
 * call.
 */
#include "analysis/maker_service_requests.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <fstream>

#include "analysis/maker_service_contract.h"
#include "analysis/maker_service_cp1251.h"
#include "analysis/maker_service_scramble.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/url_functions.h"
#include "foundation/user_agents.h"
#include "platform/utf8.h"

namespace kes {

namespace {
// The label the client identifier is derived under; changing it changes every identifier.
constexpr std::string_view kClientIDLabel = "kestrova-client-id";

// A file that cannot be opened and one without any line both give an empty string. Blanks, tabs
// and a carriage return are cut from the end only.
std::string TrimmedFirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

void RequireConfigured(const std::string& url, const TServiceSettings& s) {
    // An empty URL covers both an address that is not set and one that is not https;
    // ServiceAddressProblem tells the two apart.
    if (url.empty()) throw EServiceNotConfigured(ServiceAddressProblem(s.SiteURL));
    if (s.Key.empty()) throw EServiceNotConfigured(GetLangMsg("The web service key is not set"));
}
}  // namespace

std::string ReadMachineID(const std::filesystem::path& file) {
    return TrimmedFirstLine(file);
}

std::string ReadMachineID() {
    std::string id = ReadMachineID("/etc/machine-id");
    // The second file is tried also when the first exists but its first line is blank.
    return id.empty() ? ReadMachineID("/var/lib/dbus/machine-id") : id;
}

std::string ClientIDFromMachineID(std::string_view machineId) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The machine id is the key of the HMAC and the label its message. SHA-256 gives 32 bytes, of
    // which the first 16 are written out, two digits each: 0xA7 becomes "a7". An empty machine id
    // still gives 32 digits, the same ones on every machine without an id.
    HMAC(EVP_sha256(), machineId.data(), static_cast<int>(machineId.size()),
         reinterpret_cast<const unsigned char*>(kClientIDLabel.data()), kClientIDLabel.size(), mac, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < 16 && i < len; ++i) {
        out += kHex[mac[i] >> 4];
        out += kHex[mac[i] & 15];
    }
    return out;
}

std::string ClientID() {
    return ClientIDFromMachineID(ReadMachineID());
}

std::string UsageLogText(std::string_view clientId, std::string_view language, int projectCount) {
    return std::string(clientId) + "|" + std::string(language) + "|" + std::to_string(projectCount);
}

std::string UsageLogBody(std::string_view text, std::string_view key) {
    // Base64 can contain '+', '/' and '='. In a form body a '+' would be read as a blank, so the
    // URL encoding has to come last.
    return std::string(service::kUsageLogField) + "=" +
           URLEncodeAnsi(Base64Encode(ScrambleServiceRequest(text, key)));
}

bool SendUsageLog(const TServiceSettings& settings, std::string_view language, int projectCount) {
    // The user's switch is tested first: while it is off, not even the machine id is read.
    if (!settings.SendUsageLog) return false;
    const std::string url = UsageLogURL(settings);
    if (url.empty() || settings.Key.empty()) return false;
    try {
        HTTPPostString(url, UsageLogBody(UsageLogText(ClientID(), language, projectCount), settings.Key),
                       true, UserAgentString(0));
    } catch (...) {
        // The log is a courtesy to the maker; nothing depends on it.
    }
    // Reached after a failed post as well, so true means that sending was tried, not that the log
    // arrived.
    return true;
}

std::string DomainDataDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buf[32];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 are written as 2024 and 03.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buf;
}

std::string DomainDataRequestText(std::string_view command, std::string_view argument,
                                  std::string_view language, std::string_view date) {
    std::string t;
    t.append(command).append("|").append(argument).append("|").append(language).append("|").append(date);
    return t;
}

std::string DomainDataBody(std::string_view requestText, std::string_view key, const std::string* content) {
    std::string body = std::string(service::kDomainDataField) + "=" +
                       URLEncodeAnsi(Base64Encode(ScrambleServiceRequest(requestText, key)));
    // A null pointer leaves the field out, while an empty string sends it without a value. The
    // content is URL-encoded but not scrambled.
    if (content) body += "&" + std::string(service::kContentField) + "=" + URLEncodeAnsi(*content);
    return body;
}

std::string ServiceAnswerText(const std::string& body) {
    // Plain ASCII reads the same either way; the choice matters only for bytes from 0x80 up.
    return IsValidUtf8(body) ? body : DecodeCP1251(body);
}

std::string DomainDataServiceProblem(const TServiceSettings& settings) {
    // The same two conditions in the same order as in RequireConfigured, returned as text instead
    // of thrown. A change to one belongs in the other too.
    if (DomainDataURL(settings).empty()) return ServiceAddressProblem(settings.SiteURL);
    if (settings.Key.empty()) return GetLangMsg("The web service key is not set");
    return {};
}

nlohmann::ordered_json PostDomainDataRequest(TCURLHTTP& client, const TServiceSettings& settings,
                                             std::string_view command, std::string_view argument,
                                             std::string_view language, const std::string* content) {
    const std::string url = DomainDataURL(settings);
    // Throws before the client's proxy or user agent is touched.
    RequireConfigured(url, settings);
    const std::string text =
        DomainDataRequestText(command, argument, language, DomainDataDate(std::time(nullptr)));
    // Outside the site: through the user's proxy, under the program's own name.
    const auto proxy = ApplyRandomProxy(client);
    client.SetUserAgent(UserAgentString(0));
    client.POST(url, DomainDataBody(text, settings.Key, content));
    // With exceptions turned off, a body that is no JSON gives a discarded value. ReplyErrorText
    // returns an empty string for it too, so an empty error text alone does not prove success.
    return nlohmann::ordered_json::parse(ServiceAnswerText(client.ContentStr()), nullptr, false);
}

std::string ReplyErrorText(const nlohmann::ordered_json& reply) {
    if (!reply.is_object()) return {};
    auto it = reply.find(service::kReplyError);
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string JsonValueText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    // Numbers and Booleans come out as 12.5 or true; arrays and objects as compact JSON.
    return value.dump();
}

std::string JsonMemberText(const nlohmann::ordered_json& object, std::string_view member) {
    // A reply that is no object raises the same exception type as a missing member, so one handler
    // covers both.
    if (!object.is_object()) throw std::out_of_range("not an object");
    auto it = object.find(member);
    if (it == object.end()) throw std::out_of_range(std::string(member));
    return JsonValueText(*it);
}

}  // namespace kes
