/*
 * Serves a fixed table of crawler and browser identities, looked up by index, and remembers which
 * index is chosen for imports. A full user-agent string is built in two steps: the format getter
 * adds the site address to row 0, then the string builder puts the version in. An index outside
 * the table gives empty text, not an error.
 */
#include "foundation/user_agents.h"

#include <atomic>

#include "foundation/app_settings.h"

namespace kes {

namespace {
struct UARow {
    const char* name;
    const char* agent;
    // Name to look for in robots.txt groups; the browser rows hold "*", so only the general groups
    // fit them.
    const char* token;
};
// Row order matters: callers pass positions, and the code below treats row 0 specially. Fewer rows
// than kUserAgentCount would still compile, leaving null pointers that must not become
// std::string.
const UARow kRows[kUserAgentCount] = {
    // + the product site, see UserAgentFormat. The robots token is the product token it sends
    // (RFC 9309 2.2.1); without a group of its own the "*" groups apply.
    {"Kestrova", "Kestrovabot/%s; +", "Kestrovabot"},
    {"YandexBot", "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", "YandexBot"},
    {"YandexImages", "Mozilla/5.0 (compatible; YandexImages/3.0; +http://yandex.com/bots)", "YandexImages"},
    {"GoogleBot", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "GoogleBot"},
    {"Googlebot-Image", "Mozilla/5.0 (compatible; Googlebot-Image/1.0; +http://www.google.com/bot.html)",
     "Googlebot-Image"},
    {"Googlebot-Mobile", "(compatible; Googlebot-Mobile/2.1; +http://www.google.com/bot.html)",
     "Googlebot-Mobile"},
    {"BingBot", "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "BingBot"},
    {"Yahoo! Slurp", "Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)",
     "Slurp"},
    {"Chrome",
     "Mozilla/5.0 (Windows NT 5.1) AppleWebKit/535.1 (KHTML, like Gecko) Chrome/14.0.815.0 Safari/535.1",
     "*"},
    {"Firefox", "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:6.0a2) Gecko/20110613 Firefox/6.0a2", "*"},
    {"IE8",
     "Mozilla/5.0 (compatible; MSIE 8.0; Windows NT 5.2; Trident/4.0; Media Center PC 4.0; SLCC1; .NET CLR "
     "3.0.04320)",
     "*"},
    {"IE10", "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; Trident/6.0)", "*"},
    {"IE11", "Mozilla/5.0 (Windows NT 6.3; Trident/7.0; rv:11.0) like Gecko", "*"},
    {"iPhone",
     "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0_1 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) "
     "Mobile/9A405",
     "*"},
    {"Android",
     "Mozilla/5.0 (Linux; U; Android 2.2; en-us; Nexus One Build/FRF91) AppleWebKit/533.1 (KHTML, like "
     "Gecko) Version/4.0 Mobile Safari/533.1",
     "*"},
    {"Microsoft Edge",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/42.0.2311.135 "
     "Safari/537.36 Edge/12.246",
     "*"},
};
bool InRange(int i) {
    return i >= 0 && i < kUserAgentCount;
}
}  // namespace

std::string ProgramShortVersion() {
    return GetShortVersion();
}

std::string UserAgentName(int i) {
    return InRange(i) ? kRows[i].name : std::string();
}
// For row 0 the result still contains "%s"; UserAgentString fills it in.
std::string UserAgentFormat(int i) {
    if (!InRange(i)) return {};
    std::string s = kRows[i].agent;
    // One string whatever the interface language: sites know the crawler by it.
    if (i == 0) s += GetProductSiteHttpsURL("en") + "/";
    return s;
}
std::string UserAgentRobotsToken(int i) {
    return InRange(i) ? kRows[i].token : std::string();
}

std::string UserAgentString(int i, const std::string& shortVersion) {
    if (!InRange(i)) return {};
    std::string s = UserAgentFormat(i);
    if (i == 0) {
        // Plain text replacement, not printf: with "5.2", "Kestrovabot/%s; +" starts
        // "Kestrovabot/5.2; +". Only the first "%s" is replaced, and the row's own comes before
        // the appended address.
        auto p = s.find("%s");
        if (p != std::string::npos) s.replace(p, 2, shortVersion);
    }
    return s;
}

namespace {
// Relaxed ordering is enough because the number stands alone and publishes no other data to the
// reading thread.
std::atomic<int> gImportUserAgentType{0};
}
int ImportUserAgentType() {
    return gImportUserAgentType.load(std::memory_order_relaxed);
}
// Stores the index unchecked; the lookups above do the range test.
void SetImportUserAgentType(int index) {
    gImportUserAgentType.store(index, std::memory_order_relaxed);
}

}  // namespace kes
