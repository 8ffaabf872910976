/*
 * Keeps a list of sitemaps or page URLs with check marks and turns the marked ones into page URLs.
 * SetSiteMaps fills the list, SetStatus records an answer and sets the mark from it, and
 * CollectSitemapURLs walks the marked entries, downloads each sitemap through the fetcher it is
 * given and parses the body. A parser exception ends here as false or NotFound, and a sitemap that
 * fails becomes one translated line for the skipped callback while the walk goes on.
 */
#include "ui/control/sitemap_import.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <sstream>

#include "crawler/sitemap_reader.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"

namespace kes {

namespace {

bool EndsWithGz(std::string_view url) {
    // Without this test size() - 3 would wrap around for a shorter text and substr would throw.
    if (url.size() < 3) return false;
    std::string tail(url.substr(url.size() - 3));
    std::ranges::transform(tail, tail.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".gz";
}

bool ReadURLSet(const std::string& body, std::vector<std::string>& out) {
    try {
        std::istringstream in(body);
        return ReadSitemapURLs(in, &out);
    } catch (const std::exception&) {
        return false;
    }
}

// Fills the "%s" of a translated text in order.
std::string FormatLang(const char* key, std::initializer_list<std::string> args) {
    std::string text = GetLangMsg(key);
    // The search resumes behind each inserted text, so a "%s" inside a URL is not taken for the
    // next placeholder. Arguments that find no placeholder are dropped.
    std::size_t from = 0;
    for (const std::string& a : args) {
        const std::size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, a);
        from = at + a.size();
    }
    return text;
}

std::string MegaBytes(std::size_t bytes) {
    // Whole megabytes, rounded down: 1,572,864 bytes give "1".
    return std::to_string(bytes >> 20);
}

}  // namespace

bool TSitemapEntry::IsGz() const {
    // The flag is there only after SetStatus; the URL test recognises an entry that has no status
    // yet.
    return (Data & kGzSitemapFlag) != 0 || EndsWithGz(URL);
}

void TSitemapList::SetSiteMaps(const std::vector<std::string>& lines, TSiteMapMode mode) {
    entries_.clear();
    entries_.reserve(lines.size());
    for (const auto& l : lines) entries_.push_back({l, mode == smmSiteMap ? "" : "---", 0, true});
}

void TSitemapList::SetStatus(std::size_t i, int status) {
    TSitemapEntry& e = entries_.at(i);
    const bool gz = EndsWithGz(e.URL);
    e.CodeText = std::to_string(status);
    // The flag lies above every HTTP status, so one number holds both: a ".gz" sitemap that
    // answered 200 gets 65536 + 200 = 65736.
    e.Data = status + (gz ? kGzSitemapFlag : 0);
    e.Checked = !gz && (status == 200 || status == 301);
}

bool TSitemapList::CanToggle(std::size_t i) const {
    const TSitemapEntry& e = entries_.at(i);
    // An entry without a status still has Data 0 and is refused.
    return !e.IsGz() && (e.Data == 200 || e.Data == 301);
}

bool TSitemapList::Toggle(std::size_t i) {
    if (!CanToggle(i)) return false;
    // The index is in range here: at() in CanToggle throws for any other.
    entries_[i].Checked = !entries_[i].Checked;
    return true;
}

void TSitemapList::Invert() {
    for (auto& e : entries_)
        if (!e.IsGz()) e.Checked = !e.Checked;
}

std::size_t TSitemapList::CheckedCount() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(entries_, [](const TSitemapEntry& e) { return e.Checked; }));
}

std::vector<std::string> TSitemapList::CheckedURLs() const {
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.Checked) out.push_back(e.URL);
    return out;
}

bool IsSitemapAddress(std::string_view text) {
    TProtocol protocol;
    std::string host, path;
    int port = 0;
    const std::string url = TrimText(text);
    return ParseURL(url, protocol, host, port, path) == kURLAbsolute && !host.empty() && !path.empty();
}

