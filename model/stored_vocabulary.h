#pragma once
// The page model's vocabularies backed by the foundation's TThreadSafeVocabulary, whose
// tables (status<ID>, content<ID>, server<ID>) keep the texts that pages-table rows refer to
// by index. A pages table is only readable together with the vocabularies saved with it.
#include <memory>
#include <string>

#include "foundation/vocabulary.h"
#include "model/vocabulary.h"

namespace kes {

class TBase;
class TPageModel;
class TProject;

class TStoredVocabulary : public IModelVocabulary {
public:
    explicit TStoredVocabulary(std::string prefix) : v_(std::move(prefix)) {}
    int AddString(std::string_view s) override { return s.empty() ? -1 : v_.AddString(std::string(s)); }
    std::string GetString(int index) const override { return v_.GetString(index); }
    int Count() const override { return v_.Count(); }
    void Clear() override { v_.Clear(); }
    TThreadSafeVocabulary* Stored() override { return &v_; }

private:
    mutable TThreadSafeVocabulary v_;
};

// Stored vocabularies for "status", "content" and "server"; memory ones for the others.
std::unique_ptr<IModelVocabulary> StoredVocabularyFactory(const std::string& prefix);

// Points the stored vocabularies at a project (nullptr: none), so their tables carry its ID.
void SetVocabulariesProject(TPageModel& model, TProject* project);
// Rewrites the project's vocabulary tables from memory, inside one savepoint under the lock.
void SaveProjectVocabularies(TPageModel& model, TBase& base);
// Appends the texts added since the last write to the project's vocabulary tables; the
// caller holds the database lock, inside the transaction that writes rows using them.
void WriteNewVocabularyEntries(TPageModel& model, TBase& base);
// Reads the project's vocabulary tables into memory (replacing what was there).
void LoadProjectVocabularies(TPageModel& model, TBase& base);
// Drops the project's vocabulary tables.
void DropProjectVocabularies(TPageModel& model, TBase& base);

}  // namespace kes
