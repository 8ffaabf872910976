// Throughput of the HTML tokenizer and of the crawler's full page extraction (charset,
// script cutting, token walk, links, headings, counts, digest) against libxml2's HTML parser
// over the same bytes.
// Corpus: every *.html under a folder (default: the git-doc pages that
// bench/prepare-corpus.sh installs) plus generated pages shaped like crawled sites.
//   html_parse_bench [corpus folder] [--seconds N] [--extraction-only] [--dump]
// --dump prints what the extraction found on every page instead of timing it, so two builds
// can be compared for identical results.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crawler/page_parser.h"
#include "foundation/config.h"
#include "html/html_charset.h"
#include "html/html_tokenizer.h"
#include "model/hashed_url.h"
#include "model/page_model.h"
#include "model/project_data.h"

namespace {

// Reads every .html file under dir into memory, so that no disk access falls into the measured
// time. A path that is not a folder gives an empty list, on which main prints its hint instead of
// figures.
std::vector<std::string> LoadCorpus(const std::string& dir) {
    std::vector<std::string> pages;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return pages;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
        // The extension is compared exactly: "a.htm" and "A.HTML" are passed over.
        if (!e.is_regular_file() || e.path().extension() != ".html") continue;
        // Binary mode keeps the bytes as they are on disk; detecting the charset is part of what
        // is measured.
        std::ifstream f(e.path(), std::ios::binary);
        std::ostringstream ss;
        ss << f.rdbuf();
        pages.push_back(ss.str());
    }
    return pages;
}

// Pages shaped like a shop or news site: a long head, navigation, text with references,
// scripts, images and many links.
std::vector<std::string> GeneratePages(int count) {
    // Two of the words are not plain ASCII, so the texts, the titles and some link addresses
    // contain multi-byte UTF-8.
    static const char* const kWords[] = {"crawler", "page", "price", "delivery", "garden", "über",
                                         "café",    "lamp", "table", "review",   "size",   "colour"};
    // The seed is constant, and the standard fixes the sequence of mt19937, so the random numbers
    // are the same in every run.
    std::mt19937 rng(42);
    auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
    std::vector<std::string> pages;
    for (int p = 0; p < count; ++p) {
        std::string h;
        // The title has a character reference in it, so reading it takes decoding and not just a
        // copy.
        h += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + word() +
             " &amp; " + word() + " | Shop</title>\n";
        h += "<meta name=\"description\" content=\"Buy " + word() + " and " + word() + " online\">\n";
        // The canonical address differs from page to page, while main has all pages parsed under
        // /p/1; so only page 1 names its own address here.
        h += "<link rel=\"canonical\" href=\"https://shop.example/p/" + std::to_string(p) + "\">\n";
        for (int i = 0; i < 6; ++i)
            h += "<link rel=\"stylesheet\" href=\"/css/s" + std::to_string(i) + ".css?v=3\">\n";
        // The body of the script and the ">" in the style rule are raw text, which a reader must
        // pass over without taking it for tags.
        h += "<script type=\"application/ld+json\">{\"@type\":\"Product\",\"name\":\"" + word() +
             "\"}</script>\n<style>.a{color:red}.b>p{margin:0}</style></head>\n<body class=\"page\">\n";
        h += "<nav><ul>";
        for (int i = 0; i < 40; ++i)
            h += "<li class=\"nav-item\"><a href=\"/c/" + word() + "/" + std::to_string(i) + "\" title=\"" +
                 word() + "\">" + word() + "</a></li>";
        h += "</ul></nav>\n<main><h1>" + word() + " " + word() + "</h1>\n";
        for (int s = 0; s < 12; ++s) {
            h += "<h2>" + word() + "</h2><p>";
            for (int w = 0; w < 60; ++w) {
                h += word();
                // Ends a sentence after every 13th word: w = 12, 25, 38 and 51, so four times in
                // the 60 words.
                h += (w % 13 == 12) ? ". " : " ";
                // True for w = 28 and w = 57, so each paragraph gets two bold words with
                // references before them.
                if (w % 29 == 28) h += "&nbsp;&mdash; <b>" + word() + "</b> ";
            }
            h += "<a href=\"/p/" + std::to_string(rng() % 10000) + "?ref=body&amp;x=1\">" + word() +
                 "</a></p>\n";
            h += "<img src=\"/img/" + std::to_string(rng() % 500) + ".jpg\" alt=\"" + word() +
                 "\" width=\"300\" height=\"200\" loading=\"lazy\">\n";
        }
        h += "<table>";
        for (int r = 0; r < 20; ++r)
            h += "<tr><td>" + word() + "</td><td>" + std::to_string(rng() % 1000) + " &euro;</td></tr>";
        // The "<b" and "c>d" in this script look like a tag to a reader that does not treat script
        // content as raw text.
        h += "</table></main>\n<script>window.dataLayer=[];if(a<b&&c>d){x()}</script>\n";
        h += "<footer><p>&copy; 2024 Shop</p></footer></body></html>\n";
        pages.push_back(std::move(h));
    }
    return pages;
}

