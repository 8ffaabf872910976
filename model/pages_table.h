#pragma once
// The pages table pg<ID>: one row per page record of any class; page_type says which class
// reads the row back. Rows are written through four prepared per-class INSERTs bound by
// position and read by column position, so older tables (fewer columns at the end) stay
// readable.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/progress.h"

namespace kes {

class TBase;
class TFastQuery;
class TFilteredPageList;
class TURIItemWithFlags;
class TProject;
class TURIItem;

enum TColIndex : std::uint8_t {
    pg_col_id,
    pg_col_url,
    pg_col_Code,
    pg_col_PageType,
    pg_col_StatusID,
    pg_col_ContentTypeID,
    pg_col_ServerID,
    pg_col_Title,
    pg_col_MetaDescription,
    pg_col_MetaKeywords,
    pg_col_MetaRobots,
    pg_col_MetaRobotsText,
    pg_col_H1,
    pg_col_H2,
    pg_col_H3,
    pg_col_H4,
    pg_col_H5,
    pg_col_H6,
    pg_col_Size,
    pg_col_WordCount,
    pg_col_LastModified,
    pg_col_RedirectURL,
    pg_col_TimeParse,
    pg_col_TimeResponse,
    pg_col_TimeLoad,
    pg_col_HashHTML,
    pg_col_ImgAlt,
    pg_col_ImgTitle,
    pg_col_InternalLink,
    pg_col_HrefLang,
    pg_col_HrefLangURL,
    pg_col_InternalLinks,
    pg_col_ExternalLinks,
    pg_col_Canonical,
    pg_col_NextURL,
    pg_col_PrevURL,
    pg_col_RefreshURL,
    pg_col_CharCount,
    pg_col_YNDX,
    pg_col_YNDX_DT,
    pg_col_AltMedia,
    pg_col_AltMediaURL,
    pg_col_PR,
    pg_col_PR_State,
    pg_col_Ext_State,
    pg_col_Inc_Int_Links,
    pg_col_Alt_Lng_Lnks,
    pg_col_Uniq,
    pg_col_Score,
    pg_col_SrcID,
    pg_col_Cd,
    pg_col_RbtLine,
};
inline constexpr int kPagesColumnCount = 52;
// Tables with fewer columns than this were written by versions this one cannot read.
inline constexpr int kPagesMinReadableColumns = 50;
using TColIndexArray = std::vector<TColIndex>;

std::vector<std::string> ColumnNamesOf(const TColIndexArray& cols);
// The CREATE TABLE statement of a pages table.
std::string PagesTableCreateSQL(const std::string& name);

// Per-class column lists, in parameter order.
const TColIndexArray& GetArrayOfFieldIndexes(std::uint8_t pageType);

std::string PagesTableNameByID(std::uint32_t AID);
// The issue bits a row keeps in ext_state: the marks of counts changed since the row was
// written belong to the running crawl and would make two crawls' rows differ.
std::int64_t StoredIssueBits(const TURIItemWithFlags& p);
void CreatePagesTable(TProject* projectValue, TBase& base);
void DropPagesTable(TProject* projectValue, TBase& base);
void DeletePageRow(TProject* projectValue, std::int32_t AID, TBase& base);

// Binds the four shared INSERT statements to pg<projectID>; 0 clears them.
void PrepareProjectInsertQueries(std::int32_t projectID, TBase& base);
bool InsertQueriesPrepared();
// The shared statement a page class inserts with (nullptr when not prepared).
TFastQuery* InsertQueryFor(std::uint8_t pageType);

// Inserts the record's row. The caller holds the database lock and its transaction. On
// failure the record keeps its code and status (the fetch result is not overwritten by a
// database error), loses SavedToDB, and the error text is returned in error; the statement
// is prepared again so the next insert can run.
bool DBInsert(TURIItem& pageValue, std::string* error = nullptr);
bool InsertPageRow(TProject* projectValue, TURIItem& pageValue, std::string* error = nullptr);

// Fills the record from the current row of a table read with SELECT * (columnCount: the
// table's column count). Raises on a row it cannot use.
void DBRead(TURIItem& pageValue, const TFastQuery& tableValue, int columnCount);
// One record from the current row, or nullptr when it cannot be read (error says why).
std::unique_ptr<TURIItem> ReadPageRow(const TFastQuery& tableValue, int columnCount,
                                      std::string* error = nullptr);

// Reads every row of the project's pages table, handing each record to add (which takes it
// over by moving from the pointer; a pointer left non-null is freed). Rows that cannot be read
// are skipped with a log line. Stops early when the model's ProjectLoadCancelled is raised.
// Returns the number of records handed over.
using TPageSink = std::function<void(std::unique_ptr<TURIItem>&)>;
std::int64_t LoadProjectPagesInto(TProject* projectValue, const TPageSink& add,
                                  const TProgressBarEvent& progress, TBase& base,
                                  const TLogMessageEvent& log = {});

// Reads the project's pages into the page store: each record is added with the home-page
// duplicate check. When the table has rows, the store's capacity is set to their count. A record
// the store refuses (a second copy of a URL) is freed. The store's write lock is taken for each batch of
// pages, so the caller must not hold it. Returns the number of records added to the store.
std::int64_t LoadProjectPages(TProject* projectValue, TFilteredPageList& listValue,
                              const TProgressBarEvent& progress, TBase& base,
                              const TLogMessageEvent& log = {});

}  // namespace kes
