/*
 * Splits LF-separated text into elements and joins them back, with plain linear search over short
 * lists.
 */
#include "model/string_containers.h"

#include "model/compact_string.h"

namespace kes {

std::size_t TStringWithTrigger::Length() const {
    return Utf8Length(value_);
}

bool TLFSepStringEnumerator::GetElement(std::string& out) {
    if (end_) return false;
    std::size_t lf = str_.find('\n', pos_);
    // For "a\n" the first call leaves pos_ at 2, the text's end, and the second yields the empty
    // remainder and sets end_.
    if (lf == std::string_view::npos) {
        out.assign(str_.substr(pos_));
        end_ = true;
    } else {
        out.assign(str_.substr(pos_, lf - pos_));
        pos_ = lf + 1;
    }
    return true;
}

bool TLightStringContainer::Find(std::string_view v) const {
    for (const auto& s : items_)
        if (s == v) return true;
    return false;
}

std::string TLightStringContainer::Text() const {
    std::string r;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) r += '\n';
        r += items_[i];
    }
    return r;
}

// An empty text gives no items, so a list of one empty string does not survive Text and SetText.
void TLightStringContainer::SetText(std::string_view text) {
    Clear();
    TLFSepStringEnumerator en(text);
    std::string e;
    while (en.GetElement(e)) items_.push_back(e);
}

void TLightStringContainer::SetLastItem(std::string_view v) {
    isSet_ = !items_.empty();
    if (isSet_) items_.back().assign(v);
}

}  // namespace kes
