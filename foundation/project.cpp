/*
 * Manages projects, their site identity, icons and crawl counters, and the record of pages taken
 * out by unfinished work. SetURL derives the host, default name and site key from the address, and
 * the list's searches and parent links compare those derived values. Icons pass a header check
 * before they are stored in a project or copied into the list's image table, where each project
 * refers to its entry by index. TCutWork keeps a row just as long as its URL is in the current
 * work or among the offered pages, so the methods that change those two lists prune the rows
 * afterwards.
 */
#include "foundation/project.h"

#include <algorithm>
#include <cctype>

#include "foundation/curl_http.h"
#include "foundation/favicon_fetch.h"
#include "foundation/url_functions.h"

namespace kes {

namespace {
// Stays pmNone until SetCurrentProjectMode is called, so LinksSetMode is false at startup. Atomic,
// so that it can be read while another thread sets it.
std::atomic<TProjectMode> g_currentMode{pmNone};

}  // namespace

bool LinksSetMode() {
    return g_currentMode.load() == pmLinksSet;
}
TProjectMode CurrentProjectMode() {
    return g_currentMode.load();
}
void SetCurrentProjectMode(TProjectMode m) {
    g_currentMode.store(m);
}

bool IsUsablePNG(const std::vector<unsigned char>& d) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes is the signature (8) plus a whole IHDR chunk: length 4, type 4, data 13, checksum
    // 4. It makes the fixed offsets below valid. The checksum and pixel data are not examined.
    if (d.size() < 33 || !std::equal(sig, sig + 8, d.begin())) return false;
    if (!std::equal(d.begin() + 12, d.begin() + 16, "IHDR")) return false;
    // PNG stores numbers with the high byte first: 00 00 01 00 is 256. Width starts at byte 16,
    // height at byte 20.
    auto be32 = [&](std::size_t o) {
        return (std::uint32_t(d[o]) << 24) | (std::uint32_t(d[o + 1]) << 16) |
               (std::uint32_t(d[o + 2]) << 8) | d[o + 3];
    };
    std::uint32_t w = be32(16), h = be32(20);
    return w > 0 && h > 0 && !(w == 1 && h == 1);
}

bool IsUsableIcon(const std::vector<unsigned char>& d) {
    if (IsUsablePNG(d)) return true;
    // An ICO file: reserved 0, type 1, at least one image whose entry fits in the data.
    if (d.size() < 22 || d[0] != 0 || d[1] != 0 || d[2] != 1 || d[3] != 0) return false;
    // ICO numbers have the low byte first. The header takes 6 bytes and each directory entry 16,
    // so two images need at least 38 bytes. The image data behind the entries is not examined.
    const unsigned count = d[4] | (d[5] << 8);
    return count > 0 && d.size() >= 6 + 16u * count;
}

void TCutWork::Begin(TCutKind kind, std::vector<std::string> urls, TStart start,
                     std::map<std::string, TCutRow> rows) {
    Kind = kind;
    URLs = std::move(urls);
    Start = start;
    // The rows of pages brought back, or of work taken back, go; the new ones take the place of
    // what was kept of their pages.
    const std::unordered_set<std::string> offered(Offered.begin(), Offered.end());
    // Runs before the new rows go in, as their URLs need not be among the offered ones and would
    // be erased too.
    std::erase_if(rows_, [&](const auto& e) { return !offered.contains(e.first); });
    for (auto& [url, row] : rows) rows_.insert_or_assign(url, std::move(row));
    // Relies on URLs having been set above: a row passed in for a URL that is neither in the work
    // nor offered is dropped here.
    DropRowsOfNone();
}

const TCutRow* TCutWork::Row(const std::string& url) const {
    const auto it = rows_.find(url);
    return it == rows_.end() ? nullptr : &it->second;
}

void TCutWork::TakeStoredRows(std::map<std::string, TCutRow> rows) {
    rows_ = std::move(rows);
    DropRowsOfNone();
}

