#include "ui/control/html_folds.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "html/html_raw_text.h"
#include "html/html_tokenizer.h"

namespace kes {

namespace {

// Elements that never have contents, so never an end tag (the last ones are old names that
// browsers still read so).
bool IsVoid(THtmlElement e) {
    switch (e) {
        case THtmlElement::heArea:
        case THtmlElement::heBase:
        case THtmlElement::heBr:
        case THtmlElement::heCol:
        case THtmlElement::heEmbed:
        case THtmlElement::heHr:
        case THtmlElement::heImg:
        case THtmlElement::heInput:
        case THtmlElement::heLink:
        case THtmlElement::heMeta:
        case THtmlElement::heParam:
        case THtmlElement::heSource:
        case THtmlElement::heTrack:
        case THtmlElement::heWbr:
        case THtmlElement::heBasefont:
        case THtmlElement::heBgsound:
        case THtmlElement::heFrame:
        case THtmlElement::heImage:
        case THtmlElement::heIsindex:
        case THtmlElement::heKeygen:
        case THtmlElement::heNextid:
            return true;
        default:
            return false;
    }
}

// The line of an offset; asked with offsets that never go back, so the text is counted once.
class TLineCounter {
public:
    explicit TLineCounter(std::string_view text) : text_(text) {}
    int At(std::size_t offset) {
        offset = std::min(offset, text_.size());
        if (offset > counted_)
            line_ += static_cast<int>(std::count(text_.begin() + counted_, text_.begin() + offset, '\n'));
        counted_ = std::max(counted_, offset);
        return line_;
    }

private:
    std::string_view text_;
    std::size_t counted_ = 0;
    int line_ = 0;
};

}  // namespace

std::vector<THtmlFold> FindHtmlFolds(std::string_view html, const std::atomic<bool>* stop) {
    std::vector<THtmlFold> folds;
    TLineCounter lines(html);
    // The elements still open, innermost last, by the number of their name; how many of each
    // name are open, so an end tag that closes nothing costs no search.
    struct TOpen {
        int Name;
        int Line;
    };
    std::vector<TOpen> open;
    std::unordered_map<std::string, int> nameNumbers;
    std::vector<int> openCount;

    THtmlTokenizer reader(html);
    reader.SetShowAll(true);
    for (unsigned pieces = 1; reader.Next(); ++pieces) {
        if (stop && pieces % 4096 == 0 && stop->load(std::memory_order_relaxed)) break;
        const THtmlTokenKind kind = reader.Kind();
        if (kind == THtmlTokenKind::tkComment) {
            const int first = lines.At(reader.Offset());
            const int last = lines.At(reader.Offset() + reader.Source().size() - 1);
            if (last > first) folds.push_back({first, last});
            continue;
        }
        const bool opens =
            kind == THtmlTokenKind::tkStartTag ||
            (kind == THtmlTokenKind::tkEmptyTag && RawTextOf(reader.Element()) != THtmlRawText::None);
        if (opens && IsVoid(reader.Element())) continue;
        if (!opens && kind != THtmlTokenKind::tkEndTag) continue;
        const auto [it, added] = nameNumbers.try_emplace(std::string(reader.Name()), int(nameNumbers.size()));
        if (added) openCount.push_back(0);
        const int name = it->second;
        const int line = lines.At(reader.Offset());
        if (opens) {
            open.push_back({name, line});
            ++openCount[name];
            continue;
        }
        if (openCount[name] == 0) continue;  // closes nothing
        // Elements opened inside this one and never closed end with it, without a fold.
        while (open.back().Name != name) {
            --openCount[open.back().Name];
            open.pop_back();
        }
        if (line > open.back().Line) folds.push_back({open.back().Line, line});
        --openCount[name];
        open.pop_back();
    }

    std::sort(folds.begin(), folds.end(), [](const THtmlFold& a, const THtmlFold& b) {
        return a.FirstLine != b.FirstLine ? a.FirstLine < b.FirstLine : a.LastLine > b.LastLine;
    });
    folds.erase(
        std::unique(folds.begin(), folds.end(),
                    [](const THtmlFold& a, const THtmlFold& b) { return a.FirstLine == b.FirstLine; }),
        folds.end());
    return folds;
}

}  // namespace kes
