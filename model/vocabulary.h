#pragma once
// Texts shared by many pages (status, content type, server, robots texts) are kept once and
// indexed. The page model talks to its vocabularies through this interface; the program
// plugs in the database-backed vocabulary, tests and memory-only ones use TMemoryVocabulary.
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kes {

class TThreadSafeVocabulary;

class IModelVocabulary {
public:
    virtual ~IModelVocabulary() = default;
    // -1 for an empty text; otherwise the index of the text, appended when new.
    virtual int AddString(std::string_view s) = 0;
    // Empty for an index outside the vocabulary.
    virtual std::string GetString(int index) const = 0;
    virtual int Count() const = 0;
    virtual void Clear() = 0;
    // The database-backed vocabulary behind this one, when there is one (its table holds the
    // texts of the project it points at).
    virtual TThreadSafeVocabulary* Stored() { return nullptr; }
};

class TMemoryVocabulary : public IModelVocabulary {
public:
    explicit TMemoryVocabulary(std::string prefix = {}) : prefix_(std::move(prefix)) {}
    int AddString(std::string_view s) override;
    std::string GetString(int index) const override;
    int Count() const override;
    void Clear() override;
    const std::string& Prefix() const { return prefix_; }

private:
    std::string prefix_;
    mutable std::shared_mutex lock_;
    std::vector<std::string> items_;
    std::unordered_map<std::string, int> index_;
};

// Makes the vocabulary for a table prefix ("" = memory only).
using TVocabularyFactory = std::unique_ptr<IModelVocabulary> (*)(const std::string& prefix);

}  // namespace kes
