#include "ui/dialogs/stats_report_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <exception>
#include <map>
#include <memory>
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

// A document whose images come from data: URIs, the only kind the report uses.
class TDataUriDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::ImageResource && name.scheme() == QLatin1String("data"))
            return TReportHtmlView::DataUriImage(name);
        return QTextDocument::loadResource(type, name);
    }
};

std::unique_ptr<QTextDocument> MakeDoc(const std::string& html, QPaintDevice* device) {
    auto doc = std::make_unique<TDataUriDocument>();
    // Lay out against the writer, not the screen, so the page never depends on the display.
    doc->documentLayout()->setPaintDevice(device);
    doc->setHtml(QString::fromStdString(html));
    doc->setTextWidth(kColumn);
    return doc;
}

// Draws the part of the document from ATop that fits a band of AHeight at (x, y), clipped to it.
void DrawBand(QPainter& p, QTextDocument& doc, double x, double y, double top, double height) {
    p.save();
    p.translate(x, y - top);
    doc.drawContents(&p, QRectF(0, top, kColumn, height));
    p.restore();
}

double BlockTop(QTextDocument& doc, const QTextTableCell& cell) {
    return doc.documentLayout()->blockBoundingRect(cell.firstCursorPosition().block()).top();
}

void CollectTables(QTextFrame* frame, std::vector<QTextTable*>& out) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* t = qobject_cast<QTextTable*>(child)) out.push_back(t);
        CollectTables(child, out);
    }
}

constexpr int kMaxPushes = 4;

// Pushes one caption that would stay alone at a page's foot onto the next page; false when
// there is none.
bool PushOneCaption(QTextDocument& doc, double pageHeight, double bottomMargin,
                    std::map<std::pair<const QTextTable*, int>, int>& pushed) {
    std::vector<QTextTable*> tables;
    CollectTables(doc.rootFrame(), tables);
    for (QTextTable* t : tables) {
        for (int r = 0; r + 2 < t->rows(); ++r) {
            // A section opens with a blank row across the whole table, then its caption.
            const QTextTableCell blank = t->cellAt(r, 0);
            if (t->columns() < 2 || blank.columnSpan() != t->columns()) continue;
            if (pushed[{t, r}] >= kMaxPushes) continue;
            const double captionTop = BlockTop(doc, t->cellAt(r + 1, 0));
            const double nextTop = BlockTop(doc, t->cellAt(r + 2, 0));
            const int page = static_cast<int>(captionTop / pageHeight);
            if (static_cast<int>(nextTop / pageHeight) == page) continue;
            // The blank row grows until the caption no longer fits on this page.
            const double usableBottom = (page + 1) * pageHeight - bottomMargin;
            const double extra = usableBottom - captionTop - 2;
            if (extra <= 0) continue;
            QTextCursor c = blank.firstCursorPosition();
            QTextBlockFormat f = c.blockFormat();
            f.setTopMargin(f.topMargin() + extra);
            c.setBlockFormat(f);
            ++pushed[{t, r}];
            return true;
        }
    }
    return false;
}

}  // namespace

void KeepSectionCaptionsWithNext(QTextDocument& doc) {
    const double pageHeight = doc.pageSize().height();
    if (pageHeight <= 0) return;
    const double bottomMargin = doc.rootFrame()->frameFormat().bottomMargin();
    // Each push moves what follows: look again from the start. A caption is pushed a few times
    // at most (the relayout can leave it short of the next page), so one the layout will not
    // move cannot keep the loop going.
    std::map<std::pair<const QTextTable*, int>, int> pushed;
    while (PushOneCaption(doc, pageHeight, bottomMargin, pushed)) {
    }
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
        auto body = MakeDoc(report.GenerateHTMLReport(rpmPDF), &writer);
        body->setPageSize(QSizeF(kColumn, bodyHeight));
        KeepSectionCaptionsWithNext(*body);
        auto front = MakeDoc(report.GenerateHTMLReportFrontPage(projectURL), &writer);
        auto last = MakeDoc(report.GenerateHTMLReportLastPage(), &writer);
        const int bodyPages = body->pageCount();
        const int total = bodyPages + 2;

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
        for (int i = 0; i < bodyPages; ++i) {
            writer.newPage();
            DrawBand(p, *body, x, kBodyTop, i * bodyHeight, bodyHeight);
            frame(i + 2);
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
