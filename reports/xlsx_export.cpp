/*
 * Builds an .xlsx workbook as a stream, so that finished rows need not stay in memory as XML text.
 * Cell calls append to row_, EndRow passes the row to the sheet's TDeflateSpool, and EndWorkSheet
 * hands the spool to the zip package with a head made last, when the used cell range is known.
 * Close then writes the parts that list the sheets and commits the package, while Discard drops
 * it. Steps left out are filled in: a cell opens a row, a row opens a sheet and a sheet opens the
 * package. Within a row, cells must come in rising column order.
 */
#include "reports/xlsx_export.h"

#include <charconv>
#include <cmath>

#include "reports/deflate_spool.h"
#include "reports/export_error.h"
#include "reports/xlsx_text.h"
#include "reports/xml_text.h"
#include "reports/zip_package.h"

namespace kes {

namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Closes the elements that sheetHead opens, so it has to be the last text a sheet's spool
// receives.
constexpr std::string_view kSheetTail =
    "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
    "footer=\"0.3\"/></worksheet>";

// Fonts 9 to 13: bold with these colours (ARGB).
constexpr const char* kSeverityColors[] = {"FFB30505", "FFD87C0E", "FFAF890E", "FF000000", "FF009900"};

// TColor keeps red in its lowest byte, so the bytes are written from the low end after an opaque
// alpha: 0x0E7CD8 becomes "FFD87C0E".
std::string argb(TColor c) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "FF";
    for (int shift : {0, 8, 16}) {
        unsigned b = (c >> shift) & 0xFF;
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

// The longest 64-bit value takes 20 characters with its sign, so the buffer always suffices and ec
// needs no check.
void appendInt(std::string& out, std::int64_t v) {
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, p);
}

}  // namespace

TXLSXExport::TXLSXExport(std::filesystem::path filePath) : filePath_(std::move(filePath)) {
    // Each cell reference needs its column letters, so the first 256 are made once; appendRef
    // computes those beyond.
    letters_.reserve(256);
    for (int i = 0; i < 256; ++i) letters_.push_back(ColumnLetters(i));
}

// After a successful Close zip_ is null and this does nothing; otherwise the uncommitted package
// is dropped.
TXLSXExport::~TXLSXExport() {
    Discard();
}

void TXLSXExport::Open() {
    // An export still under way is dropped first. Names, sheet count and the closed_ flag then
    // start afresh, so one object can write several workbooks in turn, all to the same path.
    Discard();
    closed_ = false;
    names_ = std::make_unique<TSheetNames>();
    sheetNames_.clear();
    sheetIndex_ = 0;
    rowCounter_ = 1;
    zip_ = std::make_unique<TZipPackage>(filePath_);
}

void TXLSXExport::BeginWorksheet(std::string_view name) {
    if (!zip_) Open();
    if (sheet_) EndWorkSheet();
    // The name is kept as requested, because BeginRow builds the names of continuation sheets from
    // it. Counting starts at 1, so the first continuation is number 2.
    sheetRequestedName_ = std::string(name);
    continuation_ = 1;
    beginSheet(names_->Take(name));
}

// finalName must come from names_->Take. The name is pushed together with the index, so sheet n
// has its name at sheetNames_[n - 1], which Close relies on.
void TXLSXExport::beginSheet(const std::string& finalName) {
    ++sheetIndex_;
    sheetNames_.push_back(finalName);
    rowCounter_ = 1;
    rowOpen_ = false;
    row_.clear();
    anyCell_ = false;
    minRow_ = maxRow_ = 0;
    minCol_ = maxCol_ = 0;
    auto folder = filePath_.parent_path();
    sheet_ = std::make_unique<TDeflateSpool>(folder, filePath_, level_);
}

