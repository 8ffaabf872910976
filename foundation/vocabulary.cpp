/*
 * Keeps texts in a vector whose positions are the indexes handed out, with a hash map leading from
 * a text back to its position. AddString extends both under the write lock, so they stay in step
 * for readers holding the read lock. The database methods copy the vector to the project's table
 * and back, and stored_ marks how many leading texts that table holds. Methods that get their
 * table from TableName leave the database alone when it returns an empty name.
 */
#include "foundation/vocabulary.h"

#include "foundation/base.h"
#include "foundation/project.h"

namespace kes {

int TThreadSafeVocabulary::IndexOf(const std::string& str) const {
    auto it = index_.find(str);
    return it == index_.end() ? -1 : it->second;
}

int TThreadSafeVocabulary::AddString(const std::string& str) {
    if (str.empty()) return -1;
    {
        // A text already present is found under the shared lock, so repeated adds do not hold up
        // readers. The block ends the read lock before the write lock is requested.
        TReadLock r(*this);
        int i = IndexOf(str);
        if (i >= 0) return i;
    }
    TWriteLock w(*this);
    int i = IndexOf(str);  // another thread may have added it meanwhile
    if (i >= 0) return i;
    i = static_cast<int>(items_.size());
    items_.push_back(str);
    index_.emplace(str, i);
    return i;
}

std::string TThreadSafeVocabulary::GetString(int index) {
    TReadLock r(*this);
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index] : std::string();
}

int TThreadSafeVocabulary::Count() {
    TReadLock r(*this);
    return static_cast<int>(items_.size());
}

void TThreadSafeVocabulary::Clear() {
    TWriteLock w(*this);
    items_.clear();
    index_.clear();
    stored_ = 0;
}

std::string TThreadSafeVocabulary::TableName() const {
    if (prefix_.empty() || !Project || Project->InMemory()) return {};
    return prefix_ + std::to_string(Project->ID);
}

void TThreadSafeVocabulary::ResetTable(TBase& base) {
    const std::string name = TableName();
    if (name.empty()) return;
    TSavepoint sp(base);
    base.ExecSQLChecked("DROP TABLE IF EXISTS " + QuoteIdent(name));
    base.ExecSQLChecked(
        "CREATE TABLE IF NOT EXISTS " + QuoteIdent(name) +
        " (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,ndx INTEGER NOT NULL,value TEXT)");
    sp.Release();
    TReadLock r(*this);
    stored_ = 0;
}

void TThreadSafeVocabulary::DBWrite(TBase& base) {
    const std::string name = TableName();
    if (name.empty()) return;
    TReadLock r(*this);
    if (items_.empty()) return;
    TSavepoint sp(base);
    TFastQuery q("INSERT INTO " + QuoteIdent(name) + " (ndx, value) VALUES (:NDX, :VAL)", base);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        q.BindInt(0, static_cast<std::int64_t>(i)).BindText(1, items_[i]);
        q.ExecSQL();
    }
    sp.Release();
    stored_ = items_.size();
}

// Starts at stored_: with 3 texts in the table and 5 in memory, it inserts ndx 3 and 4.
void TThreadSafeVocabulary::DBWriteNew(TBase& base) {
    const std::string name = TableName();
    if (name.empty()) return;
    TReadLock r(*this);
    if (stored_ >= items_.size()) return;
    TSavepoint sp(base);
    TFastQuery q("INSERT INTO " + QuoteIdent(name) + " (ndx, value) VALUES (:NDX, :VAL)", base);
    for (std::size_t i = stored_; i < items_.size(); ++i) {
        q.BindInt(0, static_cast<std::int64_t>(i)).BindText(1, items_[i]);
        q.ExecSQL();
    }
    sp.Release();
    // Moved only after the savepoint is released, so an exception before this leaves the mark
    // alone and the next call starts from the same text.
    stored_ = items_.size();
}

void TThreadSafeVocabulary::DBLoad(TBase& base) {
    Clear();
    const std::string name = TableName();
    if (name.empty()) return;
    TBaseLock lk(base);
    // Positions are given out as rows arrive, so the sort by ndx restores the order in which the
    // texts were written.
    TFastQuery q("SELECT value FROM " + QuoteIdent(name) + " ORDER BY ndx", base);
    TWriteLock w(*this);
    for (q.Open(); !q.Eof(); q.Next()) {
        std::string v = q.AsText(0);
        if (v.empty()) continue;
        index_.emplace(v, static_cast<int>(items_.size()));
        items_.push_back(std::move(v));
    }
    stored_ = items_.size();
}

// Takes the ID as an argument, so it works without Project being set.
void TThreadSafeVocabulary::DeleteDBTable(std::int64_t projectID, TBase& base) {
    if (prefix_.empty()) return;
    base.ExecSQLChecked("DROP TABLE IF EXISTS " + QuoteIdent(prefix_ + std::to_string(projectID)));
}

void TThreadSafeVocabulary::DeleteDBTable(TBase& base) {
    const std::string name = TableName();
    if (!name.empty()) base.ExecSQLChecked("DROP TABLE IF EXISTS " + QuoteIdent(name));
}

}  // namespace kes
