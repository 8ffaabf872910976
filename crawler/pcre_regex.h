// A compiled PCRE2 expression (8-bit, JIT when available) that may be copied and used from
// one thread per copy. Compile errors are kept, never raised; an invalid expression matches
// nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kes {

class TPcreRegex {
public:
    enum : unsigned { rxCaseless = 1, rxUtf = 2, rxNotEmpty = 4 };

    TPcreRegex() = default;
    TPcreRegex(std::string_view pattern, unsigned flags) { Compile(pattern, flags); }

    // False when the pattern does not compile; Error() then says why.
    bool Compile(std::string_view pattern, unsigned flags);
    bool IsValid() const { return code_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Pattern() const { return pattern_; }

    // A match somewhere in the subject; a matching error counts as no match.
    bool Match(std::string_view subject) const;
    // The first non-empty capture group of the first match; empty when none.
    std::string FirstCapture(std::string_view subject) const;

private:
    struct TCode;
    std::shared_ptr<const TCode> code_;  // immutable once compiled; shared by copies
    std::string pattern_;
    std::string error_;
    unsigned flags_ = 0;
};

}  // namespace kes
