#pragma once
// A site's icon asked of the site itself: the icon its start page names, else "/favicon.ico".
#include <functional>
#include <memory>

namespace kes {

class TCURLHTTP;
class TProject;

using TCURLHTTPFactory = std::function<std::unique_ptr<TCURLHTTP>()>;

// Stores a usable icon in the project's IconStream; an answer that is no picture (an error page
// served as the icon) or a failed request changes nothing. Every request is made with a client
// of makeClient (the crawl's proxy, user agent and headers); a plain client when it is empty.
void FetchSiteFavicon(TProject& project, const TCURLHTTPFactory& makeClient = {});

}  // namespace kes