// A write to a volatile cannot be left out, so the results of the measured work count as used and
// the compiler has to keep the work.
volatile std::size_t gSink;
bool gExtractionOnly = false;  // --extraction-only: for profiling the extraction alone
// Set by --dump. Report tests it first, so with both switches given it wins over
// --extraction-only.
bool gDump = false;

// Runs work over all pages until at least the given time has passed; MB/s.
double Measure(const std::vector<std::string>& pages, double seconds,
               const std::function<std::size_t(const std::string&)>& work) {
    std::size_t bytes = 0, sink = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    // The clock is read only after a full pass, so every page has the same weight and the last
    // pass always finishes. A corpus that takes 0.4 s, measured for 1.5 s, runs four times, and
    // the rate is worked out over the full 1.6 s.
    do {
        for (const std::string& p : pages) {
            sink += work(p);
            bytes += p.size();
        }
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    gSink = sink;
    return bytes / 1e6 / elapsed;
}

// Steps through the pieces without asking for a text or an attribute; the count is returned only
// to give Measure a result.
std::size_t TokenizeOnly(const std::string& page) {
    kes::THtmlTokenizer t(page);
    std::size_t n = 0;
    while (t.Next()) ++n;
    return n;
}

// What the page extraction asks of the reader: every text decoded, the link attributes
// looked up and decoded.
std::size_t TokenizeAndRead(std::string_view page) {
    kes::THtmlTokenizer t(page);
    // One string serves for all attributes, so its buffer can be used again instead of being
    // allocated for each.
    std::string value;
    std::size_t n = 0;
    while (t.Next()) {
        switch (t.Kind()) {
            case kes::THtmlTokenKind::tkText:
            case kes::THtmlTokenKind::tkTitleText:
                n += t.Text().size();
                break;
            case kes::THtmlTokenKind::tkStartTag:
            case kes::THtmlTokenKind::tkEmptyTag:
                switch (t.Element()) {
                    case kes::THtmlElement::heA:
                    case kes::THtmlElement::heLink:
                        t.GetAttribute("href", value);
                        n += value.size();
                        // Looked up for its cost alone; unlike href its length is not added. The
                        // same goes for the name of a meta tag below.
                        t.GetAttribute("rel", value);
                        break;
                    case kes::THtmlElement::heImg:
                    case kes::THtmlElement::heScript:
                        t.GetAttribute("src", value);
                        n += value.size();
                        break;
                    case kes::THtmlElement::heMeta:
                        t.GetAttribute("name", value);
                        t.GetAttribute("content", value);
                        n += value.size();
                        break;
                    default:
                        break;
                }
                break;
            default:
                break;
        }
    }
    return n;
}

// Adds charset detection and conversion to the reading above, so the difference between the two
// figures is their cost.
std::size_t CharsetAndRead(const std::string& page) {
    // The view returned by DecodeHtmlBody can point into this string, so it has to live until the
    // reading is done.
    std::string storage;
    const std::string_view text = kes::DecodeHtmlBody("text/html", page, storage);
    return TokenizeAndRead(text);
}

// Builds and frees a whole libxml2 tree for each page. The encoding is given as UTF-8, so libxml2
// does not have to find it out, and the options keep it going on broken markup, silent and off the
// network.
std::size_t LibxmlTree(const std::string& page) {
    htmlDocPtr doc =
        htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    const std::size_t ok = doc != nullptr;
    // Also right when parsing gave no document: xmlFreeDoc does nothing on null.
    xmlFreeDoc(doc);
    return ok;
}

// The lower bound for libxml2: the parser goes through the page, but with an empty handler it
// reports nothing and builds no tree. So there is only the context to free and no document.
std::size_t LibxmlSax(const std::string& page) {
    htmlSAXHandler sax{};  // no callbacks: the parser's tokenizing alone
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(page.data(), static_cast<int>(page.size()));
    if (!ctxt) return 0;
    htmlCtxtUseOptions(ctxt,
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    *ctxt->sax = sax;
    // Must follow the assignment, which has just zeroed this field along with the callbacks. The
    // value marks the handler as a SAX2 one.
    ctxt->sax->initialized = XML_SAX2_MAGIC;
    htmlParseDocument(ctxt);
    htmlFreeParserCtxt(ctxt);
    return 1;
}

// The crawler's extraction of one page, as a worker runs it after the fetch.
class TExtraction {
public:
    // Sets up one parser that is then used for all pages of a corpus, so its construction is not
    // part of the timing. The fields filled here are those that stay the same from page to page;
    // the content length is set before each parse.
    explicit TExtraction(const std::string& pageURL) : FURL(pageURL) {
        FParser = std::make_unique<kes::TPageParser>(kes::cookNone, "", std::make_shared<kes::TConfig>());
        FParser->SetProjectURL(kes::GetSiteRootURL(pageURL), kes::pmRegular);
        // The parser writes its links into this object's own list through a plain pointer. The
        // object therefore has to stay where it is: after a move the pointer would still lead to
        // the old list.
        FParser->Links = &FLinks;
        auto& d = FParser->MutablePageData();
        d.Code = 200;
        d.ContentType = "text/html";
        d.PageType = 1;
    }
    // Parses one page and prints its digest, counts, headings, raw anchors and links in a fixed
    // layout, so that the output of two builds can be compared line by line.
    void Dump(const std::string& page) {
        FLinks.Clear();
        FParser->RawAnchors.clear();
        FParser->MutablePageData().ContentLen = static_cast<std::int64_t>(page.size());
        FParser->ParseHTMLContent(FURL, page);
        auto parsed = FParser->TakeParsedPage();
        const auto& md5 = FParser->MD5Digest();
        // A page without a digest prints "-" in its place. Errors are a bit set and so appear in
        // hexadecimal.
        std::printf("page md5=%s words=%d chars=%d errors=%llx title=[%s] canonical=[%s]\n",
                    md5 ? kes::MD5Hex(*md5).c_str() : "-", static_cast<int>(parsed->WordCount),
                    static_cast<int>(parsed->CharCount),
                    static_cast<unsigned long long>(parsed->OnPageErrors()), FParser->Title.Value().c_str(),
                    parsed->Canonical().c_str());
        // The array counts from 0 and heading levels from 1: index 0 is printed as h1.
        for (std::size_t n = 0; n < FParser->HArray().size(); ++n)
            for (const auto& h : FParser->HArray()[n]) std::printf(" h%zu [%s]\n", n + 1, h.c_str());
        for (const auto& a : FParser->RawAnchors) std::printf(" raw [%s]\n", a.c_str());
        // The five flags are printed as digits without gaps, in the order of the arguments: 10000
        // is a link with only IsNoFollow set.
        for (const auto& l : FLinks.Items())
            std::printf(" link %d [%s] [%s] [%s] [%s] [%s] %d%d%d%d%d\n", static_cast<int>(l.LinkType),
                        l.URL.c_str(), l.Anchor.c_str(), l.Alt.c_str(), l.Title.c_str(), l.Hreflang.c_str(),
                        l.IsNoFollow, l.IsLinkFromHEAD, l.IsInImgSrc, l.IsCoded, l.IsCanonical);
    }
    std::size_t operator()(const std::string& page) {
        // The parser and the list outlive the page, so without clearing they would carry the links
        // of all earlier pages, and both the memory and the returned count would grow with every
        // pass.
        FLinks.Clear();
        // What Parse clears at the start of every page; the worker takes them each time.
        FParser->RawAnchors.clear();
        FParser->SelfLinks.Clear();
        FParser->MutablePageData().ContentLen = static_cast<std::int64_t>(page.size());
        FParser->ParseHTMLContent(FURL, page);
        auto parsed = FParser->TakeParsedPage();
        // Links plus words: a number that depends on the parse, for Measure to add up.
        return static_cast<std::size_t>(FLinks.Count() + parsed->WordCount);
    }

private:
    std::string FURL;
    // Declared before the parser and so destroyed after it: the list is still there while the
    // parser that points at it goes away.
    kes::TParsedLinkList FLinks;
    std::unique_ptr<kes::TPageParser> FParser;
};

// Prints the size of a corpus and then one of three things: the dump, the extraction's speed
// alone, or all figures with their ratios to libxml2. All pages are parsed as if they had come
// from pageURL.
void Report(const char* corpusName, const std::vector<std::string>& pages, double seconds,
            const std::string& pageURL) {
    std::size_t bytes = 0;
    for (const auto& p : pages) bytes += p.size();
    std::printf("\n%s: %zu pages, %.2f MB\n", corpusName, pages.size(), bytes / 1e6);
    if (gDump) {
        TExtraction extraction(pageURL);
        for (const auto& p : pages) extraction.Dump(p);
        return;
    }
    if (gExtractionOnly) {
        TExtraction extraction(pageURL);
        std::printf("  %-52s %9.1f MB/s\n", "full page extraction (TPageParser)",
                    Measure(pages, seconds, [&](const std::string& p) { return extraction(p); }));
        return;
    }
    // The first four figures go from the least work to the most, so each step down in speed shows
    // what the added work costs.
    const double tok = Measure(pages, seconds, TokenizeOnly);
    const double read = Measure(pages, seconds, [](const std::string& p) { return TokenizeAndRead(p); });
    const double full = Measure(pages, seconds, CharsetAndRead);
    TExtraction extraction(pageURL);
    const double extract = Measure(pages, seconds, [&](const std::string& p) { return extraction(p); });
    const double tree = Measure(pages, seconds, LibxmlTree);
    const double sax = Measure(pages, seconds, LibxmlSax);
    std::printf("  %-52s %9.1f MB/s\n", "tokenizer: pieces only", tok);
    std::printf("  %-52s %9.1f MB/s\n", "tokenizer: texts decoded + link attributes", read);
    std::printf("  %-52s %9.1f MB/s\n", "charset detection + the above", full);
    std::printf("  %-52s %9.1f MB/s\n", "full page extraction (TPageParser)", extract);
    std::printf("  %-52s %9.1f MB/s\n", "libxml2 htmlReadMemory (parse + tree)", tree);
    std::printf("  %-52s %9.1f MB/s\n", "libxml2 HTML parser, no SAX callbacks", sax);
    // Ratios of speeds: 300 MB/s against 100 MB/s prints as 3.0x, and a value below 1 means that
    // libxml2 was faster.
    std::printf("  tokenizer (texts + attributes) / libxml2 parse: %.1fx; / libxml2 no callbacks: %.1fx\n",
                read / tree, read / sax);
    std::printf("  full extraction / libxml2 parse: %.1fx; / libxml2 no callbacks: %.1fx\n", extract / tree,
                extract / sax);
}

}  // namespace

int main(int argc, char** argv) {
    // Used when no folder is given. If several are given, the last one counts.
    std::string dir = "/usr/share/doc/git-doc";
    double seconds = 1.5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--extraction-only")
            gExtractionOnly = true;
        else if (a == "--dump")
            gDump = true;
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            dir = a;
    }
    // Done once, before any measuring, so that libxml2's global setup does not fall into its first
    // figure. The matching cleanup stands after the last report.
    xmlInitParser();
    kes::TPageModel::Options modelOptions;
    modelOptions.startMetaDataPusher = false;
    kes::TProjectData model(modelOptions);
    std::printf("HTML parse benchmark (each figure: at least %.1f s of work)\n", seconds);
    const std::vector<std::string> real = LoadCorpus(dir);
    // A missing corpus does not end the run: the generated pages are still measured, and the exit
    // code stays 0.
    if (real.empty())
        std::printf("\nNo pages under %s: run bench/prepare-corpus.sh first.\n", dir.c_str());
    else {
        // The domain is the host of the page address passed to Report, here and for the generated
        // pages below; change the two together.
        model.SetCurrentProjectDomain("git-doc.test", false);
        Report(("real pages (" + dir + ")").c_str(), real, seconds, "https://git-doc.test/docs/git-log.html");
    }
    model.SetCurrentProjectDomain("shop.example", false);
    Report("generated pages", GeneratePages(300), seconds, "https://shop.example/p/1");
    xmlCleanupParser();
    return 0;
}
