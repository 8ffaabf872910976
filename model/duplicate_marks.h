#pragma once
// A page's content-duplicate marks (issue::DupContent, issue::DupContentRC) say whether another
// page shares its content digest in the plain and in the canonical-aware storage, so every
// member of a group carries them whatever the order the members came in. Filing a digest marks
// the group (model/uri_item.cpp); these keep the rows and the pages a removal leaves behind so.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kes {

class TBase;
class TFilteredPageList;
class TURIHTML;
class TURIItem;

// Both content-duplicate marks.
inline constexpr std::uint64_t kContentDupMarks = 0x4000000000001;  // DupContent | DupContentRC

struct TDupMarks {
    TURIHTML* Page = nullptr;
    std::uint64_t Marks = 0;  // of kContentDupMarks, those the page keeps
};

// The pages the removal of these leaves alone with their digest (the last of a group), with
// the marks they keep; those whose marks do not change are left out. Called before the pages
// leave the storages, on the thread that removes them.
std::vector<TDupMarks> MarksLeftByRemoval(std::span<TURIItem* const> gone);
// Their rows take the marks (the caller's transaction), and their records.
void WriteDupMarks(const std::vector<TDupMarks>& marks, const std::string& pagesTable, TBase& base);
void ApplyDupMarks(const std::vector<TDupMarks>& marks);

// The rows of the marked pages take their marks: a page's row may have been written before a
// twin joined it. The other bits of the rows stay as they are. No crawl adds pages meanwhile.
void WriteContentDupMarksOfStore(TFilteredPageList& store, const std::string& pagesTable, TBase& base);

}  // namespace kes
