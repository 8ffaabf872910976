/*
 * Reads a robots.txt and decides from it whether a URL may be crawled. The text is cut into lines
 * with comments removed; Clean-param lines are taken from the whole file, Allow and Disallow lines
 * only from the groups of one agent, and both end up in one rule list. A URL's path is brought to
 * the same percent-encoding as the rules, matched against them, and then checked against the
 * Clean-param records. The agent name must be in the rule list before the text is loaded. The last
 * part publishes numbered copies of the lines to readers that take no lock.
 */
#include "crawler/robots.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/proxy_failure.h"
#include "foundation/text_decoding.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "html/html_charset.h"
#include "model/hashed_url.h"
#include "model/sort_order.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace kes {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view TrimSV(std::string_view s) {
    return TrimAsciiSpace(s);
}

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// CR, LF and CRLF each end one line, and empty lines are kept, because a line's index here later
// serves as its RuleLine: "a\r\n\r\nb" gives "a", "" and "b". A break at the very end adds no
// further line.
std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

// The path and query of a URL, or the text itself when it already is one.
std::string PathOf(std::string_view url) {
    // A text starting with "//" names a host, not a path, so it goes to ExtractPath like a full
    // URL.
    if (!url.empty() && url.front() == '/' && !(url.size() > 1 && url[1] == '/')) return std::string(url);
    return ExtractPath(url);
}

}  // namespace

