/*
 * Turns field IDs into table columns with a caption, width and alignment, and writes and restores
 * column layouts as JSON. GetFieldData is the one source of catalogue data: a single column asks
 * it without a list, while TPageFieldList::Update passes the list, so that repeated headings can
 * be numbered. The lists must be filled with their default columns before LoadFromJSON runs, since
 * loading adjusts what is there and looks tabs up by index. Loading tolerates damaged input: wrong
 * members read as 0 or a default, and unusable objects are skipped.
 */
#include "model/page_field.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "model/field_table.h"

namespace kes {

namespace {

// Defaults of a value type for numbers the catalogue does not list.
TFieldRec TypeDefaults(TFieldID type) {
    // Width 0 stands for types without a default width of their own. The name stays empty because
    // a type alone gives no caption.
    switch (type) {
        case ftInt:
            return {{}, 120, taRightJustify};
        case ftBool:
            return {{}, 0, taCenter};
        case ftLength:
            return {{}, 80, taRightJustify};
        case ftReal:
        case ftPixels:
            return {{}, 100, taRightJustify};
        default:
            return {{}, 0, taLeftJustify};
    }
}

// Numbers an occurrence when the list holds any column of that field with index 1 or more. With H1
// at indexes 0 and 1 the suffixes are "-1" and "-2", so the first is renamed as well; with index 0
// alone there is none. A negative index means the column is not an occurrence and gets no suffix.
std::string OccurrenceSuffix(TFieldID id, std::int32_t index, const TPageFieldList* list) {
    if (!list || index < 0) return {};
    for (int i = 0; i < list->Count(); ++i) {
        const TPageField& f = list->Item(i);
        if (f.FieldID() == id && f.FieldIndex() >= 1) return "-" + std::to_string(index + 1);
    }
    return {};
}

}  // namespace

TFieldRec TPageField::GetFieldData(TFieldID fieldID, std::int32_t fieldIndex, const TPageFieldList* list) {
    const TFieldID id = BaseFieldID(fieldID);
    const TFieldID type = kes::FieldType(id);
    TFieldRec r = TypeDefaults(type);
    const TFieldSpec* spec = FindFieldSpec(id);
    // A field the catalogue lacks still yields a usable record, with its type's width and
    // alignment and an empty name.
    if (!spec) return r;
    r.ColWidth = spec->width;
    r.Align = spec->align;
    if (spec->caption) {
        // Every caption goes through the language file; a name it does not list stays as written.
        r.Name = GetLangMsg(spec->caption);
    } else if (const int level = HeadingLevelOf(id); level >= 0) {
        // Levels count from 0, so level 0 reads "H1". The suffix comes before the word for length,
        // as in "H1-2 length". It is looked up with the full fieldID, because the list's columns
        // are compared by that and not by the base ID.
        r.Name = "H" + std::to_string(level + 1) + OccurrenceSuffix(fieldID, fieldIndex, list);
        if (type == ftLength) r.Name += " " + GetLangMsg("length");
    }
    return r;
}

TPageField::TPageField(TFieldID fieldID, std::int32_t fieldIndex)
    : fieldID_(fieldID), fieldIndex_(fieldIndex) {
    // No list is known yet, so the name has no occurrence suffix until the list's Update gives it
    // one.
    ReadCatalogue();
}

void TPageField::ApplyFieldData(const TFieldRec& r) {
    name_ = r.Name;
    width_ = r.ColWidth;
    align_ = r.Align;
}

void TPageField::ReadCatalogue() {
    ApplyFieldData(GetFieldData(fieldID_, fieldIndex_, nullptr));
}

void TPageField::Translate() {
    name_ = GetFieldData(fieldID_, fieldIndex_, nullptr).Name;
}

// Reading the catalogue again replaces the name, width and alignment, so a width set earlier is
// lost; position and visibility stay.
void TPageField::SetFieldID(TFieldID v) {
    fieldID_ = v;
    ReadCatalogue();
}

void TPageField::SetFieldIndex(std::int32_t v) {
    fieldIndex_ = v;
    ReadCatalogue();
}

// The checker is asked at each call, so a change of service shows at once without Translate. With
// no current checker the catalogue name is used.
std::string TPageField::GetName() const {
    if (BaseFieldID(fieldID_) == fidIndexing)
        if (const TIndexCheckerData* c = AppConfig().IndexSettings.CurrentChecker()) return c->Caption();
    return name_;
}

// ---- TPageFieldList

TPageField* TPageFieldList::Add(TFieldID fieldID, std::int32_t fieldIndex) {
    auto f = std::make_unique<TPageField>(fieldID, fieldIndex);
    // Taken before the push, so the first column gets position 0 and each new one the old count.
    f->SetColPos(Count());
    items_.push_back(std::move(f));
    // The columns are held by unique_ptr, so this pointer stays good when the vector grows or is
    // sorted; Clear ends it.
    return items_.back().get();
}

void TPageFieldList::Add(std::span<const TFieldID> ids) {
    for (TFieldID id : ids) Add(id, -1);
    // Must come after the whole batch: a suffix depends on the other columns in the list. It also
    // resets the widths of columns that were there before.
    Update();
}

void TPageFieldList::Update() {
    for (auto& f : items_) f->ApplyFieldData(TPageField::GetFieldData(f->FieldID(), f->FieldIndex(), this));
}

void TPageFieldList::Translate() {
    for (auto& f : items_) f->Translate();
}

// Stable, so columns sharing a position keep their present order.
void TPageFieldList::ColPosSort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return a->ColPos() < b->ColPos(); });
}