// Rows without an ID, or with one of zero or below, contribute nothing.
std::unordered_set<std::int32_t> TCutWork::KeptIDs() const {
    std::unordered_set<std::int32_t> ids;
    for (const auto& [url, row] : rows_)
        if (row.ID && *row.ID > 0) ids.insert(*row.ID);
    return ids;
}

std::map<std::string, std::int32_t> TCutWork::OfferedIDs() const {
    std::map<std::string, std::int32_t> ids;
    for (const std::string& url : Offered)
        if (const TCutRow* row = Row(url); row && row->ID && *row->ID > 0) ids.emplace(url, *row->ID);
    return ids;
}

void TCutWork::Leave(const std::string& url, const TCutRow& row) {
    if (url.empty()) return;
    // What is kept of the page stands: the URL takes the left link's row only when nothing is.
    if (row.Source || row.Image) rows_.try_emplace(url, TCutRow{.Source = row.Source, .Image = row.Image});
    // May add a URL that is already listed; End filters duplicates when it rebuilds the list.
    // Being listed also keeps the row above from being pruned by EndWork.
    Offered.push_back(url);
}

void TCutWork::EndWork() {
    Kind = ckNone;
    // Cleared before pruning, so the rows of the work's pages survive only where the page is
    // offered. End therefore assigns Offered before it calls this method.
    URLs.clear();
    DropRowsOfNone();
}

void TCutWork::DropRowsOfNone() {
    // The views point into the strings of Offered and URLs, so neither list may change while this
    // set is in use.
    std::unordered_set<std::string_view> named(Offered.begin(), Offered.end());
    named.insert(URLs.begin(), URLs.end());
    std::erase_if(rows_, [&](const auto& e) { return !named.contains(e.first); });
}

TThreadPoolMetrics& TThreadPoolMetrics::operator=(const TThreadPoolMetrics& o) {
    // Atomics cannot be copied as a whole, so each counter is loaded and stored by itself. A copy
    // made while workers count may mix values from different moments. A new counter has to be
    // added here, as the copy constructor uses this operator too.
    AnchorsCount = o.AnchorsCount.load();
    SelfLinksCount = o.SelfLinksCount.load();
    NodesListCount = o.NodesListCount.load();
    PagesCount = o.PagesCount.load();
    PagesTotalPushed = o.PagesTotalPushed.load();
    PagesForLoadTime = o.PagesForLoadTime.load();
    PagesHTMLPagesDone = o.PagesHTMLPagesDone.load();
    PagesQued = o.PagesQued.load();
    PagesDone = o.PagesDone.load();
    PrevPagesDone = o.PrevPagesDone.load();
    ElapsedTimeSec = o.ElapsedTimeSec.load();
    NoIndexNotListed = o.NoIndexNotListed.load();
    LastPageID = o.LastPageID.load();
    return *this;
}

void TThreadPoolMetrics::Clear() {
    // Resets part of the counters: PagesCount, PagesTotalPushed, PrevPagesDone, ElapsedTimeSec and
    // the link and node counts keep their values.
    PagesForLoadTime = 0;
    PagesHTMLPagesDone = 0;
    PagesQued = 0;
    PagesDone = 0;
    NoIndexNotListed = 0;
    LastPageID = 0;
}

TProject::TProject() = default;

namespace {
// The port when it is not the default one of the URL's scheme, else 0.
int NonDefaultPort(TProtocol proto, int port) {
    if (port == 0) return 0;
    // Any protocol other than pHTTPS is measured against 80: https with 443 gives 0, https with
    // 8443 gives 8443, and http with 443 keeps 443.
    const int standard = proto == pHTTPS ? 443 : 80;
    return port == standard ? 0 : port;
}
}  // namespace

std::string SiteKeyOfURL(const std::string& AURL) {
    TProtocol proto;
    std::string host, path;
    int port = 0;
    const int kind = ParseURL(AURL, proto, host, port, path);
    // Text that does not parse as an absolute or host-only URL is identified by its host alone,
    // without a port.
    if (kind != kURLAbsolute && kind != kURLHostOnly) return RemoveWWW(ExtractHost(AURL));
    return HostWithPort(RemoveWWW(host), NonDefaultPort(proto, port));
}

