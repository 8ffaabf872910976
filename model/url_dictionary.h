#pragma once
// TBasicURLDictionary: a hash table from compressed URL to URL object, open addressing with
// linear probing, at most three quarters full, no deletion markers (removal shifts entries
// back). The key of an entry is normally the compressed URL of its value, so a slot is only
// a hash and a pointer (16 bytes); keys that differ from their value's URL are kept aside.
// The hash of a URL object is the 31-bit hash it already carries; only plain string keys
// are hashed here.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kes {

class THashedURL;

// The list errors ("Duplicates not allowed", "Item not found", "Argument out of range").
class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TBasicURLDictionary {
public:
    explicit TBasicURLDictionary(int capacity = 0);
    TBasicURLDictionary(const TBasicURLDictionary&) = delete;
    TBasicURLDictionary& operator=(const TBasicURLDictionary&) = delete;

    void Add(THashedURL* Value);
    void AddOrSetValue(std::string_view Key, THashedURL* Value);
    bool TryGetValue(std::string_view Key, THashedURL*& Value) const;
    bool TryGetValue(const THashedURL& valueValue, THashedURL*& Value) const;
    THashedURL* GetItem(std::string_view Key) const;
    void SetItem(std::string_view Key, THashedURL* Value);
    bool ContainsKey(std::string_view Key) const;
    bool ContainsKey(const THashedURL& Value) const;
    bool ContainsValue(const THashedURL* Value) const;
    void Remove(std::string_view Key);
    void Remove(const THashedURL& Value);
    std::pair<std::string, THashedURL*> ExtractPair(std::string_view Key);
    std::pair<std::string, THashedURL*> ExtractPair(const THashedURL& Value);
    void Clear();
    void TrimExcess();
    void SetCapacity(int capacity);
    int Capacity() const { return static_cast<int>(slots_.size()); }
    int Count() const { return count_; }
    int GrowThreshold() const { return growThreshold_; }

    // Pairs in slot order, free slots skipped.
    template <class F>
    void ForEach(F f) const {
        for (const auto& s : slots_)
            if (s.hash != -1) f(KeyOf(s), s.value);
    }
    // The values in slot order, without reading them (a check of what the table holds may not
    // follow a pointer before it knows the record lives).
    template <class F>
    void ForEachValue(F f) const {
        for (const auto& s : slots_)
            if (s.hash != -1) f(s.value);
    }
    std::vector<std::string> Keys() const;
    std::vector<THashedURL*> Values() const;

    std::size_t MemoryBytes() const;

private:
    static constexpr std::uint32_t kNoOwnKey = 0xFFFFFFFFu;
    struct TItem {
        std::int32_t hash = -1;
        std::uint32_t ownKey = kNoOwnKey;  // index into ownKeys_ when the key is not the value's URL
        THashedURL* value = nullptr;
    };

    std::string_view KeyOf(const TItem& s) const;
    // Slot of the key, or -(free slot)-1 when absent (or -1 without slots... see Find).
    std::int64_t Find(std::int32_t hash, std::string_view key) const;
    void Insert(std::int32_t hash, std::string_view key, THashedURL* value);
    void RemoveAt(std::size_t slot);
    void Rehash(std::size_t n);
    std::uint32_t StoreKey(std::string_view key);
    void DropKey(std::uint32_t k);

    std::vector<TItem> slots_;
    int count_ = 0;
    int growThreshold_ = 0;
    std::vector<std::string> ownKeys_;
    std::vector<std::uint32_t> freeKeys_;
};

}  // namespace kes
