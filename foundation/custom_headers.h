#pragma once
// Request headers the user adds to every request, and the names the header editor offers.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

struct TCustomHeader {
    std::string Name;
    std::string Value;
    bool operator==(const TCustomHeader&) const = default;
};

class TCustomHeaders {
public:
    int Add(const std::string& nameValue, const std::string& valueValue);
    int Find(const std::string& nameValue) const;  // exact, case-sensitive
    // A negative index does nothing; one beyond the end raises std::out_of_range.
    void Update(int indexValue, const std::string& nameValue, const std::string& valueValue);
    void Assign(const TCustomHeaders& src) { items_ = src.items_; }
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const TCustomHeader& operator[](int i) const { return items_.at(i); }
    const std::vector<TCustomHeader>& Items() const { return items_; }
    // One "Name: Value" line per header, a new list per call. Headers whose name is no token
    // or whose value holds CR, LF or NUL are left out: they would inject or break headers.
    std::vector<std::string> Headers() const;
    bool operator==(const TCustomHeaders&) const = default;

private:
    std::vector<TCustomHeader> items_;
};

extern const std::array<const char*, 34> kCustomHeaderNames;

// A header field name: one or more token characters.
bool IsHeaderToken(std::string_view name);
// No CR, LF or NUL.
bool IsSafeHeaderValue(std::string_view value);
// A name as stored by older settings, corrected.
std::string CurrentHeaderName(const std::string& storedName);

}  // namespace kes