void TProject::SetURL(const std::string& AURL) {
    // The fields below are all computed from the address, so it must be changed through here, or
    // searches would compare a stale site key.
    url_ = AURL;
    isDomain_ = IsRootURL(AURL);
    defaultName_ = GenerateName(AURL);
    domainNoWWW_ = RemoveWWW(ExtractHost(AURL));
    siteKey_ = SiteKeyOfURL(AURL);
}

std::string TProject::GenerateName(const std::string& AURL) {
    TProtocol proto;
    std::string host, path;
    int port = 0;
    int kind = ParseURL(AURL, proto, host, port, path);
    // An address without a recognisable host serves as its own name.
    if ((kind != kURLAbsolute && kind != kURLHostOnly) || host.empty()) return AURL;
    // Two sites on one host differ by their port, so their names do too.
    return HostWithPort(RemoveWWW(host), NonDefaultPort(proto, port));
}

std::string TProject::Domain() const {
    return ExtractHost(url_);
}

namespace {

// The value of one attribute in a tag's text (without the brackets); empty when absent.
std::string TagAttribute(std::string_view tag, std::string_view name) {
    // Walks the tag one attribute at a time and returns the first match. Keys are lowered before
    // comparing, so the name asked for must be in lower case. An attribute without a value gives
    // the same empty result as a missing one.
    std::size_t i = 0;
    while (i < tag.size()) {
        while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) ++i;
        const std::size_t start = i;
        while (i < tag.size() && tag[i] != '=' && !std::isspace(static_cast<unsigned char>(tag[i])) &&
               tag[i] != '/')
            ++i;
        std::string key(tag.substr(start, i - start));
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        std::string value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char q = tag[i++];
                const std::size_t end = tag.find(q, i);
                // A quoted value runs to the same kind of quote, so it may hold spaces or the
                // other kind. Without a closing quote the rest of the tag is taken.
                value = std::string(tag.substr(i, end == std::string_view::npos ? tag.npos : end - i));
                i = end == std::string_view::npos ? tag.size() : end + 1;
            } else {
                // An unquoted value ends at white space but not at a slash, so href=/img/a.png is
                // read whole.
                const std::size_t vs = i;
                while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
                value = std::string(tag.substr(vs, i - vs));
            }
        }
        if (key == name) return value;
        if (key.empty() && i == start) ++i;
    }
    return {};
}

}  // namespace