int TPageFieldList::IndexByFieldID(TFieldID id) const {
    for (int i = 0; i < Count(); ++i)
        if (Item(i).FieldID() == id) return i;
    return -1;
}

// The first column with this ID decides, even if later occurrences differ; an absent field counts
// as hidden.
bool TPageFieldList::IsColumnVisible(TFieldID id) const {
    int i = IndexByFieldID(id);
    return i >= 0 && Item(i).Visible();
}

TPageField* TPageFieldList::FindField(TFieldID id, std::int32_t index) const {
    for (const auto& f : items_)
        if (f->FieldID() == id && f->FieldIndex() == index) return f.get();
    return nullptr;
}

int TPageFieldList::ColumnCount(TFieldID id) const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [id](const auto& f) { return f->FieldID() == id; }));
}

// Returns -1 both when the field is absent and when its sole column has index -1; ColumnCount
// tells the two apart.
std::int32_t TPageFieldList::ColumnMaxIndex(TFieldID id) const {
    std::int32_t m = -1;
    bool any = false;
    for (const auto& f : items_)
        if (f->FieldID() == id) {
            m = any ? std::max(m, f->FieldIndex()) : f->FieldIndex();
            any = true;
        }
    return any ? m : -1;
}

// An empty list gives -1, so the result plus one is a free position in either case.
std::int32_t TPageFieldList::LastColPos() const {
    std::int32_t m = -1;
    for (const auto& f : items_) m = std::max(m, f->ColPos());
    return m;
}

nlohmann::json TPageFieldList::SaveToJSON() const {
    nlohmann::json js = nlohmann::json::object();
    js["column_count"] = Count();
    js["id"] = tabIndex_;
    for (int i = 0; i < Count(); ++i) {
        const TPageField& f = Item(i);
        // Numbered from 1 in list order; the shown order is carried by col_pos, not by the member
        // name.
        js["col" + std::to_string(i + 1)] = {{"id", f.FieldID()},
                                             {"index", f.FieldIndex()},
                                             {"width", f.Width()},
                                             {"col_pos", f.ColPos()},
                                             {"visible", f.Visible()}};
    }
    return js;
}

namespace {

// A whole number member of a layout object; anything else reads as 0.
std::int32_t IntMember(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return 0;
    if (it->is_number_float()) {
        // The range is tested before the cast because converting a double outside it is undefined.
        // NaN fails both comparisons and gives 0; 120.7 gives 120.
        double d = it->get<double>();
        return d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<std::int32_t>(d) : 0;
    }
    // The JSON parser keeps non-negative whole numbers as unsigned, so most saved values pass
    // here. Testing this before the signed read keeps a huge value from wrapping to a negative
    // one.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        return v <= 0x7FFFFFFFu ? static_cast<std::int32_t>(v) : 0;
    }
    auto v = it->get<std::int64_t>();
    return v >= INT32_MIN && v <= INT32_MAX ? static_cast<std::int32_t>(v) : 0;
}

struct TSavedColumn {
    std::int32_t id, index, width, colPos;
    bool visible;
    std::int32_t savedColPos;  // as stored, for ordering
};

}  // namespace

