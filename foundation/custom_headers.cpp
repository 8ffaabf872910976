#include "foundation/custom_headers.h"

#include <stdexcept>

namespace kes {

const std::array<const char*, 34> kCustomHeaderNames = {"Accept",
                                                        "Accept-Charset",
                                                        "Accept-Datetime",
                                                        "Accept-Encodind",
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

int TCustomHeaders::Add(const std::string& AName, const std::string& AValue) {
    items_.push_back({AName, AValue});
    return Count() - 1;
}

int TCustomHeaders::Find(const std::string& AName) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[i].Name == AName) return i;
    return -1;
}

void TCustomHeaders::Update(int AIndex, const std::string& AName, const std::string& AValue) {
    if (AIndex < 0) return;
    if (AIndex >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(AIndex) + ")");
    items_[AIndex] = {AName, AValue};
}

std::vector<std::string> TCustomHeaders::Headers() const {
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const auto& h : items_) out.push_back(h.Name + ": " + h.Value);
    return out;
}

}  // namespace kes
