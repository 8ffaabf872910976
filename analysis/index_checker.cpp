/*
 * Asks search services whether pages are in their index and stores the answer on the page and in
 * the project database. The Queue functions select pages; TIndexChecker then starts a few workers
 * that share that queue. A worker takes a page, builds the provider's request, fetches it, lets
 * the matching reader turn the text into a TIndexAnswer, saves the state and pauses. The answer's
 * CanGo decides whether the worker asks again. The readers do no network or page access, so they
 * work on plain text alone.
 */
#include "analysis/index_checker.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string_view>

#include "analysis/job_thread.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "model/page_lists.h"
#include "platform/ascii.h"

namespace kes {

using json = nlohmann::json;

namespace {

// The reader kind must fit the format the service answers in. The first entry is also what
// IndexProviderOf returns for a mode not listed. PauseRandomMs must stay above zero, because the
// worker takes a remainder by it.
const TIndexProvider kProviders[] = {
    {idxYandex, "TYandexXMLThread", irYandexXML, 900, 500},
    {idxYD_Quorvin, "TQuorvinThread", irMakerJSON, 900, 300},
    {idxYD_SerpRiver, "TYandexSerpRiverXMLThread", irSerpJSON, 900, 500},
    {idxGL_SerpRiver, "TGoogleSerpRiverXMLThread", irSerpJSON, 900, 500},
    {idxYD_XMLProxy, "TXMLProxy", irYandexXML, 900, 500},
    {idxYD_XMLRiver, "TYandexXMLRiver", irYandexXML, 900, 500},
    {idxGL_XMLRiver, "TGoogleXMLRiver", irGoogleXML, 300, 500},
    {idxYD_XMLStock, "TYandexXMLStock", irYandexXML, 900, 500},
    {idxGL_XMLStock, "TGoogleXMLStock", irGoogleXML, 300, 500},
};

// A result equal to the key counts as a missing translation and is replaced by the fallback.
std::string LangOr(const char* key, const char* fallback) {
    std::string t = GetLangMsg(key);
    return t == key ? std::string(fallback) : t;
}

std::string ChkError(long long code, const std::string& text) {
    return FormatLangText(LangOr("nameIndexChkError", "Index check error %s: %s"),
                          {std::to_string(code), text});
}

// ---- XML (libxml2 without network, entity substitution or DTD loading)

struct TDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
// Frees the parser context but not the document, which xmlCtxtReadMemory hands to the caller; the
// tree therefore outlives the context.
struct TCtxtFree {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
using TXmlDoc = std::unique_ptr<xmlDoc, TDocFree>;

TXmlDoc ParseXml(const std::string& text, std::string& error) {
    static std::once_flag init;
    // Several workers may parse at the same moment, so the library is initialised exactly once,
    // before the first context.
    std::call_once(init, [] { xmlInitParser(); });
    // The parser takes the length as an int; a longer text is refused before the cast below could
    // cut it.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "answer too large";
        return nullptr;
    }
    std::unique_ptr<xmlParserCtxt, TCtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        error = "out of memory";
        return nullptr;
    }
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    TXmlDoc doc(
        xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr, options));
    if (!doc || !ctxt->wellFormed) {
        error = "not well-formed XML";
        // The message belongs to the context, so it is copied while ctxt still exists. libxml2
        // ends its messages with a line break, which is trimmed to keep the log entry on one line.
        if (const xmlError* e = xmlCtxtGetLastError(ctxt.get()); e && e->message) {
            std::string m = e->message;
            while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
            error += ": " + m;
        }
        return nullptr;
    }
    return doc;
}

