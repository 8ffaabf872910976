#pragma once
// The message table of the current language: upper-cased keys to texts, with a hashed index
// beside the ordered entries.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kes {

struct TTextMessageItem {
    std::string tmiKey;  // upper case
    std::string tmiValue;
    std::uint32_t tmiHash = 0;
};

// Not locked; TTextMessages guards it.
class TFastMessageList {
public:
    // Replaces the value of an existing key, else appends. Returns the entry's index.
    std::size_t Add(std::string_view key, std::string value);
    // -1 when absent.
    std::ptrdiff_t IndexOfKey(std::string_view key) const;
    std::optional<std::string> GetValueByKey(std::string_view key) const;
    // Throw std::out_of_range("Wrong index") outside the table.
    const std::string& GetValueByIndex(std::size_t index) const;
    const std::string& GetKeyByIndex(std::size_t index) const;
    void Clear();
    std::size_t Count() const { return items_.size(); }
    std::size_t Capacity() const { return capacity_; }
    // Throws std::invalid_argument("Wrong capacity") below Count().
    void SetCapacity(std::size_t capacity);

    static std::uint32_t HashKey(std::string_view key);

private:
    void Grow();

    std::vector<TTextMessageItem> items_;
    std::unordered_map<std::string, std::size_t> index_;
    std::size_t capacity_ = 0;
};

// The process-wide message table. Every operation takes the lock; lookups return a copy, so
// a concurrent language change cannot pull a text from under a reader.
class TTextMessages {
public:
    // Loads the lines of one section of a language file (parsed once per run).
    void LoadFromFile(const std::string& fileName, std::string_view section);
    // Swaps the whole table for one section of a file in one step, so readers see either the
    // old language or the new one, never a half-loaded table.
    void ReplaceFromFile(const std::string& fileName, std::string_view section);
    // "key=text" lines; a line needs an "=" after its first character and a non-empty key.
    void LoadFromStrings(const std::vector<std::string>& lines);
    // Adds or replaces the trimmed, upper-cased key; "\n" in the value becomes CR LF.
    void SetSMsg(std::string_view name, std::string_view value);
    std::optional<std::string> GetSMsg(std::string_view name) const;
    void Clear();
    std::size_t Count() const;
    // Every (upper-cased key, text) pair, in table order.
    std::vector<std::pair<std::string, std::string>> Entries() const;

private:
    static void loadLines(TFastMessageList& list, const std::vector<std::string>& lines);

    mutable std::mutex lock_;
    TFastMessageList list_;
};

TTextMessages& TextMessages();

// The form a key takes in the table: trimmed and upper-cased.
std::string NormalizeMessageKey(std::string_view key);

}  // namespace kes
