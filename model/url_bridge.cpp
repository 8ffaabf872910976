#include "model/url_bridge.h"

namespace kes::urlpart {

TURLParts Split(std::string_view url) {
    TURLParts r;
    int port = 0;
    r.kind = ParseURL(url, r.protocol, r.host, port, r.path);
    return r;
}

}  // namespace kes::urlpart
