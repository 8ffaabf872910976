#pragma once
// Small string containers of page records: a text that knows whether it was ever set, lists
// of them, a light string list, and a walker over LF-separated text.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class TStringWithTrigger {
public:
    const std::string& Value() const { return value_; }
    void SetValue(std::string_view v) {
        value_.assign(v);
        isSet_ = true;
    }
    bool IsSet() const { return isSet_; }
    bool IsEmpty() const { return value_.empty(); }
    bool IsSetAndNotEmpty() const { return isSet_ && !value_.empty(); }
    std::size_t Length() const;  // code points
    void Clear() {
        value_.clear();
        isSet_ = false;
    }
    void CopyFrom(const TStringWithTrigger& o) {
        value_ = o.value_;
        isSet_ = o.isSet_;
    }

private:
    std::string value_;
    bool isSet_ = false;
};

// The entries of one heading level of a page, in document order.
class TStringsWithTriggerList {
public:
    void Add(std::string_view text) { items_.emplace_back().SetValue(text); }
    void AddEmpty() { items_.emplace_back(); }
    std::size_t Count() const { return items_.size(); }
    const TStringWithTrigger& operator[](std::size_t i) const { return items_[i]; }
    void Clear() { items_.clear(); }

private:
    std::vector<TStringWithTrigger> items_;
};

// Walks a text split at LF. A text ending in LF yields a last, empty element.
class TLFSepStringEnumerator {
public:
    explicit TLFSepStringEnumerator(std::string_view s) : str_(s), end_(s.empty()) {}
    bool GetElement(std::string& out);
    bool IsEnd() const { return end_; }

private:
    std::string_view str_;
    std::size_t pos_ = 0;
    bool end_;
};

class TLightStringContainer {
public:
    void Clear() {
        items_.clear();
        isSet_ = false;
    }
    void Add(std::string_view v) {
        items_.emplace_back(v);
        isSet_ = true;
    }
    bool Find(std::string_view v) const;
    // Throws std::out_of_range outside the list.
    const std::string& GetItem(std::size_t i) const { return items_.at(i); }
    std::size_t Count() const { return items_.size(); }
    bool IsSet() const { return isSet_; }
    std::string Text() const;
    void SetText(std::string_view text);
    std::string LastItem() const { return items_.empty() ? std::string() : items_.back(); }
    void SetLastItem(std::string_view v);

private:
    std::vector<std::string> items_;
    bool isSet_ = false;
};

}  // namespace kes