// Valid only once the sheet's rows are complete, since the dimension comes from the tracked
// bounds: cells from A1 to C5 give "A1:C5", a single cell gives "B2" alone, and a sheet without
// cells gives "A1".
std::string TXLSXExport::sheetHead() const {
    std::string h(kDecl);
    h += "<worksheet xmlns=\"";
    h += kMainNs;
    h += "\" xmlns:r=\"";
    h += kRelNs;
    h += "\"><dimension ref=\"";
    if (!anyCell_) {
        h += "A1";
    } else {
        h += ColumnLetters(minCol_);
        appendInt(h, minRow_);
        if (minCol_ != maxCol_ || minRow_ != maxRow_) {
            h += ':';
            h += ColumnLetters(maxCol_);
            appendInt(h, maxRow_);
        }
    }
    h += "\"/><sheetViews><sheetView ";
    // Only the first sheet is marked as selected, in agreement with activeTab 0 in the workbook
    // part.
    if (sheetIndex_ == 1) h += "tabSelected=\"1\" ";
    h += "workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
    return h;
}

void TXLSXExport::EndWorkSheet() {
    if (!sheet_) return;
    // An open row is flushed before the tail, as its cells would otherwise be lost.
    if (rowOpen_) EndRow();
    sheet_->Write(kSheetTail);
    // Close lists the parts by the same numbered names, so this path must stay in step with the
    // one written there.
    zip_->AddSpooled("xl/worksheets/sheet" + std::to_string(sheetIndex_) + ".xml", sheetHead(), *sheet_);
    sheet_.reset();
}

void TXLSXExport::BeginRow() {
    if (!sheet_) BeginWorksheet("Sheet" + std::to_string(sheetIndex_ + 1));
    // The counter holds the number of the row about to be written, so this is true once the last
    // allowed row is used or skipped by IncRow.
    if (rowCounter_ > kXlsxMaxRows) {
        // The sheet is full: the rows go on in a sheet of their own.
        sheet_->Write(kSheetTail);
        zip_->AddSpooled("xl/worksheets/sheet" + std::to_string(sheetIndex_) + ".xml", sheetHead(), *sheet_);
        sheet_.reset();
        ++continuation_;
        // A tab named Pages asks for "Pages (2)", then "Pages (3)". The name is cleaned and cut
        // before the suffix is added. Title and captions are not repeated on the new sheet.
        std::string base(CutUtf16(TSheetNames::Clean(sheetRequestedName_), kXlsxMaxSheetName));
        beginSheet(names_->Take(base + " (" + std::to_string(continuation_) + ")"));
    }
    // Beginning again without EndRow throws away the cells collected so far and keeps the same row
    // number.
    row_.clear();
    rowNumber_.clear();
    appendInt(rowNumber_, rowCounter_);
    rowOpen_ = true;
    // -1 lets column 0 pass the rising-order test in startCell.
    lastCol_ = -1;
}

void TXLSXExport::ensureRow() {
    if (!rowOpen_) BeginRow();
}

// Needs rowNumber_ from BeginRow: index 2 in row 5 gives C5.
void TXLSXExport::appendRef(int index) {
    if (index < static_cast<int>(letters_.size()))
        row_ += letters_[static_cast<std::size_t>(index)];
    else
        row_ += ColumnLetters(index);
    row_ += rowNumber_;
}

bool TXLSXExport::startCell(int index, int styleIndex) {
    ensureRow();
    // Cells of a row must stand in column order, so an index that repeats or goes back is refused
    // and the first cell written wins. On false nothing has been added, and callers must add
    // nothing either.
    if (index < 0 || index >= kXlsxMaxColumns || index <= lastCol_) return false;
    lastCol_ = index;
    if (!anyCell_) {
        minRow_ = maxRow_ = rowCounter_;
        minCol_ = maxCol_ = index;
        anyCell_ = true;
    } else {
        // Rows only grow within a sheet, so minRow_ stays as the first cell set it, while columns
        // can widen both ways.
        if (rowCounter_ > maxRow_) maxRow_ = rowCounter_;
        if (index < minCol_) minCol_ = index;
        if (index > maxCol_) maxCol_ = index;
    }
    row_ += "<c r=\"";
    appendRef(index);
    row_ += '"';
    // Style 0 and styles out of range get no attribute, which means the default format. The cell
    // tag is left open here for the caller to finish.
    if (styleIndex > 0 && styleIndex < kXLSXStyleCount) {
        row_ += " s=\"";
        appendInt(row_, styleIndex);
        row_ += '"';
    }
    return true;
}