bool IsElement(const xmlNode* n, std::string_view name) {
    return n && n->type == XML_ELEMENT_NODE && n->name &&
           std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

// Looks at direct children and returns the first match. A null parent gives null, so lookups can
// be chained, as in results/grouping, with one test at the end.
const xmlNode* Child(const xmlNode* parent, std::string_view name) {
    if (!parent) return nullptr;
    for (const xmlNode* c = parent->children; c; c = c->next)
        if (IsElement(c, name)) return c;
    return nullptr;
}

// Text and CDATA of the element and its descendants; entity references stay unexpanded.
void AppendText(const xmlNode* e, std::string& out) {
    for (const xmlNode* c = e->children; c; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            out += reinterpret_cast<const char*>(c->content);
        else if (c->type == XML_ELEMENT_NODE)
            AppendText(c, out);
    }
}

// Null gives an empty string. The casts to unsigned matter: where char is signed, UTF-8 bytes from
// 0x80 up would be negative and be trimmed as if they were blanks.
std::string Text(const xmlNode* e) {
    std::string s;
    if (e) AppendText(e, s);
    std::size_t b = 0, n = s.size();
    while (b < n && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (n > b && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
    return s.substr(b, n - b);
}

// The whole text must be a number: "15" is accepted, "15a" is not. std::stoll throws on text
// without digits and on overflow, and both become false. On false v may already be changed, so
// callers must not use it.
bool ParseInt(const std::string& t, long long& v) {
    if (t.empty()) return false;
    try {
        std::size_t used = 0;
        v = std::stoll(t, &used);
        return used == t.size();
    } catch (...) {
        return false;
    }
}

// The error element of an answer and its code: a "code" child or, as the services send it,
// a "code" attribute. False when there is no code.
bool ErrorCode(const xmlNode* error, std::string& codeText) {
    // A child element wins over the attribute when both are present.
    if (const xmlNode* c = Child(error, "code")) {
        codeText = Text(c);
        return true;
    }
    // libxml2 returns an allocated copy of the attribute, which has to be released with xmlFree
    // after it is copied.
    if (xmlChar* a = xmlGetNoNsProp(const_cast<xmlNode*>(error), reinterpret_cast<const xmlChar*>("code"))) {
        codeText = reinterpret_cast<const char*>(a);
        xmlFree(a);
        return true;
    }
    return false;
}

// Sorts service codes into three outcomes: a definite answer (15, not indexed, with no error
// text), a page to retry later, and a failure that also ends the worker's run (32 and 33). Code 55
// skips the page but leaves CanGo alone, so the next page is still asked.
TIndexAnswer FromErrorCode(const std::string& codeText, const std::string& errorText) {
    TIndexAnswer a;
    long long code = 0;
    // An unreadable code becomes a value that matches none of the cases below, and it is shown as
    // 0 in the message.
    if (!ParseInt(codeText, code)) code = LLONG_MIN;
    if (code == 15) {
        a.Result = ndxNotIndexed;
    } else if (code == 32 || code == 33) {
        a.Result = ndxSkipped;
        a.ErrorText = ChkError(code, errorText);
        a.CanGo = false;
    } else if (code == 55) {
        a.Result = ndxSkipped;
        a.ErrorText = ChkError(code, errorText);
    } else {
        a.Result = ndxSkippedError;
        a.ErrorText = ChkError(code == LLONG_MIN ? 0 : code, errorText);
    }
    return a;
}

// Loads the answer and finds yandexsearch/response; null (and the answer set) when missing.
const xmlNode* LoadResponse(const std::string& text, TXmlDoc& doc, TIndexAnswer& a) {
    // The returned node lies inside doc, so the caller must keep doc alive while it reads nodes.
    // Text that does not parse sets the unknown state and a message; a different root or an absent
    // response element leaves the answer as the caller made it.
    std::string error;
    doc = ParseXml(text, error);
    if (!doc) {
        a.Result = ndxNA;
        a.ErrorText = ChkError(0, error);
        return nullptr;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!IsElement(root, "yandexsearch")) return nullptr;
    return Child(root, "response");
}

// The pointer refers into o and is valid no longer than o itself. A value that is not an object
// has no members and gives null, so callers can pass array items unchecked.
const json* Member(const json& o, const char* name) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(name);
    return it == o.end() ? nullptr : &*it;
}

// Services may send a number as text: both 15 and "15" give 15. Fractions are cut towards zero,
// and a value of another kind or a text that is not a whole number gives dflt.
long long IntMember(const json& o, const char* name, long long dflt) {
    const json* v = Member(o, name);
    if (!v) return dflt;
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number_unsigned())
        return static_cast<long long>(std::min<std::uint64_t>(v->get<std::uint64_t>(), LLONG_MAX));
    if (v->is_number_float()) return static_cast<long long>(v->get<double>());
    if (v->is_string()) {
        long long n = 0;
        if (ParseInt(v->get<std::string>(), n)) return n;
    }
    return dflt;
}

// Numbers are not converted: a member that is not a string reads as empty, just like an absent
// one.
std::string StrMember(const json& o, const char* name) {
    const json* v = Member(o, name);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Only scheme, host and path: the query of a request link holds the user's key.
std::string LoggableURL(const std::string& url) {
    return CutQuery(url);
}

}  // namespace

// The reference points into the static table, so it stays valid for the whole run.
const TIndexProvider& IndexProviderOf(TIndexCheckerMode mode) {
    for (const auto& p : kProviders)
        if (p.Mode == mode) return p;
    return kProviders[0];
}

std::string IndexURLCompare(const std::string& pageURL) {
    return RemoveWWW(CutProtocol(pageURL));
}

// Both sides of a comparison must go through this function, because its result is a key for
// comparing and not an address to request. An empty result means there is no host, and the readers
// treat that as no match.
std::string IndexComparableURL(std::string_view url) {
    const std::size_t b = url.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const std::size_t e = url.find_last_not_of(" \t\r\n");
    const std::string rest = CutProtocol(CutAnchor(url.substr(b, e - b + 1)));
    // Without a path or query find_first_of returns npos, and std::min turns that into the full
    // length.
    const std::size_t hostEnd = std::min(rest.find_first_of("/?"), rest.size());
    // Host names compare without regard to case and to a leading "www."; the path and query
    // are compared unescaped, since a service may list "%D0%BA" where the crawl holds the letter.
    std::string r = RemoveWWW(LowerAscii(std::string_view(rest).substr(0, hostEnd)));
    if (r.empty()) return {};
    const std::string tail = DecodeHexInURL(std::string_view(rest).substr(hostEnd));
    // A query directly after the host gets the slash as well: "site.test?x=1" is compared as
    // "site.test/?x=1".
    if (tail.empty() || tail.front() == '?') r += '/';  // "site.test" is the page "site.test/"
    return r + tail;
}

// The link must already contain a query, since every form is appended with "&". The Yandex
// services are asked with "url:" or a url parameter, the Google ones with "site:", whose results
// may be other pages and so need the comparison in their readers.
std::string BuildIndexRequestURL(TIndexCheckerMode mode, const std::string& link,
                                 const std::string& pageURL) {
    const std::string u = URLEncodeAnsi(pageURL);
    switch (mode) {
        case idxYD_Quorvin:
            return link + "&url=" + u;
        case idxYD_SerpRiver:
            return link + "&system=yandex&query=url:" + u + "&output_format=json";
        case idxGL_SerpRiver:
            return link + "&system=google&domain=com&query=site:" + u +
                   "&result_cnt=10&hl=en&gl=US&location=Texas,United%20States&device=desktop";
        case idxYD_XMLProxy:
            return link + "&system=yandex&query=url:" + u;
        case idxGL_XMLRiver:
        case idxGL_XMLStock:
            return link + "&query=site:" + u;
        default:
            return link + "&query=url:" + u;
    }
}

std::string PrepareMultiURLRequest(const std::string& url) {
    const std::string u = IndexURLCompare(url);
    return "url:" + u + " | url:www." + u;
}

// Up to 3 queued pages use one worker, 4 to 10 use two, and 11 or more use four.
int IndexCheckThreadCount(int queued) {
    return queued < 4 ? 1 : queued <= 10 ? 2 : 4;
}

double IndexCheckProgress(int done, int total) {
    if (total <= 0) return 0.0;
    // Hundredths rounded half up, in integers so that 995 of 1000 is exactly 1.00.
    const long long hundredths = (static_cast<long long>(done) * 200 + total) / (2LL * total);
    double p = static_cast<double>(hundredths) / 100.0;
    // Rounding may reach 1.00 too early, as 995 of 1000 does; 0.98 is returned instead, so that
    // 1.00 means every page is done.
    if (hundredths >= 100 && done < total) p = 0.98;
    return p;
}

// No address is compared, as the request names the page itself. The error is examined before
// "found", because code 15 is how a page outside the index is reported. An error element without a
// code does not decide anything, and the "found" test follows.
TIndexAnswer ReadYandexXMLAnswer(const std::string& text) {
    TIndexAnswer a;
    // Declared in the reader so that the tree lives until the last node has been read.
    TXmlDoc doc;
    const xmlNode* response = LoadResponse(text, doc, a);
    if (!response) return a;
    const xmlNode* error = Child(response, "error");
    std::string code;
    if (error && ErrorCode(error, code)) return FromErrorCode(code, Text(error));
    a.Result = Child(response, "found") ? ndxIndexed : ndxNA;
    return a;
}

// The page counts as indexed when any doc of any group has its address, whatever its position. An
// error element without a code, or an answer without results/grouping, returns the answer
// unchanged instead of claiming that the page is not indexed.
TIndexAnswer ReadGoogleXMLAnswer(const std::string& text, const std::string& urlCompare) {
    TIndexAnswer a;
    TXmlDoc doc;
    const xmlNode* response = LoadResponse(text, doc, a);
    if (!response) return a;
    if (const xmlNode* error = Child(response, "error")) {
        std::string code;
        if (ErrorCode(error, code)) return FromErrorCode(code, Text(error));
        return a;
    }
    const xmlNode* grouping = Child(Child(response, "results"), "grouping");
    if (!grouping) return a;
    a.Result = ndxNotIndexed;
    const std::string page = IndexComparableURL(urlCompare);
    if (page.empty()) return a;
    for (const xmlNode* g = grouping->children; g; g = g->next) {
        if (!IsElement(g, "group")) continue;
        for (const xmlNode* d = g->children; d; d = d->next) {
            if (!IsElement(d, "doc")) continue;
            // A doc without a url element gives an empty key here, which cannot equal page, known
            // to be non-empty.
            if (IndexComparableURL(Text(Child(d, "url"))) == page) {
                a.Result = ndxIndexed;
                return a;
            }
        }
    }
    return a;
}

TIndexAnswer ReadSerpJSONAnswer(const std::string& text, const std::string& urlCompare) {
    TIndexAnswer a;
    // With exceptions switched off, bad JSON gives a discarded value, which is tested before any
    // member is read.
    const json js = json::parse(text, nullptr, false);
    const json* body = js.is_discarded() ? nullptr : Member(js, "json");
    const json* meta = body && body->is_object() ? Member(*body, "search_metadata") : nullptr;
    if (!meta || !meta->is_object()) {
        a.Result = ndxSkippedError;
        a.ErrorText = "JSON Format Error";
        return a;
    }
    const std::string status = StrMember(*meta, "status");
    if (status == "error") {
        const long long code = IntMember(*meta, "error_code", 0);
        // The description is read from the top level of the answer, whereas status and code come
        // from search_metadata inside "json".
        const std::string des = StrMember(js, "error_des");
        // Codes 100 to 103 end the worker's run; a code not listed here affects this page alone.
        if (code == 100 || code == 101) {
            a.Result = ndxSkippedError;
            a.ErrorText = "Invalid API Key";
            a.CanGo = false;
        } else if (code == 102 || code == 103) {
            a.Result = ndxSkipped;
            a.ErrorText = ChkError(code, des);
            a.CanGo = false;
        } else if (code == 302) {
            a.Result = ndxNotIndexed;
            a.ErrorText = ChkError(code, des);
            a.CanGo = false;
        } else {
            a.Result = ndxSkippedError;
            a.ErrorText = ChkError(code, des);
        }
        return a;
    }
    // A status other than "success" or "error" is no verdict, so the answer goes back unchanged.
    if (status != "success") return a;
    const json* res = Member(*body, "res");
    if (!res || !res->is_array()) {
        a.Result = ndxSkippedError;
        a.ErrorText = "JSON Format Error";
        return a;
    }
    a.Result = ndxNotIndexed;
    const std::string page = IndexComparableURL(urlCompare);
    for (const json& item : *res) {
        // Just the first item at position 1 is compared, and the loop ends there: the page found
        // at position 2 stays not indexed. An item without a usable position reads as 0 and is
        // passed over.
        if (IntMember(item, "position", 0) != 1) continue;
        if (!page.empty() && IndexComparableURL(StrMember(item, "link")) == page) a.Result = ndxIndexed;
        break;
    }
    return a;
}

// The service sends a verdict and not a result list, so no address is compared: 0 means indexed,
// 15 not indexed, and 55 skips the page without a message. Code 302 also skips it but ends the
// worker's run.
TIndexAnswer ReadMakerJSONAnswer(const std::string& text) {
    TIndexAnswer a;
    const json js = json::parse(text, nullptr, false);
    const json empty = json::object();
    const json& o = js.is_discarded() || !js.is_object() ? empty : js;
    const long long code = IntMember(o, "error", 0);
    if (code == 0) {
        a.Result = ndxIndexed;
    } else if (code == 15) {
        a.Result = ndxNotIndexed;
    } else if (code == 55) {
        a.Result = ndxSkipped;
    } else if (code == 302) {
        a.Result = ndxSkipped;
        a.ErrorText = ChkError(code, StrMember(o, "error_des"));
        a.CanGo = false;
    } else {
        a.Result = ndxSkippedError;
        a.ErrorText = ChkError(code, StrMember(o, "error_des"));
    }
    return a;
}

TIndexAnswer ReadIndexAnswer(TIndexReaderKind kind, const std::string& text, const std::string& urlCompare) {
    switch (kind) {
        case irGoogleXML:
            return ReadGoogleXMLAnswer(text, urlCompare);
        case irSerpJSON:
            return ReadSerpJSONAnswer(text, urlCompare);
        case irMakerJSON:
            return ReadMakerJSONAnswer(text);
        // The Yandex XML reader is the default and takes no address to compare.
        default:
            return ReadYandexXMLAnswer(text);
    }
}

// Results are reset for all HTML pages in items, but just those in view are queued. Pages hidden
// by a filter therefore lose their old result without getting a new one.
int QueueIndexCheckAll(const TSimplePagesList& items, const TSimplePagesList& view, TIndexCheckQueue& queue) {
    queue.Clear();
    for (TURIHTML* h : items.HTMLItems()) h->ResetIndexing();
    int n = 0;
    for (TURIHTML* h : view.HTMLItems()) {
        queue.Enqueue(h);
        ++n;
    }
    return n;
}

int QueueIndexCheckSkipped(const TSimplePagesList& view, TIndexCheckQueue& queue) {
    queue.Clear();
    int n = 0;
    for (TURIHTML* h : view.HTMLItems()) {
        const TPageIndexing s = h->Indexing();
        // Retries pages without a verdict; those known to be indexed or not indexed keep their
        // result.
        if (s != ndxNA && s != ndxSkipped && s != ndxSkippedError) continue;
        h->ResetIndexing();
        queue.Enqueue(h);
        ++n;
    }
    return n;
}

// Unlike the two functions above, this one does not reset the pages, so an old result stays until
// the new check overwrites it.
int QueueIndexCheckPages(const std::vector<TURIItem*>& rows, TIndexCheckQueue& queue) {
    queue.Clear();
    int n = 0;
    for (TURIItem* p : rows) {
        // The type test is what makes the static_cast below valid; null rows are skipped with it.
        if (!p || p->GetPageType() != ptHTML) continue;
        queue.Enqueue(static_cast<TURIHTML*>(p));
        ++n;
    }
    return n;
}

// Counts days, with the time of day as the fraction: the Unix epoch is 25569.0 and noon of that
// day 25569.5. The offset shifts this to local time; if localtime_r fails, the value stays in UTC.
double NowAsDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    long offset = 0;
    if (localtime_r(&now, &local)) offset = local.tm_gmtoff;
    return static_cast<double>(now + offset) / 86400.0 + 25569.0;
}

