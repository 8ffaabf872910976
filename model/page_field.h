#pragma once
// The column catalogue and column layouts. A TPageField is one column named by a field ID;
// a TPageFieldList holds the columns of one result tab; a TPageFieldListSet the lists of all
// tabs, saved with the settings under "tabs". Captions come from the catalogue in the
// current language and are never stored.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "model/field_ids.h"

namespace kes {

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

struct TFieldRec {
    std::string Name;
    std::int32_t ColWidth = 0;
    TAlignment Align = taLeftJustify;
};

class TPageFieldList;

class TPageField {
public:
    explicit TPageField(TFieldID fieldID = 0, std::int32_t fieldIndex = -1);

    // Caption, width and alignment of a field from the catalogue. With a list, a repeated
    // field gets its occurrence suffix ("H1-2") when the list holds another occurrence.
    static TFieldRec GetFieldData(TFieldID fieldID, std::int32_t fieldIndex, const TPageFieldList* list);

    // Re-reads the caption only (no occurrence suffix).
    void Translate();

    std::int32_t ColPos() const { return colPos_; }
    void SetColPos(std::int32_t v) { colPos_ = v; }
    TFieldID FieldID() const { return fieldID_; }
    void SetFieldID(TFieldID v);
    TFieldID FieldType() const { return kes::FieldType(fieldID_); }
    TFieldID FieldNumber() const { return kes::FieldNumber(fieldID_); }
    std::int32_t FieldIndex() const { return fieldIndex_; }
    void SetFieldIndex(std::int32_t v);
    std::int32_t Width() const { return width_; }
    void SetWidth(std::int32_t v) { width_ = v; }
    // The indexing column is named after the chosen index-check service.
    std::string GetName() const;
    std::string Name() const { return GetName(); }
    void SetName(std::string v) { name_ = std::move(v); }
    TAlignment Align() const { return align_; }
    void SetAlign(TAlignment a) { align_ = a; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    std::int32_t IntIndex() const { return intIndex_; }
    void SetIntIndex(std::int32_t v) { intIndex_ = v; }
    std::int32_t IntIndex2() const { return intIndex2_; }
    void SetIntIndex2(std::int32_t v) { intIndex2_ = v; }

    void ApplyFieldData(const TFieldRec& r);

private:
    void ReadCatalogue();

    bool visible_ = true;
    TFieldID fieldID_;
    std::int32_t fieldIndex_;
    std::int32_t intIndex_ = -1;
    std::int32_t intIndex2_ = -1;
    std::int32_t colPos_ = 0;
    std::int32_t width_ = 0;
    std::string name_;
    TAlignment align_ = taLeftJustify;
};

class TPageFieldList {
public:
    TPageFieldList(std::uint8_t tabIndex = 0, std::uint8_t filterMode = 0)
        : tabIndex_(tabIndex), filterMode_(filterMode) {}

    void Clear() { items_.clear(); }
    TPageField* Add(TFieldID fieldID, std::int32_t fieldIndex);
    void Add(std::span<const TFieldID> fieldIDs);
    void Add(std::initializer_list<TFieldID> fieldIDs) {
        Add(std::span<const TFieldID>(fieldIDs.begin(), fieldIDs.size()));
    }
    // Caption, width and alignment of every column from the catalogue, with occurrence
    // suffixes; widths go back to their defaults.
    void Update();
    void Translate();
    void ColPosSort();

    int IndexByFieldID(TFieldID id) const;
    bool IsColumnVisible(TFieldID id) const;
    TPageField* FindField(TFieldID id, std::int32_t index) const;
    int ColumnCount(TFieldID id) const;
    std::int32_t ColumnMaxIndex(TFieldID id) const;
    std::int32_t LastColPos() const;

    int Count() const { return static_cast<int>(items_.size()); }
    TPageField& Item(int i) const { return *items_[static_cast<std::size_t>(i)]; }
    TPageField& operator[](int i) const { return Item(i); }
    std::uint8_t TabIndex() const { return tabIndex_; }
    void SetTabIndex(std::uint8_t v) { tabIndex_ = v; }
    // The page set the tab shows (a page-store filter mode).
    std::uint8_t FilterMode() const { return filterMode_; }
    void SetFilterMode(std::uint8_t v) { filterMode_ = v; }

    nlohmann::json SaveToJSON() const;
    void LoadFromJSON(const nlohmann::json& js);

private:
    std::uint8_t tabIndex_;
    std::uint8_t filterMode_;
    std::vector<std::unique_ptr<TPageField>> items_;
};

class TPageFieldListSet : public TPageFieldListSetBase {
public:
    void Clear() { lists_.clear(); }
    int AddPageFieldList(std::uint8_t tabIndex, std::uint8_t filterMode, std::span<const TFieldID> fieldIDs);
    int AddPageFieldList(std::uint8_t tabIndex, std::uint8_t filterMode,
                         std::initializer_list<TFieldID> ids) {
        return AddPageFieldList(tabIndex, filterMode, std::span<const TFieldID>(ids.begin(), ids.size()));
    }
    TPageFieldList* GetPageFieldList(std::uint8_t tabIndex) const { return FindPage(tabIndex); }
    TPageFieldList* FindPage(std::uint8_t tabIndex) const;
    void Translate();
    int Count() const { return static_cast<int>(lists_.size()); }
    TPageFieldList& Item(int i) const { return *lists_[static_cast<std::size_t>(i)]; }

    nlohmann::json SaveToJSON() const override;
    void LoadFromJSON(const nlohmann::json& js) override;

private:
    std::vector<std::unique_ptr<TPageFieldList>> lists_;
};

}  // namespace kes