// Rules and URL paths both pass through here, so different spellings of one byte compare equal:
// "%e4" and the raw byte E4 both become "%E4", and a space becomes "%20". A '%' without two hex
// digits after it becomes "%25". A second run changes nothing, as every '%' written starts a valid
// escape.
std::string NormalizeRobotsPercent(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    r.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
                r += '%';
                r += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
                r += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 2])));
                i += 2;
            } else {
                r += "%25";
            }
        } else if (c < '!' || c > '~') {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

// ---------------------------------------------------------------- TRobotsRule

TRobotsRule::TRobotsRule(std::string_view text, bool allow) : Allow(allow) {
    SetText(text);
}

// An empty value leaves a rule that is not valid and so matches nothing: "Disallow:" alone blocks
// no path.
void TRobotsRule::SetText(std::string_view text) {
    IsValidRule = false;
    IsMatch = false;
    regex_ = TPcreRegex();
    Expr.clear();
    std::string t(TrimSV(text));
    if (t.empty()) {
        text_.clear();
        Length = 0;
        WildCard = false;
        return;
    }
    // A rule is a prefix unless it ends in '$'. "/a" is stored as "/a*", with Length 3 and the
    // expression "^\/a.*", while "/a$" stays as it is and matches only "/a". The added star counts
    // in Length, so "/a" and "/a*" weigh the same.
    if (t.back() != '$' && t.back() != '*') t += '*';
    text_ = t;
    Length = static_cast<int>(CharCount(t));
    WildCard = t.find('*') != std::string::npos;
    Expr = ConvertToRegexp(NormalizeRobotsPercent(t));
    // Empty matches would let "*" alone decide every path without naming anything.
    IsValidRule = regex_.Compile(Expr, TPcreRegex::rxNotEmpty);
}

// Only a leading '/' ties the expression to the start of the path; "*.php*" becomes ".*\.php.*"
// and may match further in. A '$' is the end anchor in last place and a literal character
// elsewhere. Other characters special to the expression are escaped, so "/a+b$" gives "^\/a[+]b$".
std::string TRobotsRule::ConvertToRegexp(std::string_view expr) {
    std::string r;
    r.reserve(expr.size() * 2 + 1);
    if (!expr.empty() && expr.front() == '/') r += '^';
    for (std::size_t i = 0; i < expr.size(); ++i) {
        char c = expr[i];
        switch (c) {
            case '*':
                r += ".*";
                break;
            case '+':
                r += "[+]";
                break;
            case '$':
                if (i + 1 == expr.size())
                    r += '$';
                else
                    r += "\\$";
                break;
            case '\\':
            case '^':
            case '.':
            case '|':
            case '?':
            case '(':
            case ')':
            case '[':
            case ']':
            case '{':
            case '}':
            case '/':
                r += '\\';
                r += c;
                break;
            default:
                r += c;
        }
    }
    return r;
}

bool TRobotsRule::CheckPath(std::string_view path) const {
    return IsValidRule && regex_.Match(path);
}

// The stored text already ends in '*' or '$' or is empty, so building from it adds no second star
// and gives the same Length. The constructor does not set RuleLine, hence the separate copy.
std::unique_ptr<TRobotsRule> TRobotsRule::Clone() const {
    auto r = std::make_unique<TRobotsRule>(text_, Allow);
    r->RuleLine = RuleLine;
    return r;
}

// ---------------------------------------------------------------- TRobotsRuleList

void TRobotsRuleList::Assign(const TRobotsRuleList& other) {
    // The other list must not be this one, since its rules would be gone before they are copied;
    // TRobots::Assign turns that case away.
    Clear();
    UserAgent = other.UserAgent;
    for (const auto& r : other.items_) Add(r->Clone());
    CleanParamsList = other.CleanParamsList;  // compiled expressions are shared read-only
}

// UserAgent stays, because LoadRules clears the list first and then looks for that agent's groups.
void TRobotsRuleList::Clear() {
    items_.clear();
    CleanParamsList.clear();
}

// Keeps the list ordered by rising Length, and rules of equal Length in the order they were added.
// With lengths 3, 5, 5, a new rule of 3 goes to index 1 and a new one of 5 to the end. Decide
// depends on both orders.
void TRobotsRuleList::Add(std::unique_ptr<TRobotsRule> rule) {
    auto pos =
        std::upper_bound(items_.begin(), items_.end(), rule->Length,
                         [](int len, const std::unique_ptr<TRobotsRule>& r) { return len < r->Length; });
    items_.insert(pos, std::move(rule));
}

TRobotsRule* TRobotsRuleList::GetItem(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

bool TRobotsRuleList::Decide(std::string_view encodedPath, int& ruleLine) {
    // The longest match decides; between an allow and a disallow rule of that length the allow
    // rule wins (RFC 9309 2.2.2), between rules of one kind the later line.
    const TRobotsRule* decider = nullptr;
    // As lengths rise, a later match is at least as long as the decider so far and can replace it
    // without a comparison. The loop runs to the end even so, because it also refreshes IsMatch in
    // each rule for this path.
    for (auto& r : items_) {
        r->IsMatch = r->CheckPath(encodedPath);
        if (!r->IsMatch) continue;
        if (decider && decider->Length == r->Length && decider->Allow && !r->Allow) continue;
        decider = r.get();
    }
    ruleLine = decider ? decider->RuleLine : -1;
    return decider ? decider->Allow : true;
}

// Clean-param is asked only about a path the rules allow, so it can refuse a URL but never permit
// one, and a deciding Disallow line stays the one reported.
bool TRobotsRuleList::IsAllowed(std::string_view url, int& ruleLine) {
    std::string path = NormalizeRobotsPercent(PathOf(url));
    bool allowed = Decide(path, ruleLine);
    int cleanLine = -1;
    if (allowed && IsCleanParamURL(path, &cleanLine)) {
        allowed = false;
        ruleLine = cleanLine;  // the Clean-param line decided
    }
    return allowed;
}

// Expects a path already percent-encoded, as the stored names and prefixes are. "/p?a=1&b=2" is
// cut into "/p", "a=1" and "b=2"; the first piece is the path, the others give the names a and b.
// Pieces without '=' or with nothing before it give no name.
bool TRobotsRuleList::IsCleanParamURL(std::string_view path, int* ruleLine) const {
    if (CleanParamsList.empty()) return false;
    std::vector<std::string_view> names;
    std::size_t start = 0;
    bool first = true;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '?' || path[i] == '&') {
            std::string_view piece = path.substr(start, i - start);
            if (!first) {
                std::size_t eq = piece.find('=');
                if (eq != std::string_view::npos && eq >= 1) names.push_back(piece.substr(0, eq));
            }
            first = false;
            start = i + 1;
        }
    }
    if (names.empty()) return false;
    for (const auto& rec : CleanParamsList) {
        // A record without a prefix applies to every path. One listed name among the URL's
        // parameters is enough, and the first such record in file order gives the line; names are
        // compared whole and with their case.
        if (!rec.URLPrefix.empty() && !rec.Regex.Match(path)) continue;
        for (std::string_view n : names)
            if (std::find(rec.Params.begin(), rec.Params.end(), n) != rec.Params.end()) {
                if (ruleLine) *ruleLine = rec.RuleLine;
                return true;
            }
    }
    return false;
}

// ---------------------------------------------------------------- TRobots

TRobots::TRobots() = default;
TRobots::~TRobots() = default;

