/*
 * Moves a TConfig between memory and its stored forms: a settings file, rows of the config table
 * and a separate scraping rules file. SaveToJSON and LoadFromJSON translate fields to and from a
 * JSON tree, and their mode picks the version record, one project's settings or the general
 * settings. The row functions at the end store that text per project_id, with 0 for the global
 * row. LoadGlobalSettings tries the file, then the database, then keeps the cleared state. The two
 * scrapRules flags link loading to saving, so load before the first general save.
 */
#include "foundation/config_storage.h"

#include <nlohmann/json.hpp>

#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/secure_file.h"
#include "foundation/text_helpers.h"

namespace kes {

using nlohmann::json;

namespace {

const char* const kInvalidParam = "Некорректный параметр";

// Walks a dotted path one object at a time, so "graph.node_spacing" looks up "graph" and then
// "node_spacing" inside it. A missing key or a step that is not an object gives nullptr. An
// explicit JSON null is still found and returned, so callers have to check the type. The pointer
// is into js and lasts no longer than js does.
const json* At(const json& js, std::string_view path) {
    const json* cur = &js;
    std::size_t start = 0;
    while (true) {
        auto dot = path.find('.', start);
        std::string key(
            path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (!cur->is_object()) return nullptr;
        auto it = cur->find(key);
        if (it == cur->end()) return nullptr;
        cur = &*it;
        if (dot == std::string_view::npos) return cur;
        start = dot + 1;
    }
}

// The writing counterpart of At: it creates the missing levels and returns a reference to the last
// value for the caller to assign. With js empty, "auth.login" first makes "auth" an object and
// then adds "login" as null until assigned.
json& Put(json& js, std::string_view path) {
    json* cur = &js;
    std::size_t start = 0;
    while (true) {
        auto dot = path.find('.', start);
        std::string key(
            path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return (*cur)[key];
        json& next = (*cur)[key];
        // A scalar or array in the middle of the path is replaced by an object, and its old value
        // is lost. Without this, indexing it by a string key would throw.
        if (!next.is_object()) next = json::object();
        cur = &next;
        start = dot + 1;
    }
}

// "always" reads: the value when present and usable, else false / 0 / empty.
bool ABool(const json& js, std::string_view k) {
    // Numbers count as booleans, so 1 and 0.5 read as true and 0 as false. The string "true" reads
    // as false, the same as a missing key.
    const json* v = At(js, k);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    return false;
}
long long AInt(const json& js, std::string_view k) {
    const json* v = At(js, k);
    if (!v || !v->is_number()) return 0;
    double d = v->get<double>();
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number_unsigned())
        return static_cast<long long>(std::min<std::uint64_t>(v->get<std::uint64_t>(), INT64_MAX));
    // Fractions are cut toward zero, so 12.7 gives 12. The bounds are tested before the cast
    // because converting a double outside the range of long long is undefined; 1e19 gives
    // INT64_MAX.
    return d > 9e18 ? INT64_MAX : d < -9e18 ? INT64_MIN : static_cast<long long>(d);
}
std::string AStr(const json& js, std::string_view k) {
    const json* v = At(js, k);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}
// "only when" reads: the value when it is a JSON integer.
bool WhenInt(const json& js, std::string_view k, long long& out) {
    const json* v = At(js, k);
    if (!v || !(v->is_number_integer() || v->is_number_unsigned())) return false;
    out = AInt(js, k);
    return true;
}
// Clamps instead of letting the value wrap: 3000000000 becomes 2147483647, where a plain cast
// would usually give a negative number.
int ToInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The position in this table is the index into FontColors and DefaultFontColors. Reordering the
// keys would attach saved colours to other entries.
const char* const kColorKeys[kFontColorCount] = {"colors.html",  "colors.css",      "colors.video",
                                                 "colors.image", "colors.document", "colors.js",
                                                 "colors.other"};

// Invalid UTF-8 in a string is written as the replacement character. With the default handler dump
// would throw, and one bad byte in a setting would stop the whole save.
std::string Dump(const json& js, int indent) {
    return js.dump(indent, ' ', false, json::error_handler_t::replace);
}

// Text of a settings file: a byte-order mark selects the encoding, otherwise UTF-8.
std::string DecodeText(const std::string& raw) {
    auto utf16 = [&](bool le) {
        std::string out;
        // Starts at 2 to step over the byte-order mark. A lone odd byte at the end fails the i + 1
        // test and is dropped.
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
            unsigned u = le ? (unsigned char)raw[i] | ((unsigned char)raw[i + 1] << 8)
                            : ((unsigned char)raw[i] << 8) | (unsigned char)raw[i + 1];
            // Code points above 0xFFFF take two units, a high one followed by a low one. The low
            // unit is read only when both of its bytes are there.
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < raw.size()) {
                unsigned lo = le ? (unsigned char)raw[i + 2] | ((unsigned char)raw[i + 3] << 8)
                                 : ((unsigned char)raw[i + 2] << 8) | (unsigned char)raw[i + 3];
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Each unit of the pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D <<
                    // 10) + 0x200 = 0x1F600. The extra step of i skips the low unit, which would
                    // otherwise be output a second time.
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                }
            }
            // Encodes u as one to four UTF-8 bytes by its size. For 0x41F the two-byte form gives
            // 0xC0 | 0x10 = 0xD0 and 0x80 | 0x1F = 0x9F.
            if (u < 0x80)
                out += char(u);
            else if (u < 0x800)
                out += char(0xC0 | (u >> 6)), out += char(0x80 | (u & 0x3F));
            else if (u < 0x10000)
                out += char(0xE0 | (u >> 12)), out += char(0x80 | ((u >> 6) & 0x3F)),
                    out += char(0x80 | (u & 0x3F));
            else
                out += char(0xF0 | (u >> 18)), out += char(0x80 | ((u >> 12) & 0x3F)),
                    out += char(0x80 | ((u >> 6) & 0x3F)), out += char(0x80 | (u & 0x3F));
        }
        return out;
    };
    // The UTF-8 mark is cut off and the rest needs no conversion. Text with no known mark is
    // returned unchanged, and a wrong encoding then shows up later as a parse failure.
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
    if (raw.size() >= 2 && (unsigned char)raw[0] == 0xFF && (unsigned char)raw[1] == 0xFE) return utf16(true);
    if (raw.size() >= 2 && (unsigned char)raw[0] == 0xFE && (unsigned char)raw[1] == 0xFF)
        return utf16(false);
    return raw;
}