void TXLSXExport::WriteStrCell(int index, std::string_view str, int styleIndex) {
    if (!startCell(index, styleIndex)) return;
    row_ += " t=\"inlineStr\"><is><t";
    // Whether the spaces need preserving is known only after the text has been appended, so the
    // place before '>' is remembered and the attribute is inserted there afterwards.
    std::size_t attrPos = row_.size();
    row_ += '>';
    if (AppendCellXml(row_, str)) row_.insert(attrPos, " xml:space=\"preserve\"");
    row_ += "</t></is></c>";
}

void TXLSXExport::WriteNumericCell(int index, std::string_view numberAsStr, int styleIndex) {
    // Checked before startCell, because that call would claim the column and the fallback
    // WriteStrCell would then be refused.
    auto v = NumberText(numberAsStr);
    if (!v) {
        WriteStrCell(index, numberAsStr, styleIndex);
        return;
    }
    if (!startCell(index, styleIndex)) return;
    row_ += "><v>";
    row_ += *v;
    row_ += "</v></c>";
}

void TXLSXExport::WriteNumericCell(int index, std::int64_t number, int styleIndex) {
    if (!startCell(index, styleIndex)) return;
    row_ += "><v>";
    appendInt(row_, number);
    row_ += "</v></c>";
}

void TXLSXExport::WriteNumericCell(int index, double number, int styleIndex) {
    char buf[32];
    // A numeric cell has no form for NaN or infinity, so these are written as text.
    if (!std::isfinite(number)) {
        WriteStrCell(index, std::isnan(number) ? "NaN" : (number > 0 ? "INF" : "-INF"), styleIndex);
        return;
    }
    // Gives the shortest text that reads back as the same double, with a point whatever the
    // locale: 0.1 stays "0.1".
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, number);
    if (!startCell(index, styleIndex)) return;
    row_ += "><v>";
    row_.append(buf, p);
    row_ += "</v></c>";
}

// Written as a plus or minus sign in a text cell, not as a spreadsheet Boolean.
void TXLSXExport::WriteBooleanCell(int index, bool value, int styleIndex) {
    WriteStrCell(index, value ? "+" : "-", styleIndex);
}

void TXLSXExport::EndRow() {
    // A call without BeginRow still writes a row element, with no cells in it.
    ensureRow();
    std::string head = "<row r=\"";
    head += rowNumber_;
    head += "\">";
    sheet_->Write(head);
    sheet_->Write(row_);
    sheet_->Write("</row>\r\n");
    row_.clear();
    rowOpen_ = false;
    ++rowCounter_;
}

// Moves on one row without writing an element, which leaves a blank row. If a row is open, its
// cells are dropped, so EndRow must come first.
void TXLSXExport::IncRow() {
    if (rowOpen_) {
        row_.clear();
        rowOpen_ = false;
    }
    ++rowCounter_;
}

std::string TXLSXExport::ProtectSymbols(std::string_view str) {
    return XmlText(str, TXmlControlChars::Percent);
}

