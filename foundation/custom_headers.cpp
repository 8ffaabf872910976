/*
 * Keeps an ordered list of user-defined request headers and turns it into lines ready to send.
 * Entries are stored unchecked; only Headers applies the name and value tests, so a bad entry
 * stays in the list but is not in its output. CurrentHeaderName works apart from the list, on a
 * single stored name.
 */
#include "foundation/custom_headers.h"

#include <cctype>
#include <stdexcept>

namespace kes {

// The size is also fixed in the header's declaration, so both must change with the list. Too few
// names would still compile and leave null pointers at the end.
const std::array<const char*, 34> kCustomHeaderNames = {"Accept",
                                                        "Accept-Charset",
                                                        "Accept-Datetime",
                                                        "Accept-Encoding",
                                                        "Accept-Language",
                                                        "Access-Control-Request-Headers",
                                                        "Access-Control-Request-Method",
                                                        "Authorization",
                                                        "Cache-Control",
                                                        "Connection",
                                                        "Content-Length",
                                                        "Content-MD5",
                                                        "Content-Type",
                                                        "Cookie",
                                                        "Date",
                                                        "Expect",
                                                        "Forwarded",
                                                        "From",
                                                        "Host",
                                                        "If-Match",
                                                        "If-Modified-Since",
                                                        "If-None-Match",
                                                        "If-Range",
                                                        "If-Unmodified-Since",
                                                        "Max-Forwards",
                                                        "Origin",
                                                        "Pragma",
                                                        "Proxy-Authorization",
                                                        "Range",
                                                        "Referer",
                                                        "TE",
                                                        "Upgrade",
                                                        "Via",
                                                        "Warning"};

// Duplicates are accepted. The returned index suits Update until Clear or Assign replaces the
// list.
int TCustomHeaders::Add(const std::string& nameValue, const std::string& valueValue) {
    items_.push_back({nameValue, valueValue});
    return Count() - 1;
}

// With duplicates the first one wins. The -1 for a missing name is ignored by Update, so the two
// can be chained without a check.
int TCustomHeaders::Find(const std::string& nameValue) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[i].Name == nameValue) return i;
    return -1;
}

void TCustomHeaders::Update(int index, const std::string& nameValue, const std::string& valueValue) {
    if (index < 0) return;
    if (index >= Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    items_[index] = {nameValue, valueValue};
}

std::vector<std::string> TCustomHeaders::Headers() const {
    std::vector<std::string> out;
    out.reserve(items_.size());
    // Skipped entries make the result shorter than Count(), so its positions need not match the
    // indexes of the list.
    for (const auto& h : items_)
        if (IsHeaderToken(h.Name) && IsSafeHeaderValue(h.Value)) out.push_back(h.Name + ": " + h.Value);
    return out;
}

bool IsHeaderToken(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        // isalnum follows the C locale in force and may accept bytes above 127; the second test
        // keeps names ASCII. The unsigned char matters too, as a negative argument would be
        // undefined.
        if (std::isalnum(c) && c < 0x80) continue;
        if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

bool IsSafeHeaderValue(std::string_view value) {
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // view would end after CR and LF.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The misspelling is itself a valid token, so IsHeaderToken would let it through. Only this exact
// spelling is replaced.
std::string CurrentHeaderName(const std::string& storedName) {
    // Older settings stored the table's misspelling; the request must carry the real name.
    return storedName == "Accept-Encodind" ? std::string("Accept-Encoding") : storedName;
}

}  // namespace kes
