// robots.txt rules: the robots object fetches and splits the file and joins the groups of the
// crawler's agent token (else those of "*"); the rule list decides per URL (longest matching rule
// wins, an allow rule among equals) and answers the Clean-param test; a rule turns a robots path
// pattern into an expression.
//
// Paths and rule texts are compared in one percent-encoded form: bytes outside "!".."~" are
// escaped and existing escapes get upper-case hex on both sides, so rules with non-ASCII
// characters or escapes match the URLs they name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crawler/pcre_regex.h"

namespace kes {

class TCURLHTTP;

// The common percent-encoded form of a path or rule text.
std::string NormalizeRobotsPercent(std::string_view text);

class TRobotsRule {
public:
    TRobotsRule(std::string_view text, bool allow);

    // Prepares and compiles the pattern (trim, "*" appended unless it ends in "$" or "*").
    void SetText(std::string_view text);
    const std::string& Text() const { return text_; }
    // Every regular-expression character is escaped except the robots wildcards: "*" (any
    // run) and a final "$" (end of the path). A pattern starting with "/" is anchored.
    static std::string ConvertToRegexp(std::string_view expr);
    bool CheckPath(std::string_view path) const;
    std::unique_ptr<TRobotsRule> Clone() const;

    bool Allow = false;
    bool WildCard = false;
    bool IsMatch = false;
    bool IsValidRule = false;
    int Length = 0;
    int RuleLine = -1;
    std::string Expr;

private:
    std::string text_;
    TPcreRegex regex_;
};

struct TClearParamsRec {
    TPcreRegex Regex;
    std::vector<std::string> Params;
    std::string URLPrefix;  // empty: every URL
    int RuleLine = -1;
};

class TRobotsRuleList {
public:
    TRobotsRuleList() = default;
    TRobotsRuleList(const TRobotsRuleList& other) { Assign(other); }
    TRobotsRuleList& operator=(const TRobotsRuleList& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    // Each worker gets its own copy: deciding writes IsMatch into the rules.
    void Assign(const TRobotsRuleList& other);

    void Clear();
    // Inserted after the rules of the same length.
    void Add(std::unique_ptr<TRobotsRule> rule);
    TRobotsRule* GetItem(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }

    // url: a URL or a path; its path with the query is tested. ruleLine: the deciding line,
    // -1 when no rule matched.
    bool IsAllowed(std::string_view url, int& ruleLine);
    bool IsAllowed(std::string_view url) {
        int line;
        return IsAllowed(url, line);
    }
    bool Decide(std::string_view encodedPath, int& ruleLine);
    // ruleLine (when given): the line of the Clean-param record that matched.
    bool IsCleanParamURL(std::string_view encodedPath, int* ruleLine = nullptr) const;

    std::vector<TClearParamsRec> CleanParamsList;
    std::string UserAgent;

private:
    std::vector<std::unique_ptr<TRobotsRule>> items_;
};

// One line of a section with its index in the file.
using TRobotsSection = std::vector<std::pair<std::string, int>>;

class TRobots {
public:
    TRobots();
    ~TRobots();
    TRobots(const TRobots&) = delete;
    TRobots& operator=(const TRobots&) = delete;

    void Clear();
    // Takes over the rules, lines and flags another robots object has loaded.
    void Assign(const TRobots& other);
    // Scheme, host and port of the site URL + "/robots.txt" (no scheme: http).
    static std::string RobotsURL(std::string_view siteURL);
    bool LoadBySiteURL(const std::string& siteURL);
    // Fetches and parses; true when the final response had status 200. Each load uses a client
    // of its own, so it picks up the current proxy, host overrides and timeouts. Transfer errors raise
    // (ECurlError) unless the server answered 404 (false). Internal redirects are followed
    // up to kMaxRobotsRedirects hops, never twice to the same URL.
    bool Load(const std::string& url, const std::string& projectURL);
    void LoadRules(std::string_view text);
    void LoadCleanParam(const std::vector<std::string>& lines);
    bool FindSection(std::string_view name, const std::vector<std::string>& lines,
                     TRobotsSection& section) const;
    // Name (trimmed, lower case) before the first ':', value (trimmed) after it.
    static void SplitRobotsLine(std::string_view line, std::string& name, std::string& value);
    static std::string StripComment(std::string_view line);

    bool IsAllowed(std::string_view url, int& ruleLine);

    TRobotsRuleList& Rules() { return rules_; }
    const TRobotsRuleList& Rules() const { return rules_; }
    bool IsEmpty() const { return rules_.Count() == 0 && !HaveClearParams; }
    const std::string& BotAgent() const { return rules_.UserAgent; }
    void SetBotAgent(std::string agent) { rules_.UserAgent = std::move(agent); }
    const std::vector<std::string>& RobotsFileLines() const { return robotsFileLines_; }

    std::string UserAgent;
    bool HaveSection = false;
    bool HaveClearParams = false;

    static constexpr int kMaxRobotsRedirects = 10;
    // Bytes of a robots file that are read; the rest is ignored (RFC 9309 asks for 500 KiB).
    static constexpr std::size_t kMaxRobotsBytes = 512000;

private:
    void LoadSectionRules(const TRobotsSection& section);

    TRobotsRuleList rules_;
    std::vector<std::string> robotsFileLines_;
};

// The process-wide robots object, used from the main thread only.
TRobots& GlobalRobots();
// The current project's robots lines numbered for display ("#3 - Disallow: /private/", empty for
// an empty line). Built on the main thread; the grid's sorts and the exports read them on their
// workers, so a rebuild never changes a list in place: the new lines replace the old list, which
// stays readable for a reader that has just taken it.
const std::vector<std::string>& NumberedRobotsLines();
void BuildNumberedRobotsLines(const std::vector<std::string>& lines);
// Makes the pages grid sort its robots.txt line column by these lines.
void InstallRobotsLinesSortSource();

}  // namespace kes
