#pragma once
// The `projects` table: one row per stored project, its upgrade from older layouts, and the
// project's cookies kept in the row between crawls. In-memory and links-set projects never
// have a row. Errors raise EDatabaseError; several-statement operations are all-or-nothing.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/project.h"

namespace kes {

class TBase;
class TConfig;
class TProjectList;

// Adds the columns and tables older layouts lack (each only when missing, so nothing reruns)
// and, for a database older than the current version, stores the general settings with the
// version in row 0 of `config`.
void UpgradeProjectsTable(TBase& base, TConfig& cfg);

struct TLoadProjectsResult {
    int Loaded = 0;
    int Dropped = 0;      // rows that could not be read
    std::string Message;  // why rows were dropped, for the log
};
TLoadProjectsResult LoadProjects(TProjectList& list, TConfig& cfg, TBase& base);

void SaveProject(TProject& project, TBase& base);
void SetProjectWrt(const TProject* project, TBase& base);
// Stores the project's Cut in its row (the column is NULL when no work is under way and nothing
// is offered). Raises on a database error.
void SaveProjectCut(const TProject& project, TBase& base);
// The same for a copy of a project's Cut, on any thread (projectID 0: nothing is stored).
void WriteProjectCut(std::int64_t projectID, const TCutWork& cut, TBase& base);
// Sets the project's Cut for work that is about to take pages out of it or add to it, with what
// is kept of its pages (rows), without storing it.
void BeginProjectCut(TProject& project, TCutKind kind, std::vector<std::string> urls, std::int64_t rowsHeld,
                     std::int32_t firstNewID, std::map<std::string, TCutRow> rows = {});
// Gives the project a cookie file with a unique owner-only name in dir when it has none.
const std::filesystem::path& EnsureCookiesFile(TProject& project, const std::filesystem::path& dir);
// Stores the cookie file in the row; the file is removed only after the row was written.
void SaveProjectCookies(TProject& project, TBase& base);
bool ExportProjectCookies(const TProject& project, const std::filesystem::path& file, TBase& base);
// Replaces the project's cookie file with the stored cookies (the old file stays when reading
// them fails); without stored cookies the file is removed and the result is false.
bool RestoreProjectCookies(TProject& project, const std::filesystem::path& dir, TBase& base);
void DeleteProject(TProject& project, TBase& base);

std::string ProjectCountersJSON(const TProject& project);

}  // namespace kes
