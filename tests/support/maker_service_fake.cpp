/*
 * Takes a form body apart, undoes base64 and the keyed scramble of the service fields, and records
 * what came. Server handlers fill the two lists under one mutex, and the accessors copy them out
 * under it. The settings are swapped for the object's lifetime, so two such objects must end in
 * reverse order of their making.
 */
#include "support/maker_service_fake.h"

#include "analysis/maker_service_cp1251.h"
#include "analysis/maker_service_scramble.h"
#include "crawler/md5.h"

namespace kes::test {

// Every number must end with a comma: digits after the last comma are dropped.
std::string UnscrambleText(const std::string& numbers, const std::string& key) {
    const TMD5Digest k = MD5Digest(key);
    std::vector<std::uint8_t> p;
    std::size_t pos = 0;
    while (pos < numbers.size()) {
        std::size_t comma = numbers.find(',', pos);
        if (comma == std::string::npos) break;
        int v = std::stoi(numbers.substr(pos, comma - pos));
        // Adding 256 keeps the difference from going negative: 10 with key byte 200 gives 66.
        p.push_back(static_cast<std::uint8_t>((v - k[p.size() % 16] + 256) % 256));
        pos = comma + 1;
    }
    // Starting from a copy leaves the bytes after the last full block of 64 in place, as only full
    // blocks are permuted.
    std::vector<std::uint8_t> s = p;
    for (std::size_t b = 0; b < p.size() / 64; ++b)
        for (std::size_t j = 0; j < 64; ++j) s[b * 64 + kScramblePermutation[j] - 1] = p[b * 64 + j];
    std::string text;
    std::size_t full = s.size() / 64;
    // Only the first 32 bytes of a full block are text; the tail is taken whole. 150 bytes give 32
    // + 32 + 22 = 86.
    for (std::size_t b = 0; b < full; ++b) text.append(reinterpret_cast<const char*>(&s[b * 64]), 32);
    text.append(reinterpret_cast<const char*>(s.data()) + full * 64, s.size() - full * 64);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return DecodeCP1251(text);
}

namespace {
// A '%' without two characters after it stays as it is: "%41" gives "A", "50%" is unchanged.
std::string FormDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> ParseFormBody(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        std::size_t amp = body.find('&', pos);
        std::string part = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        // Split before decoding, so an encoded "%26" or "%3D" stays inside its value. A part
        // without '=' is skipped.
        auto eq = part.find('=');
        if (eq != std::string::npos)
            fields.emplace_back(FormDecode(part.substr(0, eq)), FormDecode(part.substr(eq + 1)));
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return fields;
}

namespace {
// Bad base64 comes back as a marker text, which then shows up in the recorded call or log.
std::string Unwrap(const std::string& base64) {
    std::string scrambled;
    if (!Base64Decode(base64, scrambled)) return "<bad base64>";
    return UnscrambleText(scrambled, kTestServiceKey);
}
}  // namespace

FakeMakerService::FakeMakerService() : server_({.tls = true, .trustCertificate = true}) {
    saved_ = AppConfig().Service;
    AppConfig().Service.SiteURL = siteURL();
    AppConfig().Service.Key = kTestServiceKey;
    PublishConfigSnapshot();

    server_.handler("/account/scripts/kvz_get_dom_data.php", [this](const FixtureRequest& req) {
        DomainDataCall call;
        for (auto& [name, value] : ParseFormBody(req.body)) {
            if (name == "domain_data") {
                std::string text = Unwrap(value);
                std::vector<std::string> parts;
                std::size_t p = 0;
                for (std::size_t bar; (bar = text.find('|', p)) != std::string::npos; p = bar + 1)
                    parts.push_back(text.substr(p, bar - p));
                parts.push_back(text.substr(p));
                // Missing parts become empty and extra ones are dropped: "a|b" leaves Language and
                // Date empty.
                parts.resize(4);
                call.Command = parts[0];
                call.Argument = parts[1];
                call.Language = parts[2];
                call.Date = parts[3];
            } else if (name == "content") {
                // Content is only form-decoded; the flag tells an empty field from an absent one.
                call.Content = value;
                call.HasContent = true;
            }
        }
        {
            // Released before OnDomainData runs, so that handler can call domainCalls() without
            // deadlock and finds this call in it.
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        std::string answer = OnDomainData ? OnDomainData(call) : R"({"error":"no handler"})";
        return FixtureResponse{.contentType = "application/json", .body = answer};
    });
    server_.handler("/account/scripts/kvz_addlog.php", [this](const FixtureRequest& req) {
        for (auto& [name, value] : ParseFormBody(req.body))
            if (name == "log_data") {
                std::lock_guard lock(mutex_);
                logs_.push_back(Unwrap(value));
            }
        return FixtureResponse{.body = "ok"};
    });
}

// The old settings are published before the members, server included, are destroyed.
FakeMakerService::~FakeMakerService() {
    AppConfig().Service = saved_;
    PublishConfigSnapshot();
}

std::vector<DomainDataCall> FakeMakerService::domainCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeMakerService::usageLogs() const {
    std::lock_guard lock(mutex_);
    return logs_;
}

}  // namespace kes::test