std::string FaviconLinkOfPage(std::string_view html, const std::string& pageURL) {
    // Only the first 512 KB are searched. Lowering works byte by byte and keeps the length, so
    // offsets found in this copy are also valid in html.
    std::string lower(html.substr(0, std::min<std::size_t>(html.size(), 512 * 1024)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t at = lower.find("<link"); at != std::string::npos; at = lower.find("<link", at + 5)) {
        const std::size_t end = lower.find('>', at);
        if (end == std::string::npos) break;
        const std::string_view tag = std::string_view(lower).substr(at + 5, end - at - 5);
        // The added spaces make the search match a whole word: "shortcut icon" is accepted,
        // "apple-touch-icon" is not.
        const std::string rel = " " + TagAttribute(tag, "rel") + " ";
        if (rel.find(" icon ") == std::string::npos) continue;
        // The address keeps its case: read it from the page as written.
        std::string href = TagAttribute(html.substr(at + 5, end - at - 5), "href");
        while (!href.empty() && std::isspace(static_cast<unsigned char>(href.back()))) href.pop_back();
        href.erase(0, std::min(href.size(), href.find_first_not_of(" \t\r\n")));
        // An empty or embedded data: address does not end the search; a later link tag may still
        // name an icon.
        if (!href.empty() && href.rfind("data:", 0) != 0) return ResolveRelativeURL(pageURL, href);
    }
    return {};
}

void TProject::UpdateFavicon(const std::string& serviceURL) {
    if (mode_ != pmRegular || ScanMode != smFullScan || url_.empty()) return;
    // An answer that is no picture (an error page served as the icon) changes nothing.
    auto fetch = [this](const std::string& url, bool wantIcon) -> std::string {
        try {
            TCURLHTTP client;
            client.ContentMode = ccmAlwaysLoad;
            client.HTTPGet(url);
            if (client.PageCode() != 200) return {};
            if (!wantIcon) return client.Content();
            std::vector<unsigned char> icon(client.Content().begin(), client.Content().end());
            if (!IsUsableIcon(icon)) return {};
            // Reached only after a 200 answer with a usable picture, so a failed attempt keeps the
            // old icon. The list's own copy changes when UpdateIcon is called.
            IconStream = std::move(icon);
            return "ok";
        } catch (...) {
            return {};
        }
    };
    if (!serviceURL.empty()) {
        fetch(serviceURL + "/favicon/" + IDNToASCII(Domain()), true);
        // With a service set, the site itself is not asked, even if the service gave no icon.
        return;
    }
    // Without a favicon service the site is asked.
    FetchSiteFavicon(*this);
}

std::string TProject::DisplayName() const {
    if (mode_ == pmLinksSet) return "NoName";
    return Alias.empty() ? defaultName_ : Alias;
}

std::string TProject::SiteFileName() const {
    if (siteKey_.empty()) return "noname";
    std::string out = siteKey_;
    std::replace(out.begin(), out.end(), ':', '_');
    return out;
}

std::string TProject::ExportName() const {
    return "export_" + SiteFileName();
}

void TProject::SetPageCount(std::int64_t v) {
    // Clamped before narrowing: 3000000000 becomes 2147483647 instead of a negative count, and -5
    // becomes 0.
    Metrics.PagesHTMLPagesDone = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
}

int TProject::ImageIndex() const {
    // Paused wins over marked for rescan. The numbers are the default entries of the list's
    // images; a project without either state uses its own entry, or -1 when it was given none.
    if (paused_) return 2;
    if (RescanMark) return 1;
    return imageIndex_;
}

void TProject::SetIsPaused(bool v) {
    bool was = paused_;
    restoredFromPause_ = false;
    if (v)
        paused_ = true;
    else {
        // True only when this call really ends a pause. Calling with false a second time clears
        // it, since the project was no longer paused.
        restoredFromPause_ = was;
        paused_ = false;
    }
}

std::string TProject::DBPagesTableName() const {
    return InMemory() ? std::string() : "pg" + std::to_string(ID);
}

// ---- TProjectList

TProject* TProjectList::Add(std::unique_ptr<TProject> projectValue) {
    // Must not be null. The pointer stays valid when the list shifts, because the vector moves the
    // owners and not the projects, but the indices of the other projects grow by one.
    TProject* p = projectValue.get();
    items_.insert(items_.begin(), std::move(projectValue));
    AddProjectIcon(*p);
    return p;
}

void TProjectList::SetDefaultImageCount(int n) {
    // Replaces the whole table, project icons included, so call it before projects are added:
    // indices already handed out would no longer match.
    images_.assign(static_cast<std::size_t>(std::max(n, 0)), TImage{});
    hasDefaults_ = n > 0;
}

void TProjectList::AddProjectIcon(TProject& p) {
    if (!hasDefaults_) return;
    // An unusable icon still gets an empty entry, so that UpdateIcon has a place to fill later.
    // With three defaults the first project gets index 3, the next 4. Delete leaves the table
    // alone, which keeps the other indices right.
    images_.push_back(IsUsableIcon(p.IconStream) ? p.IconStream : TImage{});
    p.SetOwnImageIndex(static_cast<int>(images_.size()) - 1);
}

void TProjectList::UpdateIcon(TProject& p) {
    if (p.IconStream.empty()) return;
    int i = p.OwnImageIndex();
    // Covers the -1 of a project added while there were no default images.
    if (i < 0 || i >= static_cast<int>(images_.size())) return;
    images_[i] = IsUsableIcon(p.IconStream) ? p.IconStream : TImage{};
}

void TProjectList::Delete(TProject* projectValue) {
    // Children are detached first, or their Parent would point to a destroyed project. The
    // caller's pointer is invalid after the erase.
    for (auto& p : items_)
        if (p->Parent == projectValue) p->Parent = nullptr;
    std::erase_if(items_, [&](const auto& p) { return p.get() == projectValue; });
}

void TProjectList::Clear() {
    items_.clear();
}

void TProjectList::FindParents() {
    for (auto& p : items_) {
        // A project that has a parent by its turn is not considered as a parent for others.
        if (p->Parent) continue;
        // The leading dot demands a label boundary: "blog.example.com" contains ".example.com",
        // while "myexample.com" does not.
        const std::string needle = "." + p->DomainNoWWW();
        if (p->DomainNoWWW().empty()) continue;
        // A sub-domain project belongs under a site on the same port only.
        const std::string port = p->SiteKey().substr(p->DomainNoWWW().size());
        for (auto& q : items_) {
            if (q.get() == p.get()) continue;
            // Cutting the host off the site key leaves the port part: "example.com:8080" gives
            // ":8080", and a default port gives an empty string.
            if (q->SiteKey().substr(q->DomainNoWWW().size()) != port) continue;
            auto pos = q->DomainNoWWW().find(needle);
            if (pos != std::string::npos && pos >= 1) q->Parent = p.get();
        }
    }
}

int TProjectList::Filter(const std::string& nameValue) {
    int n = 0;
    for (auto& p : items_) {
        // The match is case-sensitive. An empty text hides all projects and returns 0;
        // ClearFiltered is the way to show them again.
        p->Show = !nameValue.empty() && p->DisplayName().find(nameValue) != std::string::npos;
        n += p->Show;
    }
    return n;
}

void TProjectList::ClearFiltered() {
    for (auto& p : items_) p->Show = true;
}

int TProjectList::RescanCount() const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](auto& p) { return p->RescanMark; }));
}
int TProjectList::BatchExportCount() const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](auto& p) { return p->BatchExportMark; }));
}
void TProjectList::RemoveRescanMarks() {
    for (auto& p : items_) p->RescanMark = false;
}
void TProjectList::RemoveBatchExportMarks() {
    for (auto& p : items_) p->BatchExportMark = false;
}