// ---------------------------------------------------------------- checker

TIndexChecker::TIndexChecker(TIndexCheckQueue& queue, TBase* base)
    : TProcessingPool(ProcessingThreadClassOf<TIndexCheckingThread>()),
      Queue(queue),
      Base(base ? *base : GlobalBase()) {
    // Every worker starts at once; each paces itself after its pages.
    FirstThreadLead = std::chrono::milliseconds(0);
    // Read once here; CheckIndex clamps it when a worker creates its client.
    RequestTimeout = ConfigSnapshot()->RequestTimeout();
}

TIndexChecker::~TIndexChecker() {
    // Workers use Queue, Base and other members of this object, so they must have ended before
    // those are destroyed.
    JoinWorkers();
}

// Fill the queue first, because its size at this moment sets the number of workers. Without
// checker data nothing is started or changed.
bool TIndexChecker::Start() {
    if (!HasCheckerData) return false;
    // curl's global set-up has to be finished before any worker thread creates a client.
    CurlGlobalInit();
    pagesDone_ = 0;
    AddThreads(IndexCheckThreadCount(static_cast<int>(Queue.Count())));
    TProcessingPool::Start();
    return true;
}

// ---------------------------------------------------------------- worker

TIndexCheckingThread::TIndexCheckingThread() = default;
TIndexCheckingThread::~TIndexCheckingThread() = default;