// Cell style i uses font i, so the fonts must be written in the order of the style numbers: two
// plain ones, the configured colours, then five severity fonts. The counts of 14 are literals and
// must change along with the number of styles.
std::string TXLSXExport::stylesXml() const {
    std::array<TColor, kFontColorCount> colors{};
    // Colours set on the export take precedence over those of the application's configuration.
    if (fontColors_) {
        colors = *fontColors_;
    } else {
        const TConfig& cfg = AppConfig();
        for (int i = 0; i < kFontColorCount; ++i) colors[static_cast<std::size_t>(i)] = cfg.FontColors[i];
    }
    std::string s(kDecl);
    s += "<styleSheet xmlns=\"";
    s += kMainNs;
    s += "\"><fonts count=\"14\">";
    auto font = [&](bool bold, const std::string& color) {
        s += "<font>";
        if (bold) s += "<b/>";
        s += "<sz val=\"11\"/>";
        if (!color.empty()) s += "<color rgb=\"" + color + "\"/>";
        s += "<name val=\"Calibri\"/><family val=\"2\"/></font>";
    };
    font(false, {});
    font(true, {});
    for (TColor c : colors) font(false, argb(c));
    for (const char* c : kSeverityColors) font(true, c);
    s += "</fonts>";
    s += "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill>"
         "<fill><patternFill patternType=\"none\"><bgColor rgb=\"FFFF0000\"/></patternFill></fill></fills>";
    s += "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>";
    s += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs>";
    s += "<cellXfs count=\"14\">";
    for (int i = 0; i < kXLSXStyleCount; ++i) {
        s += "<xf numFmtId=\"0\" fontId=\"" + std::to_string(i) +
             "\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"";
        // Centring depends on the numeric order of the styles: xsTasks and those after it are
        // centred.
        if (i >= xsTasks)
            s += " applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"center\"/></xf>";
        else
            s += "/>";
    }
    s += "</cellXfs>";
    s += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    s += "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" "
         "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    return s;
}

void TXLSXExport::Close() {
    // A second Close does nothing. A workbook never opened is opened here, and an open sheet is
    // ended before the sheets are counted.
    if (closed_) return;
    if (!zip_) Open();
    if (sheet_) EndWorkSheet();
    // A workbook holds at least one sheet.
    if (sheetIndex_ == 0) {
        BeginWorksheet("Sheet1");
        EndWorkSheet();
    }
    const int k = sheetIndex_;
    std::string types(kDecl);
    types +=
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string workbook(kDecl);
    workbook += "<workbook xmlns=\"";
    workbook += kMainNs;
    workbook += "\" xmlns:r=\"";
    workbook += kRelNs;
    workbook += "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    std::string rels(kDecl);
    // Sheets take rId1 to rIdk and the styles part the next free one: with three sheets it is
    // rId4.
    rels += "<Relationships xmlns=\"";
    rels += kPkgRelNs;
    rels += "\"><Relationship Id=\"rId" + std::to_string(k + 1) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
            "Target=\"styles.xml\"/>";
    // The number n ties together the part name, the sheet entry and its relationship; all three
    // must agree or the workbook will not open properly.
    for (int n = 1; n <= k; ++n) {
        const std::string ns = std::to_string(n);
        types +=
            "<Override PartName=\"/xl/worksheets/sheet" + ns +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        workbook += "<sheet name=\"";
        AppendXmlText(workbook, sheetNames_[static_cast<std::size_t>(n - 1)], TXmlControlChars::Drop, true);
        workbook += "\" sheetId=\"" + ns + "\" r:id=\"rId" + ns + "\"/>";
        rels += "<Relationship Id=\"rId" + ns +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" +
                ns + ".xml\"/>";
    }
    types +=
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>";
    workbook += "</sheets></workbook>";
    rels += "</Relationships>";
    std::string rootRels(kDecl);
    rootRels += "<Relationships xmlns=\"";
    rootRels += kPkgRelNs;
    rootRels +=
        "\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>";

    zip_->AddFile("[Content_Types].xml", types);
    zip_->AddFile("_rels/.rels", rootRels);
    zip_->AddFile("xl/workbook.xml", workbook);
    zip_->AddFile("xl/_rels/workbook.xml.rels", rels);
    zip_->AddFile("xl/styles.xml", stylesXml());
    // Comes after all parts are added. If something throws earlier, zip_ is still set and closed_
    // still false, so the destructor discards the package.
    zip_->Commit();
    zip_.reset();
    closed_ = true;
}

// Can be called repeatedly. It does not mark the workbook as closed, so a later Close would start
// over and commit one with a single empty sheet; an abandoned export must not be closed.
void TXLSXExport::Discard() {
    sheet_.reset();
    if (zip_) zip_->Discard();
    zip_.reset();
    rowOpen_ = false;
    row_.clear();
}

}  // namespace kes
