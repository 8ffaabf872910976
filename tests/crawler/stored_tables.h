#pragma once
// Every table a crawl leaves for its project, row by row, in a form two crawls of one site
// compare by: the IDs the crawl order gives (page IDs, vocabulary indexes, row numbers) are
// replaced by what they name, and the columns that measure time are left out.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/base.h"
#include "model/link_graph.h"
#include "model/link_recount.h"

namespace kes::test {

// Table kind ("pg", "lnk", "nd", "status", ...) -> its rows as lines.
using StoredTables = std::map<std::string, std::multiset<std::string>>;

// A kept noindex page's line (URL, the IDs of the pages linking to it, its links) with the IDs
// given as the URLs they name, in order: the IDs depend on the order pages were crawled in.
inline std::string NoIndexLineByURL(const std::string& line,
                                    const std::map<std::int64_t, std::string>& urlOf) {
    TNoIndexPages read;
    read.Load({line});
    std::string out;
    for (const auto& [url, page] : read.Snapshot()) {
        std::set<std::string> sources;
        for (const std::int32_t id : page.Sources) {
            const auto it = urlOf.find(id);
            sources.insert(it == urlOf.end() ? "#" + std::to_string(id) : it->second);
        }
        out = url + " from";
        for (const std::string& u : sources) out += " " + u;
        out += " links";
        for (const auto& [target, canonical] : page.Targets) out += (canonical ? " c" : " l") + target;
    }
    return out.empty() ? line : out;
}

// How a pages row's source (src_id) reads when compared by what it names: the exact page
// depends on which of the pages linking the row was crawled first.
inline const char* kNoSource = "none";
inline const char* kLinkingSource = "a page linking it";
inline const char* kNotLinkingSource = "a page not linking it";
inline const char* kDeadSource = "no page";

// What ReadStoredTables adds to its plain comparison.
struct StoredTablesOptions {
    // The graph rows' canonical and nofollow bits: state masked to them (the skeleton mark
    // depends on crawl order; these do not).
    bool graphLinkBits = false;
    // src_id as what it names (kNoSource ...), not left out.
    bool sourceByWhatItNames = false;
    // Columns left out besides the timings, row numbers and marks that depend on crawl order.
    std::set<std::string> alsoLeft;
};

// What a page's source ID names: none, a stored page whose links table rows name the URL
// (compressed, as the pages table keeps it), a stored page whose rows do not, or no page.
inline std::string SourceByWhatItNames(TBase& base, const std::string& projectID, std::int64_t sourceID,
                                       const std::string& compressedURL,
                                       const std::map<std::int64_t, std::string>& urlOf) {
    if (sourceID <= 0) return kNoSource;
    if (!urlOf.contains(sourceID)) return kDeadSource;
    // A link reaches the page also with a '#' part ('$' is the character after '#').
    TFastQuery q("SELECT 1 FROM lnk" + projectID +
                     " WHERE url_from_id=? AND (url_to=? OR (url_to>=? AND url_to<?)) LIMIT 1",
                 base);
    q.BindInt(0, sourceID)
        .BindText(1, compressedURL)
        .BindText(2, compressedURL + "#")
        .BindText(3, compressedURL + "$");
    q.Open();
    return q.Eof() ? kNotLinkingSource : kLinkingSource;
}

inline StoredTables ReadStoredTables(TBase& base, std::int64_t projectID,
                                     const StoredTablesOptions& options = {}) {
    const std::string id = std::to_string(projectID);
    TBaseLock lk(base);
    std::vector<std::string> tables;
    {
        TFastQuery q("SELECT name FROM sqlite_master WHERE type='table'", base);
        for (q.Open(); !q.Eof(); q.Next()) {
            const std::string name = q.AsText(0);
            if (name.size() <= id.size() || name.compare(name.size() - id.size(), id.size(), id) != 0)
                continue;
            const std::string kind = name.substr(0, name.size() - id.size());
            if (kind.empty() ||
                !std::all_of(kind.begin(), kind.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
                continue;
            tables.push_back(name);
        }
    }
    // What the order-dependent numbers name.
    std::map<std::int64_t, std::string> urlOf;
    {
        TFastQuery q("SELECT id, url FROM pg" + id, base);
        for (q.Open(); !q.Eof(); q.Next()) urlOf[q.AsInt(0)] = q.AsText(1);
    }
    // Each page's source by what it names.
    std::map<std::int64_t, std::string> sourceOf;
    if (options.sourceByWhatItNames) {
        std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> rows;
        TFastQuery q("SELECT id, url, src_id FROM pg" + id, base);
        for (q.Open(); !q.Eof(); q.Next())
            rows.emplace_back(q.AsInt(0), q.AsText(1), q.IsNull(2) ? -1 : q.AsInt(2));
        q.CloseQuery();
        for (const auto& [page, url, source] : rows)
            sourceOf[page] = SourceByWhatItNames(base, id, source, url, urlOf);
    }
    auto vocabulary = [&](const std::string& kind) {
        std::map<std::int64_t, std::string> out;
        if (!TableExists(kind + id, base)) return out;
        TFastQuery q("SELECT ndx, value FROM " + kind + id, base);
        for (q.Open(); !q.Eof(); q.Next()) out[q.AsInt(0)] = q.AsText(1);
        return out;
    };
    const std::map<std::string, std::map<std::int64_t, std::string>> vocabularyOf{
        {"status_id", vocabulary("status")},
        {"content_type_id", vocabulary("content")},
        {"server_id", vocabulary("server")}};
    const std::set<std::string> pageIDs{"page_id", "url_from_id", "inout_id"};
    // Timings; the row numbers and vocabulary indexes (what they name is compared instead); the
    // page that first led to a page and a graph row's skeleton state and target depth at the
    // moment it was written, which depend on which of two workers came first.
    const std::set<std::string> left{"time_parse", "time_response", "time_load", "ndx",
                                     "src_id",     "state",         "td_cd"};

    StoredTables out;
    for (const std::string& table : tables) {
        const std::string kind = table.substr(0, table.size() - id.size());
        TFastQuery q("SELECT * FROM " + table, base);
        q.Open();
        const std::vector<std::string> cols = q.FastFields();
        int idColumn = -1;
        for (int c = 0; c < static_cast<int>(cols.size()); ++c)
            if (cols[static_cast<std::size_t>(c)] == "id") idColumn = c;
        for (; !q.Eof(); q.Next()) {
            std::string line;
            for (int c = 0; c < static_cast<int>(cols.size()); ++c) {
                std::string col = cols[static_cast<std::size_t>(c)];
                for (char& ch : col) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (options.alsoLeft.contains(col)) continue;
                if (options.graphLinkBits && kind == "nd" && col == "state") {
                    line += "bits=" + std::to_string(q.AsInt(c) & (nlNoFollow | nlCanonical)) + " ";
                    continue;
                }
                if (options.sourceByWhatItNames && kind == "pg" && col == "src_id" && idColumn >= 0) {
                    line += "source=" + sourceOf[q.AsInt(idColumn)] + " ";
                    continue;
                }
                if (left.contains(col) || (col == "id" && kind != "extracted")) continue;
                std::string v = q.IsNull(c) ? std::string("NULL") : q.AsText(c);
                if (kind == "noindex" && col == "line") {
                    v = NoIndexLineByURL(v, urlOf);
                } else if (pageIDs.contains(col) && !q.IsNull(c)) {
                    auto it = urlOf.find(q.AsInt(c));
                    v = it == urlOf.end() ? "#" + v : it->second;
                } else if (auto voc = vocabularyOf.find(col); voc != vocabularyOf.end() && !q.IsNull(c)) {
                    auto it = voc->second.find(q.AsInt(c));
                    v = it == voc->second.end() ? "#" + v : it->second;
                }
                line += col + "=" + v + " ";
            }
            out[kind].insert(line);
        }
    }
    return out;
}

// The rows only one side has, for a failure message that names them.
inline std::string TablesDifference(const StoredTables& a, const StoredTables& b) {
    std::string out;
    std::set<std::string> kinds;
    for (const auto& [k, rows] : a) kinds.insert(k);
    for (const auto& [k, rows] : b) kinds.insert(k);
    for (const std::string& k : kinds) {
        static const std::multiset<std::string> none;
        const auto ia = a.find(k);
        const auto ib = b.find(k);
        const auto& ra = ia == a.end() ? none : ia->second;
        const auto& rb = ib == b.end() ? none : ib->second;
        std::vector<std::string> onlyA, onlyB;
        std::set_difference(ra.begin(), ra.end(), rb.begin(), rb.end(), std::back_inserter(onlyA));
        std::set_difference(rb.begin(), rb.end(), ra.begin(), ra.end(), std::back_inserter(onlyB));
        if (onlyA.empty() && onlyB.empty()) continue;
        out += "\n" + k + ": " + std::to_string(ra.size()) + " rows against " + std::to_string(rb.size());
        // Rows of one first column (a page's URL) are told by the columns that differ.
        auto fields = [](const std::string& l) {
            std::vector<std::string> f;
            for (std::size_t pos = 0; pos < l.size();) {
                std::size_t e = l.find(' ', pos);
                // A value may hold blanks: a field runs to the next " name=".
                while (e != std::string::npos && e + 1 < l.size() &&
                       l.find('=', e + 1) != std::string::npos && l.find(' ', e + 1) < l.find('=', e + 1))
                    e = l.find(' ', e + 1);
                f.push_back(l.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
                if (e == std::string::npos) break;
                pos = e + 1;
            }
            return f;
        };
        // Rows are paired by their first column only where it names one row on each side (a
        // page's row, not one of its links).
        std::map<std::string, int> hereOf;
        for (const auto& l : onlyA) ++hereOf[fields(l).front()];
        std::map<std::string, int> thereOf;
        for (const auto& l : onlyB) ++thereOf[fields(l).front()];
        std::multimap<std::string, std::vector<std::string>> there;
        for (const auto& l : onlyB) there.emplace(fields(l).front(), fields(l));
        int shown = 0;
        for (const auto& l : onlyA) {
            if (++shown > 12) break;
            const auto fa = fields(l);
            auto it = there.find(fa.front());
            if (it == there.end() || it->second.size() != fa.size() || hereOf[fa.front()] != 1 ||
                thereOf[fa.front()] != 1) {
                out += "\n  only here: " + l;
                continue;
            }
            out += "\n  " + fa.front() + ":";
            for (std::size_t i = 1; i < fa.size(); ++i)
                if (fa[i] != it->second[i]) out += " " + fa[i] + " (there " + it->second[i] + ")";
            there.erase(it);
        }
        for (const auto& [key, l] : there) {
            if (++shown > 24) break;
            std::string line;
            for (const std::string& f : l) line += f + " ";
            out += "\n  only there: " + (thereOf[key] == 1 && hereOf[key] == 0 ? key : line);
        }
    }
    return out;
}

}  // namespace kes::test