void TIndexCheckingThread::Log(TMessageLvl lvl, const std::string& msg) {
    DoSyncLogMessage(lvl, "", msg);
}

void TIndexCheckingThread::Execute() {
    if (!Project) return;
    auto& ck = Checker();
    const std::string title = GetLangMsg("CheckingIndex");
    const std::string caption = ck.CheckerData.Caption();
    const TIndexProvider& provider = IndexProviderOf(ck.CheckerData.Mode);
    std::unique_ptr<TFastQuery> update;
    // For an in-memory project, or without a table name, update stays null and results live just
    // in the page objects.
    if (!Project->InMemory()) {
        const std::string table = Project->DBPagesTableName();
        if (!table.empty()) {
            try {
                update = std::make_unique<TFastQuery>(
                    "UPDATE " + table + " SET yndx_indexed=:YI, yndx_index_date=:YI_DT WHERE (id=:ID)",
                    ck.Base);
            } catch (const std::exception& e) {
                LastError = e.what();
                return;
            }
        }
    }
    std::mt19937 rng{std::random_device{}()};
    canGo_ = true;
    while (!Terminated() && canGo_) {
        TURIHTML* page = nullptr;
        // Another worker may have taken the last page since the previous test, so an empty queue
        // is a normal end.
        if (!ck.Queue.TryDequeue(page) || !page) break;
        const std::string url = page->URL();
        DoSyncLogMessage(Lvl_Info, title + " \xC2\xAB" + caption + "\xC2\xBB", "URL: " + url);
        try {
            page->SetIndexing(CheckIndex(url));
        } catch (const std::exception& e) {
            // The page keeps its unknown state; the run goes on with the next one.
            DoSyncLogMessage(Lvl_Error, title + " \xC2\xAB" + caption + "\xC2\xBB",
                             "URL: " + url + ": " + e.what());
        }
        // The date is stored even when the check failed; it tells when the page was last tried,
        // not when it was last answered.
        page->Rare().IndexingCheckDate = NowAsDateTime();
        ck.IncPagesDone();
        ck.IncItemsProcessed();
        if (update) {
            try {
                // Workers share one database, so binding and executing happen under one lock.
                TBaseLock lock(ck.Base);
                update->BindInt("YI", static_cast<int>(page->Indexing()))
                    .BindDouble("YI_DT", page->Rare().IndexingCheckDate)
                    .BindInt("ID", page->ID);
                update->ExecSQL();
            } catch (const std::exception& e) {
                // The page keeps its values in memory; this worker ends.
                LastError = e.what();
                return;
            }
        }
        // Tested after saving, so the page that stopped the run is still stored, and no pause
        // follows the last page.
        if (!canGo_ || ck.Queue.Count() == 0) break;
        // An override of 0 means no pause, a negative one means none is set. With PauseMs 900 and
        // PauseRandomMs 500 the wait is 900 to 1399 ms, so workers that started together drift
        // apart.
        const int pause =
            ck.PauseOverrideMs >= 0
                ? ck.PauseOverrideMs
                : provider.PauseMs + static_cast<int>(rng() % static_cast<unsigned>(provider.PauseRandomMs));
        InterruptibleSleep(pause, [this] { return Terminated(); });
    }
}

