// The report view shows the pictures the generated pages embed.
#include "ui/dialogs/stats_report_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>

#include "foundation/project.h"
#include "reports/stats_report.h"
#include "support/qt_test_app.h"

namespace kes {
namespace {

// The picture's address is taken from the view's own HTML after setHtml, not from the generated
// text, so the resource lookup uses exactly the name the document holds.
TEST(ReportHtmlView, LoadsEmbeddedImages) {
    test::QtTestApp();
    TProject project;
    project.SetURL("https://example.com/");
    project.Metrics.PagesHTMLPagesDone = 1;
    TStatsReport report;
    report.Project = &project;
    report.AddRow("Broken", 0, 2, 5);
    TReportHtmlView view;
    view.setHtml(QString::fromStdString(report.GenerateHTMLReport(rpmPDF)));
    const QString html = view.toHtml();
    const int at = html.indexOf(QStringLiteral("data:image/png;base64,"));
    ASSERT_GE(at, 0);
    // The address ends at the first quote after it, since base64 text holds no quote of its own.
    const QString src = html.mid(at, html.indexOf(QLatin1Char('"'), at) - at);
    const QImage img = view.document()->resource(QTextDocument::ImageResource, QUrl(src)).value<QImage>();
    EXPECT_FALSE(img.isNull());
    // Text data and a plain web address must both give an invalid variant, as neither is an
    // embedded picture.
    EXPECT_FALSE(TReportHtmlView::DataUriImage(QUrl(QStringLiteral("data:text/plain,hi"))).isValid());
    EXPECT_FALSE(TReportHtmlView::DataUriImage(QUrl(QStringLiteral("https://example.com/a.png"))).isValid());
}

// The least width of a page is the narrowest view that shows it without a sideways scroll; the
// narrow form of the report needs less of it than the wide one.
TEST(ReportHtmlView, LeastWidthIsTheNarrowestViewWithoutSidewaysScroll) {
    test::QtTestApp();
    TProject project;
    project.SetURL("https://example.com/");
    project.Metrics.PagesHTMLPagesDone = 1;
    TStatsReport report;
    report.Project = &project;
    report.AddSection("Links");
    report.AddRow("Pages without incoming links from other pages of the site", 1, 2, 3);
    TReportHtmlView view;
    view.setWordWrapMode(QTextOption::WordWrap);
    // With the vertical bar always shown, the width it takes is the same for every page height and
    // can be added as a constant below.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QString wide = QString::fromStdString(report.GenerateHTMLReport(rpmView));
    const QString narrow = QString::fromStdString(report.GenerateHTMLReport(rpmViewNarrow));
    const int least = view.LeastWidth(wide);
    EXPECT_LT(view.LeastWidth(narrow), least);
    view.setHtml(wide);
    view.show();
    const int chrome = 2 * view.frameWidth() + view.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // At the least width the sideways scroll range must be 0, and ten pixels narrower it must be
    // above 0, which pins the value from both sides.
    for (const int width : {least, least - 10}) {
        view.resize(width + chrome, 600);
        ASSERT_EQ(view.viewport()->width(), width);
        // Asking for the size makes the document finish its layout, so the scroll bar's range
        // belongs to the new width.
        view.document()->size();
        EXPECT_EQ(view.horizontalScrollBar()->maximum() > 0, width < least) << width;
    }
}

}  // namespace
}  // namespace kes
