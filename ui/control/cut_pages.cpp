#include "ui/control/cut_pages.h"

#include <unordered_set>

#include "foundation/base.h"
#include "foundation/include_exclude.h"
#include "foundation/lang_msg.h"
#include "foundation/locked_object.h"
#include "foundation/number_format.h"
#include "foundation/url_functions.h"
#include "model/hashed_url.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_store.h"
#include "ui/control/controller_texts.h"

namespace kes {

namespace {

// Counts in the log lines grouped as every other count the user reads ("32,491").
std::string CountText(std::size_t n) {
    return FormatCount(static_cast<std::int64_t>(n));
}

}  // namespace

std::int64_t DropRowsOfMissingPages(const TProject& project, TBase& base) {
    const std::string pages = project.DBPagesTableName();
    if (project.InMemory() || pages.empty()) return 0;
    TBaseLock lk(base);
    if (!TableExists(pages, base)) return 0;
    const std::string held = "(SELECT id FROM " + QuoteIdent(pages) + ")";
    std::int64_t dropped = 0;
    TTransaction t(base);
    const std::string nodes = NodesTableName(&project);
    if (TableExists(nodes, base)) {
        TFastQuery q("DELETE FROM " + QuoteIdent(nodes) + " WHERE page_id NOT IN " + held +
                         " OR inout_id NOT IN " + held,
                     base);
        q.ExecSQL();
        TFastQuery n("SELECT changes()", base);
        n.Open();
        dropped = n.Eof() ? 0 : n.AsInt(0);
    }
    const std::string links = LinksTableName(&project);
    if (TableExists(links, base))
        base.ExecSQLChecked("DELETE FROM " + QuoteIdent(links) + " WHERE url_from_id NOT IN " + held);
    t.Commit();
    return dropped;
}

std::vector<std::string> URLsNotHeld(TFilteredPageList& store, const std::vector<std::string>& urls) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    TReadLock r(store);
    for (const std::string& u : urls) {
        if (u.empty() || !seen.insert(u).second) continue;
        if (!store.FindInItems(THashedURL::CompressURL(u), true)) out.push_back(u);
    }
    return out;
}

std::vector<std::string> MergeURLs(std::vector<std::string> list, const std::vector<std::string>& more) {
    std::unordered_set<std::string> seen(list.begin(), list.end());
    for (const std::string& u : more)
        if (seen.insert(u).second) list.push_back(u);
    return list;
}

std::vector<std::string> StartLineURLs(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& l : lines) {
        const std::string t = Trim(l);
        if (t.empty()) continue;
        // As the crawl's pool takes a start line.
        std::string url = RebuildURL(t);
        if (IsRootURL(url)) url = RemoveTrailingSlash(url);
        if (seen.insert(url).second) out.push_back(std::move(url));
    }
    return out;
}

std::string ResolveCutWork(TProject& project, TFilteredPageList& store) {
    std::string line;
    const std::vector<std::string> missing = URLsNotHeld(store, project.CutURLs);
    const std::string chosen = CountText(project.CutURLs.size());
    if (project.Cut == ckRescan) {
        line = FillPattern(
            FillPattern(FillPattern(GetLangMsg("nameCutRescan"), chosen), CountText(missing.size())),
            project.DisplayName());
        project.CutPages = MergeURLs(std::move(project.CutPages), missing);
    } else if (project.Cut == ckDelete) {
        line = FillPattern(FillPattern(FillPattern(GetLangMsg("nameCutDelete"), chosen),
                                       CountText(project.CutURLs.size() - missing.size())),
                           project.DisplayName());
    } else if (project.Cut == ckAppend) {
        line = FillPattern(
            FillPattern(FillPattern(GetLangMsg("nameCutAppend"), chosen), CountText(missing.size())),
            project.DisplayName());
        project.CutPages = MergeURLs(std::move(project.CutPages), missing);
    }
    // Pages brought back since (an append, a rescan) are no longer offered.
    project.CutPages = URLsNotHeld(store, project.CutPages);
    project.Cut = ckNone;
    project.CutURLs.clear();
    return line;
}

std::string CutPagesOfferLine(const TProject& project) {
    if (project.CutPages.empty()) return {};
    return FillPattern(FillPattern(GetLangMsg("nameCutPagesOffered"), CountText(project.CutPages.size())),
                       project.DisplayName());
}

}  // namespace kes
