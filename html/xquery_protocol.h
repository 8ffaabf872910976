#pragma once
// The frames between the query layer and its XPath 3.1 / XQuery helper process
// (html/java/KestrovaQueryServer.java, whose constants carry the same names as these).
//
// Both ways a frame is a 4-byte big-endian length, then the body; numbers are big-endian.
//   request:  operation (1 byte), request id (8), then by operation:
//     kOpLoadPage  page id (8), the page's XML                           (no answer)
//     kOpFreePage  page id (8)                                           (no answer)
//     kOpCheck     kind (1), the query                                   (answered)
//     kOpEvaluate  page id (8), time limit in ms (4), kind (1), query    (answered)
//   answer:   request id (8), status (1), text (UTF-8)
// An answered request first gets a kStatusStarted notice (empty text) when a query thread takes
// it up; its time limit counts from there.
// Request id kGreetingId is the helper's greeting, sent once it is ready (kStatusOk, with the
// engine's version).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kes::xquery_protocol {

inline constexpr char kOpLoadPage = 'D';
inline constexpr char kOpFreePage = 'F';
inline constexpr char kOpCheck = 'C';
inline constexpr char kOpEvaluate = 'E';

inline constexpr char kKindXPath = 'P';
inline constexpr char kKindXQuery = 'Q';

// kOpEvaluate: a JSON array of strings, numbers, Booleans, {"e":N} (the page's N-th element in
// document order, 1-based, 0 for the page itself) and {"x","i","t","a"} (an element the query
// built). kOpCheck: empty.
inline constexpr char kStatusOk = 'O';
// The query's own error (syntax, type, a refused reach outside the page), as the text.
inline constexpr char kStatusError = 'E';
// Stopped at its time limit; its thread may still run, so the client replaces the process.
inline constexpr char kStatusTimeLimit = 'T';
// The page is no longer loaded (the helper let it go): load it again and ask again.
inline constexpr char kStatusUnknownPage = 'U';
// Out of memory, or a failure that leaves the process unfit: the client replaces it.
inline constexpr char kStatusBroken = 'X';
// Not an answer: a query thread has taken the request up (its answer follows).
inline constexpr char kStatusStarted = 'S';
// kOpEvaluate as kStatusOk, but the answer reached the helper's bound on an answer: the array
// holds the items before it (the one that crossed it cut to fit, when a string), the rest was
// left out.
inline constexpr char kStatusCut = 'C';
// The client's own, never sent: the process ended before it answered, or did not answer in time.
inline constexpr char kStatusProcessEnded = 'D';
inline constexpr char kStatusNoAnswer = 'H';

inline constexpr std::uint64_t kGreetingId = 0;
// An answer's request id and status.
inline constexpr std::size_t kAnswerHeadBytes = 9;
// A longer frame is taken for a broken stream.
inline constexpr std::uint32_t kMaxFrameBytes = 256u << 20;

inline void PutU64(std::string& s, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) s += static_cast<char>((v >> (i * 8)) & 0xff);
}
inline void PutU32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (i * 8)) & 0xff);
}
inline std::uint64_t GetU64(std::string_view s) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8 && i < s.size(); ++i) v = (v << 8) | static_cast<unsigned char>(s[i]);
    return v;
}

// Frame bodies (the length goes in front when sent).
inline std::string LoadPageRequest(std::uint64_t pageId, std::string_view xml) {
    std::string body(1, kOpLoadPage);
    PutU64(body, 0);
    PutU64(body, pageId);
    body.append(xml);
    return body;
}
inline std::string FreePageRequest(std::uint64_t pageId) {
    std::string body(1, kOpFreePage);
    PutU64(body, 0);
    PutU64(body, pageId);
    return body;
}
inline std::string CheckRequest(std::uint64_t id, bool xquery, std::string_view query) {
    std::string body(1, kOpCheck);
    PutU64(body, id);
    body += xquery ? kKindXQuery : kKindXPath;
    body.append(query);
    return body;
}
inline std::string EvaluateRequest(std::uint64_t id, std::uint64_t pageId, std::uint32_t limitMs, bool xquery,
                                   std::string_view query) {
    std::string body(1, kOpEvaluate);
    PutU64(body, id);
    PutU64(body, pageId);
    PutU32(body, limitMs);
    body += xquery ? kKindXQuery : kKindXPath;
    body.append(query);
    return body;
}

}  // namespace kes::xquery_protocol