TSitemapKind ReadSitemapBody(const std::string& body, std::vector<std::string>& locs) {
    locs.clear();
    try {
        std::istringstream in(body);
        if (ReadSitemapIndex(in, &locs)) return TSitemapKind::Index;
    } catch (const std::exception&) {
        locs.clear();
        // An exception ends the reading at once; the URL set is tried only when the index reader
        // returned false.
        return TSitemapKind::NotFound;
    }
    locs.clear();
    if (ReadURLSet(body, locs)) return TSitemapKind::URLSet;
    locs.clear();
    return TSitemapKind::NotFound;
}

TSitemapFetcher HttpSitemapFetcher(const std::string& userAgent) {
    return [userAgent](const std::string& url, bool headersOnly) {
        TFetchResult r;
        // Declared outside the try so the last handler can still ask it about the body's size; it
        // is null when creating the client failed.
        std::unique_ptr<TCURLHTTP> client;
        try {
            client = std::make_unique<TCURLHTTP>(nullptr, cookNone);
            client->FollowRedirects = true;
            client->ContentMode = headersOnly ? ccmHeaders : ccmAlwaysLoad;
            client->SetUserAgent(userAgent);
            ApplyCustomHeaders(*client, *ConfigSnapshot());
            ApplyRandomProxy(*client);
            client->HTTPGet(TrimText(url));
            r.Status = client->PageCode();
            r.Body = client->Content();
            r.Location = client->LocationURL();
        } catch (const EProxyError& e) {
            r.Error = e.what();
        } catch (const std::exception&) {
            // The status stays 0: the caller reports a failed download.
            r.TooLarge = client && client->BodyTooLarge();
        }
        return r;
    };
}

std::string SitemapSizeReason(const TFetchResult& fetched) {
    // A body over the client's cap was not kept, so its size tells nothing and the flag must be
    // tested too. A body of exactly kSitemapMaxBytes passes.
    if (!fetched.TooLarge && fetched.Body.size() <= kSitemapMaxBytes) return {};
    return FormatLang("it is larger than %s MB",
                      {MegaBytes(fetched.TooLarge ? TCURLHTTP::kMaxBodyBytes : kSitemapMaxBytes)});
}

std::string SitemapNotReadLine(const std::string& url, const std::string& reason) {
    return FormatLang("Sitemap %s was not read: %s", {url, reason});
}

std::vector<std::string> CollectSitemapURLs(const TSitemapList& list, TSiteMapMode mode,
                                            const TSitemapFetcher& fetch, const std::atomic<bool>& cancel,
                                            const std::function<void(std::size_t)>& progress,
                                            const std::function<void(const std::string&)>& skipped) {
    // Page URLs need no download: the marked lines are the result.
    if (mode != smmSiteMap) return list.CheckedURLs();
    std::vector<std::string> urls;
    // cancel is looked at between sitemaps, so a download under way is finished first and the URLs
    // gathered until then are returned.
    for (std::size_t i = 0; i < list.Count() && !cancel; ++i) {
        if (progress) progress(i);
        const TSitemapEntry& e = list[i];
        // A ".gz" entry keeps its initial check mark until SetStatus clears it, so the mark alone
        // is not enough.
        if (!e.Checked || e.IsGz()) continue;
        TFetchResult r = fetch(e.URL, false);
        // One more hop at most: a second 301 is reported as the server's answer.
        if (r.Status == 301 && !r.Location.empty()) r = fetch(r.Location, false);
        // A sitemap that gives nothing is named with the reason, never dropped unseen.
        std::string why = SitemapSizeReason(r);
        // The size comes first because a download over the cap leaves status 0 and would otherwise
        // be named as a failed one.
        if (why.empty()) {
            if (r.Status == 200 && !ReadURLSet(r.Body, urls))
                why = GetLangMsg("it is not a valid sitemap");
            else if (r.Status != 200 && r.Status != 0)
                why = FormatLang("the server answered %s", {std::to_string(r.Status)});
            else if (r.Status == 0)
                why = r.Error.empty() ? GetLangMsg("it could not be downloaded") : r.Error;
        }
        if (!why.empty() && skipped) skipped(SitemapNotReadLine(e.URL, why));
    }
    return urls;
}

}  // namespace kes
