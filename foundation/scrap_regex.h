#pragma once
// Regular expressions of the scraping rules: PCRE2 in UTF mode, without regard to case, with
// ^ and $ matching at line breaks. A match limit bounds the work of one search, so a pattern
// that backtracks catastrophically fails instead of hanging a crawl worker.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kes {

// The options every scraping regular expression is compiled with (PCRE2 flags).
std::uint32_t ScrapRegexOptions();

class TScrapRegex {
public:
    // Compiles the pattern; check Ok() / Error(). forbidEmpty: a match must not be empty.
    explicit TScrapRegex(std::string_view pattern, bool forbidEmpty = false);
    ~TScrapRegex();
    TScrapRegex(const TScrapRegex&) = delete;
    TScrapRegex& operator=(const TScrapRegex&) = delete;

    bool Ok() const { return code_ != nullptr; }
    const std::string& Error() const { return error_; }

    // Calls onMatch with every match's whole text, left to right; an empty match moves the
    // search on by one character. False with *error when a search failed (match limit,
    // resource limit); the matches reported until then stay reported.
    bool ForEachMatch(std::string_view subject, const std::function<void(std::string_view)>& onMatch,
                      std::string* error = nullptr) const;

    // Pattern cache per thread, for the crawl's repeated rules.
    static std::shared_ptr<const TScrapRegex> Cached(const std::string& pattern);

private:
    void* code_ = nullptr;  // pcre2_code_8
    bool jit_ = false;
    bool forbidEmpty_ = false;
    std::string error_;
};

}  // namespace kes
