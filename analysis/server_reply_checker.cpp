/*
 * Requests a URL and follows its redirects one hop at a time, handing over a row with headers and
 * status for each answer. ProcessItem drives the chain, and HopStep makes one request and names
 * the next address, if there is one. Automatic redirects are off, since otherwise the intermediate
 * answers would not get rows of their own.
 */
#include "analysis/server_reply_checker.h"

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/url_functions.h"

namespace kes {

namespace {
// A URL that cannot be normalized is shown as it came.
std::string Normalized(const std::string& url) {
    std::string host, normalized;
    return NormalizeURLParts(url, "", host, normalized) == 0 ? normalized : url;
}
}  // namespace

// {"A: 1\r\n", "\r\n", "B: 2"} becomes "A: 1\r\nB: 2", with no break at the end.
std::string JoinHeaderLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        std::string line = l;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) continue;
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return out;
}

void TServerReplyChecker::InitCURL() {
    TCheckerThreadCURL::InitCURL();
    CURL->ContentMode = ccmAlwaysLoad;
    CURL->FollowRedirects = false;
    // The site is asked as the crawl asks it.
    ApplyCustomHeaders(*CURL, Config());
}

void TServerReplyChecker::ProcessItem(const std::string& item) {
    redirectsCount_ = 0;
    std::string url = item;
    while (!url.empty() && !Terminated()) {
        std::string next;
        if (!HopStep(url, next)) break;
        url = next;
    }
    // The empty row closes the item's group, also after a failed request or a stop.
    HandOverRow({"", ""});
}

bool TServerReplyChecker::HopStep(const std::string& url, std::string& next) {
    next.clear();
    try {
        ApplyRandomProxy(*CURL, Config());
        CURL->HTTPGet(EncodeURLForRequest(url));
    } catch (const EProxyError& e) {
        Warn(e.what());
        return false;
    } catch (const std::exception& e) {
        Warn(GetLangMsg("nameErrorGetPage") + "\n" + e.what());
        return false;
    }
    const std::string code = std::to_string(CURL->PageCode());
    const std::string headers = JoinHeaderLines(CURL->ReceivedHeaders());
    const std::string location = CURL->LocationURL();
    // The hop limit ends redirect loops; the answer at the limit is reported below like a final
    // one.
    if (!location.empty() && redirectsCount_ < kMaxHops) {
        // A relative Location is resolved against the URL that answered.
        std::string target = ResolveRelativeURL(url, location);
        if (target.empty() || GetURLProtocol(target) == pNA) {
            HandOverRow({headers, Normalized(url) + ": " + code});
            return false;
        }
        // The row pairs the target with the redirecting answer's code: a 301 from /a to /b shows
        // /b with 301, then /b again with its own code.
        HandOverRow({headers, Normalized(target) + ": " + code});
        ++redirectsCount_;
        next = target;
        return true;
    }
    HandOverRow({headers, Normalized(url) + ": " + code});
    return false;
}

}  // namespace kes
