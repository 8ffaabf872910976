#pragma once
// One list of URL rules of a project (include or exclude). Lines are kept trimmed and never
// blank; CreateRegExRules compiles them (PCRE2, case-insensitive, UTF-8). A compiled copy can be
// matched from any thread; a worker still gets its own copy per crawl.
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kes {

class TRegExRule;  // one compiled rule

class TConfigIncludeExclude {
public:
    void Add(const std::string& str);
    void Assign(const TConfigIncludeExclude& src);  // lines only; compiled rules stay
    void Assign(const std::vector<std::string>& src);
    void AssignTo(std::vector<std::string>& dst) const { dst = items_; }
    void Clear();
    // Compiles every line; a line that is no valid pattern is left out and its error kept in
    // RegExErrors (shown to the user), so one bad rule never stops a crawl.
    void CreateRegExRules();
    std::string GetItem(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    const std::vector<std::string>& Items() const { return items_; }
    std::size_t RegExRuleCount() const { return rules_.size(); }
    const std::vector<std::string>& RegExErrors() const { return errors_; }
    // True when any compiled rule matches anywhere in the URL.
    bool Matches(const std::string& AURL) const;

    void LoadFromJSON(const nlohmann::json& Js);
    nlohmann::json SaveToJSON() const;

    bool operator==(const TConfigIncludeExclude& o) const { return items_ == o.items_; }

private:
    std::vector<std::string> items_;
    std::vector<std::shared_ptr<const TRegExRule>> rules_;
    std::vector<std::string> errors_;
};

std::string Trim(const std::string& s);

}  // namespace kes