// UserAgent is left alone: Load clears first and then sends that name with its request.
void TRobots::Clear() {
    robotsFileLines_.clear();
    rules_.Clear();
    HaveSection = false;
    HaveClearParams = false;
}

void TRobots::Assign(const TRobots& other) {
    if (this == &other) return;
    rules_.Assign(other.rules_);
    robotsFileLines_ = other.robotsFileLines_;
    UserAgent = other.UserAgent;
    HaveSection = other.HaveSection;
    HaveClearParams = other.HaveClearParams;
}

// Only the scheme, host and port of the site are used; its path is dropped, and a URL without a
// known scheme is taken as http.
std::string TRobots::RobotsURL(std::string_view siteURL) {
    TProtocol p;
    std::string host, path;
    int port;
    ParseURL(siteURL, p, host, port, path);
    if (p == pNA) p = pHTTP;
    return ProtocolPrefix(p) + HostWithPort(host, port) + "/robots.txt";
}

bool TRobots::LoadBySiteURL(const std::string& siteURL) {
    return Load(RobotsURL(siteURL), siteURL);
}

// The old rules go before the request, so after a false return or an exception no section is left
// and IsAllowed permits every URL. False means the last answer was not a 200; a file too large or
// a connection that fails throws.
bool TRobots::Load(const std::string& url, const std::string& projectURL) {
    Clear();
    TCURLHTTP c(nullptr, cookNone, "");
    c.SetMaxRedirects(kMaxRobotsRedirects);
    c.FollowRedirects = false;
    c.SetUserAgent(UserAgent);
    std::shared_ptr<const TConfig> cfg = ConfigSnapshot();
    c.SetTimeout(cfg->RequestTimeout());
    c.ContentMode = ccmOnlyText;
    ApplyCustomHeaders(c, *cfg);
    auto proxy = ApplyRandomProxy(c);
    const std::string base = RemoveTrailingSlash(GetSiteRootURL(projectURL));

    std::string current = url;
    std::vector<std::string> visited{current};
    try {
        // Redirects are followed here one at a time so that each target can be checked. The
        // request at hop kMaxRobotsRedirects is still made but not followed further, which makes
        // at most kMaxRobotsRedirects + 1 requests. A chain cut short leaves a redirect status,
        // and the test for 200 below then returns false.
        for (int hop = 0;; ++hop) {
            c.HTTPGet(EncodeURLForRequest(current));
            int code = c.PageCode();
            const std::string& loc = c.LocationURL();
            bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
            if (!redirect || loc.empty() || !THashedURL::IsInternalURL(loc) || hop >= kMaxRobotsRedirects)
                break;
            std::string host, next;
            int kind = NormalizeURLParts(loc, base, host, next);
            if (kind == kURLRelative)
                next = ResolveRelativeURL(current, loc);
            else if (kind != kURLAbsolute)
                next.clear();
            // A target that cannot be fetched, or one already asked for, ends the chain.
            if (next.empty() || std::find(visited.begin(), visited.end(), next) != visited.end()) break;
            visited.push_back(next);
            current = next;
        }
    } catch (const std::exception& e) {
        if (c.PageCode() == 404) return false;
        // libcurl's own words for this ("failed writing received data") would say nothing to
        // the user: the file is simply too large to read.
        if (c.BodyTooLarge()) {
            std::string msg = GetLangMsg("robots.txt is larger than %s MB");
            // The shift by 20 turns bytes into whole megabytes: 2097152 gives 2.
            if (const auto at = msg.find("%s"); at != std::string::npos)
                msg.replace(at, 2, std::to_string(c.MaxBodyBytes >> 20));
            throw std::runtime_error(msg);
        }
        // The proxy, not the site, is what could not be reached: say which.
        const std::string atProxy = ProxyFailureText(proxy.get(), c.CurlResult(), c.PageCode(), e.what());
        if (!atProxy.empty()) throw std::runtime_error(atProxy);
        throw;
    }
    if (c.PageCode() == 407 && proxy) {
        // A proxy that wants a login answers for every site alike.
        throw std::runtime_error(ProxyFailureText(proxy.get(), c.CurlResult(), 407, "407"));
    }
    if (c.PageCode() != 200) return false;
    std::string_view body = c.Content();
    if (body.size() > kMaxRobotsBytes) {
        body = body.substr(0, kMaxRobotsBytes);
        // The cut goes back to the last line break, since half a rule would mean something else:
        // "Disallow: /admin" cut to "Disallow: /a" would block far more paths.
        std::size_t nl = body.find_last_of("\r\n");
        if (nl != std::string_view::npos) body = body.substr(0, nl);
    }
    // Removed before any conversion: read as windows-1252, the mark's three bytes would turn into
    // three ordinary characters that LoadRules would not recognise.
    if (body.starts_with(kUtf8Bom)) body.remove_prefix(kUtf8Bom.size());
    // Files that are not UTF-8 are read as the Western single-byte code page.
    if (IsValidUtf8(body)) {
        LoadRules(body);
    } else {
        std::string text;
        ConvertToUtf8(body, "windows-1252", text);
        LoadRules(text);
    }
    return true;
}

