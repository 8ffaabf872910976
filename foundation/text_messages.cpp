/*
 * Keeps the texts of the current language in memory and finds them by key. Lines of a language
 * file and single settings pass through NormalizeMessageKey into TFastMessageList, where a vector
 * holds the entries in order of arrival and a hash map leads from a key to its position.
 * TTextMessages puts one such list behind a mutex, and TextMessages() hands out the shared
 * instance. The list does not normalise keys itself, so its callers do that both before storing
 * and before looking up.
 */
#include "foundation/text_messages.h"

#include <stdexcept>

#include "foundation/lng_file.h"
#include "foundation/text_decoding.h"

namespace kes {

std::string NormalizeMessageKey(std::string_view key) {
    return UpperCaseUtf8(TrimView(key));
}

std::uint32_t TFastMessageList::HashKey(std::string_view key) {
    // FNV-1a; any 32-bit hash serves, it is never stored.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : key) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Room goes from 0 to 50 and then grows by a third: 50, 66, 88. The reserve keeps the vector in
// step with capacity_.
void TFastMessageList::Grow() {
    capacity_ = capacity_ < 50 ? 50 : capacity_ + capacity_ / 3;
    items_.reserve(capacity_);
}

std::size_t TFastMessageList::Add(std::string_view key, std::string value) {
    std::string k(key);
    auto it = index_.find(k);
    if (it != index_.end()) {
        // The entry keeps its position, so the positions in index_ stay true. Single entries are
        // not removed; Clear empties both containers together.
        items_[it->second].tmiValue = std::move(value);
        return it->second;
    }
    if (items_.size() >= capacity_) Grow();
    items_.push_back({k, std::move(value), HashKey(k)});
    index_.emplace(std::move(k), items_.size() - 1);
    return items_.size() - 1;
}

std::ptrdiff_t TFastMessageList::IndexOfKey(std::string_view key) const {
    if (items_.empty()) return -1;
    auto it = index_.find(std::string(key));
    return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

std::optional<std::string> TFastMessageList::GetValueByKey(std::string_view key) const {
    auto i = IndexOfKey(key);
    if (i < 0) return std::nullopt;
    return items_[static_cast<std::size_t>(i)].tmiValue;
}

const std::string& TFastMessageList::GetValueByIndex(std::size_t index) const {
    if (index >= items_.size()) throw std::out_of_range("Wrong index");
    return items_[index].tmiValue;
}

const std::string& TFastMessageList::GetKeyByIndex(std::size_t index) const {
    if (index >= items_.size()) throw std::out_of_range("Wrong index");
    return items_[index].tmiKey;
}

void TFastMessageList::Clear() {
    items_.clear();
    index_.clear();
}

void TFastMessageList::SetCapacity(std::size_t capacity) {
    if (capacity < items_.size()) throw std::invalid_argument("Wrong capacity");
    capacity_ = capacity;
    items_.reserve(capacity_);
}

void TTextMessages::LoadFromFile(const std::string& fileName, std::string_view section) {
    auto file = LngFilesManager().Get(fileName);
    std::lock_guard<std::mutex> g(lock_);
    loadLines(list_, file->Section(section));
}

void TTextMessages::ReplaceFromFile(const std::string& fileName, std::string_view section) {
    auto file = LngFilesManager().Get(fileName);
    // fresh is filled before the lock is taken, so readers wait only for the swap. It is also
    // declared before the guard, so the old table it then holds is destroyed after the mutex is
    // released.
    TFastMessageList fresh;
    loadLines(fresh, file->Section(section));
    std::lock_guard<std::mutex> g(lock_);
    std::swap(list_, fresh);
}

void TTextMessages::LoadFromStrings(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> g(lock_);
    loadLines(list_, lines);
}

void TTextMessages::loadLines(TFastMessageList& list, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string key = NormalizeMessageKey(std::string_view(line).substr(0, eq));
        if (key.empty()) continue;
        // Only the first "=" divides the line: "a=b=c" stores "b=c" under "A". When a key occurs
        // again the later text wins, since Add replaces.
        list.Add(key, DequoteLngValue(TrimView(std::string_view(line).substr(eq + 1))));
    }
}

void TTextMessages::SetSMsg(std::string_view name, std::string_view value) {
    std::string key = NormalizeMessageKey(name);
    // Only the line breaks are rewritten here; quotes belong to the file syntax.
    std::string v;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The size test keeps a lone backslash at the very end as plain text. The ++i below skips
        // the letter, which would otherwise be copied after the line break.
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == 'N')) {
            v += "\r\n";
            ++i;
        } else {
            v += value[i];
        }
    }
    std::lock_guard<std::mutex> g(lock_);
    list_.Add(key, std::move(v));
}

std::optional<std::string> TTextMessages::GetSMsg(std::string_view name) const {
    std::string key = NormalizeMessageKey(name);
    std::lock_guard<std::mutex> g(lock_);
    return list_.GetValueByKey(key);
}

void TTextMessages::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    list_.Clear();
}

std::size_t TTextMessages::Count() const {
    std::lock_guard<std::mutex> g(lock_);
    return list_.Count();
}

std::vector<std::pair<std::string, std::string>> TTextMessages::Entries() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(list_.Count());
    for (std::size_t i = 0; i < list_.Count(); ++i)
        out.emplace_back(list_.GetKeyByIndex(i), list_.GetValueByIndex(i));
    return out;
}

TTextMessages& TextMessages() {
    // Built on the first call; C++ guarantees that this happens once even when several threads
    // arrive together.
    static TTextMessages messages;
    return messages;
}

}  // namespace kes
