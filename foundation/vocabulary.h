#pragma once
// A set of texts that page records refer to by index (status lines, content types, server
// names...). Workers add texts concurrently while views read them: reads share the lock,
// adds take it alone. Lookup is hashed. Stored vocabularies keep one table per project:
// <prefix><project ID> (id, ndx, value).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/locked_object.h"

namespace kes {

class TBase;
class TProject;

class TThreadSafeVocabulary : public TLockedObject {
public:
    explicit TThreadSafeVocabulary(std::string prefixValue = {}) : prefix_(std::move(prefixValue)) {}

    // -1 for an empty text; otherwise the index of the text, added when new.
    int AddString(const std::string& str);
    // Empty for an index outside 0..Count-1.
    std::string GetString(int indexValue);
    int Count();
    void Clear();
    // Index of the text, -1 when absent. Callers hold the read lock.
    int IndexOf(const std::string& str) const;

    TProject* Project = nullptr;  // not owned
    const std::string& Prefix() const { return prefix_; }
    // Empty without a prefix or a stored project.
    std::string TableName() const;

    // Database side, under the caller's database lock. ResetTable, DBWrite and DBLoad run
    // while no crawl runs; DBWriteNew may run at any time.
    void ResetTable(TBase& base);
    void DBWrite(TBase& base);
    // Appends the texts added since the table was last written or read, so rows written
    // meanwhile never refer to a text the database lacks. The table must exist.
    void DBWriteNew(TBase& base);
    void DBLoad(TBase& base);
    void DeleteDBTable(std::int64_t projectID, TBase& base);
    void DeleteDBTable(TBase& base);

private:
    std::string prefix_;
    std::vector<std::string> items_;
    std::unordered_map<std::string, int> index_;
    // How many leading texts the table holds; guarded by the database lock (and this lock for
    // reading, or written alone while it is held for writing).
    std::size_t stored_ = 0;
};

}  // namespace kes
