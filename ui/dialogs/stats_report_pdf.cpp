#include "ui/dialogs/stats_report_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>
#include <QtNumeric>
#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reports/stats_report.h"
#include "ui/dialogs/stats_report_view.h"

namespace kes {

namespace {

// Page geometry in device pixels of the writer's fixed 96 dpi (A4: 794 x 1123).
constexpr int kDpi = 96;
constexpr double kColumn = 700;
constexpr double kHeaderTop = 10, kHeaderHeight = 80;
constexpr double kBodyTop = 100;
constexpr double kFooterHeight = 80, kFooterGap = 10;

// The report's images come inline as data: URIs, mostly the same few icons on every row. Each
// distinct one is decoded once and given to the document under a short name: the HTML to parse
// shrinks by half, and the PDF holds each picture once rather than once per row.
std::string WithImagesAsResources(const std::string& html, QTextDocument& doc) {
    std::string out;
    out.reserve(html.size() / 2);
    std::unordered_map<std::string_view, std::string> names;
    std::size_t from = 0;
    while (true) {
        std::size_t at = html.find("src=", from);
        if (at == std::string::npos || at + 5 >= html.size()) break;
        const char quote = html[at + 4];
        const std::size_t start = at + 5;
        const std::size_t end = quote == '"' || quote == '\'' ? html.find(quote, start) : std::string::npos;
        if (end == std::string::npos || html.compare(start, 5, "data:") != 0) {
            out.append(html, from, start - from);
            from = start;
            continue;
        }
        const std::string_view uri(html.data() + start, end - start);
        auto [it, added] = names.try_emplace(uri);
        if (added) {
            it->second = "report-image:" + std::to_string(names.size());
            const QVariant image = TReportHtmlView::DataUriImage(
                QUrl(QString::fromUtf8(uri.data(), static_cast<qsizetype>(uri.size()))));
            // A pixmap, as the document draws it: one picture object for every use of the name.
            if (image.isValid())
                doc.addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(it->second)),
                                QPixmap::fromImage(image.value<QImage>()));
        }
        out.append(html, from, start - from);
        out += it->second;
        from = end;
    }
    out.append(html, from, std::string::npos);
    return out;
}

std::unique_ptr<QTextDocument> MakeDoc(const std::string& html, QPaintDevice* device) {
    auto doc = std::make_unique<QTextDocument>();
    // Lay out against the writer, not the screen, so the page never depends on the display.
    doc->documentLayout()->setPaintDevice(device);
    doc->setHtml(QString::fromStdString(WithImagesAsResources(html, *doc)));
    doc->setTextWidth(kColumn);
    return doc;
}

// Draws the part of the document from top that fits a band of height at (x, y), clipped to it.
void DrawBand(QPainter& p, QTextDocument& doc, double x, double y, double top, double height) {
    p.save();
    p.translate(x, y - top);
    doc.drawContents(&p, QRectF(0, top, kColumn, height));
    p.restore();
}

double CellPadding(const QTextTableFormat& table, const QTextTableCellFormat& cell) {
    return cell.hasProperty(QTextFormat::TableCellTopPadding) ? cell.topPadding() : table.cellPadding();
}

// Where a row's cells start: the top of a top-aligned cell's text less its padding (a middle-
// or bottom-aligned cell's text sits lower by an offset the layout keeps to itself). NaN when
// no cell starts in the row.
double RowTop(QAbstractTextDocumentLayout& layout, QTextTable& table, int row) {
    double top = qQNaN(), alignedTop = qQNaN();
    for (int c = 0; c < table.columns(); ++c) {
        const QTextTableCell cell = table.cellAt(row, c);
        if (cell.row() != row || cell.column() != c) continue;
        const QTextTableCellFormat f = cell.format().toTableCellFormat();
        const double y = layout.blockBoundingRect(cell.firstCursorPosition().block()).top() -
                         CellPadding(table.format(), f);
        if (!(y >= top)) top = y;
        const auto align = f.verticalAlignment();
        if (align != QTextCharFormat::AlignMiddle && align != QTextCharFormat::AlignBottom &&
            !(y >= alignedTop))
            alignedTop = y;
    }
    return qIsNaN(alignedTop) ? top : alignedTop;
}

// A section opens with a blank row across the whole table, then its caption row.
bool IsCaptionRow(QTextTable& table, int row) {
    return row >= 1 && table.columns() >= 2 && table.cellAt(row - 1, 0).columnSpan() == table.columns();
}

