/*
 * Picks database-backed or in-memory vocabularies and runs the table operations on the model's
 * status, content type and server texts. The operations hand a callback to ForEachStored, and the
 * project is set first because the table names carry its ID.
 */
#include "model/stored_vocabulary.h"

#include "foundation/base.h"
#include "model/page_model.h"

namespace kes {

std::unique_ptr<IModelVocabulary> StoredVocabularyFactory(const std::string& prefix) {
    if (prefix.empty()) return std::make_unique<TMemoryVocabulary>();
    return std::make_unique<TStoredVocabulary>(prefix);
}

namespace {
template <class F>
void ForEachStored(TPageModel& m, F fn) {
    // A slot may be null or hold a vocabulary with no stored backing; both are skipped.
    for (IModelVocabulary* v :
         {m.StatusVocabulary.get(), m.ContentTypeVocabulary.get(), m.ServerVocabulary.get()})
        if (v && v->Stored()) fn(*v->Stored());
}
}  // namespace

void SetVocabulariesProject(TPageModel& model, TProject* project) {
    ForEachStored(model, [project](TThreadSafeVocabulary& v) { v.Project = project; });
}

void SaveProjectVocabularies(TPageModel& model, TBase& base) {
    TBaseLock lock(base);
    TSavepoint sp(base);
    ForEachStored(model, [&base](TThreadSafeVocabulary& v) {
        v.ResetTable(base);
        v.DBWrite(base);
    });
    // Reached only when no write threw, so the rewritten tables are kept together.
    sp.Release();
}

void WriteNewVocabularyEntries(TPageModel& model, TBase& base) {
    ForEachStored(model, [&base](TThreadSafeVocabulary& v) { v.DBWriteNew(base); });
}

void LoadProjectVocabularies(TPageModel& model, TBase& base) {
    ForEachStored(model, [&base](TThreadSafeVocabulary& v) { v.DBLoad(base); });
}

void DropProjectVocabularies(TPageModel& model, TBase& base) {
    TBaseLock lock(base);
    ForEachStored(model, [&base](TThreadSafeVocabulary& v) { v.DeleteDBTable(base); });
}

}  // namespace kes
