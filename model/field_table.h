#pragma once
// Every field ID as one row: its catalogue caption, width and alignment, how a page's text and
// whole-number value are read, and how pages sort by it. Values (page_values), the sort order
// (sort_order) and the column catalogue (page_field) all answer from this table, so a new
// column is one new row.
#include <cstdint>
#include <span>
#include <string>

#include "model/field_ids.h"
#include "model/field_status.h"
#include "model/page_field.h"

namespace kes {

class TURIItem;
struct TSortColumn;

// Which pages a value or a sort key applies to.
enum class TFieldScope : std::uint8_t {
    All,
    HTML,
    Image,
    Redirect,
    HTMLOrRedirect,  // the pages that count incoming links as values (CountsIncomingLinks)
    SameType,        // sorting only: HTML after every other type, each other type a group of its own
    Counter,         // sorting only: the page classes that count incoming links, by type
};

// How a key comparison k (<0, 0, >0) decides that a new page goes after one in the list.
enum class TSortTest : std::uint8_t { GE, GT, LT };

// What a value is asked for besides the field: the occurrence of a repeated field, grid cell
// or export, and the column (the scraping column reads its rule from it).
struct TValueQuery {
    TFieldID id;
    std::int32_t fieldIndex;
    bool forDisplay;
    const TPageField* pf;
};

using TFieldTextFn = TFieldStatus (*)(const TURIItem& page, const TValueQuery& q, std::string& v);
using TFieldIntFn = TFieldStatus (*)(const TURIItem& page, const TValueQuery& q, std::int32_t& v);
// Three-way key comparison of two pages of one keyed group.
using TFieldCompareFn = int (*)(const TSortColumn& col, const TURIItem& P, const TURIItem& Q);

struct TFieldSpec {
    // Text and whole-number values: answered for pages in scope, vlNA elsewhere and when null.
    struct TText {
        TFieldScope scope = TFieldScope::All;
        TFieldTextFn read = nullptr;
    };
    struct TNumber {
        TFieldScope scope = TFieldScope::All;
        TFieldIntFn read = nullptr;
    };
    // Sort key: pages outside the scope go first, newest first; null: arrival order. The
    // page-speed metric columns sort by their own rule and have no key here.
    struct TSort {
        TFieldScope scope = TFieldScope::All;
        TSortTest test = TSortTest::GE;
        TFieldCompareFn compare = nullptr;
    };

    TFieldID id;
    // Catalogue entry: a text key (a name the language files do not list stays as written); null
    // when the field has none (headings build theirs, sort-only keys show none).
    const char* caption;
    std::int32_t width;
    TAlignment align;
    TText text;
    TNumber number;
    TSort sort;
};

// The row of a field ID exactly as given (no flag is stripped), or null.
const TFieldSpec* FindFieldSpec(TFieldID id);
// Every row, in catalogue order.
std::span<const TFieldSpec> FieldTable();

}  // namespace kes
