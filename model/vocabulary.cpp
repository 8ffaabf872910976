/*
 * Hands out a stable index per distinct text, with items_ mapping index to text, index_ the
 * reverse, and lock_ guarding both.
 */
#include "model/vocabulary.h"

#include <mutex>

namespace kes {

int TMemoryVocabulary::AddString(std::string_view s) {
    if (s.empty()) return -1;
    std::string key(s);
    {
        std::shared_lock g(lock_);
        auto it = index_.find(key);
        if (it != index_.end()) return it->second;
    }
    std::unique_lock g(lock_);
    // Another thread may have added the text between the two locks, so try_emplace checks again.
    // The size before the append is the new index: 0 for the first text.
    auto [it, added] = index_.try_emplace(key, static_cast<int>(items_.size()));
    if (added) items_.push_back(std::move(key));
    return it->second;
}

std::string TMemoryVocabulary::GetString(int index) const {
    std::shared_lock g(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return {};
    return items_[static_cast<std::size_t>(index)];
}

int TMemoryVocabulary::Count() const {
    std::shared_lock g(lock_);
    return static_cast<int>(items_.size());
}

void TMemoryVocabulary::Clear() {
    std::unique_lock g(lock_);
    // Indexes handed out earlier lose their meaning, as numbering restarts at 0.
    items_.clear();
    index_.clear();
}

}  // namespace kes