// A table's rows, each a piece of its own, but for a section caption, which is one piece with
// the row under it. A cell spanning rows joins them, as the overlapping pieces meet.
void AddTableSpans(QAbstractTextDocumentLayout& layout, QTextTable& table, std::vector<TKeepSpan>& out) {
    const double bottom = layout.frameBoundingRect(&table).bottom();
    std::vector<double> tops(static_cast<std::size_t>(table.rows()), qQNaN());
    double last = layout.frameBoundingRect(&table).top();
    for (int r = 0; r < table.rows(); ++r) {
        const double y = RowTop(layout, table, r);
        if (!qIsNaN(y)) last = std::max(last, y);
        tops[static_cast<std::size_t>(r)] = last;
    }
    auto topOf = [&](int r) { return r < table.rows() ? tops[static_cast<std::size_t>(r)] : bottom; };
    for (int r = 0; r < table.rows(); ++r) {
        int through = r;  // the last row that must share the page with row r
        for (int c = 0; c < table.columns(); ++c) {
            const QTextTableCell cell = table.cellAt(r, c);
            if (cell.row() == r) through = std::max(through, r + cell.rowSpan() - 1);
        }
        if (IsCaptionRow(table, r)) through = std::max(through, r + 1);
        out.push_back({topOf(r), topOf(std::min(through + 1, table.rows()))});
    }
}

// The lines of a block outside tables.
void AddLineSpans(const QTextBlock& block, std::vector<TKeepSpan>& out) {
    const QTextLayout* lines = block.layout();
    if (!lines) return;
    const double y = lines->position().y();
    for (int i = 0; i < lines->lineCount(); ++i) {
        const QRectF r = lines->lineAt(i).rect();
        out.push_back({y + r.top(), y + r.bottom()});
    }
}

}  // namespace

std::vector<TPageBand> BodyPageBands(QTextDocument& doc, double pageHeight) {
    QAbstractTextDocumentLayout& layout = *doc.documentLayout();
    const double height = layout.documentSize().height();
    std::vector<TKeepSpan> spans;
    QTextFrame* root = doc.rootFrame();
    for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(frame))
                AddTableSpans(layout, *table, spans);
            else {
                const QRectF r = layout.frameBoundingRect(frame);
                spans.push_back({r.top(), r.bottom()});
            }
        } else {
            AddLineSpans(it.currentBlock(), spans);
        }
    }
    return BreakIntoPages(std::move(spans), height, pageHeight);
}

TStatsReportPdfResult SaveStatsReportPDF(TStatsReport& report, const QString& fileName,
                                         const std::string& projectURL) {
    TStatsReportPdfResult r;
    QSaveFile file(fileName);
    try {
        if (!file.open(QIODevice::WriteOnly)) {
            r.Error = file.errorString();
            return r;
        }
        QPdfWriter writer(&file);
        writer.setResolution(kDpi);
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        writer.setTitle(QStringLiteral("Kestrova Report"));
        writer.setCreator(QStringLiteral("Kestrova"));
        const double pageW = writer.width(), pageH = writer.height();
        const double x = (pageW - kColumn) / 2;
        const double footerTop = pageH - kFooterGap - kFooterHeight;
        const double bodyHeight = footerTop - kFooterGap - kBodyTop;

        auto header = MakeDoc(report.GenerateHTMLReportHeader(), &writer);
        // The body is laid out once, in one piece; the pages are cut from it between rows and
        // lines, so what a page shows is exactly what the layout put there.
        auto body = MakeDoc(report.GenerateHTMLReport(rpmPDF), &writer);
        const std::vector<TPageBand> bodyPages = BodyPageBands(*body, bodyHeight);
        auto front = MakeDoc(report.GenerateHTMLReportFrontPage(projectURL), &writer);
        auto last = MakeDoc(report.GenerateHTMLReportLastPage(), &writer);
        const int total = static_cast<int>(bodyPages.size()) + 2;

        QPainter p;
        if (!p.begin(&writer)) {
            r.Error = QStringLiteral("cannot start the PDF");
            file.cancelWriting();
            return r;
        }
        auto frame = [&](int page) {
            DrawBand(p, *header, x, kHeaderTop, 0, kHeaderHeight);
            auto footer = MakeDoc(report.GenerateHTMLReportFooter(page, total), &writer);
            DrawBand(p, *footer, x, footerTop, 0, kFooterHeight);
        };
        DrawBand(p, *front, x, kBodyTop, 0, bodyHeight);
        frame(1);
        for (std::size_t i = 0; i < bodyPages.size(); ++i) {
            writer.newPage();
            DrawBand(p, *body, x, kBodyTop, bodyPages[i].Top, bodyPages[i].Height);
            frame(static_cast<int>(i) + 2);
        }
        writer.newPage();
        DrawBand(p, *last, x, kBodyTop, 0, bodyHeight);
        frame(total);
        if (!p.end()) {
            r.Error = QStringLiteral("cannot finish the PDF");
            file.cancelWriting();
            return r;
        }
        if (!file.commit()) {
            r.Error = file.errorString();
            return r;
        }
        r.Ok = true;
        r.PageCount = total;
    } catch (const std::exception& e) {
        file.cancelWriting();
        r.Error = QString::fromUtf8(e.what());
    } catch (...) {
        file.cancelWriting();
        r.Error = QStringLiteral("unexpected error");
    }
    return r;
}

}  // namespace kes
