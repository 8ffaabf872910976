#pragma once
// Row operations of the `config` table (one row per project; row 0 belongs to the whole
// database) and opening the project database with its schema. Values are always bound.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kes {

class TBase;

void CreateConfigTable(TBase& base);
std::optional<std::string> LoadProjectConfig(std::int64_t projectID, TBase& base);
std::optional<std::string> LoadGlobalConfig(TBase& base);
void DeleteProjectConfig(std::int64_t projectID, TBase& base);
// Replaces the project's row (row 0 for projectID 0) in one step: the old row stays when the
// new one cannot be written.
void SaveProjectConfig(std::int64_t projectID, const std::string& data, TBase& base);
void SaveGlobalConfig(const std::string& data, TBase& base);

// A new database file (owner-only) with the global tables and the current version row.
void CreateDefaultDatabase(const std::filesystem::path& fileValue, TBase& base);
// Opens the file, creating it with the schema on first start; global tables that are missing
// from an existing file are added.
void OpenOrCreateDatabase(const std::filesystem::path& fileValue, TBase& base);

}  // namespace kes
