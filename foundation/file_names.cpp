/*
 * Completes a chosen file name with the extension of its kind, comparing endings without regard to
 * ASCII case.
 */
#include "foundation/file_names.h"

#include "foundation/text_decoding.h"

namespace kes {

namespace {

bool endsWithIgnoreCase(std::string_view s, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap round for a name shorter than
    // the suffix.
    return s.size() >= suffix.size() && EqualsIgnoreCaseAscii(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace

std::string SaveFileNameWithExtension(std::string_view chosen, TSaveFileKind kind) {
    std::string name(chosen);
    // Without this an empty name would come out as a bare ".csv".
    if (name.empty()) return name;
    switch (kind) {
        case TSaveFileKind::Csv:
            if (!endsWithIgnoreCase(name, ".csv")) name += ".csv";
            break;
        case TSaveFileKind::Text:
            if (!endsWithIgnoreCase(name, ".txt")) name += ".txt";
            break;
        case TSaveFileKind::Excel:
            if (endsWithIgnoreCase(name, ".xlsx")) break;
            // Cuts the four characters of the old extension: "Report.XLS" becomes "Report.xlsx".
            if (endsWithIgnoreCase(name, ".xls"))
                name = name.substr(0, name.size() - 4) + ".xlsx";
            else
                name += ".xlsx";
            break;
    }
    return name;
}

}  // namespace kes
