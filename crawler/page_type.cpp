/*
 * Guesses a page type from a URL's ending, turns a downloaded body into text with uniform line
 * breaks, and connects the HTTP helper to that decoding and to the settings.
 * InstallPageParserHooks makes DecodePageContent the helper's decoder, which in turn gets its text
 * through ApplyPageCharset. The URL guess stands apart and looks at nothing but the address.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "crawler/page_parser.h"
#include "crawler/page_parser_text.h"
#include "crawler/page_text.h"
#include "foundation/config.h"
#include "foundation/content_type.h"
#include "foundation/lang_msg.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "html/html_charset.h"
#include "model/page_model.h"
#include "model/task_items.h"
#include "platform/ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kes {

using namespace page_parser_text;

// The page type a URL suggests, the charset of a response, and the parser hooks.

int URLToPageType(std::string_view url) {
    // The query is dropped first: "a.JPG?x=1" becomes "a.JPG", which ends in "jpg" in any case and
    // so is an image. Without a '?' the whole URL stays.
    std::string_view l = url.substr(0, url.find('?'));
    // Built on the first call and only read afterwards, so threads can share it. Entries must be
    // lower case, as IEndsWith folds only the URL; the first list with a hit decides.
    static const std::vector<std::pair<int, std::vector<std::string_view>>> lists = {
        {kPageTypeHTML, {"htm", "html"}},
        {kPageTypeImage,
         {"3ds", "bmp",  "btif", "cgm",  "cmx",  "djvu", "djv",  "dwg", "dxf", "fbs",  "fh",  "fhc",
          "fh4", "fh5",  "fh7",  "fpx",  "fst",  "g3",   "gif",  "ico", "ief", "jpeg", "jpg", "jpe",
          "ktx", "mdi",  "mmr",  "npx",  "odi",  "pbm",  "pcx",  "pgm", "pic", "pct",  "png", "pnm",
          "ppm", "psd",  "ras",  "rgb",  "rlc",  "sgi",  "sid",  "sub", "svg", "svgz", "tga", "tiff",
          "uvi", "uvvi", "uvg",  "uvvg", "wbmp", "wdp",  "webp", "xbm", "xif", "xpm",  "xwd"}},
        {kPageTypeVideo,
         {"3g2",  "3gp",  "asf",  "asx",  "avi",  "dvb",  "f4v",  "fli", "flv",  "fvt", "h261", "h263",
          "h264", "jpgv", "jpm",  "jpgm", "m4v",  "mj2",  "mjp2", "mkv", "mk3d", "mks", "mng",  "movie",
          "mp4",  "mp4v", "mpg4", "mpeg", "mpg",  "mpe",  "m1v",  "m2v", "mxu",  "m4u", "ogv",  "pyv",
          "qt",   "mov",  "smv",  "uvh",  "uvvh", "uvm",  "uvvm", "uvp", "uvvp", "uvs", "uvvs", "uvu",
          "uvvu", "uvv",  "uvvv", "viv",  "vob",  "webm", "wm",   "wmv", "wmx",  "wvx"}},
        {kPageTypeDocument, {"odb",  "odc",  "odf", "odg",  "odm", "odp", "ods", "odt",  "oth", "xdw", "xps",
                             "oxt",  "doc",  "dot", "xlam", "xlf", "xls", "xlm", "xla",  "xlc", "xlt", "xlw",
                             "xlsm", "ppsm", "ppt", "pps",  "pot", "mpp", "mpt", "sldm", "pdf"}},
        {kPageTypeScript, {"js", "rms", "class", "jar", "java", "jnlp", "ser"}},
    };
    for (const auto& [type, ends] : lists)
        for (std::string_view e : ends)
            if (IEndsWith(l, e)) return type;
    if (IEndsWith(url, "css")) return kPageTypeCSS;
    return kPageTypeOther;
}

// The result may view body or storage, so keep both unchanged while it is in use.
std::string_view ApplyPageCharset(std::string_view contentType, std::string_view body, std::string& storage,
                                  std::string& charsetName) {
    TPageCharset used;
    std::string_view text = DecodeHtmlBody(contentType, body, storage, &used);
    charsetName = used.Name;
    return text;
}

std::string DecodePageContent(const TCURLHTTP& client) {
    std::string storage, charset;
    std::string_view text = ApplyPageCharset(client.PageContentType(), client.Content(), storage, charset);
    std::string out;
    // A lone CR or LF grows to two bytes, so there is room for one such break per 32 bytes: 3200
    // bytes reserve 3300.
    out.reserve(text.size() + text.size() / 32);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out.append(text.substr(start, i - start));
            out += "\r\n";
            // Steps over the LF of a pair, which would otherwise come out as a second, empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    // An unfinished last line gets a break too: "a\nb" becomes "a\r\nb\r\n". Text that is empty or
    // already ends in a break gains nothing.
    if (start < text.size()) {
        out.append(text.substr(start));
        out += "\r\n";
    }
    return out;
}

void InstallPageParserHooks() {
    THTTPHelperHooks hooks = GetHTTPHelperHooks();
    // Replaced in every case, while the hooks below are filled only when empty, so those set
    // before this call stay. Their lambdas call ConfigSnapshot each time they run, not once at
    // installation.
    hooks.DecodePageContent = [](TCURLHTTP& c) { return DecodePageContent(c); };
    if (!hooks.RequestTimeout) hooks.RequestTimeout = [] { return ConfigSnapshot()->RequestTimeout(); };
    if (!hooks.ApplyRandomProxy) hooks.ApplyRandomProxy = [](TCURLHTTP& c) { ApplyRandomProxy(c); };
    if (!hooks.ApplySiteHeaders)
        hooks.ApplySiteHeaders = [](TCURLHTTP& c) { ApplyCustomHeaders(c, *ConfigSnapshot()); };
    SetHTTPHelperHooks(std::move(hooks));
}

}  // namespace kes