// Applies a saved layout to the columns already present. Input that is no object, or has no
// positive column_count, leaves the list as it is.
void TPageFieldList::LoadFromJSON(const nlohmann::json& js) {
    if (!js.is_object()) return;
    const std::int32_t count = IntMember(js, "column_count");
    if (count <= 0) return;
    // A damaged count must not make us walk billions of member names.
    const std::int32_t walk =
        static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(count), js.size()));
    std::vector<TSavedColumn> saved;
    for (std::int32_t i = 1; i <= walk; ++i) {
        auto it = js.find("col" + std::to_string(i));
        // A missing or malformed column is passed over; the ones after it are still read.
        if (it == js.end() || !it->is_object()) continue;
        const auto& o = *it;
        TSavedColumn c{IntMember(o, "id"),
                       IntMember(o, "index"),
                       IntMember(o, "width"),
                       IntMember(o, "col_pos"),
                       true,
                       0};
        // Taken before a stored 0 is replaced below, so the merge further down orders by what was
        // really saved.
        c.savedColPos = c.colPos;
        if (auto v = o.find("visible"); v != o.end() && v->is_boolean()) c.visible = v->get<bool>();
        // Keeps a column wide enough to see and grab; a missing width reads as 0 and ends up as 10
        // too.
        if (c.width < 2) c.width = 10;
        if (c.colPos == 0) c.colPos = i;
        saved.push_back(c);
    }

    // Compares the stated count, not the number of entries that could be read. On a match each
    // saved column is applied directly, and one the list lacks is added.
    if (count == Count()) {
        for (const auto& c : saved) {
            TPageField* f = FindField(c.id, c.index);
            if (!f) f = Add(c.id, c.index);
            f->SetWidth(c.width);
            f->SetVisible(c.visible);
            f->SetColPos(c.colPos);
        }
        return;
    }

    // The tab's default columns changed since the layout was saved: keep the user's widths,
    // visibility and order for the columns that still exist (and the extra occurrences of
    // repeated fields the user added), and place new default columns after their default
    // neighbour.
    std::vector<TPageField*> order;  // the saved columns found, in saved column order
    std::vector<std::int32_t> savedPos;
    for (const auto& c : saved) {
        TPageField* f = FindField(c.id, c.index);
        // Only further occurrences of headings are created here; any other saved column the list
        // lacks is dropped.
        if (!f && c.index >= 1 && HeadingLevelOf(c.id) >= 0) f = Add(c.id, c.index);
        // A column saved twice counts once, with the settings of its first entry.
        if (!f || std::find(order.begin(), order.end(), f) != order.end()) continue;
        f->SetWidth(c.width);
        f->SetVisible(c.visible);
        order.push_back(f);
        savedPos.push_back(c.savedColPos);
    }
    // Sorts indexes rather than the columns, because order and savedPos run in parallel. Saved
    // positions 2, 0, 1 give idx 1, 2, 0.
    std::vector<std::size_t> idx(order.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::size_t a, std::size_t b) { return savedPos[a] < savedPos[b]; });
    std::vector<TPageField*> seq;
    seq.reserve(items_.size());
    for (std::size_t i : idx) seq.push_back(order[i]);
    // Columns in default order; those without a saved layout go right after the column
    // before them in that order (or first).
    std::vector<TPageField*> defaults;
    for (auto& f : items_) defaults.push_back(f.get());
    // Relies on ColPos still holding the default positions: this branch must not write a position
    // before the final loop.
    std::stable_sort(defaults.begin(), defaults.end(),
                     [](auto* a, auto* b) { return a->ColPos() < b->ColPos(); });
    // Going in default order means the column before a new one is already in seq. With defaults A,
    // B, C, D and saved order C, A: B goes after A (C, A, B), then D after C (C, D, A, B).
    for (std::size_t d = 0; d < defaults.size(); ++d) {
        TPageField* f = defaults[d];
        if (std::find(seq.begin(), seq.end(), f) != seq.end()) continue;
        auto at = seq.begin();
        if (d > 0) {
            auto prev = std::find(seq.begin(), seq.end(), defaults[d - 1]);
            if (prev != seq.end()) at = prev + 1;
        }
        seq.insert(at, f);
    }
    // Renumbers from 0 without gaps, whatever positions were saved.
    for (std::size_t i = 0; i < seq.size(); ++i) seq[i]->SetColPos(static_cast<std::int32_t>(i));
}

// ---- TPageFieldListSet

int TPageFieldListSet::AddPageFieldList(std::uint8_t tabIndex, std::uint8_t filterMode,
                                        std::span<const TFieldID> ids) {
    auto l = std::make_unique<TPageFieldList>(tabIndex, filterMode);
    l->Add(ids);
    lists_.push_back(std::move(l));
    // The list's place in the set, for Item; it is not the tab index that FindPage takes.
    return Count() - 1;
}

TPageFieldList* TPageFieldListSet::FindPage(std::uint8_t tabIndex) const {
    for (const auto& l : lists_)
        if (l->TabIndex() == tabIndex) return l.get();
    return nullptr;
}

void TPageFieldListSet::Translate() {
    for (auto& l : lists_) l->Translate();
}

nlohmann::json TPageFieldListSet::SaveToJSON() const {
    nlohmann::json js = nlohmann::json::object();
    js["tab_count"] = Count();
    // LoadFromJSON ignores the whole object unless it finds this same number.
    js["tab_vers"] = 1;
    for (int i = 0; i < Count(); ++i) js["tab" + std::to_string(i + 1)] = Item(i).SaveToJSON();
    return js;
}

void TPageFieldListSet::LoadFromJSON(const nlohmann::json& js) {
    if (!js.is_object()) return;
    // A missing version reads as 0 and is refused too, which leaves the default columns in place.
    if (IntMember(js, "tab_vers") != 1) return;
    // A negative count is raised to 0 before the cast, which would otherwise make it enormous; the
    // object's size then bounds a count that is too high.
    const std::int32_t count = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(0, IntMember(js, "tab_count"))), js.size()));
    for (std::int32_t i = 1; i <= count; ++i) {
        auto it = js.find("tab" + std::to_string(i));
        if (it == js.end() || !it->is_object()) continue;
        std::int32_t id = IntMember(*it, "id");
        // Matched by the tab's own id, so the order of saved tabs does not matter; a tab the set
        // lacks is ignored.
        if (TPageFieldList* l = FindPage(static_cast<std::uint8_t>(id))) l->LoadFromJSON(*it);
    }
}

}  // namespace kes
