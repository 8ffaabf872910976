#pragma once
// Anchor statistics: how often each anchor text occurs in the links of the crawled site,
// grouped by the number of words, stored in the table kwd<ID>.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/progress.h"

namespace kes {

class TBase;
class TProject;

struct TAnchorRec {
    std::int32_t Count = 0;
    std::int32_t WordCount = 0;
};

struct TARec {
    std::int32_t WordCount = 0;
    std::int32_t Count = 0;
};

std::string KeywordsTableName(const TProject* project);
void DropKeywordsTable(const TProject* project, TBase* base = nullptr);
void CreateKeywordsTable(const TProject* project, TBase* base = nullptr);

class TAnchors {
public:
    void Add(std::string_view text);
    void AppendFrom(const std::vector<std::string>& list);
    void AppendFromLocked(const std::vector<std::string>& list);
    // The texts of a pack (page_anchors.h) counted in (sign 1) or out (sign -1), under the
    // monitor. A text counted out to nothing leaves the statistics.
    void AddPacked(std::string_view packed, int sign);
    void UpdateAnchorsArrays();
    void SortAnchorsArrayDesc();
    void Clear();
    void DBSave(const TProgressBarEvent& progress);
    // The counts as they stand, first added first (under the monitor: a crawl may be adding).
    std::vector<std::pair<std::string, std::int32_t>> CountsLocked();
    // Replaces the project's table with the rows; returns how many were written.
    static std::int32_t WriteRows(const TProject& project,
                                  const std::vector<std::pair<std::string, std::int32_t>>& rows, TBase& db,
                                  const TProgressBarEvent& progress = {});
    void DBLoad(const TProgressBarEvent& progress);

    std::size_t Size() const { return dict_.size() - zeros_; }
    const TAnchorRec* Find(std::string_view text) const;
    // Words in an anchor: runs of characters other than the blank.
    static std::int32_t CountWords(std::string_view text);
    static std::string WordCountLabel(std::int32_t n);

    std::int32_t StoredItems = 0;
    TProject* Project = nullptr;
    TBase* Base = nullptr;  // the program's one database when null
    std::vector<std::pair<std::string, std::int32_t>> AnchorsCountArray;
    std::vector<std::pair<std::string, std::int32_t>> AnchorsWorldCountArray;

private:
    TBase& Db() const;
    void AddCount(std::string_view text, std::int32_t n);
    void DropZeros();
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Searched by view: a text already counted (most of them) costs no allocation.
    std::unordered_map<std::string, TAnchorRec, TextHash, std::equal_to<>> dict_;
    std::vector<const std::string*> order_;  // enumeration order: first added first
    // The length groups behind AnchorsWorldCountArray: word count (-1: the rest) and anchors.
    std::vector<TARec> wordCountGroups_;
    bool dirty_ = false;
    // Texts counted out to nothing stay in dict_ (order_ points at them) until the next
    // UpdateAnchorsArrays drops them.
    std::size_t zeros_ = 0;
    std::mutex monitor_;
};

}  // namespace kes