// Row 0 may hold only the version record; that is no set of general settings.
bool HoldsGeneralPart(const json& js) {
    for (auto it = js.begin(); it != js.end(); ++it)
        if (it.key() != "version") return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- JSON forms

json TConfig::SaveToJSON(TConfigSaveMode mode) const {
    json js = json::object();
    SaveToJSON(js, mode);
    return js;
}

// Adds to the object it is given and leaves keys it does not write as they were. In general mode
// it also writes the scraping rules file, so building the JSON has an effect on disk.
void TConfig::SaveToJSON(json& js, TConfigSaveMode mode) const {
    if (!js.is_object()) throw EConfigError(kInvalidParam);
    if (mode == mdDBVersion) {
        js["version"] = kCurrentDBVersion;
        return;
    }
    auto writeRobots = [&] {
        Put(js, "cust_robots.use") = UseCustomRobots;
        Put(js, "cust_robots.data") = JoinLines(CustomRobots);
    };
    if (mode == mdProject) {
        Put(js, "auth.login") = Login;
        Put(js, "auth.pass") = Pass;
        // An empty list leaves its key out, and LoadFromJSON does not touch a list whose key is
        // absent. LoadProjectSettings therefore calls ClearProject before it reads.
        if (Exclude.Count() > 0) js["exclude"] = Exclude.SaveToJSON();
        if (Include.Count() > 0) js["include"] = Include.SaveToJSON();
        js["user_agent_type"] = UserAgentType;
        // The two agent strings are stored just for a negative type; for other types the number
        // alone is saved.
        if (UserAgentType < 0) {
            js["user_agent"] = userAgent_;
            js["bot_agent"] = botAgent_;
        }
        writeRobots();
        return;
    }
    js["cookies_mode"] = static_cast<int>(CookiesMode);
    js["api_key"] = APIKey;
    js["analytics_services"] = AnalyticsServices.ToJSON();
    js["api_strategy"] = static_cast<int>(APIStrategy);
    js["include_html"] = IncludeHTML;
    js["include_images"] = IncludeImages;
    js["include_docs"] = IncludeDocs;
    js["include_video"] = IncludeVideo;
    js["include_JS"] = IncludeJS;
    js["include_CSS"] = IncludeCSS;
    js["include_SWF"] = IncludeSWF;
    js["include_other"] = IncludeOther;
    js["include_external"] = IncludeExternal;
    js["check_meta_robots"] = CheckMetaRobots;
    js["check_file_robots"] = CheckFileRobots;
    js["check_rel_no_follow"] = CheckRelNoFollow;
    js["check_rel_no_index"] = CheckRelNoIndex;
    js["check_rel_canonical"] = CheckRelCanonical;
    js["check_basehref"] = CheckBaseHref;
    js["check_xrobots"] = CheckXRobots;
    js["check_subdomains"] = SubdomainsAsInternal;
    js["max_iterations"] = PRMaxIterations;
    for (int i = 0; i < kFontColorCount; ++i) Put(js, kColorKeys[i]) = ColorToHex(FontColors[i]);
    Put(js, "graph.expand_to_level") = GraphExpandToLevel;
    Put(js, "graph.text_display_depth") = GraphTextDisplayDepth;
    Put(js, "graph.node_spacing") = GraphNodeSpacing;
    Put(js, "graph.level_spacing") = GraphLevelSpacing;
    js["title_min_len"] = TitleMinLen();
    js["title_max_len"] = TitleMaxLen();
    js["keywords_min_len"] = KeywordsMinLen();
    js["keywords_max_len"] = KeywordsMaxLen();
    js["description_min_len"] = DescriptionMinLen();
    js["description_max_len"] = DescriptionMaxLen();
    js["h1h6_min_len"] = H1H6MinLen();
    js["h1h6_max_len"] = H1H6MaxLen();
    js["content_min_len"] = ContentMinLen();
    js["content_max_len"] = ContentMaxLen();
    js["int_links_count_max"] = IntLinksCountMax();
    js["ext_links_count_max"] = ExtLinksCountMax();
    js["image_size_max"] = ImageSizeMax();
    js["text_html_ratio_min"] = TextHTMLRatioMin();
    js["to_front"] = BringToFront;
    js["thread_count"] = ThreadCount();
    js["max_redir"] = MaxRedirects();
    js["max_level"] = MaxLevel();
    js["max_site_page_crawl_count"] = MaxSitePageCrawlCount();
    js["max_scan_time"] = MaxScanTime();
    js["request_delay"] = RequestDelay();
    js["request_timeout"] = RequestTimeout();
    // A size of 0 is not written. Loading turns the missing key back into 0, so nothing is lost.
    if (InfoPanelHeight) js["info_panel_height"] = InfoPanelHeight;
    if (ChartPanelHeight) js["chart_panel_height"] = ChartPanelHeight;
    if (ProjectsPanelWidth) js["projects_panel_width"] = ProjectsPanelWidth;
    // The spelling of this key is part of the stored format, and LoadFromJSON reads the same one.
    // Changing it in one place would lose the saved width.
    if (AdditionalDataPanelWidth) js["aditional_data_panel_width"] = AdditionalDataPanelWidth;
    js["last_project_id"] = LastProjectID;
    js["sitemap_url_cnt"] = SiteMapURLCount();
    if (const auto* c = IndexSettings.CurrentChecker()) js["IndexingXMLService"] = c->GetAlias();
    for (const auto& d : IndexSettings.Items())
        if (!d.GetConfigKey().empty()) js[d.GetConfigKey()] = d.XMLLink;
    js["PRFormula"] = PRFormula;
    js["PRIterations"] = PRMaxIterations;
    js["pagespeed_api_url"] = PageSpeedAPIURL;
    Put(js, "proxy_list.use") = UseProxy;
    Put(js, "proxy_list.count") = ProxyList.Count();
    // Entries are numbered from 1, so two proxies become proxy1 and proxy2 beside a count of 2.
    // The loader relies on the same numbering and on the count.
    for (int i = 0; i < ProxyList.Count(); ++i) {
        const TProxy& p = ProxyList[i];
        Put(js, "proxy_list.proxy" + std::to_string(i + 1)) = {{"host", p.Host()},
                                                               {"port", p.Port()},
                                                               {"use_auth", p.UseAuth()},
                                                               {"username", p.Username()},
                                                               {"password", p.Password()},
                                                               {"type", p.ProxyType()},
                                                               {"state", static_cast<int>(p.CheckState())},
                                                               {"time", p.Time()}};
    }
    if (PageFieldListSet) js["tabs"] = PageFieldListSet->SaveToJSON();
    js["visible_tabs"] = VisibleTabs;
    js["use_scrap_rules"] = UseScrapRules;
    // The rules themselves do not go into js. A refusal or failure here is reported through
    // ScrapRulesError and does not stop the rest of the settings from being saved.
    SaveScrapRulesFile();
    js["proj_groups"] = JoinLines(ProjectGroups);
    Put(js, "custom_headers.use") = UseCustomHeaders;
    json headers = json::array();
    for (const auto& h : CustomHeaders.Items())
        if (!h.Name.empty()) headers.push_back({{"name", h.Name}, {"value", h.Value}});
    Put(js, "custom_headers.data") = std::move(headers);
    writeRobots();
    js["white_label"] = {{"name", WLName},
                         {"email", WLEmail},
                         {"phone", WLPhone},
                         {"web_site", WLWebSite},
                         {"address", WLAddress}};
    json service = {{"site_url", Service.SiteURL},
                    {"update_url", Service.UpdateURL},
                    {"download_page_url", Service.DownloadPageURL},
                    {"usage_log", Service.SendUsageLog}};
    // A key equal to the build's is not written, so a rebuilt key takes effect.
    if (Service.Key != TServiceSettings::BuildKey()) service["key"] = Service.Key;
    js["service"] = std::move(service);
}

// Parses with exceptions turned off, so malformed text and valid JSON that is not an object both
// end in the same EConfigError. Callers that want to fall back instead, such as
// LoadGeneralSettings, parse for themselves.
void TConfig::LoadFromJSONText(const std::string& textValue, TConfigSaveMode mode) {
    json js = json::parse(textValue, nullptr, false);
    if (js.is_discarded() || !js.is_object()) throw EConfigError(kInvalidParam);
    LoadFromJSON(js, mode);
}

// Two kinds of read are mixed here. ABool, AInt and AStr overwrite the field even when the key is
// missing, so a partial file turns flags off; WhenInt and the At checks keep the present value.
// Choose between them on purpose when adding a setting.
void TConfig::LoadFromJSON(const json& js, TConfigSaveMode mode) {
    if (!js.is_object()) throw EConfigError(kInvalidParam);
    if (mode == mdDBVersion) {
        dbVersionLoaded_ = ToInt(AInt(js, "version"));
        return;
    }
    if (mode == mdProject) {
        Login = AStr(js, "auth.login");
        Pass = AStr(js, "auth.pass");
        if (const json* v = At(js, "exclude"); v && v->is_array()) Exclude.LoadFromJSON(*v);
        if (const json* v = At(js, "include"); v && v->is_array()) Include.LoadFromJSON(*v);
        UserAgentType = ToInt(AInt(js, "user_agent_type"));
        if (const json* v = At(js, "user_agent"); v && v->is_string()) SetUserAgent(v->get<std::string>());
        if (const json* v = At(js, "bot_agent"); v && v->is_string()) SetBotAgent(v->get<std::string>());
        UseCustomRobots = ABool(js, "cust_robots.use");
        CustomRobots = SplitLines(AStr(js, "cust_robots.data"));
        return;
    }
    long long n = 0;
    n = AInt(js, "cookies_mode");
    // The range is checked before the cast, so a stored 3 or -1 becomes cookNone and not an enum
    // value without a name.
    CookiesMode = (n >= 0 && n <= 2) ? static_cast<TCookiesMode>(n) : cookNone;
    APIKey = AStr(js, "api_key");
    AnalyticsServices = {};
    if (const json* v = At(js, "analytics_services")) AnalyticsServices.FromJSON(*v);
    APIStrategy = AInt(js, "api_strategy") == 1 ? msMobile : msDesktop;
    IncludeHTML = ABool(js, "include_html");
    IncludeImages = ABool(js, "include_images");
    IncludeDocs = ABool(js, "include_docs");
    IncludeVideo = ABool(js, "include_video");
    IncludeJS = ABool(js, "include_JS");
    IncludeCSS = ABool(js, "include_CSS");
    IncludeSWF = ABool(js, "include_SWF");
    IncludeOther = ABool(js, "include_other");
    IncludeExternal = ABool(js, "include_external");
    CheckMetaRobots = ABool(js, "check_meta_robots");
    CheckFileRobots = ABool(js, "check_file_robots");
    CheckRelNoFollow = ABool(js, "check_rel_no_follow");
    CheckRelNoIndex = ABool(js, "check_rel_no_index");
    CheckRelCanonical = ABool(js, "check_rel_canonical");
    CheckBaseHref = ABool(js, "check_basehref");
    CheckXRobots = ABool(js, "check_xrobots");
    SubdomainsAsInternal = ABool(js, "check_subdomains");
    n = AInt(js, "max_iterations");
    // A missing key reads as 0 and so gives 15, as does a stored zero or negative number.
    PRMaxIterations = n < 1 ? 15 : ToInt(n);
    // A missing colour arrives as an empty string, and the default of the same index is passed
    // along as the fallback.
    for (int i = 0; i < kFontColorCount; ++i)
        FontColors[i] = HexToColor(AStr(js, kColorKeys[i]), DefaultFontColors[i]);
    GraphExpandToLevel = ToInt(AInt(js, "graph.expand_to_level"));
    GraphTextDisplayDepth = ToInt(AInt(js, "graph.text_display_depth"));
    GraphNodeSpacing = ToInt(AInt(js, "graph.node_spacing"));
    GraphLevelSpacing = ToInt(AInt(js, "graph.level_spacing"));
    SetTitleMinLen(AInt(js, "title_min_len"));
    SetTitleMaxLen(AInt(js, "title_max_len"));
    SetKeywordsMinLen(AInt(js, "keywords_min_len"));
    SetKeywordsMaxLen(AInt(js, "keywords_max_len"));
    SetDescriptionMinLen(AInt(js, "description_min_len"));
    SetDescriptionMaxLen(AInt(js, "description_max_len"));
    SetH1H6MinLen(AInt(js, "h1h6_min_len"));
    SetH1H6MaxLen(AInt(js, "h1h6_max_len"));
    SetContentMinLen(AInt(js, "content_min_len"));
    SetContentMaxLen(AInt(js, "content_max_len"));
    SetIntLinksCountMax(AInt(js, "int_links_count_max"));
    SetExtLinksCountMax(AInt(js, "ext_links_count_max"));
    if (WhenInt(js, "image_size_max", n)) SetImageSizeMax(n);
    if (WhenInt(js, "text_html_ratio_min", n)) SetTextHTMLRatioMin(n);
    if (const json* v = At(js, "to_front"); v && v->is_boolean()) BringToFront = v->get<bool>();
    if (WhenInt(js, "thread_count", n)) SetThreadCount(n);
    if (WhenInt(js, "max_redir", n)) SetMaxRedirects(n);
    if (WhenInt(js, "max_level", n)) SetMaxLevel(n);
    if (WhenInt(js, "max_site_page_crawl_count", n)) SetMaxSitePageCrawlCount(n);
    if (WhenInt(js, "max_scan_time", n)) SetMaxScanTime(n);
    if (WhenInt(js, "request_delay", n)) SetRequestDelay(n);
    if (WhenInt(js, "request_timeout", n)) SetRequestTimeout(n);
    InfoPanelHeight = ToInt(AInt(js, "info_panel_height"));
    ChartPanelHeight = ToInt(AInt(js, "chart_panel_height"));
    ProjectsPanelWidth = ToInt(AInt(js, "projects_panel_width"));
    AdditionalDataPanelWidth = ToInt(AInt(js, "aditional_data_panel_width"));
    LastProjectID = AInt(js, "last_project_id");
    // A missing key or a null gives 50000, while a stored 0 is passed on as 0. Reading with AInt
    // alone could not tell these cases apart.
    if (const json* v = At(js, "sitemap_url_cnt"); v && !v->is_null())
        SetSiteMapURLCount(AInt(js, "sitemap_url_cnt"));
    else
        SetSiteMapURLCount(50000);
    IndexSettings.TrySetCurrentChecker(AStr(js, "IndexingXMLService"));
    for (auto& d : IndexSettings.Items())
        if (!d.GetConfigKey().empty()) d.XMLLink = AStr(js, d.GetConfigKey());
    PRFormula = ToInt(AInt(js, "PRFormula"));
    PageSpeedAPIURL = TrimText(AStr(js, "pagespeed_api_url"));
    if (PageSpeedAPIURL.empty()) PageSpeedAPIURL = kDefaultPageSpeedAPIURL;
    UseProxy = ABool(js, "proxy_list.use");
    // Appended: ClearGlobal leaves the list alone and the general part is read once per run.
    const long long proxies = AInt(js, "proxy_list.count");
    // The count comes from the stored text, so the loop is capped at 100000 to keep a huge number
    // from running on. Gaps are skipped: with count 3 and no proxy2, proxy1 and proxy3 are added.
    for (long long i = 1; i <= proxies && i <= 100000; ++i) {
        const json* v = At(js, "proxy_list.proxy" + std::to_string(i));
        if (!v || !v->is_object()) continue;
        TProxy& p = ProxyList.Add();
        p.SetHost(AStr(*v, "host"));
        p.SetPort(ToInt(AInt(*v, "port")));
        p.SetUseAuth(ABool(*v, "use_auth"));
        p.SetUsername(AStr(*v, "username"));
        p.SetPassword(AStr(*v, "password"));
        p.SetProxyType(ToInt(AInt(*v, "type")));
        const long long st = AInt(*v, "state");
        // States other than 1 and 2, and a missing one, become pcsNone.
        p.SetCheckState(st == 1 ? pcsOk : st == 2 ? pcsFailed : pcsNone);
        p.SetTime(ToInt(AInt(*v, "time")));
    }
    if (const json* v = At(js, "tabs"); v && v->is_object() && PageFieldListSet)
        PageFieldListSet->LoadFromJSON(*v);
    VisibleTabs = AStr(js, "visible_tabs");
    LoadScrapRulesFile();
    UseScrapRules = ABool(js, "use_scrap_rules");
    ProjectGroups = SplitLines(AStr(js, "proj_groups"));
    UseCustomHeaders = ABool(js, "custom_headers.use");
    if (const json* v = At(js, "custom_headers.data"); v && v->is_array()) {
        // The list is emptied only once an array has been found, so settings without
        // custom_headers.data keep the present headers. With an array, the new headers replace the
        // old ones.
        CustomHeaders.Clear();
        for (const auto& e : *v) {
            json obj = e.is_object() ? e : json::object();
            CustomHeaders.Add(CurrentHeaderName(AStr(obj, "name")), AStr(obj, "value"));
        }
    }
    if (const json* v = At(js, "white_label"); v && v->is_object()) {
        WLName = Trim(AStr(*v, "name"));
        WLEmail = Trim(AStr(*v, "email"));
        WLPhone = Trim(AStr(*v, "phone"));
        WLWebSite = Trim(AStr(*v, "web_site"));
        WLAddress = Trim(AStr(*v, "address"));
    }
    if (const json* v = At(js, "service"); v && v->is_object()) {
        Service.SiteURL = Trim(AStr(*v, "site_url"));
        Service.UpdateURL = Trim(AStr(*v, "update_url"));
        Service.DownloadPageURL = Trim(AStr(*v, "download_page_url"));
        // The key is replaced only by a stored string. When it is absent, which is how SaveToJSON
        // records a key equal to the build's, the one in memory stays.
        if (const json* k = At(*v, "key"); k && k->is_string()) Service.Key = k->get<std::string>();
        Service.SendUsageLog = ABool(*v, "usage_log");
    }
}

// ---------------------------------------------------------------- scraping rules file

void TConfig::SaveScrapRulesFile() const {
    ScrapRulesError.clear();
    if (ScrapRulesFile.empty()) return;
    std::error_code ec;
    if (!scrapRulesFileKnown_ && std::filesystem::exists(ScrapRulesFile, ec)) {
        ScrapRulesError = "The scraping rules were not saved: " + ScrapRulesFile.string() +
                          " was not read, and it is left as it is.";
        return;
    }
    if (kes::SaveScrapRulesFile(ScrapRulesSets, ScrapRulesFile, &ScrapRulesError))
        scrapRulesFileKnown_ = true;
}

void TConfig::LoadScrapRulesFile() {
    // Memory is cleared before the path is checked, so an empty path or a failed read does not
    // leave the previous rules in place. The tried flag is set first as well, which keeps
    // LoadGlobalSettings from reading a second time.
    ScrapRulesSets.Clear();
    ScrapRulesError.clear();
    scrapRulesLoadTried_ = true;
    if (ScrapRulesFile.empty()) return;
    bool keptAside = false;
    const bool read = kes::LoadScrapRulesFile(ScrapRulesSets, ScrapRulesFile, &ScrapRulesError, &keptAside);
    // A broken file copied aside may be replaced; one that could not be read may not.
    scrapRulesFileKnown_ = read || keptAside;
}

// ---------------------------------------------------------------- places

void TConfig::LoadProjectSettings(std::int64_t projectID, TBase& base) {
    // Clearing comes first so that a project without a row does not inherit the settings of the
    // one loaded before it. A damaged row throws EConfigError after the clearing has been done.
    ClearProject();
    auto text = LoadProjectConfig(projectID, base);
    if (!text || text->empty()) return;
    LoadFromJSONText(*text, mdProject);
}

void TConfig::SaveProjectSettingsToDB(std::int64_t projectID, TBase& base) const {
    SaveProjectConfig(projectID, Dump(SaveToJSON(mdProject), 2), base);
}

void TConfig::LoadDBVersion(TBase& base) {
    // Zero stands for no recorded version and stays when the row is missing or empty. The table is
    // created first because the SELECT would fail on a database without it.
    dbVersionLoaded_ = 0;
    CreateConfigTable(base);
    auto text = LoadGlobalConfig(base);
    if (!text || text->empty()) return;
    LoadFromJSONText(*text, mdDBVersion);
}

void TConfig::SaveDBVersion(TBase& base) const {
    // The global row is replaced as a whole, so afterwards it holds the version record alone,
    // which HoldsGeneralPart does not take for general settings.
    SaveGlobalConfig(Dump(SaveToJSON(mdDBVersion), 2), base);
}

void TConfig::SaveGlobalSettingsToDB(TBase& base) const {
    json js = SaveToJSON(mdGeneral);
    // The version stays beside the general part, so the next start does not take the database
    // for an old one and upgrade it again.
    js["version"] = kCurrentDBVersion;
    SaveGlobalConfig(Dump(js, 2), base);
}

void TConfig::SaveGlobalSettingsToFile(const std::filesystem::path& configFile) const {
    // This text holds the API key and the proxy passwords in readable form, so keep it on the
    // owner-only writer and not on a plain file write.
    WriteFileAtomicOwnerOnly(configFile, Dump(SaveToJSON(mdGeneral), 2));
}

std::string TConfig::LoadGlobalSettings(const std::filesystem::path& configFile, TBase& base) {
    // Both flags are reset before loading. A result left from an earlier load would otherwise let
    // a save replace a rules file that this load did not read.
    scrapRulesFileKnown_ = false;
    scrapRulesLoadTried_ = false;
    std::string note = LoadGeneralSettings(configFile, base);
    // The rules have a file of their own, read whenever it is there: also with no Config.json
    // (a fresh data folder, or one whose settings were deleted to reset them).
    if (!scrapRulesLoadTried_) {
        LoadScrapRulesFile();
        if (!ScrapRulesError.empty()) note += ". " + ScrapRulesError;
    }
    return note;
}

// Returns a message for the user and reports bad content through it, not by throwing. The sources
// are tried in order: a usable file wins and the database is not consulted; otherwise the global
// row is used; otherwise the state left by ClearGlobal stands. Problems with the file are put in
// front of the final message.
std::string TConfig::LoadGeneralSettings(const std::filesystem::path& configFile, TBase& base) {
    ClearGlobal();
    std::string note;
    std::error_code ec;
    if (!configFile.empty() && std::filesystem::exists(configFile, ec)) {
        auto raw = ReadWholeFile(configFile);
        if (!raw) {
            note = FormatLangText(GetLangMsg("Cannot read %s; using the settings kept in the database."),
                                  {configFile.string()}) +
                   " ";
        } else {
            std::string text = DecodeText(*raw);
            // A blank file falls through to the database with no note and no .bad copy, as there
            // is nothing in it to keep.
            if (!Trim(text).empty()) {
                json js = json::parse(text, nullptr, false);
                if (!js.is_discarded() && js.is_object()) {
                    LoadFromJSON(js, mdGeneral);
                    std::string loaded =
                        FormatLangText(GetLangMsg("Settings loaded from %s"), {configFile.string()});
                    if (!ScrapRulesError.empty()) loaded += ". " + ScrapRulesError;
                    return loaded;
                }
                // Keep the user's broken file: the next save replaces Config.json.
                std::filesystem::path keep = configFile;
                keep += ".bad";
                std::filesystem::copy_file(configFile, keep,
                                           std::filesystem::copy_options::overwrite_existing, ec);
                // The copy can hold the same passwords and keys as the original, so its
                // permissions are narrowed to the owner. Errors from the copy and from this call
                // go into ec, and loading continues.
                std::filesystem::permissions(
                    keep, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                    std::filesystem::perm_options::replace, ec);
                note = FormatLangText(GetLangMsg("%s holds no settings object (kept as %s); using the "
                                                 "settings kept in the database."),
                                      {configFile.string(), keep.filename().string()}) +
                       " ";
            }
        }
    }
    if (!base.Ready()) return note + GetLangMsg("No database: default settings.");
    CreateConfigTable(base);
    auto row = LoadGlobalConfig(base);
    if (!row || row->empty()) return note + GetLangMsg("Default settings.");
    json js = json::parse(*row, nullptr, false);
    if (js.is_discarded() || !js.is_object())
        return note + GetLangMsg("The settings row of the database is damaged: default settings.");
    if (!HoldsGeneralPart(js)) return note + GetLangMsg("Default settings.");
    LoadFromJSON(js, mdGeneral);
    return note + GetLangMsg("Settings loaded from the database.");
}

// ---------------------------------------------------------------- rows

void CreateConfigTable(TBase& base) {
    base.ExecuteSQL(
        "CREATE TABLE IF NOT EXISTS config (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `project_id` INTEGER, "
        "`data` TEXT)");
}

std::optional<std::string> LoadProjectConfig(std::int64_t projectID, TBase& base) {
    TBaseLock lk(base);
    // The lowest id wins if a project has several rows. No row gives nullopt and a row with empty
    // text gives an empty string; the callers here treat both as nothing stored.
    TFastQuery q("SELECT data FROM config WHERE (project_id=:PID) ORDER BY id", base);
    q.BindInt(0, projectID);
    q.Open();
    if (q.Eof()) return std::nullopt;
    return q.AsText(0);
}

std::optional<std::string> LoadGlobalConfig(TBase& base) {
    // Global settings share the table under project_id 0, so a real project must not use that id.
    return LoadProjectConfig(0, base);
}

void DeleteProjectConfig(std::int64_t projectID, TBase& base) {
    TBaseLock lk(base);
    TFastQuery q("DELETE FROM config WHERE (project_id=:PID)", base);
    q.BindInt(0, projectID);
    q.ExecSQL();
}

void SaveProjectConfig(std::int64_t projectID, const std::string& data, TBase& base) {
    // Saving is a delete followed by an insert, which also removes duplicate rows. The savepoint
    // joins the two, and Release is reached only when both succeeded; without it a failed insert
    // could leave the project with no settings.
    TSavepoint sp(base);
    DeleteProjectConfig(projectID, base);
    TFastQuery q("INSERT INTO config (project_id, data) VALUES (:PID, :DATA)", base);
    q.BindInt(0, projectID).BindText(1, data);
    q.ExecSQL();
    sp.Release();
}

void SaveGlobalConfig(const std::string& data, TBase& base) {
    SaveProjectConfig(0, data, base);
}

void CreateDefaultDatabase(const std::filesystem::path& fileValue, TBase& base) {
    base.Open(fileValue, true);
    try {
        RunInTransaction(
            [&] {
                // The tables must come first, because SaveDBVersion inserts into config without
                // creating it. A default TConfig is enough, as the version record uses just the
                // constant kCurrentDBVersion.
                CreateGlobalTables(base);
                TConfig().SaveDBVersion(base);
            },
            base);
    } catch (...) {
        // The caller gets the original exception and a closed base, not one left open on a
        // half-made database.
        base.Close();
        throw;
    }
}

void OpenOrCreateDatabase(const std::filesystem::path& fileValue, TBase& base) {
    std::error_code ec;
    if (!std::filesystem::exists(fileValue, ec)) {
        CreateDefaultDatabase(fileValue, base);
        return;
    }
    base.Open(fileValue, false);
    try {
        // An existing database gets its tables checked but no version written. Stamping the
        // current version here would hide from LoadDBVersion that the file is an older one.
        CreateGlobalTables(base);
    } catch (...) {
        base.Close();
        throw;
    }
}

}  // namespace kes
