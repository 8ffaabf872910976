/*
 * Compiles a pattern with PCRE2 and walks a subject from match to match, handing each match's text
 * to a callback. A constructor that fails keeps an error text instead of compiled code, and
 * ForEachMatch then returns that text without searching. The match limits and the JIT stack sit in
 * one block per thread, and the cache of compiled patterns is per thread too, so neither takes a
 * lock.
 */
#include "foundation/scrap_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <unordered_map>

namespace kes {

namespace {

// Enough for any sane pattern on a large page; a catastrophic one reaches it in well under a
// second.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;

std::string PcreMessage(int code) {
    PCRE2_UCHAR buf[256];
    if (pcre2_get_error_message(code, buf, sizeof buf) < 0)
        return "regular expression error " + std::to_string(code);
    return reinterpret_cast<const char*>(buf);
}

struct MatchResources {
    pcre2_match_context* ctx = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    MatchResources() {
        ctx = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(ctx, kMatchLimit);
        pcre2_set_depth_limit(ctx, kDepthLimit);
        jitStack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (jitStack) pcre2_jit_stack_assign(ctx, nullptr, jitStack);
    }
    ~MatchResources() {
        if (jitStack) pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(ctx);
    }
};

MatchResources& Resources() {
    // A callback may search again on this thread: the JIT stack is busy only inside pcre2_match,
    // which has returned by then.
    thread_local MatchResources r;
    return r;
}

}  // namespace

std::uint32_t ScrapRegexOptions() {
    // PCRE2_MATCH_INVALID_UTF lets a page with broken UTF-8 be searched instead of failing the
    // search.
    return PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_MATCH_INVALID_UTF;
}

TScrapRegex::TScrapRegex(std::string_view pattern, bool forbidEmpty) {
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     ScrapRegexOptions(), &err, &off, nullptr);
    if (!code) {
        error_ = PcreMessage(err) + " at offset " + std::to_string(off);
        return;
    }
    // A failure here is no error: pcre2_match then interprets the pattern.
    jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    code_ = code;
    forbidEmpty_ = forbidEmpty;
}

TScrapRegex::~TScrapRegex() {
    if (code_) pcre2_code_free(static_cast<pcre2_code*>(code_));
}

bool TScrapRegex::ForEachMatch(std::string_view subject, const std::function<void(std::string_view)>& onMatch,
                               std::string* error) const {
    if (!code_) {
        if (error) *error = error_;
        return false;
    }
    auto* code = static_cast<pcre2_code*>(code_);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    auto& res = Resources();
    const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    PCRE2_SIZE len = subject.size();
    PCRE2_SIZE start = 0;
    std::uint32_t baseFlags = forbidEmpty_ ? PCRE2_NOTEMPTY : 0;
    std::uint32_t flags = baseFlags;
    bool ok = true;
    // The end of the subject is a start too: a* on "aab" gives "aa", then an empty match at 2 and
    // one at 3.
    while (start <= len) {
        int rc = pcre2_match(code, s, len, start, flags, md, res.ctx);
        if (rc == PCRE2_ERROR_NOMATCH) {
            // Under the plain flags no match means none up to the end; only the retry after an
            // empty match goes on.
            if (!(flags & PCRE2_NOTEMPTY_ATSTART)) break;
            // No non-empty match at this spot: step over one character and go on.
            ++start;
            while (start < len && (s[start] & 0xC0) == 0x80) ++start;
            flags = baseFlags;
            continue;
        }
        if (rc < 0) {
            if (error) *error = PcreMessage(rc);
            ok = false;
            break;
        }
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        if (ov[0] > ov[1]) break;  // \K tricks can report a start after the end
        onMatch(subject.substr(ov[0], ov[1] - ov[0]));
        start = ov[1];
        // After an empty match the same spot is tried again, anchored and for a non-empty match,
        // or the loop would find the empty one forever.
        flags = ov[0] == ov[1] ? (baseFlags | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : baseFlags;
    }
    pcre2_match_data_free(md);
    return ok;
}

std::shared_ptr<const TScrapRegex> TScrapRegex::Cached(const std::string& pattern) {
    thread_local std::unordered_map<std::string, std::shared_ptr<const TScrapRegex>> cache;
    auto it = cache.find(pattern);
    if (it != cache.end()) return it->second;
    // Clearing drops only the cache's references; a caller's shared_ptr keeps its expression
    // alive. Patterns that failed to compile are cached as well.
    if (cache.size() >= 256) cache.clear();
    auto re = std::make_shared<const TScrapRegex>(pattern);
    cache.emplace(pattern, re);
    return re;
}

}  // namespace kes
