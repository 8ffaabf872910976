#pragma once
// XPath 3.1 and XQuery 3.1 for the scraping rules that libxml2's XPath 1.0 cannot run: Saxon-HE
// in one long-lived Java process (html/java/KestrovaQueryServer.java; its frames are in
// html/xquery_protocol.h, the process in html/xquery_process.h), started when such a rule
// first needs it and started again when it dies. Many threads may ask at once; each request
// waits only for its own answer, and the process evaluates them in parallel.
//
// A page goes to the process as XML written from the same libxml2 tree the XPath 1.0 path
// queries. Elements a query finds come back as their positions in that tree, so the caller
// extracts them exactly as the XPath 1.0 path does.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace kes {

// Where the engine's parts are. Empty fields take the defaults: the first "java" on PATH,
// /usr/share/java/Saxon-HE.jar, and the helper beside the program (compiled jar, or its source
// for Java's source launcher).
struct TXQueryRuntime {
    std::string Java;
    std::string SaxonJar;
    std::string HelperJar;
    std::string HelperSource;
};
// Stops a running engine; the next rule that needs one starts it from these parts.
void SetXQueryRuntime(const TXQueryRuntime& runtime);
// The limit for one query on one page (default 10 s).
void SetXQueryTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds XQueryTimeLimit();

// Whether the runtime's parts are installed; otherwise why not, naming the packages.
bool XQueryEngineAvailable(std::string* reason = nullptr);
// How many engine processes this program has started, and the current one's id (0: none).
int XQueryEngineStarts();
int XQueryEnginePid();
// How many queries the current engine process is running (taken up by a query thread and not
// answered yet).
int XQueryEngineRunning();
// Ends the engine process (the next query starts a new one).
void StopXQueryEngine();

// One page as the engine sees it. Writing the XML waits for the first query.
class TXQueryPage {
public:
    explicit TXQueryPage(_xmlDoc* doc) : doc_(doc) {}
    ~TXQueryPage();
    TXQueryPage(const TXQueryPage&) = delete;
    TXQueryPage& operator=(const TXQueryPage&) = delete;

    // The element at a position the engine answered (0: the document); null when out of range.
    _xmlNode* Element(long long n) const;
    // False with the reason when the tree cannot be written as XML the engine takes.
    bool Export(std::string* error);
    const std::string& Xml() const { return xml_; }

private:
    friend struct TXQueryAccess;
    _xmlDoc* doc_;
    bool exported_ = false;
    std::string exportError_;
    std::string xml_;
    std::vector<_xmlNode*> elements_;
    std::uint64_t id_ = 0;        // the page's number in the engine
    std::uint64_t loadedIn_ = 0;  // the process it was sent to (0: none)
};

struct TXQueryReply {
    bool Ok = false;
    // Ok: the JSON array (with {"e":N} for the page's N-th element, {"x","i","t","a"} for an
    // element the query built); else why not.
    std::string Text;
    // The engine answered (Ok or an error in the query); false when it could not be started,
    // stopped or did not answer in time.
    bool Answered = false;
    // The query was stopped at its time limit (Text says so, in English).
    bool TimeLimit = false;
    // Ok, but the answer was cut at the engine's bound on an answer: Text holds what came
    // before it.
    bool Cut = false;
};

// "10 s", "2.5 s": a time limit as the reasons give it (without the unit: "10", "2.5").
std::string TimeLimitSeconds(std::chrono::milliseconds limit);

// kind: false for XPath 3.1, true for XQuery 3.1.
TXQueryReply XQueryCheck(bool xquery, std::string_view query);
TXQueryReply XQueryEvaluate(TXQueryPage& page, bool xquery, std::string_view query);

}  // namespace kes