TPageIndexing TIndexCheckingThread::CheckIndex(const std::string& pageURL) {
    auto& ck = Checker();
    // Created on the first page and kept for the following ones.
    if (!client_) {
        client_ = std::make_unique<TCURLHTTP>(nullptr, cookNone);
        client_->ContentMode = ccmAlwaysLoad;
        // A configured 0 becomes 1 second, and 3600 is the upper bound.
        client_->SetTimeout(std::clamp(ck.RequestTimeout, 1, 3600));
        client_->AbortCheck = [this] { return Terminated(); };
    }
    const std::string request = BuildIndexRequestURL(ck.CheckerData.Mode, ck.CheckerData.XMLLink, pageURL);
    const std::string compare = IndexURLCompare(pageURL);
    try {
        // The returned object is held until the try block ends, so it covers the whole request.
        auto proxy = ApplyRandomProxy(*client_);
        client_->HTTPGet(request);
        const int code = client_->PageCode();
        if (code == 200) {
            TIndexAnswer a =
                ReadIndexAnswer(IndexProviderOf(ck.CheckerData.Mode).Reader, client_->Content(), compare);
            // Logged even when CanGo stays true, as an error may concern a single page.
            if (!a.ErrorText.empty()) Log(Lvl_Error, a.ErrorText);
            canGo_ = a.CanGo;
            return a.Result;
        }
        Log(Lvl_Error, ChkError(code, "Server code"));
        // Any status other than 200 ends this worker's run after the current page.
        canGo_ = false;
        return ndxNA;
    } catch (const EProxyError& e) {
        canGo_ = false;
        Log(Lvl_Error, e.what());
        return ndxNA;
    } catch (const ECurlError& e) {
        canGo_ = false;
        // Stopped by the user: no error to tell.
        if (Terminated()) return ndxNA;
        const std::string shown = LoggableURL(request);
        std::string msg;
        // These are libcurl result codes: 3 malformed URL, 6 host not resolved, 7 connection
        // failed, 28 timed out.
        switch (e.Code()) {
            case 3:
                msg = FormatLangText(LangOr("ErrInvalidURL", "Invalid URL: %s"), {shown});
                break;
            case 6:
                msg = FormatLangText(LangOr("CantResolveHost", "Could not resolve the host of %s"), {shown});
                break;
            case 7:
                msg = FormatLangText(LangOr("CouldntConnect", "Could not connect to %s"), {shown});
                break;
            case 28:
                msg = "Timeout: " + shown;
                break;
            default:
                msg = e.what();
                break;
        }
        Log(Lvl_Error, msg);
        return ndxNA;
    } catch (const std::exception& e) {
        canGo_ = false;
        Log(Lvl_Error, e.what());
        return ndxNA;
    }
}

}  // namespace kes
