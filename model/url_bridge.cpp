/*
 * Gathers what ParseURL fills in and returns into one TURLParts value.
 */
#include "model/url_bridge.h"

namespace kes::urlpart {

TURLParts Split(std::string_view url) {
    TURLParts r;
    r.kind = ParseURL(url, r.protocol, r.host, r.port, r.path);
    return r;
}

}  // namespace kes::urlpart
