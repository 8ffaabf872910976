/*
 * Loads per-language JSON tables of issue descriptions and turns a chosen entry into an HTML page.
 * LoadDir passes each file's text to LoadLanguage, which fills a map from language to tag to
 * description, and Find reads that map. ErrorDescriptions keeps one shared instance, filled once
 * on first use, and ErrorDescriptionHTML joins the lookup in the current language with the page
 * building.
 */
#include "reports/error_descriptions.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "platform/folders.h"
#include "reports/stats_report_text.h"

namespace kes {

namespace {

// A missing key or a value that is not a string gives an empty text instead of an exception, so a
// partly filled entry still loads.
std::string Field(const nlohmann::json& o, const char* name) {
    auto it = o.find(name);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool TErrorDescriptions::LoadLanguage(const std::string& lang, std::string_view text, std::string* error) {
    // The last two arguments turn parse exceptions off and let comments in the JSON pass. A syntax
    // error then comes back as a discarded value, which the next test catches.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false, true);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = lang + ": not a JSON object";
        return false;
    }
    // This creates the language even if no entry below is accepted, so Languages() lists it.
    // Loading a language again merges into its table, and a later entry replaces one with the same
    // tag.
    auto& table = byLang_[lang];
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!it.value().is_object()) continue;
        TErrorDescription d{Field(it.value(), "title"), Field(it.value(), "description"),
                            Field(it.value(), "threat"), Field(it.value(), "fix")};
        if (d.Title.empty()) continue;
        table[it.key()] = std::move(d);
    }
    return true;
}

void TErrorDescriptions::LoadDir(const std::filesystem::path& dir) {
    std::error_code ec;
    // The error_code forms keep a folder that cannot be opened or read from throwing. An error
    // ends the loop and is recorded after it.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (p.extension() != ".json") continue;
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string reason;
        // The file's stem is the language, so "de.json" fills "de". An empty reason means that the
        // stream failed before any parsing.
        if (!in || !LoadLanguage(p.stem().string(), ss.str(), &reason))
            errors_.push_back(p.filename().string() + (reason.empty() ? ": cannot be read" : " " + reason));
    }
    if (ec) errors_.push_back(dir.string() + ": " + ec.message());
}

const TErrorDescription* TErrorDescriptions::Find(std::string_view tag, std::string_view lang) const {
    // The fallback works per tag: a language that has a table but lacks this tag still gets the
    // English text. The result points into the map.
    for (std::string_view l : {lang, std::string_view("en")}) {
        auto t = byLang_.find(l);
        if (t == byLang_.end()) continue;
        auto d = t->second.find(tag);
        if (d != t->second.end()) return &d->second;
    }
    return nullptr;
}

// Unlike Find, this does not fall back to English.
bool TErrorDescriptions::Has(std::string_view tag, std::string_view lang) const {
    auto t = byLang_.find(lang);
    return t != byLang_.end() && t->second.find(tag) != t->second.end();
}

std::vector<std::string> TErrorDescriptions::Languages() const {
    std::vector<std::string> r;
    for (const auto& [l, _] : byLang_) r.push_back(l);
    return r;
}

std::filesystem::path ErrorDescriptionsDir() {
    const char* e = std::getenv("KESTROVA_ERRORS_DIR");
    // A variable that is set but empty counts as unset.
    if (e && *e) return e;
    return ResourceDir() / "errors";
}

const TErrorDescriptions& ErrorDescriptions() {
    static TErrorDescriptions d;
    static std::once_flag once;
    // Threads that arrive during the load wait here until it is done, so none sees a half-filled
    // table.
    std::call_once(once, [] { d.LoadDir(ErrorDescriptionsDir()); });
    return d;
}

std::string BuildErrorDescriptionHTML(const TErrorDescription& d) {
    std::string s =
        "<html><head><meta charset=\"utf-8\" /><style>"
        "body {background: #F5F5F5; font-size: 12px; font-family: Arial, Verdana; margin: 12px}\r"
        "h2 {font-weight: bold; font-size: 16px; color: #4E4E4E; letter-spacing: 2px; margin-top: 9px; "
        "margin-bottom: 9px}\r"
        "p {font-size: 12px; font-family: Arial, Verdana; color: #000000; margin-top: 9px; margin-bottom: "
        "9px}\r"
        "br {font-size: 30px; line-height: 6px}"
        "</style></head><body>";
    // The byte escapes are the UTF-8 forms of the opening and closing angle quotes around the
    // title.
    s += "<h2>" + HtmlEscape(GetLangMsg("nameInfoErrDescr")) + " \xC2\xAB" + HtmlEscape(d.Title) +
         "\xC2\xBB</h2>";
    s += d.Description;
    s += "<h2>" + HtmlEscape(GetLangMsg("nameInfoErrImpotance")) + "</h2>";
    s += d.Threat;
    if (!d.Fix.empty()) {
        s += "<h2>" + HtmlEscape(GetLangMsg("nameInfoErrFixing")) + "</h2>";
        s += d.Fix;
    }
    s += "</body></html>";
    return s;
}

std::string DefaultInfoPageHTML() {
    return "<html><head><meta charset=\"utf-8\" /><style>"
           "body {background: #F5F5F5; font-size: 12px; font-family: Arial, Verdana; margin: 12px}"
           "</style></head><body><p align=\"center\"><b>" +
           HtmlEscape(GetLangMsg("nameInfoDefault")) + "</b></p></body></html>";
}

std::string ErrorDescriptionHTML(std::string_view tag) {
    const TErrorDescription* d = ErrorDescriptions().Find(tag, CurrentLanguage());
    return d ? BuildErrorDescriptionHTML(*d) : std::string();
}

}  // namespace kes
