#pragma once
// The foundation URL helpers the internal-URL test reads, in the shape the model uses.
#include <string>
#include <string_view>

#include "foundation/url_functions.h"

namespace kes::urlpart {

struct TURLParts {
    int kind = kURLNoHost;  // ParseURL's kind
    TProtocol protocol = pNA;
    std::string host;
    int port = 0;  // as written; 0 when none is
    std::string path;
};
TURLParts Split(std::string_view url);
inline TProtocol ProtocolOf(std::string_view url) {
    return GetURLProtocol(url);
}

}  // namespace kes::urlpart
