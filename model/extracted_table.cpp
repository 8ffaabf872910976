/*
 * Stores what scraping and custom search found on HTML pages in one table per project, a row per
 * page ID, and brings it back on load. TExtractedWriter turns a page's scraping task into JSON and
 * its search match into text. LoadExtracted reverses this: tasks go into the TScrapingReport, the
 * page's rare data keeps the index they got there, and the search text goes into the rare data
 * itself. The functions that create, drop, delete from or load the table do nothing to it for
 * projects in memory or without a positive ID.
 */
#include "model/extracted_table.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "foundation/project.h"
#include "foundation/scraping_engine.h"
#include "model/filter_rules.h"
#include "model/page_store.h"
#include "model/task_items.h"
#include "model/uri_item.h"

namespace kes {

using json = nlohmann::json;

std::string ExtractedTableName(std::int64_t projectID) {
    return "extracted" + std::to_string(projectID);
}

void CreateExtractedTable(const TProject& project, TBase& base) {
    if (project.InMemory() || project.ID <= 0) return;
    base.ExecSQLChecked("CREATE TABLE IF NOT EXISTS " + ExtractedTableName(project.ID) +
                        " (page_id INTEGER PRIMARY KEY NOT NULL, scrap TEXT, search TEXT)");
}

void DropExtractedTable(const TProject& project, TBase& base) {
    if (project.InMemory() || project.ID <= 0) return;
    base.DropTable(ExtractedTableName(project.ID));
}

void DeleteExtractedRow(const TProject& project, std::int32_t pageID, TBase& base) {
    if (project.InMemory() || project.ID <= 0) return;
    const std::string name = ExtractedTableName(project.ID);
    TBaseLock lk(base);
    // A project may have no table yet, and a DELETE naming a missing table would fail.
    if (!TableExists(name, base)) return;
    TFastQuery q("DELETE FROM " + name + " WHERE (page_id=:ID)", base);
    q.BindInt(0, pageID);
    q.ExecSQL();
}

// The keys error, cut and message are written only when set, and ScrapTaskFromJSON takes their
// absence as the default. Rule 2 with the values a and b and no error becomes
// {"num":2,"values":["a","b"]}.
std::string ScrapTaskToJSON(const TURLScrapingTaskInfo& task) {
    json rules = json::array();
    for (int i = 0; i < task.RulesResult.Count(); ++i) {
        const TScrapRuleResult& r = task.RulesResult[i];
        json rule = {{"num", r.RuleNum}, {"values", r.RuleResult.Items()}};
        if (!r.Error.empty()) rule["error"] = r.Error;
        if (r.Cut) rule["cut"] = true;
        rules.push_back(std::move(rule));
    }
    json js = {{"result", static_cast<int>(task.TaskResult)},
               {"code", task.ErrorCode},
               {"total", task.RulesResult.TotalCount},
               {"rules", std::move(rules)}};
    if (!task.ErrorMessage.empty()) js["message"] = task.ErrorMessage;
    // Results are page text: a byte that is not UTF-8 must not make the row unwritable.
    return js.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Parses without throwing on malformed text: anything but a JSON object gives null, a missing or
// mistyped field takes its default, and a rule without an integer num is skipped while the others
// are kept.
std::unique_ptr<TURLScrapingTaskInfo> ScrapTaskFromJSON(std::string_view text) {
    const json js = json::parse(text, nullptr, false);
    if (js.is_discarded() || !js.is_object()) return nullptr;
    auto intOf = [&js](const char* key, int fallback) {
        auto it = js.find(key);
        return it != js.end() && it->is_number_integer() ? it->get<int>() : fallback;
    };
    auto task = std::make_unique<TURLScrapingTaskInfo>();
    task->TaskResult = static_cast<TURLTaskResult>(intOf("result", trUndefined));
    task->ErrorCode = intOf("code", 0);
    if (auto it = js.find("message"); it != js.end() && it->is_string())
        task->ErrorMessage = it->get<std::string>();
    int total = 0;
    if (auto it = js.find("rules"); it != js.end() && it->is_array()) {
        for (const json& r : *it) {
            if (!r.is_object()) continue;
            auto num = r.find("num");
            if (num == r.end() || !num->is_number_integer()) continue;
            auto rule = std::make_unique<TScrapRuleResult>();
            rule->RuleNum = num->get<int>();
            if (auto values = r.find("values"); values != r.end() && values->is_array())
                for (const json& v : *values)
                    if (v.is_string()) rule->RuleResult.AddResult(v.get<std::string>(), false);
            if (auto error = r.find("error"); error != r.end() && error->is_string())
                rule->Error = error->get<std::string>();
            // Must follow the reading of error: a cut flag counts only together with an error
            // text, so a rule with "cut":true and no error loads as not cut.
            if (auto c = r.find("cut"); c != r.end() && c->is_boolean())
                rule->Cut = c->get<bool>() && !rule->Error.empty();
            total += rule->RuleResult.Count();
            task->RulesResult.Add(std::move(rule));
        }
    }
    // The stored total wins; without one, the values read are counted instead, so rules holding 2
    // and 3 values give 5.
    task->RulesResult.TotalCount = intOf("total", total);
    return task;
}

// ---- writer -------------------------------------------------------------------------------

TExtractedWriter::TExtractedWriter(const TProject& project, TBase& base, const TScrapingReport& report)
    : report_(report) {
    // The table is created before the insert that names it, and that one statement then serves
    // every Write.
    TBaseLock lk(base);
    CreateExtractedTable(project, base);
    insert_ = std::make_unique<TFastQuery>("INSERT OR REPLACE INTO " + ExtractedTableName(project.ID) +
                                               " (page_id, scrap, search) VALUES (:ID, :SCRAP, :SEARCH)",
                                           base);
}

TExtractedWriter::~TExtractedWriter() = default;

// Returns false without touching the table when the page is not HTML, has a negative ID, or has
// neither a scraping task nor search text; a row already stored under its ID then stays as it was.
bool TExtractedWriter::Write(const TURIItem& page) {
    if (page.GetPageType() != ptHTML || page.ID < 0) return false;
    const THTMLRareData* rare = static_cast<const TURIHTML&>(page).RareData();
    if (!rare) return false;
    std::shared_ptr<const TURLScrapingTaskInfo> task =
        rare->ScraperDataIndex >= 0 ? report_.Get(rare->ScraperDataIndex) : nullptr;
    // A match that is empty() falls back on StoredText, the field LoadExtracted fills, so text
    // that came from the table can be saved again without its match details.
    std::string search;
    if (const TCustomSearchMatch* m = rare->MatchedCustomSearch.get())
        search = m->empty() ? m->StoredText : CustomSearchRules().ColumnText(*m);
    if (!task && search.empty()) return false;
    insert_->BindInt(0, page.ID);
    if (task)
        insert_->BindText(1, ScrapTaskToJSON(*task));
    else
        insert_->BindNull(1);
    // The statement is reused from page to page, so a missing half is bound as NULL explicitly;
    // LoadExtracted tests for that NULL.
    if (search.empty())
        insert_->BindNull(2);
    else
        insert_->BindText(2, search);
    insert_->ExecSQL();
    return true;
}

// ---- loading ------------------------------------------------------------------------------

int LoadExtracted(const TProject& project, TFilteredPageList& store, TScrapingReport& report, TBase& base,
                  const std::atomic<bool>* cancelled) {
    // Emptied before the early returns, so a project without a table does not keep the results
    // loaded for another.
    report.Clear();
    if (project.InMemory() || project.ID <= 0) return 0;
    const std::string name = ExtractedTableName(project.ID);
    struct TRow {
        TURIHTML* Page;
        std::unique_ptr<TURLScrapingTaskInfo> Task;
        std::string Search;
    };
    // Rows are gathered first and filed afterwards: the reading needs only the store's read lock,
    // and the highest rule number has to be known before the first task is added to the report.
    std::vector<TRow> rows;
    // Rule numbers count from 0, hence the + 1 below: a highest number of 4 gives 5 rules, and the
    // -1 left when no rule was read gives 0.
    int maxRule = -1;
    {
        TBaseLock lk(base);
        if (!TableExists(name, base)) {
            CreateExtractedTable(project, base);
            return 0;
        }
        TReadLock r(store);
        TFastQuery q("SELECT page_id, scrap, search FROM " + name + " ORDER BY page_id", base);
        for (q.Open(); !q.Eof(); q.Next()) {
            // Cancelling ends only the reading; the rows gathered so far are still filed and
            // counted in the result.
            if (cancelled && cancelled->load()) break;
            // A row whose page is not in the store, or is not HTML, is passed over but stays in
            // the table.
            TURIItem* item = store.ItemByID(static_cast<std::int32_t>(q.AsInt(0)));
            if (!item || item->GetPageType() != ptHTML) continue;
            TRow row{static_cast<TURIHTML*>(item), nullptr, {}};
            if (!q.IsNull(1)) row.Task = ScrapTaskFromJSON(q.AsText(1));
            if (!q.IsNull(2)) row.Search = q.AsText(2);
            if (row.Task)
                for (int i = 0; i < row.Task->RulesResult.Count(); ++i)
                    maxRule = std::max(maxRule, row.Task->RulesResult[i].RuleNum);
            if (row.Task || !row.Search.empty()) rows.push_back(std::move(row));
        }
    }
    // The grid makes as many columns per rule as the most results any page gave.
    report.SetRulesCount(std::min(maxRule + 1, kMaxCountedRules));
    // The page pointers in rows were taken under the read lock, which has been released since, so
    // no page may leave the store between the two locks.
    TWriteLock w(store);
    for (TRow& row : rows) {
        THTMLRareData& rare = row.Page->Rare();
        if (row.Task) rare.ScraperDataIndex = report.Add(std::move(row.Task));
        if (!row.Search.empty()) {
            auto m = std::make_unique<TCustomSearchMatch>();
            m->StoredText = std::move(row.Search);
            rare.MatchedCustomSearch = std::move(m);
        }
    }
    return static_cast<int>(rows.size());
}

// Hands the report the indices that pages in the store refer to, so results whose page is gone are
// not among them. The read lock covers only the collecting and is released before the report
// counts.
bool RecountScrapingColumns(TFilteredPageList& store, TScrapingReport& report) {
    // A project scraped by none of its crawls needs no pass over its pages.
    if (report.Count() == 0) return report.CountRuleResultsOf({});
    std::vector<std::int32_t> indices;
    {
        TReadLock r(store);
        store.Items().ForEach([&indices](TURIItem* p) {
            if (p->GetPageType() != ptHTML) return;
            const THTMLRareData* rare = static_cast<const TURIHTML*>(p)->RareData();
            if (rare && rare->ScraperDataIndex >= 0) indices.push_back(rare->ScraperDataIndex);
        });
    }
    return report.CountRuleResultsOf(indices);
}

}  // namespace kes