// A line that holds only a comment becomes empty but keeps its place, so later lines keep their
// index. Lines without '#' come back untrimmed, and the callers trim them.
std::string TRobots::StripComment(std::string_view line) {
    std::size_t hash = line.find('#');
    if (hash == std::string_view::npos) return std::string(line);
    return std::string(TrimSV(line.substr(0, hash)));
}

// The name is lowered for comparison and the value keeps its case: "Disallow: /A" gives "disallow"
// and "/A". Without a colon the whole line is the name and the value is empty.
void TRobots::SplitRobotsLine(std::string_view line, std::string& name, std::string& value) {
    // Only the first ':' separates; values such as "http://..." keep theirs.
    std::size_t colon = line.find(':');
    name = LowerAscii(TrimSV(line.substr(0, colon)));
    value = colon == std::string_view::npos ? std::string() : std::string(TrimSV(line.substr(colon + 1)));
}

void TRobots::LoadRules(std::string_view text) {
    // Editors often save the file with a UTF-8 byte-order mark: left in, it would spoil the
    // first line's name and lose its whole group.
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    HaveSection = false;
    rules_.Clear();
    robotsFileLines_.clear();
    for (auto& l : SplitTextLines(text)) robotsFileLines_.push_back(StripComment(l));
    // Must come after the list is cleared, as it appends to that list. Clean-param lines count
    // wherever they stand, in any group or outside all of them.
    LoadCleanParam(robotsFileLines_);
    HaveClearParams = !rules_.CleanParamsList.empty();
    TRobotsSection section;
    // The "*" groups are used only when no group names the agent. A group that names it but holds
    // no rules still counts as found, and then everything is allowed apart from what Clean-param
    // refuses.
    if (FindSection(rules_.UserAgent, robotsFileLines_, section) ||
        FindSection("*", robotsFileLines_, section)) {
        LoadSectionRules(section);
        HaveSection = true;
    }
}

void TRobots::LoadCleanParam(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view t = TrimSV(lines[i]);
        if (t.empty()) continue;
        std::string name, value;
        SplitRobotsLine(t, name, value);
        if (name != "clean-param") continue;
        TClearParamsRec rec;
        rec.RuleLine = static_cast<int>(i);
        std::vector<std::string_view> pieces;
        std::size_t p = 0;
        std::string_view v = value;
        while (p < v.size()) {
            std::size_t b = v.find_first_not_of(kBlanks, p);
            if (b == std::string_view::npos) break;
            std::size_t e = v.find_first_of(kBlanks, b);
            if (e == std::string_view::npos) e = v.size();
            pieces.push_back(v.substr(b, e - b));
            p = e;
        }
        if (!pieces.empty()) {
            std::string_view params = pieces[0];
            std::size_t s = 0;
            // The bound includes the end of the text, so the name after the last '&' is taken too;
            // s then becomes size + 1 and the loop stops. In "a&&b" the empty middle name is
            // dropped.
            while (s <= params.size()) {
                std::size_t amp = params.find('&', s);
                if (amp == std::string_view::npos) amp = params.size();
                std::string_view one = TrimSV(params.substr(s, amp - s));
                if (!one.empty()) rec.Params.emplace_back(NormalizeRobotsPercent(one));
                s = amp + 1;
            }
        }
        if (pieces.size() > 1) {
            rec.URLPrefix = std::string(pieces[1]);
            std::string prefix = rec.URLPrefix;
            // As with the rules, a prefix matches whatever follows it: "/x" becomes "/x*" and then
            // "^\/x.*". Unlike the rules, it ignores case.
            if (prefix.back() != '*') prefix += '*';
            rec.Regex.Compile(TRobotsRule::ConvertToRegexp(NormalizeRobotsPercent(prefix)),
                              TPcreRegex::rxCaseless);
        }
        rules_.CleanParamsList.push_back(std::move(rec));
    }
}

