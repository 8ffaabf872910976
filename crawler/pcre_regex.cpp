/*
 * Compiles a pattern once with PCRE2 and runs it against many subjects. Match and FirstCapture
 * return at once when there is no compiled code; otherwise each call creates its own match data
 * and only reads the code that copies share.
 */
#include "crawler/pcre_regex.h"

// Must precede pcre2.h, which uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kes {

struct TPcreRegex::TCode {
    pcre2_code* Code = nullptr;
    // Runs when the last copy sharing the code lets go of it.
    ~TCode() {
        if (Code) pcre2_code_free(Code);
    }
};

namespace {
struct TMatchData {
    pcre2_match_data* Data;
    explicit TMatchData(const pcre2_code* code) : Data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~TMatchData() {
        if (Data) pcre2_match_data_free(Data);
    }
};
}  // namespace

bool TPcreRegex::Compile(std::string_view pattern, unsigned flags) {
    // Dropped first, so a failed recompile leaves the object invalid rather than matching by the
    // earlier pattern.
    code_.reset();
    error_.clear();
    pattern_ = std::string(pattern);
    flags_ = flags;
    uint32_t options = 0;
    if (flags & rxCaseless) options |= PCRE2_CASELESS;
    // Lets a subject with broken UTF-8 be searched instead of failing with an error.
    if (flags & rxUtf) options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                     &err, &off, nullptr);
    if (!code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(err, buf, sizeof buf);
        error_ = std::string(reinterpret_cast<const char*>(buf)) + " at " + std::to_string(off);
        return false;
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is unavailable
    auto c = std::make_shared<TCode>();
    c->Code = code;
    code_ = std::move(c);
    return true;
}

bool TPcreRegex::Match(std::string_view subject) const {
    if (!code_) return false;
    TMatchData md(code_->Code);
    if (!md.Data) return false;
    uint32_t options = (flags_ & rxNotEmpty) ? PCRE2_NOTEMPTY : 0;
    int rc = pcre2_match(code_->Code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                         options, md.Data, nullptr);
    return rc >= 0;
}

std::string TPcreRegex::FirstCapture(std::string_view subject) const {
    if (!code_) return {};
    TMatchData md(code_->Code);
    if (!md.Data) return {};
    int rc = pcre2_match(code_->Code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                         md.Data, nullptr);
    if (rc < 0) return {};
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.Data);
    // rc is the highest group set plus one, so rc = 3 means groups 1 and 2 are tried; group 0 is
    // the whole match. Offsets 4 and 7 give a three-byte capture.
    for (int i = 1; i < rc; ++i) {
        if (ov[2 * i] == PCRE2_UNSET || ov[2 * i + 1] <= ov[2 * i]) continue;
        return std::string(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
    }
    return {};
}

}  // namespace kes
