/*
 * Keeps a page's texts as slot pointers and turns them into plain or escaped multi-line text.
 * AddPage files a text in the storage, which links the page to a slot, and Append then records
 * that slot here; the keys stay in the storage, so it must outlive any reading. The cap_ field
 * says which union member is live: one_ up to 1, many_ above.
 */
#include "model/h_container.h"

#include <cstdlib>

#include "model/compact_string.h"
#include "model/string_containers.h"

namespace kes {

THashedHContainer::~THashedHContainer() {
    Reset();
}

void THashedHContainer::Reset() {
    // Above 1 the union holds an allocated array; at 0 or 1 it holds a slot owned by the storage,
    // which must not be freed.
    if (cap_ > 1) std::free(many_);
    one_ = nullptr;
    // Zeroing cap_ too sends the next Append back to the inline pointer.
    cap_ = count_ = 0;
}

TStringHashSlot* THashedHContainer::AddPage(std::string_view key, TURIItem* page) {
    TStringHashSlot* slot = storage_->AddPage(key, page);
    if (slot) Append(slot);
    return slot;
}

TStringHashSlot* THashedHContainer::AddPage(const TSharedKey& key, TURIItem* page) {
    TStringHashSlot* slot = storage_->AddPage(key, page);
    if (slot) Append(slot);
    return slot;
}

// Capacity runs 1, 4, 8, 16: the first slot sits inline, the second moves both to an array.
void THashedHContainer::Append(TStringHashSlot* slot) {
    if (count_ == 0 && cap_ <= 1) {
        one_ = slot;
        cap_ = 1;
    } else {
        if (cap_ == 1) {
            auto** m = static_cast<TStringHashSlot**>(std::malloc(4 * sizeof(TStringHashSlot*)));
            if (!m) throw std::bad_alloc();
            // The inline slot is copied out before many_ is set, since both share the same memory.
            m[0] = one_;
            many_ = m;
            cap_ = 4;
        } else if (count_ == cap_) {
            auto** m =
                static_cast<TStringHashSlot**>(std::realloc(many_, 2 * cap_ * sizeof(TStringHashSlot*)));
            // A failed realloc leaves the old array valid, and many_ still points at it.
            if (!m) throw std::bad_alloc();
            many_ = m;
            cap_ *= 2;
        }
        many_[count_] = slot;
    }
    ++count_;
}

TFieldStatus THashedHContainer::GetStringValue(int index, std::string& value) const {
    if (index >= 0 && index < Count()) {
        value.assign(Slot(index)->Key());
        return vlExists;
    }
    value.clear();
    return vlMissing;
}

// The length leaves out the separators: "ab" and "cd" give 5 bytes of text but a textLen of 4.
void THashedHContainer::GetText(std::string& text, int& textLen) const {
    text.clear();
    textLen = 0;
    for (int i = 0; i < Count(); ++i) {
        if (i) text += '\n';
        std::string_view k = Slot(i)->Key();
        text.append(k);
        textLen += static_cast<int>(Utf8Length(k));
    }
}

TFieldStatus THashedHContainer::GetEscapedText(std::string& out) const {
    out.clear();
    // No texts at all is told apart from a single empty text, which gives an empty string with
    // vlExists.
    if (count_ == 0) return vlNA;
    for (int i = 0; i < Count(); ++i) {
        if (i) out += '\n';
        out += Escape(Slot(i)->Key());
    }
    return vlExists;
}

// Reverses GetEscapedText, adding to the texts already held. An empty value stands for one empty
// text.
void THashedHContainer::SetEscapedText(std::string_view value, TURIItem* page) {
    if (value.empty()) {
        AddPage(std::string_view(), page);
        return;
    }
    TLFSepStringEnumerator en(value);
    std::string e;
    while (en.GetElement(e)) AddPage(Unescape(e), page);
}

int THashedHContainer::GetDupesCount(int index) const {
    if (index < 0 || index >= Count()) return 0;
    std::uint32_t n = Slot(index)->LinkedCount();
    // Counts every link on the slot, this page's own included: 1 link gives 0, 3 links give 3.
    return n == 1 ? 0 : static_cast<int>(n);
}

bool THashedHContainer::HaveAnyDupes() const {
    for (int i = 0; i < Count(); ++i)
        if (Slot(i)->LinkedCount() > 1) return true;
    return false;
}

// Line breaks inside a text become two visible characters, so a raw '\n' in the joined text can
// only be a separator. Backslashes are doubled to keep Unescape unambiguous.
std::string THashedHContainer::Escape(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        if (c == '\n')
            r += "\\n";
        else if (c == '\r')
            r += "\\r";
        else if (c == '\\')
            r += "\\\\";
        else
            r += c;
    }
    return r;
}

std::string THashedHContainer::Unescape(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            r += s[i];
            continue;
        }
        if (i + 1 >= s.size()) break;  // a final lone backslash is dropped
        char n = s[++i];
        if (n == 'n')
            r += '\n';
        else if (n == 'r')
            r += '\r';
        else if (n == '\\')
            r += '\\';
        // any other escaped character is dropped with its backslash
    }
    return r;
}

}  // namespace kes
