#pragma once
// What the crawl extracted from a page beyond its row in the pages table: the results of the
// scraping rules and the content-search matches. They are kept per project in the table
// extracted<ID>, one row per page that has either, so that a reopened project shows them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kes {

class TBase;
class TFastQuery;
class TFilteredPageList;
class TProject;
class TScrapingReport;
class TURIItem;
struct TURLScrapingTaskInfo;

std::string ExtractedTableName(std::int64_t projectID);
// Creates the table when it is missing (databases written before it existed lack it).
void CreateExtractedTable(const TProject& project, TBase& base);
void DropExtractedTable(const TProject& project, TBase& base);
// Removes a page's row; a database without the table has nothing to remove.
void DeleteExtractedRow(const TProject& project, std::int32_t pageID, TBase& base);

// A scraping task record as JSON text and back; null for a text that is not such a record.
std::string ScrapTaskToJSON(const TURLScrapingTaskInfo& task);
std::unique_ptr<TURLScrapingTaskInfo> ScrapTaskFromJSON(std::string_view text);

// The page writer's part: one prepared statement on the project's table (created when missing).
class TExtractedWriter {
public:
    // Writes the results report holds for the pages (it outlives the writer).
    TExtractedWriter(const TProject& project, TBase& base, const TScrapingReport& report);
    ~TExtractedWriter();
    // Writes the row of an HTML page with scraping results or content-search matches; the
    // caller holds the database lock. False when the page has nothing to keep. Raises on a
    // database error.
    bool Write(const TURIItem& page);

private:
    std::unique_ptr<TFastQuery> insert_;
    const TScrapingReport& report_;
};

// Puts the stored rows back on the pages of the store: the scraping results into report
// (emptied first) and the content-search text onto the page. Rows of pages
// the store lacks are skipped. Creates the table when it is missing. Returns the rows applied.
int LoadExtracted(const TProject& project, TFilteredPageList& store, TScrapingReport& report, TBase& base,
                  const std::atomic<bool>* cancelled = nullptr);
// Counts the scraping columns of report again from the records of the pages the store holds,
// as LoadExtracted counts them: after an edit, the records of pages crawled again or removed
// stay in the report but no longer count. True when the counts changed.
bool RecountScrapingColumns(TFilteredPageList& store, TScrapingReport& report);

}  // namespace kes