bool TRobots::FindSection(std::string_view name, const std::vector<std::string>& lines,
                          TRobotsSection& section) const {
    section.clear();
    auto isHead = [](std::string_view line, std::string& value) {
        std::string n;
        SplitRobotsLine(line, n, value);
        return n == "user-agent";
    };
    // Every group that names the agent counts, wherever it stands: its rules are joined in file
    // order (RFC 9309 2.2.1). A group may open with several User-agent lines (blank lines between
    // them included); its rules belong to each of them.
    std::string value;
    bool found = false;
    std::size_t i = 0;
    while (i < lines.size()) {
        // Lines before the first User-agent line belong to no group and are passed over.
        if (!isHead(lines[i], value)) {
            ++i;
            continue;
        }
        bool named = false;
        // First the run of User-agent lines is read, then the lines up to the next one. For agent
        // "b", the lines "User-agent: a", "User-agent: b" and "Disallow: /x" give the section one
        // entry, the third line with index 2. The indexes let a decision name its line in the
        // file.
        for (; i < lines.size() && (TrimSV(lines[i]).empty() || isHead(lines[i], value)); ++i)
            if (!TrimSV(lines[i]).empty() && EqualsNoCaseAscii(value, name)) named = true;
        for (; i < lines.size() && !isHead(lines[i], value); ++i)
            if (named) section.emplace_back(lines[i], static_cast<int>(i));
        found = found || named;
    }
    return found;
}

// Other lines of the group, such as Clean-param, are skipped here. The order in which rules are
// added matters, since Add keeps it among rules of equal Length.
void TRobots::LoadSectionRules(const TRobotsSection& section) {
    for (const auto& [line, index] : section) {
        std::string_view t = TrimSV(line);
        if (t.empty()) continue;
        std::string name, value;
        SplitRobotsLine(t, name, value);
        if (name != "allow" && name != "disallow") continue;
        auto rule = std::make_unique<TRobotsRule>(value, name == "allow");
        rule->RuleLine = index;
        rules_.Add(std::move(rule));
    }
}

// With Clean-param lines but no matching group, the rule list is empty and allows every path, so
// only those lines can refuse a URL.
bool TRobots::IsAllowed(std::string_view url, int& ruleLine) {
    if (HaveSection || HaveClearParams) return rules_.IsAllowed(url, ruleLine);
    ruleLine = -1;
    return true;
}

TRobots& GlobalRobots() {
    static TRobots robots;
    return robots;
}

namespace {
struct TNumberedLines {
    std::mutex Lock;
    // The lists handed out lately, newest last; a reader holds one only while it copies a line.
    std::deque<std::shared_ptr<const std::vector<std::string>>> Kept;
    // Points to the newest list in Kept without owning it; null until the first list is built.
    std::atomic<const std::vector<std::string>*> Current{nullptr};
};
TNumberedLines& NumberedLinesState() {
    static TNumberedLines state;
    return state;
}
}  // namespace

// The reference stays valid until four newer, different lists have been built, so a caller must
// copy what it needs and not store it. The acquire load pairs with the release store of the
// builder, which makes the list's contents visible along with its address.
const std::vector<std::string>& NumberedRobotsLines() {
    static const std::vector<std::string> none;
    const std::vector<std::string>* lines = NumberedLinesState().Current.load(std::memory_order_acquire);
    return lines ? *lines : none;
}

void BuildNumberedRobotsLines(const std::vector<std::string>& lines) {
    auto out = std::make_shared<std::vector<std::string>>();
    out->reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        out->push_back(lines[i].empty() ? std::string() : "#" + std::to_string(i) + " - " + lines[i]);
    TNumberedLines& state = NumberedLinesState();
    std::lock_guard lock(state.Lock);
    // An unchanged text adds nothing, so repeated builds do not push out lists a reader may still
    // hold.
    if (!state.Kept.empty() && *state.Kept.back() == *out) return;
    state.Kept.push_back(out);
    // The new address is published before old lists are dropped, so Current never points to a
    // freed one.
    state.Current.store(out.get(), std::memory_order_release);
    // Rebuilds come from a project switch, a language switch or a crawl start, far apart beside
    // the microseconds a reader holds a list.
    constexpr std::size_t kKept = 4;
    while (state.Kept.size() > kKept) state.Kept.pop_front();
}

void InstallRobotsLinesSortSource() {
    // The function asks for the current list at each call, so a sort after a rebuild sees the new
    // lines without being installed again.
    SortSources().NumberedRobotsLines = [] { return &NumberedRobotsLines(); };
}

}  // namespace kes
