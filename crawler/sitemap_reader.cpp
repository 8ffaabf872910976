/*
 * Turns a sitemap stream or file into a list of its loc texts. The public readers differ only in
 * the root and item names and in who opens the stream, and they all end in ReadSitemap. It reads
 * the capped bytes, inflates them if they begin like gzip, parses them into a tree and walks that
 * tree. Unusable data leaves as an exception, while a null list or another root element gives
 * false.
 */
#include "crawler/sitemap_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/ascii.h"

namespace kes {

namespace {

std::string ReadCapped(std::istream& stream, std::size_t maxBytes) {
    std::string data;
    char chunk[64 * 1024];
    while (stream) {
        // The last, short read sets the stream's fail state yet still delivers bytes, so gcount
        // decides whether there is something to append.
        stream.read(chunk, sizeof chunk);
        const std::streamsize got = stream.gcount();
        if (got <= 0) break;
        if (data.size() + static_cast<std::size_t>(got) > maxBytes)
            throw ESitemapError("Sitemap is larger than " + std::to_string(maxBytes) + " bytes");
        data.append(chunk, static_cast<std::size_t>(got));
    }
    if (stream.bad()) throw ESitemapError("Sitemap stream could not be read");
    return data;
}

// The content decides, not the file name, so a ".gz" sitemap that arrives already unpacked is read
// as plain XML.
bool IsGzip(const std::string& data) {
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
           static_cast<unsigned char>(data[1]) == 0x8b;
}

// A gzip-compressed sitemap ("sitemap.xml.gz"), inflated under the same size cap as a plain
// one, so a small file cannot expand without end.
std::string Gunzip(const std::string& data, std::size_t maxBytes) {
    z_stream z{};
    // 15 is the largest window size; adding 32 makes zlib detect a gzip or zlib header by itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK) throw ESitemapError("Sitemap could not be decompressed");
    // Declared only after a successful init, so inflateEnd runs on every way out, the throws below
    // included.
    struct TEnd {
        z_stream& z;
        ~TEnd() { inflateEnd(&z); }
    } end{z};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT_MAX));
    std::string out;
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            throw ESitemapError(std::string("Compressed sitemap is damaged: ") +
                                (z.msg ? z.msg : "inflate failed"));
        const std::size_t got = sizeof chunk - z.avail_out;
        if (out.size() + got > maxBytes)
            throw ESitemapError("Sitemap is larger than " + std::to_string(maxBytes) + " bytes");
        out.append(chunk, got);
        // Z_OK with no output and no input left means the end marker was not reached. If the last
        // input still gave output, the next call returns Z_BUF_ERROR and is thrown above as
        // damage.
        if (rc == Z_OK && got == 0 && z.avail_in == 0) throw ESitemapError("Compressed sitemap is cut short");
    }
    return out;
}

struct TDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct TCtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

std::unique_ptr<xmlDoc, TDocFree> ParseXml(const std::string& data) {
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    // The parser takes its length as an int, and a caller may pass a maxBytes above INT_MAX.
    if (data.size() > static_cast<std::size_t>(INT_MAX)) throw ESitemapError("Sitemap is too large");
    std::unique_ptr<xmlParserCtxt, TCtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) throw ESitemapError("Out of memory reading sitemap");
    // No XML_PARSE_NOENT (entity substitution), XML_PARSE_DTDLOAD or XML_PARSE_DTDATTR.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, TDocFree> doc(
        xmlCtxtReadMemory(ctxt.get(), data.data(), static_cast<int>(data.size()), nullptr, nullptr, options));
    if (!doc || !ctxt->wellFormed) {
        std::string msg = "Sitemap is not well-formed XML";
        // The error belongs to ctxt, so its text is copied while ctxt is alive; libxml2 ends
        // messages with a newline, which is cut off.
        if (const xmlError* e = xmlCtxtGetLastError(ctxt.get()); e && e->message) {
            std::string text = e->message;
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            msg += ": line " + std::to_string(e->line) + ": " + text;
        }
        throw ESitemapError(msg);
    }
    return doc;
}

// Case-sensitive and blind to namespaces: libxml2 keeps a declared prefix out of name, so "sm:loc"
// matches "loc" too.
bool IsName(const xmlNode* n, std::string_view name) {
    return n->type == XML_ELEMENT_NODE && n->name &&
           std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

// Text and CDATA children only: entity references are never expanded.
std::string ElementText(const xmlNode* e) {
    std::string text;
    for (const xmlNode* c = e->children; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            text += reinterpret_cast<const char*>(c->content);
    // Trim blanks and control characters at both ends.
    std::size_t b = 0, e2 = text.size();
    while (b < e2 && static_cast<unsigned char>(text[b]) <= 32) ++b;
    while (e2 > b && static_cast<unsigned char>(text[e2 - 1]) <= 32) --e2;
    return text.substr(b, e2 - b);
}

// Walks depth first, so texts come out in document order and items are found at any depth below
// the root. libxml2's own nesting limit, in force without XML_PARSE_HUGE, bounds the recursion.
void CollectLocs(const xmlNode* parent, std::string_view itemName, std::vector<std::string>& out) {
    for (const xmlNode* n = parent->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (IsName(n, itemName)) {
            for (const xmlNode* c = n->children; c; c = c->next) {
                if (IsName(c, "loc")) {
                    // Only an item's first loc counts; one without text adds an empty string.
                    out.push_back(ElementText(c));
                    break;
                }
            }
        }
        CollectLocs(n, itemName, out);
    }
}

bool ReadSitemap(std::istream& stream, std::vector<std::string>* list, std::size_t maxBytes,
                 std::string_view rootName, std::string_view itemName) {
    if (!list) return false;
    std::string data = ReadCapped(stream, maxBytes);
    if (IsGzip(data)) data = Gunzip(data, maxBytes);
    auto doc = ParseXml(data);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !root->name) return false;
    // Only the root is compared in lower case, so rootName must be given in lower case: "URLSET"
    // passes as "urlset".
    const std::string name = LowerAscii(reinterpret_cast<const char*>(root->name));
    if (name != rootName) return false;
    // Gathered apart from list, so an exception during the walk leaves no partial result there.
    std::vector<std::string> found;
    CollectLocs(root, itemName, found);
    list->insert(list->end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

bool ReadSitemapFile(const std::string& fileName, std::vector<std::string>* list, std::size_t maxBytes,
                     bool index) {
    if (!list) return false;
    // Binary mode keeps newline translation from altering gzip bytes.
    std::ifstream f(fileName, std::ios::binary);
    // The stream need not set errno; ENOENT stands in for 0, which would read as success.
    if (!f) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), fileName);
    return index ? ReadSitemapIndex(f, list, maxBytes) : ReadSitemapURLs(f, list, maxBytes);
}

}  // namespace

bool ReadSitemapIndex(std::istream& stream, std::vector<std::string>* list, std::size_t maxBytes) {
    return ReadSitemap(stream, list, maxBytes, "sitemapindex", "sitemap");
}

bool ReadSitemapURLs(std::istream& stream, std::vector<std::string>* list, std::size_t maxBytes) {
    return ReadSitemap(stream, list, maxBytes, "urlset", "url");
}

bool ReadSitemapIndexFile(const std::string& fileName, std::vector<std::string>* list, std::size_t maxBytes) {
    return ReadSitemapFile(fileName, list, maxBytes, true);
}

bool ReadSitemapURLsFile(const std::string& fileName, std::vector<std::string>* list, std::size_t maxBytes) {
    return ReadSitemapFile(fileName, list, maxBytes, false);
}

}  // namespace kes
