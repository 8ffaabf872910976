/*
 * Keeps the rule lines in items_ and their compiled patterns in rules_, two lists that are not
 * updated together. Add and the copying Assign change the lines alone, so Matches sees the change
 * after the next CreateRegExRules. Copies of a list share the compiled patterns through
 * shared_ptr, and each match allocates its own working data, which lets threads use one pattern at
 * the same time.
 */
#include "foundation/include_exclude.h"

#include "platform/ascii.h"

// Must come before the include of pcre2.h: it maps the unsuffixed PCRE2 names to the 8-bit
// library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <nlohmann/json.hpp>

namespace kes {

// Owns the compiled pattern and frees it, so it is shared by pointer and not copied.
class TRegExRule {
public:
    explicit TRegExRule(pcre2_code* c) : code(c) {}
    ~TRegExRule() { pcre2_code_free(code); }
    bool Match(const std::string& s) const {
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
        if (!md) return false;
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md, nullptr);
        pcre2_match_data_free(md);
        // A negative result is either no match or a matching error; both count as no match.
        return rc >= 0;
    }
    pcre2_code* code;
};

std::string Trim(const std::string& s) {
    return std::string(TrimAsciiSpace(s));
}

void TConfigIncludeExclude::Add(const std::string& str) {
    std::string t = Trim(str);
    if (!t.empty()) items_.push_back(std::move(t));
}

void TConfigIncludeExclude::Assign(const TConfigIncludeExclude& src) {
    if (&src != this) items_ = src.items_;
}

void TConfigIncludeExclude::Assign(const std::vector<std::string>& src) {
    // src must not be this list's own Items(), which would be emptied here before it is read.
    Clear();
    for (const auto& s : src) Add(s);
}

void TConfigIncludeExclude::Clear() {
    items_.clear();
    rules_.clear();
    errors_.clear();
}

void TConfigIncludeExclude::CreateRegExRules() {
    rules_.clear();
    errors_.clear();
    for (const auto& line : items_) {
        std::string p = Trim(line);
        if (p.empty()) continue;
        int err = 0;
        PCRE2_SIZE off = 0;
        // PCRE2_MATCH_INVALID_UTF lets a URL with broken UTF-8 be searched instead of ending in an
        // error.
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.data()), p.size(),
                          PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &off, nullptr);
        if (!code) {
            PCRE2_UCHAR buf[256];
            pcre2_get_error_message(err, buf, sizeof buf);
            // The offset counts bytes in the trimmed line.
            errors_.push_back(p + ": " + reinterpret_cast<const char*>(buf) + " at " + std::to_string(off));
            continue;
        }
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when unavailable
        rules_.push_back(std::make_shared<const TRegExRule>(code));
    }
}

std::string TConfigIncludeExclude::GetItem(int index) const {
    return index >= 0 && index < Count() ? items_[index] : std::string();
}

// Without compiled rules nothing matches, so a caller has to tell an empty list from one that did
// not match.
bool TConfigIncludeExclude::Matches(const std::string& AURL) const {
    for (const auto& r : rules_)
        if (r->Match(AURL)) return true;
    return false;
}

void TConfigIncludeExclude::LoadFromJSON(const nlohmann::json& Js) {
    Clear();
    if (!Js.is_array()) return;
    for (const auto& e : Js)
        if (e.is_string()) Add(e.get<std::string>());
}

nlohmann::json TConfigIncludeExclude::SaveToJSON() const {
    return nlohmann::json(items_);
}

}  // namespace kes