TProject* TProjectList::ProjectByID(std::int64_t id) const {
    for (auto& p : items_)
        if (p->ID == id) return p.get();
    return nullptr;
}

TProject* TProjectList::FindByURL(const std::string& AURL) const {
    // The key holds no scheme, so http and https addresses on their default ports count as one
    // site. Add puts projects at the head, so of several matches the latest added is returned.
    const std::string site = SiteKeyOfURL(AURL);
    std::string path = ExtractPath(AURL);
    for (auto& p : items_)
        if (p->SiteKey() == site && ExtractPath(p->URL()) == path) return p.get();
    return nullptr;
}

TProject* TProjectList::FindByDomain(const std::string& AURL) const {
    const std::string site = SiteKeyOfURL(AURL);
    for (auto& p : items_)
        if (p->SiteKey() == site) return p.get();
    return nullptr;
}

int TProjectList::CountDomains(const std::string& domainValue) const {
    // Expects a host, not a URL. Ports are ignored here, unlike in FindByDomain, so projects on
    // example.com and example.com:8080 are counted together.
    std::string d = RemoveWWW(domainValue);
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [&](auto& p) { return p->DomainNoWWW() == d; }));
}

std::vector<std::string> TProjectList::DomainsToStrings() const {
    std::vector<std::string> out;
    for (auto& p : items_) out.push_back(p->DomainNoWWW());
    return out;
}

bool TProjectList::IsURLExists(const std::string& URL) const {
    auto strip = [](std::string s) {
        if (!s.empty() && s.back() == '/') s.pop_back();
        return s;
    };
    std::string u = strip(URL);
    for (auto& p : items_)
        if (strip(p->URL()) == u) return true;
    return false;
}

}  // namespace kes
